#include "level_writer.h"

#include "logger.h"

#include <QDir>

#include <algorithm>
#include <exception>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#define ZENTREL_LEVEL_AVX2 1
#endif

namespace {

QString level_path(const QString &base_dir, std::int64_t timestamp, int level_index)
{
    return QDir(base_dir).filePath(QStringLiteral("record_%1.L%2.bin").arg(timestamp).arg(level_index));
}

} // namespace

LevelWriter::LevelWriter(const QString &base_dir, std::int64_t timestamp, int level_index,
                         RecordFile::WriteFunction write)
    : m_base_dir(base_dir)
    , m_timestamp(timestamp)
    , m_level_index(level_index)
    , m_filepath(level_path(base_dir, timestamp, level_index))
    , m_write(write)
    , m_file(m_filepath, std::move(write))
{
    logger.info(QStringLiteral("[Pyramid] Level %1 created: %2").arg(m_level_index).arg(m_filepath));
}

LevelWriter::~LevelWriter() = default;

LevelWriter::Pending LevelWriter::reduce(double t_end) const
{
    Pending p;
    const double n = static_cast<double>(m_count);
    p.values[0] = m_v_min;
    p.values[1] = m_v_max;
    p.values[2] = m_v_sum / n;
    p.values[3] = m_c_min;
    p.values[4] = m_c_max;
    p.values[5] = m_c_sum / n;
    p.record.t_start = m_t_start;
    p.record.t_end = t_end;
    p.record.v_min = static_cast<float>(p.values[0]);
    p.record.v_max = static_cast<float>(p.values[1]);
    p.record.v_avg = static_cast<float>(p.values[2]);
    p.record.c_min = static_cast<float>(p.values[3]);
    p.record.c_max = static_cast<float>(p.values[4]);
    p.record.c_avg = static_cast<float>(p.values[5]);
    return p;
}

void LevelWriter::flush_block(double t_end)
{
    if (m_count == 0)
        return;
    // The block is final once reduced: later inputs start a new block, whatever happens to
    // the write below.
    m_pending.push_back(reduce(t_end));
    reset_block();
    if (!m_batched)
        drain_pending();
}

void LevelWriter::set_batched(bool batched)
{
    m_batched = batched;
    if (m_next_writer)
        m_next_writer->set_batched(batched);
    if (!batched)
        write_pending();
}

std::size_t LevelWriter::pending_in_chain() const
{
    std::size_t most = m_pending.size();
    for (const LevelWriter *w = m_next_writer.get(); w != nullptr; w = w->m_next_writer.get())
        most = std::max(most, w->m_pending.size());
    return most;
}

std::size_t LevelWriter::unwritten_in_chain() const
{
    std::size_t total = 0;
    for (const LevelWriter *w = this; w != nullptr; w = w->m_next_writer.get())
        total += w->unwritten_records();
    return total;
}

void LevelWriter::write_pending()
{
    std::exception_ptr first_error;
    try {
        drain_pending();
    } catch (...) {
        first_error = std::current_exception();
    }
    if (m_next_writer) {
        try {
            m_next_writer->write_pending();
        } catch (...) {
            if (!first_error)
                first_error = std::current_exception();
        }
    }
    if (first_error)
        std::rethrow_exception(first_error);
}

void LevelWriter::drain_pending()
{
    // This level's own file first: every finished record not yet in it, in one write. A
    // failure keeps them all; the append helper skips what reached the file.
    std::exception_ptr own_error;
    if (m_written < m_pending.size()) {
        m_scratch.clear();
        for (std::size_t i = m_written; i < m_pending.size(); ++i)
            m_scratch.push_back(m_pending[i].record);
        try {
            m_file.append(m_scratch.data(), m_scratch.size() * sizeof(RecordLN));
            m_written = m_pending.size();
        } catch (...) {
            own_error = std::current_exception();
        }
    }
    // Then the written records go up. A next level that cannot be created keeps them
    // waiting for the next try; a failure further up the chain is that level's own pending
    // record, so the others still go up.
    std::exception_ptr upper_error;
    while (m_written > 0) {
        if (!m_next_writer && m_level_index < MAX_LEVELS) {
            try {
                m_next_writer = std::make_unique<LevelWriter>(m_base_dir, m_timestamp, m_level_index + 1, m_write);
                m_next_writer->set_batched(m_batched);
            } catch (...) {
                if (!upper_error)
                    upper_error = std::current_exception();
                break;
            }
        }
        const Pending up = m_pending.front();
        m_pending.pop_front();
        --m_written;
        try {
            // The next level takes the input before anything in it can fail.
            _push_to_next_level(up.record.t_start, up.values[0], up.values[1], up.values[2],
                                up.values[3], up.values[4], up.values[5]);
        } catch (...) {
            if (!upper_error)
                upper_error = std::current_exception();
        }
    }
    if (own_error)
        std::rethrow_exception(own_error);
    if (upper_error)
        std::rethrow_exception(upper_error);
}

