/*
 * Serves one recording, kept as a level-0 file of raw records and coarser level files beside it:
 * points to draw for a time window, statistics, and copies as CSV or binary. The constructor
 * registers level 0 and scans the folder for more levels, and refresh() repeats that scan at
 * intervals. A render request picks a level by point density, finds the window's record range
 * through that level's key index and reduces it to the pixel width. Reads open their file anew, so
 * the copies, sums and window cache held between calls are used only after a check that they still
 * belong to the file.
 */
#include "data_provider.h"

#include "fixed_format.h"
#include "logger.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

// ---------------------------------------------------------------------------------------
// Paths

// The folder part of a path: everything before the last separator, with trailing
// separators removed unless the folder is the root itself; empty for a bare file name.
QString folder_part(const QString &path)
{
    // The separator stays in `head` so that a root folder survives the trimming: "/a.bin" gives
    // "/", "/data//a.bin" gives "/data" and "a.bin" gives an empty text.
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    if (slash < 0)
        return {};
    QString head = path.left(slash + 1);
    qsizetype end = head.size();
    while (end > 0 && head.at(end - 1) == QLatin1Char('/'))
        --end;
    return end == 0 ? head : head.left(end);
}

// The part after the last separator. A path ending in a separator gives an empty name, and a path
// without one is returned whole.
QString file_name_of(const QString &path)
{
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    return slash < 0 ? path : path.mid(slash + 1);
}

// An empty folder has to return the bare name: putting a separator before it would turn a relative
// name into one under the root.
QString join_path(const QString &folder, const QString &name)
{
    if (folder.isEmpty())
        return name;
    if (folder.endsWith(QLatin1Char('/')))
        return folder + name;
    return folder + QLatin1Char('/') + name;
}

// File name without its last extension; leading dots do not start an extension.
QString stem_of(const QString &name)
{
    // Skipping the leading dots keeps hidden names whole: ".bin" stays ".bin", ".a.bin" gives ".a"
    // and "a.b.bin" gives "a.b".
    qsizetype first = 0;
    while (first < name.size() && name.at(first) == QLatin1Char('.'))
        ++first;
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    return dot > first ? name.left(dot) : name;
}

// The recording's time-stamp text: after the name's first underscore, up to the next
// underscore or dot. Absent when the name does not contain "record_".
std::optional<QString> timestamp_from(const QString &name)
{
    if (!name.contains(QLatin1String("record_")))
        return std::nullopt;
    // The test above guarantees an underscore, so the index is not -1. "record_17.L2.bin" gives
    // "17"; "record_.bin" gives an empty text, which _scan_levels() treats like an absent one.
    const qsizetype underscore = name.indexOf(QLatin1Char('_'));
    qsizetype end = underscore + 1;
    while (end < name.size() && name.at(end) != QLatin1Char('_') && name.at(end) != QLatin1Char('.'))
        ++end;
    return name.mid(underscore + 1, end - underscore - 1);
}

// A decimal level number with an optional sign; nothing else, no overflow.
std::optional<int> parse_level(const QString &text)
{
    const QByteArray ascii = text.toLatin1();
    if (text.isEmpty() || ascii.size() != text.size())
        return std::nullopt;
    const char *first = ascii.constData();
    const char *last = first + ascii.size();
    // from_chars takes a minus but no plus, so a single plus is stepped over by hand. "+3" gives
    // 3, while "+" and "+-3" keep their plus and are refused below.
    if (*first == '+' && last - first > 1 && first[1] != '-')
        ++first;
    int value = 0;
    const auto [ptr, ec] = std::from_chars(first, last, value);
    // Overflow shows up in `ec` and trailing characters in `ptr`: "3x" parses the 3 but stops
    // before the end, so it is no level.
    if (ec != std::errc() || ptr != last)
        return std::nullopt;
    return value;
}

