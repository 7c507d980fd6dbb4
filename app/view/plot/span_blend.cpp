#include "span_blend.h"

#include "pixel_map.h"

#include <QImage>
#include <QRect>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__GNUC__) && defined(__x86_64__)
#include <immintrin.h>
#endif

namespace span_blend {

namespace {

// x * a / 255 on each of the four 8-bit channels, rounded as the raster engine rounds.
inline quint32 byteMul(quint32 x, quint32 a)
{
    quint64 t = ((quint64(x) | (quint64(x) << 24)) & 0x00ff00ff00ff00ffULL) * a;
    t = (t + ((t >> 8) & 0x00ff00ff00ff00ffULL) + 0x0080008000800080ULL) >> 8;
    t &= 0x00ff00ff00ff00ffULL;
    return quint32(t) | quint32(t >> 24);
}

// `src` laid over `dst` with the raster engine's source-over.
inline quint32 over(quint32 src, quint32 dst) { return src + byteMul(dst, 255u - qAlpha(src)); }

} // namespace

bool supports(const QImage &image)
{
    switch (image.format()) {
    case QImage::Format_RGB32:
    case QImage::Format_ARGB32_Premultiplied:
        return true;
    default:
        return false;
    }
}

void fill_opaque(QImage &image, const QRect &rect, QRgb rgb, const Span *spans, int count)
{
    if (!supports(image))
        return;
    const QRect area = rect.intersected(image.rect());
    if (area.isEmpty())
        return;
    // Plain stores, which leave the pixels in the cache for the envelopes and curves laid
    // over them next (stores past the cache would send every one of those to memory).
    const quint32 pixel = rgb | 0xff000000u;
    const qsizetype stride = image.bytesPerLine();
    uchar *const bits = image.bits();
    for (int y = area.top(); y <= area.bottom(); ++y) {
        auto *line = reinterpret_cast<quint32 *>(bits + stride * y);
        std::fill(line + area.left(), line + area.right() + 1, pixel);
        for (int i = 0; i < count; ++i) {
            const Span &span = spans[i];
            if (y < span.rect.top() || y > span.rect.bottom() || qAlpha(span.premultiplied) == 0)
                continue;
            const quint32 src = span.premultiplied;
            const quint32 ia = 255u - quint32(qAlpha(src));
            for (int x = std::max(span.rect.left(), area.left()), end = std::min(span.rect.right(), area.right());
                 x <= end; ++x)
                line[x] = src + byteMul(line[x], ia);
        }
    }
}

void blend_rect(QImage &image, const QRect &rect, QRgb premultiplied)
{
    if (!supports(image) || qAlpha(premultiplied) == 0)
        return;
    const QRect area = rect.intersected(image.rect());
    if (area.isEmpty())
        return;
    const quint32 src = premultiplied;
    const quint32 ia = 255u - quint32(qAlpha(src));
    const qsizetype stride = image.bytesPerLine();
    uchar *const bits = image.bits();
    for (int y = area.top(); y <= area.bottom(); ++y) {
        auto *line = reinterpret_cast<quint32 *>(bits + stride * y);
        for (int x = area.left(); x <= area.right(); ++x)
            line[x] = src + byteMul(line[x], ia);
    }
}

namespace {

// One row of blend_columns: the pixels line[c] for c in [begin, end) whose column holds row y.
using RowBlend = void (*)(quint32 *line, const int *tops, const int *bottoms, int begin, int end, int y, quint32 src);

void blendRowScalar(quint32 *__restrict line, const int *tops, const int *bottoms, int begin, int end, int y,
                    quint32 src)
{
    const quint32 ia = 255u - quint32(qAlpha(src));
    for (int c = begin; c < end; ++c) {
        if (tops[c] <= y && y <= bottoms[c])
            line[c] = src + byteMul(line[c], ia);
    }
}

#if defined(__SSE2__)
void blendRowSse2(quint32 *__restrict line, const int *tops, const int *bottoms, int begin, int end, int y,
                  quint32 src)
{
    const __m128i yy = _mm_set1_epi32(y);
    const __m128i zero = _mm_setzero_si128();
    const __m128i ia16 = _mm_set1_epi16(short(255 - qAlpha(src)));
    const __m128i half = _mm_set1_epi16(0x80);
    const __m128i src4 = _mm_set1_epi32(int(src));
    const auto mul = [&](__m128i x16) {
        __m128i t = _mm_mullo_epi16(x16, ia16);
        t = _mm_add_epi16(t, _mm_srli_epi16(t, 8));
        return _mm_srli_epi16(_mm_add_epi16(t, half), 8);
    };
    int c = begin;
    for (; c + 4 <= end; c += 4) {
        const __m128i t4 = _mm_loadu_si128(reinterpret_cast<const __m128i *>(tops + c));
        const __m128i b4 = _mm_loadu_si128(reinterpret_cast<const __m128i *>(bottoms + c));
        const __m128i outside = _mm_or_si128(_mm_cmpgt_epi32(t4, yy), _mm_cmpgt_epi32(yy, b4));
        const int mask = _mm_movemask_epi8(outside);
        if (mask == 0xffff)
            continue;
        auto *p = reinterpret_cast<__m128i *>(line + c);
        const __m128i d = _mm_loadu_si128(p);
        const __m128i over =
            _mm_add_epi8(_mm_packus_epi16(mul(_mm_unpacklo_epi8(d, zero)), mul(_mm_unpackhi_epi8(d, zero))), src4);
        _mm_storeu_si128(p, mask == 0 ? over : _mm_or_si128(_mm_andnot_si128(outside, over), _mm_and_si128(outside, d)));
    }
    blendRowScalar(line, tops, bottoms, c, end, y, src);
}
#endif

#if defined(__GNUC__) && defined(__x86_64__)
#define ZENTREL_SPAN_BLEND_AVX2 1
__attribute__((target("avx2"))) void blendRowAvx2(quint32 *__restrict line, const int *tops, const int *bottoms,
                                                   int begin, int end, int y, quint32 src)
{
    const __m256i yy = _mm256_set1_epi32(y);
    const __m256i zero = _mm256_setzero_si256();
    const __m256i ia16 = _mm256_set1_epi16(short(255 - qAlpha(src)));
    const __m256i half = _mm256_set1_epi16(0x80);
    const __m256i src8 = _mm256_set1_epi32(int(src));
    const auto mul = [&](__m256i x16) __attribute__((target("avx2"))) {
        __m256i t = _mm256_mullo_epi16(x16, ia16);
        t = _mm256_add_epi16(t, _mm256_srli_epi16(t, 8));
        return _mm256_srli_epi16(_mm256_add_epi16(t, half), 8);
    };
    int c = begin;
    for (; c + 8 <= end; c += 8) {
        const __m256i t8 = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(tops + c));
        const __m256i b8 = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(bottoms + c));
        const __m256i outside = _mm256_or_si256(_mm256_cmpgt_epi32(t8, yy), _mm256_cmpgt_epi32(yy, b8));
        const int mask = _mm256_movemask_epi8(outside);
        if (mask == -1)
            continue;
        auto *p = reinterpret_cast<__m256i *>(line + c);
        const __m256i d = _mm256_loadu_si256(p);
        // unpack and pack work within each 128-bit lane, so the pixel order is kept
        const __m256i over = _mm256_add_epi8(
            _mm256_packus_epi16(mul(_mm256_unpacklo_epi8(d, zero)), mul(_mm256_unpackhi_epi8(d, zero))), src8);
        _mm256_storeu_si256(p, mask == 0 ? over : _mm256_blendv_epi8(over, d, outside));
    }
    // The last few columns without vector code: legacy SSE code right after this one
    // would pay for the switch of the vector state on every row.
    _mm256_zeroupper();
    blendRowScalar(line, tops, bottoms, c, end, y, src);
}
#endif