void LevelWriter::_push_to_next_level(double t, double v_min, double v_max, double v_avg,
                                      double c_min, double c_max, double c_avg)
{
    // Below MAX_LEVELS drain_pending() has created the next writer already.
    if (!m_next_writer) {
        logger.warning(QStringLiteral("[Pyramid] MAX_LEVELS (%1) reached! Data beyond this depth "
                                      "is handled but not aggregated further.")
                           .arg(MAX_LEVELS));
        return;
    }
    m_next_writer->push(t, v_min, v_max, v_avg, c_min, c_max, c_avg);
}

namespace {

// Where push_samples() and push_rows() read a sample's time, volts and current.
struct Arrays
{
    const double *t, *v, *c;
    double time(std::size_t i) const { return t[i]; }
    double volts(std::size_t i) const { return v[i]; }
    double current(std::size_t i) const { return c[i]; }
#if defined(__SSE2__)
    // Samples i and j side by side.
    __m128d volts2(std::size_t i, std::size_t j) const { return _mm_loadh_pd(_mm_load_sd(v + i), v + j); }
    __m128d current2(std::size_t i, std::size_t j) const { return _mm_loadh_pd(_mm_load_sd(c + i), c + j); }
#endif
#if defined(ZENTREL_LEVEL_AVX2)
    // Samples i, i + step, i + 2 step, i + 3 step side by side.
    __attribute__((target("avx2"))) __m256d volts4(std::size_t i, std::size_t step) const
    {
        return _mm256_setr_pd(v[i], v[i + step], v[i + 2 * step], v[i + 3 * step]);
    }
    __attribute__((target("avx2"))) __m256d current4(std::size_t i, std::size_t step) const
    {
        return _mm256_setr_pd(c[i], c[i + step], c[i + 2 * step], c[i + 3 * step]);
    }
#endif
};

struct Rows
{
    const RecordL0 *rows;
    const double *c;
    double time(std::size_t i) const { return rows[i].t; }
    double volts(std::size_t i) const { return static_cast<double>(rows[i].v); }
    double current(std::size_t i) const { return c[i]; }
#if defined(__SSE2__)
    __m128d volts2(std::size_t i, std::size_t j) const
    {
        return _mm_cvtps_pd(_mm_unpacklo_ps(_mm_load_ss(&rows[i].v), _mm_load_ss(&rows[j].v)));
    }
    __m128d current2(std::size_t i, std::size_t j) const { return _mm_loadh_pd(_mm_load_sd(c + i), c + j); }
#endif
#if defined(ZENTREL_LEVEL_AVX2)
    __attribute__((target("avx2"))) __m256d volts4(std::size_t i, std::size_t step) const
    {
        return _mm256_cvtps_pd(_mm_setr_ps(rows[i].v, rows[i + step].v, rows[i + 2 * step].v, rows[i + 3 * step].v));
    }
    __attribute__((target("avx2"))) __m256d current4(std::size_t i, std::size_t step) const
    {
        return _mm256_setr_pd(c[i], c[i + step], c[i + 2 * step], c[i + 3 * step]);
    }
#endif
};

// The running values of one block.
struct BlockSums
{
    double v_min, v_max, v_sum, c_min, c_max, c_sum;
};

#if defined(__SSE2__)
// Whole blocks side by side, two per register (2 x PAIRS blocks of LEVEL_RATIO samples,
// back to back from sample `first` of src): per block the same operations in the same
// order as the scalar loop of push_block() (min and max as `x < m ? x : m`,
// `x > m ? x : m`, which is what MINPD and MAXPD do, NaN and signed zeros included; the
// sums from 0.0 in sample order), so every block's values are bit for bit the scalar ones.
// Blocks are independent, so their chains of additions run side by side instead of one
// after another.
template <int PAIRS, class Source>
void reduce_blocks(const Source &src, std::size_t first, BlockSums *out)
{
    constexpr std::size_t R = LEVEL_RATIO;
    __m128d v_min[PAIRS], v_max[PAIRS], v_sum[PAIRS], c_min[PAIRS], c_max[PAIRS], c_sum[PAIRS];
    for (int p = 0; p < PAIRS; ++p) {
        const std::size_t at = first + 2 * p * R;
        const __m128d vx = src.volts2(at, at + R);
        const __m128d cx = src.current2(at, at + R);
        v_min[p] = v_max[p] = vx;
        c_min[p] = c_max[p] = cx;
        v_sum[p] = _mm_add_pd(_mm_setzero_pd(), vx);
        c_sum[p] = _mm_add_pd(_mm_setzero_pd(), cx);
    }
    for (std::size_t i = 1; i < R; ++i) {
        for (int p = 0; p < PAIRS; ++p) {
            const std::size_t at = first + 2 * p * R + i;
            const __m128d vx = src.volts2(at, at + R);
            const __m128d cx = src.current2(at, at + R);
            v_min[p] = _mm_min_pd(vx, v_min[p]);
            v_max[p] = _mm_max_pd(vx, v_max[p]);
            c_min[p] = _mm_min_pd(cx, c_min[p]);
            c_max[p] = _mm_max_pd(cx, c_max[p]);
            v_sum[p] = _mm_add_pd(v_sum[p], vx);
            c_sum[p] = _mm_add_pd(c_sum[p], cx);
        }
    }
    for (int p = 0; p < PAIRS; ++p) {
        alignas(16) double lanes[6][2];
        _mm_store_pd(lanes[0], v_min[p]);
        _mm_store_pd(lanes[1], v_max[p]);
        _mm_store_pd(lanes[2], v_sum[p]);
        _mm_store_pd(lanes[3], c_min[p]);
        _mm_store_pd(lanes[4], c_max[p]);
        _mm_store_pd(lanes[5], c_sum[p]);
        for (int lane = 0; lane < 2; ++lane)
            out[2 * p + lane] = {lanes[0][lane], lanes[1][lane], lanes[2][lane],
                                 lanes[3][lane], lanes[4][lane], lanes[5][lane]};
    }
}
#endif

#if defined(ZENTREL_LEVEL_AVX2)
// The same with four blocks per register (4 x QUADS blocks), where the processor has AVX2.
template <int QUADS, class Source>
__attribute__((target("avx2"))) void reduce_blocks_avx2(const Source &src, std::size_t first, BlockSums *out)
{
    constexpr std::size_t R = LEVEL_RATIO;
    __m256d v_min[QUADS], v_max[QUADS], v_sum[QUADS], c_min[QUADS], c_max[QUADS], c_sum[QUADS];
    for (int q = 0; q < QUADS; ++q) {
        const std::size_t at = first + 4 * q * R;
        const __m256d vx = src.volts4(at, R);
        const __m256d cx = src.current4(at, R);
        v_min[q] = v_max[q] = vx;
        c_min[q] = c_max[q] = cx;
        v_sum[q] = _mm256_add_pd(_mm256_setzero_pd(), vx);
        c_sum[q] = _mm256_add_pd(_mm256_setzero_pd(), cx);
    }
    for (std::size_t i = 1; i < R; ++i) {
        for (int q = 0; q < QUADS; ++q) {
            const std::size_t at = first + 4 * q * R + i;
            const __m256d vx = src.volts4(at, R);
            const __m256d cx = src.current4(at, R);
            v_min[q] = _mm256_min_pd(vx, v_min[q]);
            v_max[q] = _mm256_max_pd(vx, v_max[q]);
            c_min[q] = _mm256_min_pd(cx, c_min[q]);
            c_max[q] = _mm256_max_pd(cx, c_max[q]);
            v_sum[q] = _mm256_add_pd(v_sum[q], vx);
            c_sum[q] = _mm256_add_pd(c_sum[q], cx);
        }
    }
    for (int q = 0; q < QUADS; ++q) {
        alignas(32) double lanes[6][4];
        _mm256_store_pd(lanes[0], v_min[q]);
        _mm256_store_pd(lanes[1], v_max[q]);
        _mm256_store_pd(lanes[2], v_sum[q]);
        _mm256_store_pd(lanes[3], c_min[q]);
        _mm256_store_pd(lanes[4], c_max[q]);
        _mm256_store_pd(lanes[5], c_sum[q]);
        for (int lane = 0; lane < 4; ++lane)
            out[4 * q + lane] = {lanes[0][lane], lanes[1][lane], lanes[2][lane],
                                 lanes[3][lane], lanes[4][lane], lanes[5][lane]};
    }
}

bool cpu_has_avx2()
{
    static const bool has = __builtin_cpu_supports("avx2");
    return has;
}
#endif

} // namespace

