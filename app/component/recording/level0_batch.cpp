/*
 * Gathers decoded rows in one contiguous buffer and writes them to the file as a single block.
 * Slots past m_size hold indeterminate values until append(), or commit() after reserve(), counts
 * them. write() resets the count but keeps the buffer for the next batch.
 */
#include "level0_batch.h"

#include <algorithm>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

Level0Batch::Level0Batch(const QString &path, RecordFile::WriteFunction write)
    : m_file(path, std::move(write))
{
    grow(2048);
}

void Level0Batch::grow(std::size_t needed)
{
    // Doubling keeps regrowth rare; from 2048, needing 2049 gives 4096, needing 5000 gives 5000.
    const std::size_t capacity = std::max(needed, m_capacity * 2);
    auto rows = std::make_unique_for_overwrite<RecordL0[]>(capacity);
    if (m_size)
        std::memcpy(rows.get(), m_rows.get(), m_size * sizeof(RecordL0));
    // Frees the old buffer, so pointers obtained earlier from reserve() or rows() dangle.
    m_rows = std::move(rows);
    m_capacity = capacity;
}

void Level0Batch::append(const double *t, const double *v, const double *c, std::size_t n)
{
    if (m_size + n > m_capacity)
        grow(m_size + n);
    RecordL0 *out = m_rows.get() + m_size;
    std::size_t i = 0;
#if defined(__SSE2__)
    // Two rows at a time: the same conversions (round to nearest float32) as the loop below.
    static_assert(sizeof(RecordL0) == 16);
    for (; i + 2 <= n; i += 2) {
        const __m128d times = _mm_loadu_pd(t + i);
        const __m128 volts = _mm_cvtpd_ps(_mm_loadu_pd(v + i));
        const __m128 currents = _mm_cvtpd_ps(_mm_loadu_pd(c + i));
        const __m128d pairs = _mm_castps_pd(_mm_unpacklo_ps(volts, currents)); // v0 c0 | v1 c1
        // Low halves form row i (t0 v0 c0), high halves row i + 1.
        _mm_storeu_pd(reinterpret_cast<double *>(out + i), _mm_unpacklo_pd(times, pairs));
        _mm_storeu_pd(reinterpret_cast<double *>(out + i + 1), _mm_unpackhi_pd(times, pairs));
    }
#endif
    // With SSE2 only an odd last row remains: n = 5 arrives with i = 4.
    for (; i < n; ++i) {
        out[i].t = t[i];
        out[i].v = static_cast<float>(v[i]);
        out[i].c = static_cast<float>(c[i]);
    }
    m_size += n;
}

std::size_t Level0Batch::write()
{
    if (m_size == 0)
        return 0;
    m_file.append(m_rows.get(), m_size * sizeof(RecordL0));
    const std::size_t added = m_size;
    // Must follow the append: if that throws, the count still covers the rows.
    m_size = 0;
    return added;
}
