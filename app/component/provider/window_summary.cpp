/*
 * Answers sums and maxima over a range of records by joining three parts: the loose records before
 * the first whole block, cached block summaries, and the loose records after the last whole block.
 * A query first checks that the cache still fits the file, then extends the cached blocks to cover
 * the window, brings the group summaries up to date and merges. The cached blocks form one
 * contiguous run without gaps, and each group is the merge of blocks inside that run. The first
 * and last records of the run are kept as its fingerprint, so they must be read again whenever the
 * run changes. Only the summing of new blocks is spread over threads; the cache itself is changed
 * by the calling thread alone.
 */
#include "window_summary.h"

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstring>
#include <limits>
#include <sched.h>
#include <system_error>
#include <thread>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

bool same_bytes(const RecordL0 &a, const RecordL0 &b)
{
    return std::memcmp(&a, &b, sizeof(RecordL0)) == 0;
}

#if defined(__SSE2__)
// (v, c, 0, 0) of a record.
inline __m128 load_vc(const RecordL0 &r)
{
    // Relies on v and c lying side by side as floats from byte 8 of the record; the load needs no
    // alignment and zeroes the upper two lanes.
    return _mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i *>(reinterpret_cast<const char *>(&r) + 8)));
}
#endif

// Sums over records [first, last) of `records`.
WindowSums sum_records(const RecordL0 *records, std::size_t first, std::size_t last)
{
    WindowSums s;
#if defined(__SSE2__)
    // Two records per step in double lanes: (v0, v1), (c0, c1) and (v0·c0, v1·c1) summed
    // in separate lanes, the maxima over (v, c) as floats. The new value is the first
    // operand of the maximum, so that a value that is not a number is passed over as by
    // WindowSums::add.
    std::size_t i = first;
    if (last - first >= 2) {
        __m128d sv = _mm_setzero_pd(), sc = _mm_setzero_pd(), svc = _mm_setzero_pd();
        __m128 mx = _mm_set1_ps(-std::numeric_limits<float>::infinity()), mxb = mx;
        for (; i + 2 <= last; i += 2) {
            const __m128 fa = load_vc(records[i]);
            const __m128 fb = load_vc(records[i + 1]);
            const __m128d a = _mm_cvtps_pd(fa);
            const __m128d b = _mm_cvtps_pd(fb);
            const __m128d v = _mm_unpacklo_pd(a, b);
            const __m128d c = _mm_unpackhi_pd(a, b);
            sv = _mm_add_pd(sv, v);
            sc = _mm_add_pd(sc, c);
            svc = _mm_add_pd(svc, _mm_mul_pd(v, c));
            mx = _mm_max_ps(fa, mx);
            mxb = _mm_max_ps(fb, mxb);
        }
        mx = _mm_max_ps(mxb, mx);
        alignas(16) double dv[2], dc[2], dvc[2];
        alignas(16) float fm[4];
        _mm_store_pd(dv, sv);
        _mm_store_pd(dc, sc);
        _mm_store_pd(dvc, svc);
        _mm_store_ps(fm, mx);
        // Even and odd positions were added up in separate lanes, so the rounding depends on where
        // a sum starts. Blocks are therefore summed whole from their own first record, which keeps
        // a block's result the same in any pass.
        s.n = i - first;
        s.sum_v = dv[0] + dv[1];
        s.sum_c = dc[0] + dc[1];
        s.sum_vc = dvc[0] + dvc[1];
        // Lanes 2 and 3 hold only the zeros from load_vc and are ignored.
        s.max_v = fm[0];
        s.max_c = fm[1];
    }
    // At most one record is left here: for 7 records the loop above takes 6 and this adds the
    // last.
    for (; i < last; ++i)
        s.add(records[i]);
#else
    for (std::size_t i = first; i < last; ++i)
        s.add(records[i]);
#endif
    return s;
}

// Records read for a pass at a time: a few pages, so that they stay in the core's cache
// between the read and the sums (at least a block, or two for the stretches at a window's
// ends, which are summed in one piece).
constexpr std::size_t CHUNK_RECORDS = 4096;

