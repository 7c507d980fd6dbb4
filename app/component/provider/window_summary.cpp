#include "window_summary.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <limits>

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
    return _mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i *>(reinterpret_cast<const char *>(&r) + 8)));
}
#endif

} // namespace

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
    m_low_block = m_low_block_before = std::numeric_limits<std::size_t>::max();
}

WindowSums WindowSummaryCache::sum_records(const RecordL0 *records, std::size_t first,
                                           std::size_t last)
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
        s.n = i - first;
        s.sum_v = dv[0] + dv[1];
        s.sum_c = dc[0] + dc[1];
        s.sum_vc = dvc[0] + dvc[1];
        s.max_v = fm[0];
        s.max_c = fm[1];
    }
    for (; i < last; ++i)
        s.add(records[i]);
#else
    for (std::size_t i = first; i < last; ++i)
        s.add(records[i]);
#endif
    return s;
}

bool WindowSummaryCache::still_valid(const RecordL0 *records, std::size_t count) const
{
    if (m_blocks.empty())
        return true;
    const std::size_t end = (m_block0 + m_blocks.size()) * m_block;
    if (count < end)
        return false; // the file shrank or was replaced
    return same_bytes(records[m_block0 * m_block], m_first_record)
           && same_bytes(records[end - 1], m_last_record);
}

void WindowSummaryCache::remember_edges(const RecordL0 *records)
{
    if (m_blocks.empty())
        return;
    m_first_record = records[m_block0 * m_block];
    m_last_record = records[(m_block0 + m_blocks.size()) * m_block - 1];
}

void WindowSummaryCache::ensure_blocks(const RecordL0 *records, std::size_t block_lo,
                                       std::size_t block_hi)
{
    if (block_hi <= block_lo)
        return;
    if (m_blocks.empty()) {
        m_block0 = block_lo;
        m_blocks.reserve(block_hi - block_lo);
        for (std::size_t b = block_lo; b < block_hi; ++b)
            m_blocks.push_back(sum_records(records, b * m_block, (b + 1) * m_block));
    } else {
        if (block_lo < m_block0) {
            std::vector<WindowSums> front;
            front.reserve(m_block0 - block_lo + m_blocks.size());
            for (std::size_t b = block_lo; b < m_block0; ++b)
                front.push_back(sum_records(records, b * m_block, (b + 1) * m_block));
            front.insert(front.end(), m_blocks.begin(), m_blocks.end());
            m_blocks.swap(front);
            m_block0 = block_lo;
        }
        for (std::size_t b = m_block0 + m_blocks.size(); b < block_hi; ++b)
            m_blocks.push_back(sum_records(records, b * m_block, (b + 1) * m_block));
    }
    remember_edges(records);
    sync_groups();
}

void WindowSummaryCache::trim_before(const RecordL0 *records, std::size_t block_lo)
{
    const std::size_t aligned = block_lo / m_group * m_group;
    const std::size_t from = aligned >= m_group ? aligned - m_group : 0;
    if (from <= m_block0 || from - m_block0 < m_group)
        return;
    m_blocks.erase(m_blocks.begin(), m_blocks.begin() + std::ptrdiff_t(from - m_block0));
    m_block0 = from;
    const std::size_t g_from = from / m_group;
    if (g_from > m_group0) {
        const std::size_t drop = std::min(g_from - m_group0, m_groups.size());
        m_groups.erase(m_groups.begin(), m_groups.begin() + std::ptrdiff_t(drop));
        m_group0 = g_from;
    }
    remember_edges(records);
}

void WindowSummaryCache::sync_groups()
{
    const std::size_t block_end = m_block0 + m_blocks.size();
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

WindowSums WindowSummaryCache::query(const RecordL0 *records, std::size_t count,
                                     std::size_t first, std::size_t last)
{
    if (last > count)
        last = count;
    if (records == nullptr || first >= last)
        return {};
    if (!still_valid(records, count))
        reset();
    const std::size_t block_lo = (first + m_block - 1) / m_block;
    const std::size_t block_hi = last / m_block;
    if (block_hi <= block_lo)
        return sum_records(records, first, last);

    ensure_blocks(records, block_lo, block_hi);
    m_low_block = std::min(m_low_block, block_lo);
    if (++m_queries >= m_trim_epoch) {
        trim_before(records, std::min(m_low_block, m_low_block_before));
        m_low_block_before = m_low_block;
        m_low_block = std::numeric_limits<std::size_t>::max();
        m_queries = 0;
    }
    WindowSums out = sum_records(records, first, block_lo * m_block);
    sum_blocks(block_lo, block_hi, out);
    out.merge(sum_records(records, block_hi * m_block, last));
    return out;
}
