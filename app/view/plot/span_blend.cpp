#include "span_blend.h"

#include <QImage>
#include <QRect>

#include <algorithm>
#include <cmath>

#if defined(__SSE2__)
#include <emmintrin.h>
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

void blend_columns(QImage &image, int left, int columns, const int *tops, const int *bottoms, int first_row,
                   int last_row, QRgb premultiplied)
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

    const quint32 src = premultiplied;
    const quint32 ia = 255u - quint32(qAlpha(src));
    const qsizetype stride = image.bytesPerLine();
    uchar *const bits = image.bits();

    for (int y = yBegin; y <= yEnd; ++y) {
        quint32 *__restrict line = reinterpret_cast<quint32 *>(bits + stride * y) + left;
        int c = cBegin;
#if defined(__SSE2__)
        const __m128i yy = _mm_set1_epi32(y);
        const __m128i zero = _mm_setzero_si128();
        const __m128i ia16 = _mm_set1_epi16(short(ia));
        const __m128i half = _mm_set1_epi16(0x80);
        const __m128i src4 = _mm_set1_epi32(int(src));
        const auto mul = [&](__m128i x16) {
            __m128i t = _mm_mullo_epi16(x16, ia16);
            t = _mm_add_epi16(t, _mm_srli_epi16(t, 8));
            return _mm_srli_epi16(_mm_add_epi16(t, half), 8);
        };
        for (; c + 4 <= cEnd; c += 4) {
            const __m128i t4 = _mm_loadu_si128(reinterpret_cast<const __m128i *>(tops + c));
            const __m128i b4 = _mm_loadu_si128(reinterpret_cast<const __m128i *>(bottoms + c));
            const __m128i outside = _mm_or_si128(_mm_cmpgt_epi32(t4, yy), _mm_cmpgt_epi32(yy, b4));
            if (_mm_movemask_epi8(outside) == 0xffff)
                continue;
            auto *p = reinterpret_cast<__m128i *>(line + c);
            const __m128i d = _mm_loadu_si128(p);
            const __m128i over = _mm_add_epi8(
                _mm_packus_epi16(mul(_mm_unpacklo_epi8(d, zero)), mul(_mm_unpackhi_epi8(d, zero))), src4);
            _mm_storeu_si128(p, _mm_or_si128(_mm_andnot_si128(outside, over), _mm_and_si128(outside, d)));
        }
#endif
        for (; c < cEnd; ++c) {
            if (tops[c] <= y && y <= bottoms[c])
                line[c] = src + byteMul(line[c], ia);
        }
    }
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

    for (int c = cBegin; c < cEnd; ++c) {
        const float a = std::max(tops[c], areaTop);
        const float b = std::min(bottoms[c], areaBottom);
        if (!(b > a))
            continue;
        uchar *column = bits + qsizetype(left + c) * 4;
        const auto pixelAt = [&](int r) { return reinterpret_cast<quint32 *>(column + stride * r); };
        if (!antialiased) {
            const int r0 = int(std::ceil(a - 0.5f));
            const int r1 = int(std::ceil(b - 0.5f)) - 1;
            for (int r = r0; r <= r1; ++r)
                *pixelAt(r) = over(src, *pixelAt(r));
            continue;
        }
        const int r0 = int(std::floor(a));
        const int r1 = std::min(int(std::ceil(b)) - 1, area.bottom());
        for (int r = r0; r <= r1; ++r) {
            const float cover = std::min(b, float(r + 1)) - std::max(a, float(r));
            const quint32 weight = quint32(std::lround(std::clamp(cover, 0.0f, 1.0f) * 255.0f));
            if (weight == 0)
                continue;
            *pixelAt(r) = over(weight == 255 ? src : byteMul(src, weight), *pixelAt(r));
        }
    }
}

} // namespace span_blend