// Records a thread of a long pass takes at a time (at most; a quarter of the records per
// thread when that is less).
constexpr std::size_t TASK_RECORDS = std::size_t(1) << 16;

// Sums over records [first, last), read through `read` in one piece.
bool sum_read(const WindowSummaryCache::Reader &read, std::size_t first, std::size_t last,
              std::vector<RecordL0> &buffer, WindowSums &out)
{
    // An empty stretch is a success with n = 0 and does not call the reader, as when a window
    // starts exactly on a block boundary.
    if (last <= first) {
        out = {};
        return true;
    }
    buffer.resize(last - first);
    if (!read(first, last - first, buffer.data()))
        return false;
    out = sum_records(buffer.data(), 0, last - first);
    return true;
}

// Sums of blocks [block_lo, block_hi) of `block` records each into out[0 …), reading
// whole blocks a few pages at a time into `buffer`.
bool sum_block_run(const WindowSummaryCache::Reader &read, std::size_t block,
                   std::size_t block_lo, std::size_t block_hi, WindowSums *out,
                   std::vector<RecordL0> &buffer)
{
    // With 1024-record blocks this is 4 blocks per read; a block longer than CHUNK_RECORDS would
    // give 0, hence the lower bound of 1.
    const std::size_t per_chunk = std::max<std::size_t>(1, CHUNK_RECORDS / block);
    buffer.resize(std::min(per_chunk, block_hi - block_lo) * block);
    for (std::size_t b = block_lo; b < block_hi; b += per_chunk) {
        const std::size_t blocks = std::min(per_chunk, block_hi - b);
        if (!read(b * block, blocks * block, buffer.data()))
            return false;
        for (std::size_t k = 0; k < blocks; ++k)
            out[b - block_lo + k] = sum_records(buffer.data(), k * block, (k + 1) * block);
    }
    return true;
}

// Counts the CPUs in the affinity mask, which can be fewer than the machine has; if the mask
// cannot be read, the hardware count is used, and that may be 0 for "unknown".
std::size_t allowed_cpus()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    if (::sched_getaffinity(0, sizeof set, &set) == 0)
        return std::size_t(std::max(1, CPU_COUNT(&set)));
    return std::max<std::size_t>(1, std::thread::hardware_concurrency());
}

} // namespace

// Zero is raised to 1 because block and group sizes are used as divisors throughout.
WindowSummaryCache::WindowSummaryCache(std::size_t block, std::size_t group, std::size_t trim_epoch)
    : m_block(block == 0 ? 1 : block), m_group(group == 0 ? 1 : group),
      m_trim_epoch(trim_epoch == 0 ? 1 : trim_epoch)
{
}

void WindowSummaryCache::reset()
{
    m_block0 = 0;
    m_blocks.clear();
    m_group0 = 0;
    m_groups.clear();
    m_queries = 0;
    // The largest value stands for "no window yet", so that the first std::min with a real block
    // index replaces it.
    m_low_block = m_low_block_before = std::numeric_limits<std::size_t>::max();
}

void WindowSummaryCache::set_threads(std::size_t max_threads, std::size_t records_per_thread)
{
    m_max_threads = max_threads;
    m_records_per_thread = records_per_thread == 0 ? 1 : records_per_thread;
}

// Divides rounding down, so that no thread gets less than its minimum: 1,000,000 records at
// 262,144 per thread allow 3 threads, and 100,000 give 0, raised to 1. A nonzero m_max_threads
// replaces the CPU bound as well as MAX_THREADS.
std::size_t WindowSummaryCache::pass_threads(std::size_t records) const
{
    const std::size_t cap = m_max_threads > 0 ? m_max_threads : std::min(MAX_THREADS, allowed_cpus());
    return std::max<std::size_t>(1, std::min(cap, records / m_records_per_thread));
}