RowBlend chooseRowBlend()
{
#if defined(ZENTREL_SPAN_BLEND_AVX2)
    __builtin_cpu_init();
    if (__builtin_cpu_supports("avx2"))
        return blendRowAvx2;
#endif
#if defined(__SSE2__)
    return blendRowSse2;
#else
    return blendRowScalar;
#endif
}

// Rows per band of the band walk: a band of a full-width plot (16 scanlines of 8 KB) stays
// in the cache while its columns are laid down.
constexpr int BAND_ROWS = 16;

// The band walk of blend_columns over the columns [cBegin, cEnd) and the rows
// [yBegin, yEnd], which lie on the image: per band of rows, every column that reaches it,
// over the rows it covers there. Each pixel gets the one blend the row walk gives it.
void blendBands(uchar *bits, qsizetype stride, int left, const int *tops, const int *bottoms, int cBegin, int cEnd,
                int yBegin, int yEnd, quint32 src)
{
    const int bands = (yEnd - yBegin) / BAND_ROWS + 1;
    // The columns of each band, in column order: counted, then placed (a counting sort).
    thread_local std::vector<int> starts, entries;
    starts.assign(std::size_t(bands) + 1, 0);
    for (int c = cBegin; c < cEnd; ++c) {
        const int t = std::max(tops[c], yBegin), b = std::min(bottoms[c], yEnd);
        if (t > b)
            continue;
        for (int band = (t - yBegin) / BAND_ROWS, last = (b - yBegin) / BAND_ROWS; band <= last; ++band)
            ++starts[std::size_t(band) + 1];
    }
    for (int band = 0; band < bands; ++band)
        starts[std::size_t(band) + 1] += starts[std::size_t(band)];
    entries.resize(std::size_t(starts[std::size_t(bands)]));
    thread_local std::vector<int> fill;
    fill.assign(starts.begin(), starts.end() - 1);
    for (int c = cBegin; c < cEnd; ++c) {
        const int t = std::max(tops[c], yBegin), b = std::min(bottoms[c], yEnd);
        if (t > b)
            continue;
        for (int band = (t - yBegin) / BAND_ROWS, last = (b - yBegin) / BAND_ROWS; band <= last; ++band)
            entries[std::size_t(fill[std::size_t(band)]++)] = c;
    }

    const quint32 ia = 255u - quint32(qAlpha(src));
    for (int band = 0; band < bands; ++band) {
        const int y0 = yBegin + band * BAND_ROWS, y1 = std::min(y0 + BAND_ROWS - 1, yEnd);
        for (int e = starts[std::size_t(band)]; e < starts[std::size_t(band) + 1]; ++e) {
            const int c = entries[std::size_t(e)];
            const int t = std::max(tops[c], y0), b = std::min(bottoms[c], y1);
            uchar *pixel = bits + stride * t + qsizetype(left + c) * 4;
            for (int y = t; y <= b; ++y, pixel += stride) {
                auto *p = reinterpret_cast<quint32 *>(pixel);
                *p = src + byteMul(*p, ia);
            }
        }
    }
}

} // namespace