// The default clock of the loader. It is unaffected by changes of the system time, so the rescan
// interval in refresh() cannot be stretched or cut by them.
double steady_seconds()
{
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

// Converts at once into an owned QString, because the text strerror returns may be overwritten by
// a later call.
QString errno_text(int error_number)
{
    return QString::fromLocal8Bit(std::strerror(error_number));
}

// Why a recording whose level-0 file is gone (or was never named) cannot be exported.
QString missing_recording_text(const QString &l0_path)
{
    if (l0_path.isEmpty())
        return QStringLiteral("no recording file");
    return QStringLiteral("%1 no longer exists").arg(l0_path);
}

// ---------------------------------------------------------------------------------------
// Windows and screen reduction, over records wherever they live (a mapping or a copy)


struct Range
{
    // Half-open record positions: {3, 7} stands for records 3 to 6, and the initial {0, 0} is
    // empty.
    std::size_t first = 0;
    std::size_t last = 0;
    bool empty() const { return last <= first; }
};

// The records of [t_min, t_max) in a level file: from the last record before t_min (when
// there is one) up to the first record whose key is not below t_max, or to the end when
// t_max reaches the newest record; a window starting after the newest record is empty.
// Keys are taken as found (ascending or not: positions stay inside the file). False when
// a read failed on the way.
bool file_window(const MappedRecords &file, KeyIndex &index, double t_min, double t_max, Range &range)
{
    // Cleared first, so an early return with true means an empty window. Callers have to test both
    // the result and empty().
    range = {};
    const std::size_t count = file.count();
    if (count == 0)
        return true;
    double last_t = 0.0;
    if (!KeyIndex::read_key(file, count - 1, last_t))
        return false;
    std::size_t end = count;
    // The search is skipped when t_max reaches the newest key, which leaves `end` at the record
    // count and so includes the newest record. The negated comparison sends a key that is not a
    // number to the search instead.
    if (!(t_max >= last_t) && !index.lower_bound(file, t_max, end))
        return false;
    if (t_min > last_t)
        return true;
    std::size_t lb = 0;
    if (!index.lower_bound(file, t_min, lb))
        return false;
    // Steps back one record, even when a key equals t_min. With keys 0, 1, 2, 3 and the window
    // [1.5, 2.5) the searches give lb = 2 and end = 3, so records 1 and 2 are taken.
    const std::size_t start = lb > 0 ? lb - 1 : 0;
    // A window that ends at or before the first key has end = 0 and stays empty. The test also
    // keeps unordered keys from producing a range that runs backwards.
    if (end > start)
        range = {start, end};
    return true;
}

// Gives the seven columns one common length, since index i means the same point in each of them.
void resize_all(RenderData &out, std::size_t n)
{
    out.t.resize(n);
    out.v_min.resize(n);
    out.v_max.resize(n);
    out.v_avg.resize(n);
    out.c_min.resize(n);
    out.c_max.resize(n);
    out.c_avg.resize(n);
}

// First index of bucket i when n records are split into `buckets` consecutive buckets
// whose sizes differ by at most one.
inline std::size_t bucket_start(std::size_t i, std::size_t n, std::size_t buckets)
{
    // Working with quotient and remainder avoids the product i * n, which could overflow. For n =
    // 10 and 4 buckets, q = 2 and r = 2 give the starts 0, 2, 5, 7 and, for i = 4, 10; the bucket
    // sizes are 2, 3, 2, 3. Bucket i ends where bucket i + 1 starts, so no record is skipped or
    // counted twice.
    const std::size_t q = n / buckets;
    const std::size_t r = n % buckets;
    return i * q + (i * r) / buckets;
}

// Partial result of one bucket. The sums are not yet divided, because the caller knows the record
// count; they are doubles so that adding many floats loses little precision. The brace
// initialisers below depend on the field order.
struct BucketL0
{
    float v_min, v_max, c_min, c_max;
    double v_sum, c_sum;
};

// Minimum, maximum and sum of v and c over n ≥ 1 consecutive level-0 records.
inline BucketL0 reduce_bucket(const RecordL0 *r, std::size_t n)
{
#if defined(__SSE2__)
    // A record loaded as four floats is (t low, t high, v, c): lanes 2 and 3 carry the
    // values, lanes 0 and 1 are ignored. Four independent accumulators keep the
    // dependency chains short.
    const float *base = reinterpret_cast<const float *>(r);
    // The extremes start from the first record, which is why n must be at least 1. The sums start
    // at zero, so the loop still begins at record 0; comparing that record with itself changes
    // nothing.
    __m128 mn0 = _mm_loadu_ps(base), mx0 = mn0;
    __m128 mn1 = mn0, mx1 = mn0;
    __m128d s0 = _mm_setzero_pd(), s1 = _mm_setzero_pd(), s2 = _mm_setzero_pd(), s3 = _mm_setzero_pd();
    std::size_t i = 0;
    // Takes four records a round: each has its own sum, while the extremes share two chains. With
    // n = 10, two rounds cover records 0 to 7 and the loop after this one adds records 8 and 9.
    for (; i + 4 <= n; i += 4) {
        const __m128 a = _mm_loadu_ps(base + 4 * i);
        const __m128 b = _mm_loadu_ps(base + 4 * i + 4);
        const __m128 c = _mm_loadu_ps(base + 4 * i + 8);
        const __m128 d = _mm_loadu_ps(base + 4 * i + 12);
        mn0 = _mm_min_ps(mn0, a);
        mx0 = _mm_max_ps(mx0, a);
        mn1 = _mm_min_ps(mn1, b);
        mx1 = _mm_max_ps(mx1, b);
        mn0 = _mm_min_ps(mn0, c);
        mx0 = _mm_max_ps(mx0, c);
        mn1 = _mm_min_ps(mn1, d);
        mx1 = _mm_max_ps(mx1, d);
        // movehl brings lanes 2 and 3 (v, c) down to the low half, and cvtps_pd widens just that
        // half to two doubles. Each sum register therefore holds v below and c above.
        s0 = _mm_add_pd(s0, _mm_cvtps_pd(_mm_movehl_ps(a, a)));
        s1 = _mm_add_pd(s1, _mm_cvtps_pd(_mm_movehl_ps(b, b)));
        s2 = _mm_add_pd(s2, _mm_cvtps_pd(_mm_movehl_ps(c, c)));
        s3 = _mm_add_pd(s3, _mm_cvtps_pd(_mm_movehl_ps(d, d)));
    }
    for (; i < n; ++i) {
        const __m128 a = _mm_loadu_ps(base + 4 * i);
        mn0 = _mm_min_ps(mn0, a);
        mx0 = _mm_max_ps(mx0, a);
        s0 = _mm_add_pd(s0, _mm_cvtps_pd(_mm_movehl_ps(a, a)));
    }
    // The aligned store instructions used here require 16-byte alignment; without alignas they
    // could fault.
    alignas(16) float mn[4], mx[4];
    alignas(16) double sum[2];
    _mm_store_ps(mn, _mm_min_ps(mn0, mn1));
    _mm_store_ps(mx, _mm_max_ps(mx0, mx1));
    _mm_store_pd(sum, _mm_add_pd(_mm_add_pd(s0, s1), _mm_add_pd(s2, s3)));
    return {mn[2], mx[2], mn[3], mx[3], sum[0], sum[1]};
#else
    // Plain version for targets without SSE2. The loop starts at record 0 although the extremes
    // already hold it, because the sums do not.
    BucketL0 out{r[0].v, r[0].v, r[0].c, r[0].c, 0.0, 0.0};
    for (std::size_t i = 0; i < n; ++i) {
        out.v_min = r[i].v < out.v_min ? r[i].v : out.v_min;
        out.v_max = r[i].v > out.v_max ? r[i].v : out.v_max;
        out.c_min = r[i].c < out.c_min ? r[i].c : out.c_min;
        out.c_max = r[i].c > out.c_max ? r[i].c : out.c_max;
        out.v_sum += double(r[i].v);
        out.c_sum += double(r[i].c);
    }
    return out;
#endif
}

// Minimum of the minima, maximum of the maxima and sum of the averages of n ≥ 1
// consecutive level records (the sums in two interleaved accumulators each).
inline BucketL0 reduce_bucket(const RecordLN *r, std::size_t n)
{
#if defined(__SSE2__)
    // Floats 4..7 of a record are (v_min, v_max, v_avg, c_min) and 8..9 (c_max, c_avg).
    // The new value is the first operand: like the plain comparisons, a value that is not a
    // number is passed over, and the first record's value is kept when it is one. Even and
    // odd records go into separate chains, started alike from the first record.
    const float *base = reinterpret_cast<const float *>(r);
    // One load feeds both minimum and maximum. Only the lanes that mean something are picked at
    // the end: lanes 0 and 3 from the minima, lane 1 from the maxima.
    __m128 mn = _mm_loadu_ps(base + 4), mx = mn, mnb = mn, mxb = mn;
    // Loads just 8 bytes. Floats 8 and 9 are the last of the record, so a full 16-byte load here
    // would read past the end of the last record.
    __m128 mx2 = _mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i *>(base + 8))), mx2b = mx2;
    double v0 = 0.0, v1 = 0.0, c0 = 0.0, c1 = 0.0;
    std::size_t i = 0;
    for (; i + 2 <= n; i += 2) {
        // A record spans 10 floats, so the second one of the pair sits 10 further on: its v_min is
        // at a[14], v_avg at a[16], c_max at a[18] and c_avg at a[19].
        const float *a = base + 10 * i;
        const __m128 x = _mm_loadu_ps(a + 4);
        const __m128 y = _mm_loadu_ps(a + 14);
        const __m128 xc = _mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i *>(a + 8)));
        const __m128 yc = _mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i *>(a + 18)));
        mn = _mm_min_ps(x, mn);
        mx = _mm_max_ps(x, mx);
        mx2 = _mm_max_ps(xc, mx2);
        mnb = _mm_min_ps(y, mnb);
        mxb = _mm_max_ps(y, mxb);
        mx2b = _mm_max_ps(yc, mx2b);
        v0 += double(a[6]);
        c0 += double(a[9]);
        v1 += double(a[16]);
        c1 += double(a[19]);
    }
    // Runs at most once, for the last record of an odd count.
    for (; i < n; ++i) {
        const float *a = base + 10 * i;
        const __m128 x = _mm_loadu_ps(a + 4);
        const __m128 xc = _mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i *>(a + 8)));
        mn = _mm_min_ps(x, mn);
        mx = _mm_max_ps(x, mx);
        mx2 = _mm_max_ps(xc, mx2);
        v0 += double(a[6]);
        c0 += double(a[9]);
    }
    alignas(16) float lo[4], hi[4], hi2[4];
    _mm_store_ps(lo, _mm_min_ps(mnb, mn));
    _mm_store_ps(hi, _mm_max_ps(mxb, mx));
    _mm_store_ps(hi2, _mm_max_ps(mx2b, mx2));
    // Picks v_min from lo[0], v_max from hi[1], c_min from lo[3] and c_max from hi2[0], in the
    // field order of BucketL0.
    return {lo[0], hi[1], lo[3], hi2[0], v0 + v1, c0 + c1};