// `ok` false when a read failed.
bool WindowSummaryCache::still_valid(const Reader &read, std::size_t count, bool &ok) const
{
    ok = true;
    if (m_blocks.empty())
        return true;
    // One past the last summarised record: 3 blocks of 1024 from block 2 end at 5120, so records
    // 2048 and 5119 are compared. Records appended after that do not matter.
    const std::size_t end = (m_block0 + m_blocks.size()) * m_block;
    if (count < end)
        return false; // the file shrank or was replaced
    RecordL0 first{}, last{};
    ok = read(m_block0 * m_block, 1, &first) && read(end - 1, 1, &last);
    // A failed read also returns false; `ok` lets the caller tell it from a changed file, since
    // both lead to a reset but only the failure ends the query.
    return ok && same_bytes(first, m_first_record) && same_bytes(last, m_last_record);
}

// Must follow any change of the cached range, front or back; otherwise still_valid() would compare
// records at the new positions with those of the old ones.
bool WindowSummaryCache::remember_edges(const Reader &read)
{
    if (m_blocks.empty())
        return true;
    return read(m_block0 * m_block, 1, &m_first_record)
           && read((m_block0 + m_blocks.size()) * m_block - 1, 1, &m_last_record);
}

bool WindowSummaryCache::sum_new_blocks(const Reader &read, std::size_t block_lo,
                                        std::size_t block_hi, std::vector<WindowSums> &out) const
{
    out.assign(block_hi - block_lo, WindowSums{});
    const std::size_t blocks = block_hi - block_lo;
    // Work is handed out in whole blocks, so more threads than blocks would leave some idle.
    const std::size_t threads = std::min(blocks, pass_threads(blocks * m_block));
    if (threads <= 1) {
        std::vector<RecordL0> buffer;
        return sum_block_run(read, m_block, block_lo, block_hi, out.data(), buffer);
    }

    // The threads take runs of whole blocks in turn until none is left, so that a thread
    // that starts late (or shares its CPU) takes fewer; this thread takes part.
    const std::size_t task_records = std::min(TASK_RECORDS, m_records_per_thread / 4);
    // With the default sizes a task is 65,536 records, or 64 blocks of 1024; 100 blocks then make
    // 2 tasks, the second with 36.
    const std::size_t per_task = std::max<std::size_t>(1, task_records / m_block);
    const std::size_t tasks = (blocks + per_task - 1) / per_task;
    std::atomic<std::size_t> next{0};
    std::atomic<bool> failed{false};
    auto work = [&]() {
        try {
            std::vector<RecordL0> buffer;
            // The counter gives each run to one thread, and runs write to separate parts of `out`,
            // so relaxed ordering is enough; the joins below make the results visible to this
            // thread. A failure stops further runs from being taken.
            for (std::size_t k; !failed.load(std::memory_order_relaxed)
                                && (k = next.fetch_add(1, std::memory_order_relaxed)) < tasks;) {
                const std::size_t lo = block_lo + k * per_task;
                const std::size_t hi = std::min(block_hi, lo + per_task);
                if (!sum_block_run(read, m_block, lo, hi, out.data() + (lo - block_lo), buffer))
                    failed.store(true, std::memory_order_relaxed);
            }
        } catch (...) {
            // An exception must not leave this function: on a worker it would end the process, and
            // on the calling thread it would skip the joins.
            failed.store(true, std::memory_order_relaxed); // no buffer to be had
        }
    };
    std::vector<std::thread> workers;
    // Reserved before the first thread starts, so that adding one later does not have to grow the
    // vector while others run.
    workers.reserve(threads - 1);
    for (std::size_t w = 1; w < threads; ++w) {
        try {
            workers.emplace_back(work);
        } catch (const std::system_error &) {
            // Correct with any number of workers, even none, because the calling thread takes runs
            // until they are used up.
            break; // no more threads to be had: fewer take part
        }
    }
    work();
    for (std::thread &w : workers)
        w.join();
    return !failed.load();
}