void blend_columns(QImage &image, int left, int columns, const int *tops, const int *bottoms, int first_row,
                   int last_row, QRgb premultiplied, Walk walk)
{
    if (!supports(image) || qAlpha(premultiplied) == 0)
        return;
    // The columns and rows that lie on the image.
    const int cBegin = std::max(0, -left);
    const int cEnd = std::min(columns, image.width() - left);
    const int yBegin = std::max(0, first_row);
    const int yEnd = std::min(last_row, image.height() - 1);
    if (cBegin >= cEnd || yBegin > yEnd)
        return;

    const qsizetype stride = image.bytesPerLine();
    uchar *const bits = image.bits();
    if (walk == Walk::Auto) {
        // The row walk takes a vector step per 8 columns on every row; the band walk a
        // step per pixel covered, about twice as long (measured on a full-width plot). A
        // steep curve covers few of the columns of each row it passes.
        qint64 covered = 0;
        for (int c = cBegin; c < cEnd; ++c) {
            const int t = std::max(tops[c], yBegin), b = std::min(bottoms[c], yEnd);
            if (t <= b)
                covered += b - t + 1;
        }
        const qint64 rowSteps = qint64(yEnd - yBegin + 1) * ((cEnd - cBegin + 7) / 8);
        walk = 2 * covered < rowSteps ? Walk::Bands : Walk::Rows;
    }
    if (walk == Walk::Bands) {
        blendBands(bits, stride, left, tops, bottoms, cBegin, cEnd, yBegin, yEnd, premultiplied);
        return;
    }

    static const RowBlend blendRow = chooseRowBlend();
    for (int y = yBegin; y <= yEnd; ++y)
        blendRow(reinterpret_cast<quint32 *>(bits + stride * y) + left, tops, bottoms, cBegin, cEnd, y, premultiplied);
}