void LevelWriter::push_samples(const double *t, const double *v, const double *c, std::size_t n)
{
    push_from(Arrays{t, v, c}, n);
}

void LevelWriter::push_rows(const RecordL0 *rows, const double *c, std::size_t n)
{
    push_from(Rows{rows, c}, n);
}

template <class Source>
void LevelWriter::push_from(const Source &src, std::size_t n)
{
    // The same as push(t, v, v, v, c, c, c) per sample, a block's worth at a time with the
    // running values in locals; whole blocks several at a time (reduce_blocks).
    std::exception_ptr first_error;
    auto flush = [&] {
        try {
            flush_block(m_t_last);
        } catch (...) {
            // The inputs are taken; the record stays pending for the next block.
            if (!first_error)
                first_error = std::current_exception();
        }
    };
    std::size_t i = 0;
    while (i < n) {
#if defined(__SSE2__)
        if (m_count == 0 && n - i >= 2 * std::size_t(LEVEL_RATIO)) {
            constexpr std::size_t R = LEVEL_RATIO;
            BlockSums sums[8];
            const std::size_t whole = (n - i) / R;
            int blocks = whole >= 4 ? 4 : 2;
#if defined(ZENTREL_LEVEL_AVX2)
            if (cpu_has_avx2() && whole >= 8) {
                blocks = 8;
                reduce_blocks_avx2<2>(src, i, sums);
            } else if (cpu_has_avx2() && whole >= 4) {
                reduce_blocks_avx2<1>(src, i, sums);
            } else
#endif
            if (blocks == 4)
                reduce_blocks<2>(src, i, sums);
            else
                reduce_blocks<1>(src, i, sums);
            for (int b = 0; b < blocks; ++b) {
                m_t_start = src.time(i);
                m_v_min = sums[b].v_min, m_v_max = sums[b].v_max, m_v_sum = sums[b].v_sum;
                m_c_min = sums[b].c_min, m_c_max = sums[b].c_max, m_c_sum = sums[b].c_sum;
                m_count = LEVEL_RATIO;
                i += R;
                m_t_last = src.time(i - 1);
                flush();
            }
            continue;
        }
#endif
        const std::size_t take = std::min<std::size_t>(std::size_t(LEVEL_RATIO - m_count), n - i);
        double v_min = m_v_min, v_max = m_v_max, v_sum = m_v_sum;
        double c_min = m_c_min, c_max = m_c_max, c_sum = m_c_sum;
        std::size_t j = i;
        if (m_count == 0) {
            m_t_start = src.time(i);
            v_min = v_max = src.volts(i);
            c_min = c_max = src.current(i);
            v_sum = 0.0 + src.volts(i);
            c_sum = 0.0 + src.current(i);
            ++j;
        }
        for (; j < i + take; ++j) {
            const double vj = src.volts(j);
            const double cj = src.current(j);
            v_min = vj < v_min ? vj : v_min;
            v_max = vj > v_max ? vj : v_max;
            c_min = cj < c_min ? cj : c_min;
            c_max = cj > c_max ? cj : c_max;
            v_sum += vj;
            c_sum += cj;
        }
        m_v_min = v_min, m_v_max = v_max, m_v_sum = v_sum;
        m_c_min = c_min, m_c_max = c_max, m_c_sum = c_sum;
        m_count += static_cast<int>(take);
        i += take;
        m_t_last = src.time(i - 1);
        if (m_count >= LEVEL_RATIO)
            flush();
    }
    if (first_error)
        std::rethrow_exception(first_error);
}

void LevelWriter::_flush_on_close()
{
    if (m_count == 0)
        return;
    const Pending p = reduce(m_t_last);
    reset_block();
    m_file.append(&p.record, sizeof p.record);
}

void LevelWriter::close()
{
    if (m_closed)
        return;
    std::exception_ptr first_error;
    try {
        drain_pending();
    } catch (...) {
        first_error = std::current_exception();
    }
    const bool pending_ok = m_written == m_pending.size();
    if (m_next_writer) {
        try {
            m_next_writer->close();
        } catch (...) {
            if (!first_error)
                first_error = std::current_exception();
        }
    }
    // A full record that could not be written stays missing; a partial record written after
    // it would break the order of the file, so it is left out as well. A record that is
    // written but could not be handed up (the next level failed) does not stop it.
    if (pending_ok) {
        try {
            _flush_on_close();
        } catch (...) {
            if (!first_error)
                first_error = std::current_exception();
        }
    }
    m_file.close();
    m_closed = true;
    if (first_error)
        std::rethrow_exception(first_error);
}