#else
    BucketL0 out{r[0].v_min, r[0].v_max, r[0].c_min, r[0].c_max, 0.0, 0.0};
    for (std::size_t i = 0; i < n; ++i) {
        // A comparison with a value that is not a number is false, so such a value is passed over
        // and the extreme found so far is kept.
        out.v_min = r[i].v_min < out.v_min ? r[i].v_min : out.v_min;
        out.v_max = r[i].v_max > out.v_max ? r[i].v_max : out.v_max;
        out.c_min = r[i].c_min < out.c_min ? r[i].c_min : out.c_min;
        out.c_max = r[i].c_max > out.c_max ? r[i].c_max : out.c_max;
        out.v_sum += double(r[i].v_avg);
        out.c_sum += double(r[i].c_avg);
    }
    return out;
#endif
}
using BucketLN = BucketL0;

// Turns raw records into points for the screen: one point per record while there are few,
// otherwise one per pixel column with extremes and mean, so that short peaks stay visible. No
// records give an empty result.
RenderData reduce(const RecordL0 *records, std::size_t n, std::size_t pixel_width)
{
    RenderData out;
    if (n == 0)
        return out;
    // Up to two records per pixel are passed on unreduced. At a width of 1000, 2000 records give
    // 2000 points, while 2001 records give 1000 buckets of 2 or 3 records.
    if (n <= 2 * pixel_width) {
        resize_all(out, n);
        for (std::size_t i = 0; i < n; ++i) {
            const RecordL0 &r = records[i];
            out.t[i] = r.t;
            // A single raw record is its own minimum, maximum and mean.
            out.v_min[i] = out.v_max[i] = out.v_avg[i] = r.v;
            out.c_min[i] = out.c_max[i] = out.c_avg[i] = r.c;
        }
        out.is_aggregated = false;
        return out;
    }
    resize_all(out, pixel_width);
    for (std::size_t b = 0; b < pixel_width; ++b) {
        // More than two records per pixel got this far, so each bucket holds at least two. That
        // meets the n ≥ 1 condition of reduce_bucket() and keeps the division by `count` away from
        // zero.
        const std::size_t lo = bucket_start(b, n, pixel_width);
        const std::size_t hi = bucket_start(b + 1, n, pixel_width);
        const BucketL0 bucket = reduce_bucket(records + lo, hi - lo);
        const double count = double(hi - lo);
        // The point carries the time of the bucket's first record, not its middle.
        out.t[b] = records[lo].t;
        out.v_min[b] = bucket.v_min;
        out.v_max[b] = bucket.v_max;
        out.v_avg[b] = float(bucket.v_sum / count);
        out.c_min[b] = bucket.c_min;
        out.c_max[b] = bucket.c_max;
        out.c_avg[b] = float(bucket.c_sum / count);
    }
    out.is_aggregated = true;
    return out;
}

// The same reduction for level records, which are summaries already: minima of minima, maxima of
// maxima and means of means. Each record weighs the same in a mean, whatever number of raw samples
// it stands for.
RenderData reduce(const RecordLN *records, std::size_t n, std::size_t pixel_width)
{
    RenderData out;
    if (n == 0)
        return out;
    if (n <= 2 * pixel_width) {
        resize_all(out, n);
        for (std::size_t i = 0; i < n; ++i) {
            const RecordLN &r = records[i];
            out.t[i] = r.t_start;
            out.v_min[i] = r.v_min;
            out.v_max[i] = r.v_max;
            out.v_avg[i] = r.v_avg;
            out.c_min[i] = r.c_min;
            out.c_max[i] = r.c_max;
            out.c_avg[i] = r.c_avg;
        }
        // Set although nothing was reduced here, because each level record already spans a minimum
        // and a maximum.
        out.is_aggregated = true;
        return out;
    }
    resize_all(out, pixel_width);
    for (std::size_t b = 0; b < pixel_width; ++b) {
        const std::size_t lo = bucket_start(b, n, pixel_width);
        const std::size_t hi = bucket_start(b + 1, n, pixel_width);
        const BucketLN bucket = reduce_bucket(records + lo, hi - lo);
        const float v_lo = bucket.v_min, v_hi = bucket.v_max, c_lo = bucket.c_min, c_hi = bucket.c_max;
        const double v_sum = bucket.v_sum, c_sum = bucket.c_sum;
        const double count = double(hi - lo);
        out.t[b] = records[lo].t_start;
        out.v_min[b] = v_lo;
        out.v_max[b] = v_hi;
        out.v_avg[b] = float(v_sum / count);
        out.c_min[b] = c_lo;
        out.c_max[b] = c_hi;
        out.c_avg[b] = float(c_sum / count);
    }
    out.is_aggregated = true;
    return out;
}

// Builds the result map with the same nine keys for every outcome, zero results included. All
// parameters are doubles, so the compiler cannot notice two swapped arguments; check the order at
// each call.
StatsMap make_stats(double t_start, double t_end, double duration, double v_avg, double v_max,
                    double c_avg, double c_max, double p_avg, double energy_mah)
{
    StatsMap m;
    m.insert(QStringLiteral("t_start"), t_start);
    m.insert(QStringLiteral("t_end"), t_end);
    m.insert(QStringLiteral("duration"), duration);
    m.insert(QStringLiteral("v_avg"), v_avg);
    m.insert(QStringLiteral("v_max"), v_max);
    m.insert(QStringLiteral("c_avg"), c_avg);
    m.insert(QStringLiteral("c_max"), c_max);
    m.insert(QStringLiteral("p_avg"), p_avg);
    m.insert(QStringLiteral("energy_mah"), energy_mah);
    return m;
}

// ---------------------------------------------------------------------------------------
// Plain file helpers for the export

class Descriptor
{
public:
    // Owns the descriptor, so the many early returns of the callers close it without further code.
    // A negative number means that nothing is open, and callers test get() for it after a failed
    // open.
    explicit Descriptor(int fd = -1) : m_fd(fd) {}
    ~Descriptor()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    // Two owners would close the same number twice, and the second close could hit an unrelated
    // file that was given the number in between.
    Descriptor(const Descriptor &) = delete;
    Descriptor &operator=(const Descriptor &) = delete;
    int get() const { return m_fd; }
    // Closes now and reports a failure of the close itself.
    bool close_checked()
    {
        // The member is cleared before closing, so the destructor does not close the number again,
        // even when this close reports an error. With nothing open the result is true.
        const int fd = m_fd;
        m_fd = -1;
        return fd < 0 || ::close(fd) == 0;
    }

private:
    int m_fd;
};

// Writes the whole block, however many calls that takes, since write() may accept only a part.
// After false, errno tells the reason and the callers put it into their message.
bool write_all(int fd, const char *data, std::size_t size)
{
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0) {
            // A signal arrived before any byte was written, so the same piece is simply tried
            // again.
            if (errno == EINTR)
                continue;
            return false;
        }
        if (n == 0) {
            // A write of nothing sets no errno and would otherwise repeat forever, so an error
            // number is supplied for the message.
            errno = EIO;
            return false;
        }
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