void blend_column_extents(QImage &image, int left, int columns, const float *tops, const float *bottoms,
                          const QRect &clip, QRgb premultiplied, bool antialiased)
{
    if (!supports(image) || qAlpha(premultiplied) == 0)
        return;
    const QRect area = clip.intersected(image.rect());
    if (area.isEmpty())
        return;
    const int cBegin = std::max(0, area.left() - left);
    const int cEnd = std::min(columns, area.right() + 1 - left);
    const float areaTop = float(area.top()), areaBottom = float(area.bottom() + 1);
    const qsizetype stride = image.bytesPerLine();
    uchar *const bits = image.bits();
    const quint32 src = premultiplied;

    if (!antialiased) {
        // Whole pixels: the rows whose centre r + 0.5 lies in the extent, laid down row by
        // row (a column at a time would visit one scanline per pixel).
        thread_local std::vector<int> rowTop, rowBottom;
        rowTop.resize(std::size_t(std::max(columns, 0)));
        rowBottom.resize(std::size_t(std::max(columns, 0)));
        int first = std::numeric_limits<int>::max(), last = std::numeric_limits<int>::min();
        for (int c = cBegin; c < cEnd; ++c) {
            const float a = std::max(tops[c], areaTop);
            const float b = std::min(bottoms[c], areaBottom);
            int r0 = std::numeric_limits<int>::max(), r1 = std::numeric_limits<int>::min();
            if (b > a) {
                r0 = pixel_map::ceil_int(a - 0.5f);
                r1 = pixel_map::ceil_int(b - 0.5f) - 1;
                first = std::min(first, r0);
                last = std::max(last, r1);
            }
            rowTop[std::size_t(c)] = r0;
            rowBottom[std::size_t(c)] = r1;
        }
        if (first <= last)
            blend_columns(image, left + cBegin, cEnd - cBegin, rowTop.data() + cBegin, rowBottom.data() + cBegin,
                          std::max(first, area.top()), std::min(last, area.bottom()), premultiplied);
        return;
    }

    for (int c = cBegin; c < cEnd; ++c) {
        const float a = std::max(tops[c], areaTop);
        const float b = std::min(bottoms[c], areaBottom);
        if (!(b > a))
            continue;
        uchar *column = bits + qsizetype(left + c) * 4;
        const auto pixelAt = [&](int r) { return reinterpret_cast<quint32 *>(column + stride * r); };
        const int r0 = int(std::floor(a));
        const int r1 = std::min(int(std::ceil(b)) - 1, area.bottom());
        for (int r = r0; r <= r1; ++r) {
            const float cover = std::min(b, float(r + 1)) - std::max(a, float(r));
            const quint32 weight = quint32(std::clamp(cover, 0.0f, 1.0f) * 255.0f + 0.5f);
            if (weight == 0)
                continue;
            *pixelAt(r) = over(weight == 255 ? src : byteMul(src, weight), *pixelAt(r));
        }
    }
}

} // namespace span_blend