// Extends the cached run to cover [block_lo, block_hi), including any gap: with [0, 10) cached, a
// request for [20, 30) sums [10, 30). New sums go to local vectors first, so a failed read leaves
// the cache as it was.
bool WindowSummaryCache::ensure_blocks(const Reader &read, std::size_t block_lo,
                                       std::size_t block_hi)
{
    if (block_hi <= block_lo)
        return true;
    std::vector<WindowSums> fresh;
    if (m_blocks.empty()) {
        if (!sum_new_blocks(read, block_lo, block_hi, fresh))
            return false;
        m_block0 = block_lo;
        m_blocks.swap(fresh);
    } else {
        const std::size_t end = m_block0 + m_blocks.size();
        std::vector<WindowSums> back;
        if (block_lo < m_block0 && !sum_new_blocks(read, block_lo, m_block0, fresh))
            return false;
        if (block_hi > end && !sum_new_blocks(read, end, block_hi, back))
            return false;
        if (!fresh.empty()) {
            // Room for the back part too, so that the insert below does not reallocate after the
            // swap.
            fresh.reserve(fresh.size() + m_blocks.size() + back.size());
            fresh.insert(fresh.end(), m_blocks.begin(), m_blocks.end());
            m_blocks.swap(fresh);
            m_block0 = block_lo;
        }
        m_blocks.insert(m_blocks.end(), back.begin(), back.end());
    }
    // sum_blocks() depends on groups that match the new range.
    sync_groups();
    return true;
}

// Cuts only at group boundaries and keeps one whole group before the one holding block_lo. With
// groups of 1024 and block_lo 5000, the cut falls at 3072.
void WindowSummaryCache::trim_before(std::size_t block_lo)
{
    const std::size_t aligned = block_lo / m_group * m_group;
    const std::size_t from = aligned >= m_group ? aligned - m_group : 0;
    // Leaves the cache alone until at least a whole group can go, so that the erase, which moves
    // the remaining blocks, is not repeated for small gains.
    if (from <= m_block0 || from - m_block0 < m_group)
        return;
    m_blocks.erase(m_blocks.begin(), m_blocks.begin() + std::ptrdiff_t(from - m_block0));
    m_block0 = from;
    const std::size_t g_from = from / m_group;
    if (g_from > m_group0) {
        // The cut may lie beyond the groups held, so the number to drop is limited to those
        // present.
        const std::size_t drop = std::min(g_from - m_group0, m_groups.size());
        m_groups.erase(m_groups.begin(), m_groups.begin() + std::ptrdiff_t(drop));
        m_group0 = g_from;
    }
}

void WindowSummaryCache::sync_groups()
{
    const std::size_t block_end = m_block0 + m_blocks.size();
    // The start rounds up and the end down, leaving out groups that are only partly cached: blocks
    // [1000, 3100) in groups of 1024 give groups 1 and 2.
    const std::size_t g_lo = (m_block0 + m_group - 1) / m_group;
    const std::size_t g_hi = block_end / m_group;
    if (g_hi <= g_lo) {
        m_groups.clear();
        m_group0 = g_lo;
        return;
    }
    auto group_sum = [this](std::size_t g) {
        WindowSums s;
        for (std::size_t b = g * m_group; b < (g + 1) * m_group; ++b)
            s.merge(m_blocks[b - m_block0]);
        return s;
    };
    if (m_groups.empty()) {
        m_group0 = g_lo;
        for (std::size_t g = g_lo; g < g_hi; ++g)
            m_groups.push_back(group_sum(g));
        return;
    }
    // Groups already held stay valid because their blocks did not change; only those that became
    // whole in front, and then those behind, are summed.
    if (g_lo < m_group0) {
        std::vector<WindowSums> front;
        front.reserve(g_hi - g_lo);
        for (std::size_t g = g_lo; g < m_group0; ++g)
            front.push_back(group_sum(g));
        front.insert(front.end(), m_groups.begin(), m_groups.end());
        m_groups.swap(front);
        m_group0 = g_lo;
    }
    for (std::size_t g = m_group0 + m_groups.size(); g < g_hi; ++g)
        m_groups.push_back(group_sum(g));
}