// Copies `length` bytes of `in` from its start into `out` (in-kernel where possible).
bool copy_bytes(int in, int out, off_t length)
{
    // Both copying ways work with these explicit offsets and leave the descriptors' own positions
    // alone. The fallback can therefore continue exactly where the kernel copy stopped.
    off_t in_off = 0;
    off_t out_off = 0;
    bool kernel_copy = true;
    while (in_off < length) {
        // Asks for at most 1 GiB a call; the loop fetches the rest.
        const std::size_t want = static_cast<std::size_t>(std::min<off_t>(length - in_off, off_t(1) << 30));
        if (kernel_copy) {
            const ssize_t n = ::copy_file_range(in, &in_off, out, &out_off, want, 0);
            if (n > 0)
                continue;
            if (n == 0)
                return true; // the source ended earlier than it was long when stated
            if (errno == EINTR)
                continue;
            // These errors can mean that this kind of copy is not possible for this pair of files
            // or on this kernel, so plain reads and writes are tried. Any other error ends the
            // copy.
            if (errno != EXDEV && errno != ENOSYS && errno != EINVAL && errno != EOPNOTSUPP
                && errno != EBADF)
                return false;
            kernel_copy = false; // fall back to plain reads and writes from here on
        }
        // One buffer of 1 MiB per thread, allocated when the fallback is first needed and reused
        // afterwards.
        static thread_local std::vector<char> buffer(std::size_t(1) << 20);
        const std::size_t chunk = std::min(want, buffer.size());
        const ssize_t n = ::pread(in, buffer.data(), chunk, in_off);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        if (n == 0)
            return true;
        if (::pwrite(out, buffer.data(), static_cast<std::size_t>(n), out_off) != n) {
            if (errno == 0)
                errno = EIO;
            return false;
        }
        in_off += n;
        out_off += n;
    }
    return true;
}

// Copies one file to `destination` through a temporary file beside it that is renamed
// over the destination at the end, carrying over the permission bits and the access and
// modification times of the source. False with `error` set on failure; the temporary
// file never stays behind and the destination is untouched unless the copy succeeded.
bool copy_file_with_times(const QString &source, const QString &destination, QString &error)
{
    // O_NONBLOCK matters when the name turns out to be a named pipe: opening it would otherwise
    // wait for a writer and never reach the regular-file check below.
    Descriptor in(::open(QFile::encodeName(source).constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (in.get() < 0) {
        error = QStringLiteral("cannot open %1: %2").arg(source, errno_text(errno));
        return false;
    }
    struct stat st {};
    if (::fstat(in.get(), &st) != 0) {
        error = QStringLiteral("cannot stat %1: %2").arg(source, errno_text(errno));
        return false;
    }
    if (!S_ISREG(st.st_mode)) {
        error = QStringLiteral("%1 is not a regular file").arg(source);
        return false;
    }
    const QString folder = folder_part(destination);
    // The temporary file must lie in the destination's folder, because rename() works only within
    // one file system. For "/out/a.bin" the pattern is "/out/.a.bin.XXXXXX"; mkostemp replaces the
    // X characters in place, so afterwards temp_name holds the real name for rename and unlink.
    QByteArray temp_name = QFile::encodeName(
        join_path(folder, QLatin1Char('.') + file_name_of(destination) + QStringLiteral(".XXXXXX")));
    Descriptor out(::mkostemp(temp_name.data(), O_CLOEXEC));
    if (out.get() < 0) {
        error = QStringLiteral("cannot create a file in %1: %2")
                    .arg(folder.isEmpty() ? QStringLiteral(".") : folder, errno_text(errno));
        return false;
    }
    // The message is built before unlink(), which could change errno and so hide the real reason.
    auto fail = [&](const QString &what) {
        error = QStringLiteral("%1 %2: %3").arg(what, destination, errno_text(errno));
        ::unlink(temp_name.constData());
        return false;
    };
    // Copies the length found by fstat. Records that are appended to the source while the copy
    // runs are left out.
    if (!copy_bytes(in.get(), out.get(), st.st_size))
        return fail(QStringLiteral("cannot write"));
    // mkostemp creates the file readable and writable for its owner only, so the source's
    // permission bits have to be set explicitly.
    if (::fchmod(out.get(), st.st_mode & 07777) != 0)
        return fail(QStringLiteral("cannot set the permissions of"));
    // The array order is fixed: access time, then modification time. They are set after the last
    // write, because a write would move the modification time again.
    const struct timespec times[2] = {st.st_atim, st.st_mtim};
    if (::futimens(out.get(), times) != 0)
        return fail(QStringLiteral("cannot set the times of"));
    // Closed and checked before the rename, since some file systems report a failed write only at
    // the close. A faulty copy then does not reach the destination name.
    if (!out.close_checked())
        return fail(QStringLiteral("cannot write"));
    // The rename swaps the name in one step: whoever opens the destination gets either the old
    // file or the complete new one.
    if (::rename(temp_name.constData(), QFile::encodeName(destination).constData()) != 0)
        return fail(QStringLiteral("cannot replace"));
    return true;
}


} // namespace

// =========================================================================================
// Construction and level scan

LODDataLoader::LODDataLoader(const QString &l0_path, Clock monotonic_clock)
    : m_instance([] {
          // Gives each loader of the process its own number; the atomic counter keeps numbers
          // distinct across threads. files_signature() mixes it in, so two loaders over the same
          // files have different signatures.
          static std::atomic<std::uint64_t> next{1};
          return next.fetch_add(1);
      }()),
      m_l0_path(l0_path),
      m_base_dir(folder_part(l0_path)),
      m_timestamp(timestamp_from(file_name_of(l0_path))),
      m_clock(monotonic_clock ? std::move(monotonic_clock) : Clock(steady_seconds))
{
    // Level 0 is registered before the scan and without checking that its file exists.
    // level_path(0) therefore finds an entry even when the path is empty.
    m_levels.emplace_back(0, m_l0_path);
    _scan_levels();
}

// Looks in the recording's folder for further level files and adds the levels not known yet. It
// only adds: a level once registered keeps its path and is not removed when its file disappears.
void LODDataLoader::_scan_levels()
{
    // Without a time-stamp text there is no name pattern to search for, and the loader works with
    // level 0 alone.
    if (!m_timestamp || m_timestamp->isEmpty())
        return;
    // Names are compared literally: wildcard characters in the time-stamp text match only
    // themselves.
    const QString prefix = QStringLiteral("record_") + *m_timestamp + QStringLiteral(".L");
    const QString suffix = QStringLiteral(".bin");
    const QDir folder(m_base_dir.isEmpty() ? QStringLiteral(".") : m_base_dir);
    const QStringList names = folder.entryList(QDir::Files | QDir::System | QDir::Hidden, QDir::Name);

    std::vector<std::pair<int, QString>> found;
    for (const QString &name : names) {
        if (name.size() < prefix.size() + suffix.size() || !name.startsWith(prefix)
            || !name.endsWith(suffix))
            continue;
        // The time-stamp text ends before the first dot, so the first ".L" in the name is the one
        // that closes the prefix. For "record_5.L2.bin" the number starts at position 10 and ends
        // at 11, which gives "2".
        const qsizetype number_start = name.indexOf(QLatin1String(".L")) + 2;
        qsizetype number_end = name.indexOf(QLatin1Char('.'), number_start);
        if (number_end < 0)
            number_end = name.size();
        const std::optional<int> level = parse_level(name.mid(number_start, number_end - number_start));
        if (!level)
            continue;
        found.emplace_back(*level, join_path(m_base_dir, name));
    }
    // Sorts by level, then by path, so the choice between two names for one level is fixed: of
    // "record_5.L01.bin" and "record_5.L1.bin" the first is registered.
    std::sort(found.begin(), found.end());

    bool added = false;
    for (auto &entry : found) {
        // The first path for a level wins. This also stops a file named with ".L0" from replacing
        // the level-0 path given to the constructor.
        if (level_path(entry.first) != nullptr)
            continue;
        m_levels.push_back(std::move(entry));
        added = true;
    }
    // Nothing new means no log line, so regular refreshes do not fill the log.
    if (!added)
        return;
    std::vector<int> keys;
    for (const auto &entry : m_levels)
        keys.push_back(entry.first);
    // m_levels is in order of discovery: a level that appears later is appended behind higher
    // ones. The numbers are sorted for the message only.
    std::sort(keys.begin(), keys.end());
    QStringList parts;
    for (int key : keys)
        parts << QString::number(key);
    logger.info(QStringLiteral("[LOD] Updated levels: [") + parts.join(QStringLiteral(", "))
                + QLatin1Char(']'));
}

void LODDataLoader::refresh()
{
    // Taken before the scan, so the interval counts from the start of the last scan. The first
    // call scans at once because no scan time is stored yet.
    const double now = m_clock();
    if (m_last_scan_time && !(now - *m_last_scan_time > RESCAN_INTERVAL))
        return;
    _scan_levels();
    m_last_scan_time = now;
}

// Returns a copy ordered by level number; changing it does not affect the loader.
std::map<int, QString> LODDataLoader::levels() const
{
    return {m_levels.begin(), m_levels.end()};
}

// The pointer leads into m_levels, and a later scan that adds a level can make it dangle. Use it
// within the same call and do not keep it across refresh(). Null means that the level is not
// registered.
const QString *LODDataLoader::level_path(int level) const
{
    for (const auto &entry : m_levels)
        if (entry.first == level)
            return &entry.second;
    return nullptr;
}

// Yields 0 when only level 0 is known, which keeps choose_level() on the raw records.
int LODDataLoader::max_available_level() const
{
    int highest = 0;
    for (const auto &entry : m_levels)
        highest = std::max(highest, entry.first);
    return highest;
}

// Nothing to release: the read methods hold their files in local objects that end with the call,
// so no file stays open in between.
void LODDataLoader::close() {}

// Lets a caller notice that the files have changed without reading their contents: growth,
// replacement or a new modification time leads to other input for the hash, as does a newly
// registered level.
std::uint64_t LODDataLoader::files_signature() const
{
    // FNV-1a over the reader's number and every registered file's identity and length.
    std::uint64_t h = 1469598103934665603ull;
    // Feeds a number in byte by byte, lowest byte first: xor, then multiply, with overflow simply
    // wrapping around in the unsigned type.
    auto mix = [&h](std::uint64_t value) {
        for (int i = 0; i < 8; ++i) {
            h ^= (value >> (8 * i)) & 0xFF;
            h *= 1099511628211ull;
        }
    };
    mix(m_instance);
    for (const auto &[level, path] : m_levels) {
        struct stat st {};
        mix(std::uint64_t(level));
        if (::stat(QFile::encodeName(path).constData(), &st) != 0) {
            // A missing file contributes a fixed marker of all ones, so its disappearance and its
            // return both alter the hashed input.
            mix(~std::uint64_t(0));
            continue;
        }
        mix(std::uint64_t(st.st_dev));
        mix(std::uint64_t(st.st_ino));
        mix(std::uint64_t(st.st_size));
        mix(std::uint64_t(st.st_mtim.tv_sec));
        mix(std::uint64_t(st.st_mtim.tv_nsec));
    }
    return h;
}

// =========================================================================================
// Reads

double LODDataLoader::get_max_timestamp() const
{
    // Fetches just the last complete record, so the cost does not grow with the recording. Every
    // failure gives 0.0, which global_stats() takes as having no data.
    if (m_l0_path.isEmpty())
        return 0.0;
    Descriptor fd(::open(QFile::encodeName(m_l0_path).constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (fd.get() < 0)
        return 0.0;
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode))
        return 0.0;
    // Integer division drops a record that is only partly written. With 16-byte records, a file of
    // 100 bytes has 6 whole ones, and the last of them starts at byte 80.
    const off_t whole = st.st_size / off_t(ITEM_SIZE_L0);
    if (whole <= 0)
        return 0.0;
    RecordL0 last{};
    if (::pread(fd.get(), &last, sizeof last, (whole - 1) * off_t(ITEM_SIZE_L0)) != ssize_t(sizeof last))
        return 0.0;
    return last.t;
}

int LODDataLoader::choose_level(double t_min, double t_max, int pixel_width) const
{
    // Estimates how many raw points fall on one pixel, from the assumed sampling rate and not from
    // the file. Each level up divides that density by LEVEL_RATIO; climbing stops at
    // DENSITY_THRESHOLD or at the highest level.
    const double raw_points_needed = (t_max - t_min) * ASSUMED_FS;
    double current_density = raw_points_needed / double(pixel_width);
    int target_level = 0;
    const int max_level = max_available_level();
    // Even finite bounds can overflow to infinity when subtracted. Division leaves infinity
    // unchanged and a value that is not a number fails the loop's comparison, so both cases go
    // straight to the highest level.
    if (!std::isfinite(current_density)) {
        target_level = max_level;
    } else {
        while (current_density > DENSITY_THRESHOLD && target_level < max_level) {
            current_density /= LEVEL_RATIO;
            ++target_level;
        }
    }
    // A level file that is missing (never created, or deleted) is replaced by the next
    // lower one that exists; level 0 is always registered.
    while (target_level > 0 && level_path(target_level) == nullptr)
        --target_level;
    return target_level;
}

RenderData LODDataLoader::get_render_data(double t_min, double t_max, int pixel_width)
{
    // Unusable input gives an empty result, not an error. The width check also protects the
    // division in choose_level() and the conversion to an unsigned width.
    if (pixel_width <= 0 || !std::isfinite(t_min) || !std::isfinite(t_max) || t_max <= t_min)
        return {};
    const int target_level = choose_level(t_min, t_max, pixel_width);
    const QString *path = level_path(target_level);
    if (path == nullptr)
        return {};
    const std::size_t width = static_cast<std::size_t>(pixel_width);
    // The tag argument only carries the record type, so a single body serves raw and level
    // records. The size passed with it must belong to the same type.
    auto render = [&](auto tag, std::size_t record_size) -> RenderData {
        using Record = decltype(tag);
        MappedRecords file;
        Range r;
        if (!file.open(*path, record_size) || !file_window(file, m_key_index[target_level], t_min, t_max, r) || r.empty())
            return {};
        // The pointer may lead into the mapping or into a kept copy. It is valid only while `file`
        // lives and before the next call changes that copy, which is why the reduction happens
        // right here.
        const Record *records = static_cast<const Record *>(window_records(target_level, file, r.first, r.last));
        return records == nullptr ? RenderData{} : reduce(records, r.last - r.first, width);
    };
    return target_level == 0 ? render(RecordL0{}, ITEM_SIZE_L0) : render(RecordLN{}, ITEM_SIZE_LN);
}

// Returns the address of records r_first to r_last - 1, from a copy in memory when one covers them
// and from the file mapping otherwise; null when mapping fails. The range must be non-empty and
// lie inside the file. The copy serves repeated and forward-scrolling windows, such as a live
// view.
const void *LODDataLoader::window_records(int level, MappedRecords &file, std::size_t r_first, std::size_t r_last)
{
    const std::size_t rs = file.record_size();
    const std::size_t n = r_last - r_first;
    RecordCopy &copy = m_copies[level];
    const FileIdentity id = file.identity();
    // Only a window asked for again, or moved on toward the newer records, is worth a copy:
    // panning back or zooming reads its records from the mapping as before.
    const bool follows_last = copy.last_file == id && r_first >= copy.last_first && r_last >= copy.last_last
                              && r_first < copy.last_last;
    // Stored only after follows_last has been worked out from the previous request. If that was
    // 1000 to 5000, then 1200 to 5200 follows it, while 900 to 4900 (moved back) and 6000 to 7000
    // (no overlap) do not.
    copy.last_file = id;
    copy.last_first = r_first;
    copy.last_last = r_last;

    // The copy still shows the file: same file, not shorter, same first and last record.
    if (copy.count > 0) {
        bool valid = copy.file == id && copy.first + copy.count <= file.count();
        // Sized for a level record; a raw record needs only its first part, and the comparisons
        // look at `rs` bytes.
        unsigned char probe[ITEM_SIZE_LN];
        const unsigned char *kept = copy.bytes.data() + copy.offset;
        valid = valid && file.read_record(copy.first, probe) && std::memcmp(probe, kept, rs) == 0
                && file.read_record(copy.first + copy.count - 1, probe)
                && std::memcmp(probe, kept + (copy.count - 1) * rs, rs) == 0;
        // An outdated copy is dropped, and the call goes on as if none had existed.
        if (!valid) {
            copy.count = 0;
            copy.offset = 0;
            copy.bytes.clear();
        }
    }
    const std::size_t copy_last = copy.first + copy.count;
    // The window lies completely inside the copy. With a copy of records 1000 to 5000, a window
    // starting at 1200 begins 200 records into it.
    if (copy.count > 0 && r_first >= copy.first && r_last <= copy_last)
        return copy.bytes.data() + copy.offset + (r_first - copy.first) * rs;

    // Small windows are left to the mapping. The upper limit of half the maximum leaves room for
    // appending before the copy has to be trimmed.
    const bool worth_copying = n >= COPY_MIN_RECORDS && n * rs <= COPY_MAX_BYTES / 2;
    // The window starts inside the copy and ends beyond it, so only the records from copy_last on
    // must come from the file.
    if (worth_copying && copy.count > 0 && r_first >= copy.first && r_first < copy_last) {
        // Moved on: append the new records, let go of those before the window now and then.
        const void *added = rs == ITEM_SIZE_L0
                                ? static_cast<const void *>(file.map_range<RecordL0>(copy_last, r_last - copy_last))
                                : static_cast<const void *>(file.map_range<RecordLN>(copy_last, r_last - copy_last));
        if (added == nullptr)
            return nullptr;
        const std::size_t trim = (r_first - copy.first) * rs;
        // Erasing shifts all remaining bytes, so it waits until the part before the window is
        // larger than the window itself or the limit would be passed. For a window of 4000 records
        // the copy may carry up to 4000 older ones. After trimming and appending it holds exactly
        // the window, at most half the limit.
        if (trim > n * rs || copy.bytes.size() + (r_last - copy_last) * rs > COPY_MAX_BYTES) {
            copy.bytes.erase(copy.bytes.begin(), copy.bytes.begin() + std::ptrdiff_t(copy.offset + trim));
            copy.offset = 0;
            copy.count -= r_first - copy.first;
            copy.first = r_first;
        }
        const unsigned char *src = static_cast<const unsigned char *>(added);
        // The source is the mapping, not the copy, so a reallocation during the insert cannot
        // invalidate it. Only the newly needed records are copied.
        copy.bytes.insert(copy.bytes.end(), src, src + (r_last - copy_last) * rs);
        copy.count += r_last - copy_last;
        return copy.bytes.data() + copy.offset + (r_first - copy.first) * rs;
    }

    const void *mapped = rs == ITEM_SIZE_L0 ? static_cast<const void *>(file.map_range<RecordL0>(r_first, n))
                                            : static_cast<const void *>(file.map_range<RecordLN>(r_first, n));
    // The usual way for a first request, a jump or a window outside the size limits: the mapping
    // is used directly and no copy is made.
    if (mapped == nullptr || !worth_copying || !follows_last)
        return mapped;
    // The same stretch asked for twice in a row: keep a copy of it for the calls to come.
    // Copies are kept for this level and the one read before it only.
    for (auto &[other, kept] : m_copies) {
        if (other != level && other != m_previous_copy_level) {
            kept.count = 0;
            kept.offset = 0;
            // Swapping with an empty vector gives the memory back, whereas clear() would keep it
            // reserved.
            std::vector<unsigned char>().swap(kept.bytes);
        }
    }
    m_previous_copy_level = level;
    const unsigned char *src = static_cast<const unsigned char *>(mapped);
    // Identity and position are stored together with the bytes, because the next call checks the
    // copy against them before using it.
    copy.file = id;
    copy.first = r_first;
    copy.count = n;
    copy.offset = 0;
    copy.bytes.assign(src, src + n * rs);
    return copy.bytes.data();
}

// Reads a window into vectors of its own, so the result stays usable after the mapping is gone.
// Only the vector for the level's record type is filled; an unknown level, a failed read or an
// empty window leaves both unfilled.
LevelChunk LODDataLoader::_read_chunk(int level, double t_min, double t_max) const
{
    LevelChunk chunk;
    chunk.level = level;
    const QString *path = level_path(level);
    if (path == nullptr)
        return chunk;
    auto copy = [&](auto tag, std::size_t record_size, auto &out) {
        using Record = decltype(tag);
        MappedRecords file;
        Range r;
        if (!file.open(*path, record_size) || !file_window(file, m_key_index[level], t_min, t_max, r) || r.empty())
            return;
        const Record *records = file.map_range<Record>(r.first, r.last - r.first);
        if (records != nullptr)
            out.assign(records, records + (r.last - r.first));
    };
    if (level == 0)
        copy(RecordL0{}, ITEM_SIZE_L0, chunk.l0);
    else
        copy(RecordLN{}, ITEM_SIZE_LN, chunk.ln);
    return chunk;
}

// The second half of the path that _read_chunk() begins. The `level` argument, not data.level,
// decides which vector is reduced, so it must be the level the chunk was read with.
RenderData LODDataLoader::_resample_to_screen(const LevelChunk &data, int level, int pixel_width) const
{
    if (pixel_width <= 0)
        return {};
    const std::size_t width = static_cast<std::size_t>(pixel_width);
    RenderData out = level == 0 ? reduce(data.l0.data(), data.l0.size(), width)
                                : reduce(data.ln.data(), data.ln.size(), width);
    return out;
}

// =========================================================================================
// Statistics

RecordingSummary LODDataLoader::get_global_stats()
{
    return global_stats(get_max_timestamp());
}

RecordingSummary LODDataLoader::global_stats(double max_t)
{
    // The negated comparison turns away zero and negative lengths as well as a value that is not a
    // number.
    if (!(max_t > 0.0))
        return {};
    // The records a whole-length render at 1000 pixels reduces, summed in double precision:
    // the means weigh every record once (every bucket by the records it holds). A file that
    // only grows is summed once: later calls add only the records appended since.
    const int level = choose_level(0.0, max_t, 1000);
    const QString *path = level_path(level);
    if (path == nullptr)
        return {};
    const std::size_t record_size = level == 0 ? ITEM_SIZE_L0 : ITEM_SIZE_LN;
    MappedRecords file;
    Range r;
    if (!file.open(*path, record_size) || !file_window(file, m_key_index[level], 0.0, max_t, r) || r.empty())
        return {};

    LevelTotals &totals = m_totals;
    auto bytes_of = [&](std::size_t i, unsigned char *out) { return file.read_record(i, out); };
    unsigned char probe[ITEM_SIZE_LN];
    // Earlier sums are reused only for the same level and file, and only if the file still holds
    // all records summed so far. With 5000 records summed and 5200 present, just records 5000 to
    // 5199 are read.
    bool reuse = r.first == 0 && totals.level == level && totals.file == file.identity()
                 && totals.count > 0 && totals.count <= r.last;
    if (reuse) {
        // Comparing the first and last summed record with the file catches contents rewritten
        // under the same identity; the sums then start over.
        reuse = bytes_of(0, probe) && std::memcmp(probe, totals.first, record_size) == 0
                && bytes_of(totals.count - 1, probe) && std::memcmp(probe, totals.last, record_size) == 0;
    }
    LevelTotals fresh;
    // m_totals must describe a run that begins at record 0. A window that begins later is summed
    // in a local object, so that it does not spoil the stored run.
    LevelTotals &sums = r.first == 0 ? totals : fresh;
    if (!reuse) {
        sums = LevelTotals{};
        sums.level = level;
        sums.file = file.identity();
    }
    const std::size_t from = reuse ? totals.count : r.first;
    const std::size_t to = r.last;
    if (to > from) {
        const void *mapped = level == 0 ? static_cast<const void *>(file.map_range<RecordL0>(from, to - from))
                                        : static_cast<const void *>(file.map_range<RecordLN>(from, to - from));
        if (mapped == nullptr) {
            // Forgets the stored sums on a failed mapping, so the next call begins from the first
            // record again.
            totals = LevelTotals{};
            return {};
        }
        const std::size_t n = to - from;
        // Negative infinity is the neutral start for a maximum, so recordings with only negative
        // values also get their true peak.
        float v_peak = sums.count > 0 ? sums.v_peak : -std::numeric_limits<float>::infinity();
        float c_peak = sums.count > 0 ? sums.c_peak : -std::numeric_limits<float>::infinity();
        double v_sum = sums.v_sum, c_sum = sums.c_sum;
        if (level == 0) {
            const RecordL0 *rec = static_cast<const RecordL0 *>(mapped);
            const BucketL0 b = reduce_bucket(rec, n);
            v_sum += b.v_sum;
            c_sum += b.c_sum;
            v_peak = std::max(v_peak, b.v_max);
            c_peak = std::max(c_peak, b.c_max);
            // The last record's bytes are renewed with each addition, for the check in the next
            // call. The first record is kept only once, since appending does not change it.
            std::memcpy(sums.last, &rec[n - 1], record_size);
            if (sums.count == 0)
                std::memcpy(sums.first, &rec[0], record_size);
        } else {
            const RecordLN *rec = static_cast<const RecordLN *>(mapped);
            for (std::size_t i = 0; i < n; ++i) {
                // Sums the averages of the level records, each counted once, so the final division
                // is by the number of level records and not of raw samples.
                v_sum += double(rec[i].v_avg);
                c_sum += double(rec[i].c_avg);
                v_peak = rec[i].v_max > v_peak ? rec[i].v_max : v_peak;
                c_peak = rec[i].c_max > c_peak ? rec[i].c_max : c_peak;
            }
            std::memcpy(sums.last, &rec[n - 1], record_size);
            if (sums.count == 0)
                std::memcpy(sums.first, &rec[0], record_size);
        }
        sums.v_sum = v_sum;
        sums.c_sum = c_sum;
        sums.v_peak = v_peak;
        sums.c_peak = c_peak;
        sums.count += n;
    }
    if (sums.count == 0)
        return {};
    const double count = double(sums.count);
    return {sums.v_sum / count, sums.c_sum / count, double(sums.v_peak), double(sums.c_peak), max_t};
}

StatsMap LODDataLoader::whole_recording_stats(double max_t)
{
    const RecordingSummary s = global_stats(max_t);
    // Voltages are in volts and currents in microamperes, so dividing by 1000 gives milliwatts:
    // 3.3 V at 2000 µA is 6.6 mW. Dividing by 3600000 turns microampere-seconds into mAh: 2000 µA
    // over 1800 s is 1 mAh. Mean power is the product of the two means here.
    return make_stats(0.0, s.max_t, s.max_t, s.v_avg, s.v_peak, s.c_avg, s.c_peak,
                      s.v_avg * s.c_avg / 1000.0, s.c_avg * s.max_t / 3600000.0);
}

// Statistics of the last `window_seconds` of the recording, counted back from its newest record.
// Without a usable window they cover the whole recording; without a readable one, all values are
// zero.
StatsMap LODDataLoader::get_stats_for_window(std::optional<double> window_seconds)
{
    const StatsMap zeros = make_stats(0, 0, 0, 0, 0, 0, 0, 0, 0);
    // A window that is not a number counts as no window (the whole recording).
    const bool has_window = window_seconds.has_value() && !std::isnan(*window_seconds);
    const double window = has_window ? *window_seconds : 0.0;

    MappedRecords map;
    RecordL0 newest{};
    // Count and newest record come from the same opened file, so the end of the window and the
    // records searched below belong together.
    if (!map.open(m_l0_path, ITEM_SIZE_L0) || map.count() == 0 || !map.read_record(map.count() - 1, &newest))
        return zeros;
    const std::size_t count = map.count();
    const double max_t = newest.t;
    if (!(max_t > 0.0))
        return zeros;
    // Zero, a negative length or a window at least as long as the recording all mean the whole
    // recording, which global_stats() answers from its running sums.
    if (!has_window || window <= 0.0 || window >= max_t)
        return whole_recording_stats(max_t);

    // For a recording of 100 s and a window of 30 s this gives 70 and a duration of 30.
    const double t_start = std::max(0.0, max_t - window);
    const double duration = max_t - t_start;
    Range r;
    // Passing max_t as the upper bound makes the range run to the end of the file, so the newest
    // record counts. If nothing can be read, the result keeps the time span and has zero values.
    if (!file_window(map, m_key_index[0], t_start, max_t, r) || r.empty())
        return make_stats(t_start, max_t, duration, 0, 0, 0, 0, 0, 0);

    // The cached sums belong to one file. They must be dropped when the identity changes, or sums
    // of the former file would be mixed into the new result.
    if (!(map.identity() == m_window_cache_file)) {
        m_window_cache.reset();
        m_window_cache_file = map.identity();
    }
    // Positioned reads rather than a mapping: a long first pass then costs no page-table
    // work (filling and tearing down the mapping of ~100 MB took as long as the sums), the
    // pass can be split over threads, and a file cut short meanwhile fails a read instead
    // of faulting.
    const WindowSummaryCache::Reader read = [&map](std::size_t first, std::size_t n, RecordL0 *out) {
        return map.read_records(first, n, out);
    };
    const std::optional<WindowSums> sums = m_window_cache.query(read, count, r.first, r.last);
    // Also protects the divisions below from a count of zero.
    if (!sums || sums->n == 0)
        return make_stats(t_start, max_t, duration, 0, 0, 0, 0, 0, 0);
    const WindowSums &s = *sums;
    const double n = double(s.n);
    const double v_avg = s.sum_v / n;
    const double c_avg = s.sum_c / n;
    const double p_avg = s.sum_vc / n / 1000.0;
    // The charge is the mean current times the nominal window length, not an integral over the
    // record times.
    return make_stats(t_start, max_t, duration, v_avg, double(s.max_v), c_avg, double(s.max_c),
                      p_avg, c_avg * duration / 3600000.0);
}

// =========================================================================================
// Export

bool LODDataLoader::export_to_csv(const QString &file_path, QString *reason)
{
    // A recording that is gone is reported through `reason` only; the failures after this point
    // also go to the error log.
    if (m_l0_path.isEmpty() || !QFileInfo::exists(m_l0_path)) {
        if (reason)
            *reason = missing_recording_text(m_l0_path);
        return false;
    }
    auto fail = [reason](const QString &description) {
        logger.error(QStringLiteral("Export CSV failed: ") + description);
        if (reason)
            *reason = description;
        return false;
    };

    MappedRecords map;
    if (!map.open(m_l0_path, ITEM_SIZE_L0))
        return fail(map.error());
    if (map.count() == 0)
        return fail(QStringLiteral("%1 holds no complete record").arg(m_l0_path));
    const RecordL0 *records = map.map_all<RecordL0>();
    if (records == nullptr)
        return fail(map.error());
    // This check has to come before the open below, whose O_TRUNC would empty a level file at
    // once. Identities are compared instead of names, because different paths can lead to the same
    // file.
    const FileIdentity target = file_identity(file_path);
    for (const auto &entry : m_levels) {
        if (target == file_identity(entry.second))
            return fail(QStringLiteral("%1 is a file of the recording itself").arg(file_path));
    }

    // A symbolic link planted at the name is not followed: its target stays untouched.
    Descriptor out(::open(QFile::encodeName(file_path).constData(),
                          O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0666));
    if (out.get() < 0) {
        // With O_NOFOLLOW, a symbolic link as the last part of the path makes open fail with
        // ELOOP, which gets a clearer message of its own.
        if (errno == ELOOP)
            return fail(QStringLiteral("cannot create %1: it is a symbolic link").arg(file_path));
        return fail(QStringLiteral("cannot create %1: %2").arg(file_path, errno_text(errno)));
    }

    static constexpr char header[] = "Time(s),Voltage(V),Current(uA)\r\n";
    // The size is reduced by one to leave out the terminating zero of the literal.
    if (!write_all(out.get(), header, sizeof header - 1))
        return fail(QStringLiteral("cannot write %1: %2").arg(file_path, errno_text(errno)));

    // One line is at most ~420 characters (the widest finite double and floats).
    constexpr std::size_t max_line = 1024;
    // Room for a slice at 40 characters a line, plus one line of the greatest length. Longer lines
    // are no problem, because the loop empties the buffer early when it runs low.
    std::vector<char> buffer(CSV_SLICE * 40 + max_line);
    char *const begin = buffer.data();
    char *const end = begin + buffer.size();
    const std::size_t count = map.count();
    for (std::size_t slice = 0; slice < count; slice += CSV_SLICE) {
        const std::size_t slice_end = std::min(count, slice + CSV_SLICE);
        map.populate(slice, slice_end - slice);
        char *pos = begin;
        for (std::size_t i = slice; i < slice_end; ++i) {
            // Before each line at least max_line bytes must be free, as the separators are stored
            // without a check of their own.
            if (end - pos < std::ptrdiff_t(max_line)) {
                if (!write_all(out.get(), begin, std::size_t(pos - begin)))
                    return fail(QStringLiteral("cannot write %1: %2").arg(file_path, errno_text(errno)));
                pos = begin;
            }
            const RecordL0 &r = records[i];
            // The order of the three values must match the header line written above.
            pos = write_fixed(pos, end, r.t, 6);
            *pos++ = ',';
            pos = write_fixed(pos, end, double(r.v), 4);
            *pos++ = ',';
            pos = write_fixed(pos, end, double(r.c), 2);
            *pos++ = '\r';
            *pos++ = '\n';
        }
        // Writes what remains of the slice; the next slice starts again at the beginning of the
        // buffer and would overwrite it.
        if (!write_all(out.get(), begin, std::size_t(pos - begin)))
            return fail(QStringLiteral("cannot write %1: %2").arg(file_path, errno_text(errno)));
        map.release_before(slice_end);
    }
    // Late write errors can appear only at the close, so success is reported after it and not
    // before.
    if (!out.close_checked())
        return fail(QStringLiteral("cannot write %1: %2").arg(file_path, errno_text(errno)));
    return true;
}

// Copies the level-0 file and the registered level files that exist, under names built from the
// target's stem. `reason` is optional and is set on failure only.
bool LODDataLoader::save_to_bin(const QString &target_path, QString *reason)
{
    if (m_l0_path.isEmpty() || !QFileInfo::exists(m_l0_path)) {
        if (reason)
            *reason = missing_recording_text(m_l0_path);
        return false;
    }
    auto fail = [reason](const QString &description) {
        logger.error(QStringLiteral("Save bin failed: ") + description);
        if (reason)
            *reason = description;
        return false;
    };

    const QString folder = folder_part(target_path);
    // The extension of the target is replaced: both "run.bin" and "run.dat" lead to "run.bin",
    // "run.L1.bin" and so on.
    const QString stem = stem_of(file_name_of(target_path));
    struct Copy
    {
        QString source;
        QString destination;
    };
    std::vector<Copy> copies;
    std::vector<FileIdentity> sources;
    for (const auto &[level, path] : m_levels) {
        if (!QFileInfo::exists(path))
            continue; // a level file that disappeared is left out
        const QString name = level == 0 ? stem + QStringLiteral(".bin")
                                        : stem + QStringLiteral(".L") + QString::number(level)
                                              + QStringLiteral(".bin");
        copies.push_back({path, join_path(folder, name)});
        sources.push_back(file_identity(path));
    }
    // Never replace a file of the recording by a copy: that would destroy the source.
    for (const Copy &copy : copies) {
        const FileIdentity destination = file_identity(copy.destination);
        // Each destination is compared with all sources, since the copy of one level could land on
        // the file of another. The whole check runs before the first copy, so a refusal leaves
        // nothing written.
        for (const FileIdentity &source : sources) {
            if (destination == source)
                return fail(QStringLiteral("%1 is a file of the recording itself").arg(copy.destination));
        }
    }
    for (const Copy &copy : copies) {
        QString error;
        // Every file is replaced as a whole or not at all. The first failure ends the loop, and
        // files copied before it stay in place.
        if (!copy_file_with_times(copy.source, copy.destination, error))
            return fail(error);
    }
    logger.info(QStringLiteral("Saved recording to ") + target_path
                + QStringLiteral(" (and pyramid levels)"));
    return true;
}