// Requires the range to be cached. Blocks [1000, 3100) in groups of 1024 take 24 single blocks, 2
// groups and 28 single blocks, so 54 merges instead of 2100.
void WindowSummaryCache::sum_blocks(std::size_t block_lo, std::size_t block_hi,
                                    WindowSums &out) const
{
    const std::size_t g_lo = (block_lo + m_group - 1) / m_group;
    const std::size_t g_hi = block_hi / m_group;
    if (g_lo < g_hi && g_lo >= m_group0 && g_hi <= m_group0 + m_groups.size()) {
        for (std::size_t b = block_lo; b < g_lo * m_group; ++b)
            out.merge(m_blocks[b - m_block0]);
        for (std::size_t g = g_lo; g < g_hi; ++g)
            out.merge(m_groups[g - m_group0]);
        for (std::size_t b = g_hi * m_group; b < block_hi; ++b)
            out.merge(m_blocks[b - m_block0]);
        return;
    }
    for (std::size_t b = block_lo; b < block_hi; ++b)
        out.merge(m_blocks[b - m_block0]);
}

std::optional<WindowSums> WindowSummaryCache::query(const Reader &read, std::size_t count,
                                                    std::size_t first, std::size_t last)
{
    if (last > count)
        last = count;
    // An empty window or a missing reader gives sums with n = 0, not the empty optional that
    // reports a failed read.
    if (!read || first >= last)
        return WindowSums{};
    bool ok = true;
    // Checked before any cached sum is used. A failed check read also clears the cache, and the
    // query then ends below.
    if (!still_valid(read, count, ok))
        reset();
    if (!ok)
        return std::nullopt;
    // The start rounds up and the end down to whole blocks: records [1500, 5000) with blocks of
    // 1024 use blocks 2 and 3, plus 548 records before them and 904 after.
    const std::size_t block_lo = (first + m_block - 1) / m_block;
    const std::size_t block_hi = last / m_block;
    std::vector<RecordL0> buffer;
    WindowSums out;
    // No whole block fits, so the records are read directly; such a window neither extends the
    // cache nor counts towards the trim epoch.
    if (block_hi <= block_lo) {
        if (!sum_read(read, first, last, buffer, out))
            return std::nullopt;
        return out;
    }

    const std::size_t had_block0 = m_block0, had_blocks = m_blocks.size();
    if (!ensure_blocks(read, block_lo, block_hi))
        return std::nullopt;
    // Recorded before the trim, so that the cut cannot reach the blocks this query is about to
    // merge.
    m_low_block = std::min(m_low_block, block_lo);
    if (++m_queries >= m_trim_epoch) {
        trim_before(std::min(m_low_block, m_low_block_before));
        // The finished epoch's lowest block is carried over, so a window asked for only in that
        // epoch still holds back the next trim.
        m_low_block_before = m_low_block;
        m_low_block = std::numeric_limits<std::size_t>::max();
        m_queries = 0;
    }
    // Compares the range after both extending and trimming, since either can move an edge.
    if ((m_block0 != had_block0 || m_blocks.size() != had_blocks) && !remember_edges(read)) {
        reset(); // nothing kept that could not be checked at the next call
        return std::nullopt;
    }
    WindowSums tail;
    if (!sum_read(read, first, block_lo * m_block, buffer, out)
        || !sum_read(read, block_hi * m_block, last, buffer, tail))
        return std::nullopt;
    // Head, blocks and tail are merged in file order; floating-point sums depend on the order, so
    // a fixed one keeps repeated answers equal.
    sum_blocks(block_lo, block_hi, out);
    out.merge(tail);
    return out;
}

WindowSums WindowSummaryCache::query(const RecordL0 *records, std::size_t count,
                                     std::size_t first, std::size_t last)
{
    if (records == nullptr)
        return {};
    // Copies from the caller's array, which has to stay in place only until this call returns; the
    // lambda just reads it, so several threads may call it at once.
    const Reader in_memory = [records](std::size_t from, std::size_t n, RecordL0 *out) {
        std::memcpy(out, records + from, n * sizeof(RecordL0));
        return true;
    };
    return query(in_memory, count, first, last).value_or(WindowSums{});
}
