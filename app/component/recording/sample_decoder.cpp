#include "sample_decoder.h"

#include "calibration_math.h"
#include "calibration_protocol.h"
#include "logger.h"

#include <algorithm>
#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#endif
#include <cstring>
#include <exception>
#include <stdexcept>
#include <string>

static_assert(SampleDecoder::FRAME_META_SIZE == 11);
static_assert(SampleDecoder::VOLT_FACTOR == 0.008056640625);
static_assert(SampleDecoder::MAX_VOLT_ADC == 2730);
static_assert(SampleDecoder::CURR_FACTORS[1] == 0.29296875 && SampleDecoder::CURR_FACTORS[2] == 29.296875
              && SampleDecoder::CURR_FACTORS[3] == 2929.6875);
// Volts are code x 33 / 4096 with code <= MAX_VOLT_ADC: exact in float32 (a level-0 row
// holds them unrounded).
static_assert(SampleDecoder::VOLT_FACTOR * 4096.0 == 33.0 && SampleDecoder::MAX_VOLT_ADC * 33 < (1 << 24));
static_assert(SampleDecoder::FRAME_META_SIZE == ADC_META_SIZE && SampleDecoder::SAMPLE_SIZE == ADC_SAMPLE_SIZE);

SampleDecoder::SampleDecoder(PushBatch push_batch)
    : m_push_batch(std::move(push_batch))
{
    m_multiplier_lut.fill(1.0f);
    m_offset_lut.fill(0.0f);
    rebuild_current_lut();
}

SampleDecoder::SampleDecoder(RowSink &sink)
    : m_row_sink(&sink)
{
    m_multiplier_lut.fill(1.0f);
    m_offset_lut.fill(0.0f);
    rebuild_current_lut();
}

void SampleDecoder::_set_calibration(const CalibrationValues &values)
{
    m_multiplier_lut.fill(1.0f);
    m_offset_lut.fill(0.0f);
    m_multiplier_lut[1] = static_cast<float>(values.low_k());
    m_multiplier_lut[2] = static_cast<float>(values.mid_k());
    m_multiplier_lut[3] = static_cast<float>(values.high_k());
    m_offset_lut[1] = static_cast<float>(values.low_b_ua());
    m_offset_lut[2] = static_cast<float>(values.mid_b_ua());
    m_offset_lut[3] = static_cast<float>(values.high_b_ua());
    rebuild_current_lut();
}

void SampleDecoder::rebuild_current_lut()
{
    // The float32 steps of the current formula for every code difference an accepted
    // sample can have (c_adc - ref_adc, exact in float32), by range. The float64 last step,
    // less the divider current, is done per sample. A float32 divider of 0 leaves r as is.
    constexpr std::size_t span = CURRENT_LUT_SPAN;
    std::vector<float> delta(span), scale(span), k(span), b(span), zero(span, 0.0f);
    for (std::size_t slot = 0; slot < span; ++slot)
        delta[slot] = static_cast<float>(static_cast<int>(slot) - MAX_REF_ADC);
    m_current_lut.resize(span * (MAX_RANGE_ID - MIN_RANGE_ID + 1));
    for (int id = MIN_RANGE_ID; id <= MAX_RANGE_ID; ++id) {
        std::fill(scale.begin(), scale.end(), FACTOR_LUT[id]);
        std::fill(k.begin(), k.end(), m_multiplier_lut[id]);
        std::fill(b.begin(), b.end(), m_offset_lut[id]);
        apply_calibrated_current(std::span<const float>(delta), std::span<const float>(scale),
                                 std::span<const float>(k), std::span<const float>(b),
                                 std::span<const float>(zero),
                                 std::span<float>(m_current_lut.data() + span * std::size_t(id - MIN_RANGE_ID), span));
    }
}

void SampleDecoder::process_packet(std::span<const std::uint8_t> frame, std::uint64_t timestamp_us, int count)
{
    if (count < MIN_SAMPLE_COUNT)
        return;
    if (!m_base_timestamp_us)
        m_base_timestamp_us = timestamp_us;
    try {
        const std::size_t n_samples = static_cast<std::size_t>(count);
        const std::size_t needed = FRAME_META_SIZE + SAMPLE_SIZE * n_samples;
        if (frame.size() < needed)
            throw std::length_error("frame of " + std::to_string(frame.size()) + " bytes is too short for "
                                    + std::to_string(count) + " samples (" + std::to_string(needed)
                                    + " bytes)");
        if (m_row_sink) {
            const std::size_t n = decode_rows(frame.data() + FRAME_META_SIZE, timestamp_us, n_samples,
                                              m_row_sink->space_for(n_samples));
            if (n > 0)
                m_row_sink->take_frame(n);
            return;
        }
        const std::size_t n = decode(frame.data() + FRAME_META_SIZE, timestamp_us, n_samples, m_vector_path);
        if (n == 0)
            return;
        m_push_batch(m_t.data(), m_v.data(), m_c.data(), n);
    } catch (const std::exception &error) {
        logger.error(QStringLiteral("Parse error: ") + QString::fromStdString(error.what()));
    } catch (...) {
        logger.error(QStringLiteral("Parse error: unknown error"));
    }
}

namespace {

// Volts and divider current of every accepted voltage code, computed once with the very
// operations of the conversion (v_adc x VOLT_FACTOR; volts / total divider resistance x 1e6),
// side by side so that one sample reads one slot.
struct VoltSlot
{
    double volts;
    double divider_ua;
};

struct VoltTable
{
    std::array<VoltSlot, SampleDecoder::MAX_VOLT_ADC + 1> slots;

    VoltTable()
    {
        for (int code = 0; code <= SampleDecoder::MAX_VOLT_ADC; ++code) {
            const double volts = static_cast<double>(code) * SampleDecoder::VOLT_FACTOR;
            slots[code] = {volts, volts / (SampleDecoder::VOLT_RES_HIGH + SampleDecoder::VOLT_RES_LOW) * 1000000.0};
        }
    }
};

const VoltSlot *volt_slots()
{
    static const VoltTable table;
    return table.slots.data();
}

unsigned load_u16(const std::uint8_t *bytes)
{
    std::uint16_t value;
    std::memcpy(&value, bytes, sizeof value); // little-endian, as the frame
    return value;
}

} // namespace

#if defined(__x86_64__) && defined(__GNUC__)
#define ZENTREL_DECODER_AVX2 1

namespace {

// A group's eight times, volts and currents in memory, for the samples taken one by one.
struct alignas(32) GroupLanes
{
    double t[8], v[8], c[8];
};

__attribute__((target("avx2"), always_inline)) inline void spill_group(const __m256d (&t)[2], const __m256d (&v)[2],
                                                                        const __m256d (&c)[2], GroupLanes &out)
{
    _mm256_store_pd(out.t, t[0]);
    _mm256_store_pd(out.t + 4, t[1]);
    _mm256_store_pd(out.v, v[0]);
    _mm256_store_pd(out.v + 4, v[1]);
    _mm256_store_pd(out.c, c[0]);
    _mm256_store_pd(out.c + 4, c[1]);
}

// Four level-0 rows of 16 bytes (t, then v and c rounded to float32) and the four currents.
__attribute__((target("avx2"), always_inline)) inline void store_rows4(RecordL0 *rows, double *c, __m256d t, __m256d v,
                                                                        __m256d cur)
{
    const __m128 vf = _mm256_cvtpd_ps(v);
    const __m128 cf = _mm256_cvtpd_ps(cur);
    const __m256d pairs =
        _mm256_castps_pd(_mm256_setr_m128(_mm_unpacklo_ps(vf, cf), _mm_unpackhi_ps(vf, cf))); // v0c0 v1c1 | v2c2 v3c3
    const __m256d even = _mm256_unpacklo_pd(t, pairs); // t0 v0c0 | t2 v2c2
    const __m256d odd = _mm256_unpackhi_pd(t, pairs);  // t1 v1c1 | t3 v3c3
    double *dst = reinterpret_cast<double *>(rows);
    _mm256_storeu_pd(dst, _mm256_permute2f128_pd(even, odd, 0x20));
    _mm256_storeu_pd(dst + 4, _mm256_permute2f128_pd(even, odd, 0x31));
    _mm256_storeu_pd(c, cur);
}

// Groups of eight samples with AVX2, the same operations in the same order as the table
// path: volts = v_adc x VOLT_FACTOR, divider = volts / 1.1e6 x 1e6, the float32 steps of the
// current formula, then the float64 last step, and the times by position. Works while a
// returns the samples taken (all of them) and advances n by the ones that passed.
//
// ROWS: level-0 rows go to rows (the same float32 roundings as Level0Batch::append) and
// the currents to c; t and v are not used.
template <bool ROWS>
__attribute__((target("avx2"))) std::size_t
decode_groups_avx2(const std::uint8_t *samples, std::size_t count, double offset_us, const float *scale_by_range,
                   const float *k_by_range, const float *b_by_range, double *t, double *v, double *c, std::size_t &n_io,
                   RecordL0 *rows = nullptr)
{
    using SD = SampleDecoder;
    // Per 16 bits of a lane holding two samples (bytes 0..13): v0 v1 c0 c1 and ref0 ref1 rng0 rng1,
    // each widened to 32 bits.
    const __m256i pick_vc = _mm256_setr_epi8(1, 2, -1, -1, 8, 9, -1, -1, 3, 4, -1, -1, 10, 11, -1, -1,
                                             1, 2, -1, -1, 8, 9, -1, -1, 3, 4, -1, -1, 10, 11, -1, -1);
    const __m256i pick_rr = _mm256_setr_epi8(5, 6, -1, -1, 12, 13, -1, -1, 0, -1, -1, -1, 7, -1, -1, -1,
                                             5, 6, -1, -1, 12, 13, -1, -1, 0, -1, -1, -1, 7, -1, -1, -1);
    const __m256i range_lo = _mm256_set1_epi32(SD::MIN_RANGE_ID - 1);
    const __m256i range_hi = _mm256_set1_epi32(SD::MAX_RANGE_ID + 1);
    const __m256i ref_lo = _mm256_set1_epi32(SD::MIN_REF_ADC - 1);
    const __m256i ref_hi = _mm256_set1_epi32(SD::MAX_REF_ADC + 1);
    const __m256i volt_hi = _mm256_set1_epi32(SD::MAX_VOLT_ADC + 1);
    const __m256i curr_hi = _mm256_set1_epi32(SD::MAX_CURR_ADC + 1);
    const __m256i one = _mm256_set1_epi32(1);
    const __m256i two = _mm256_set1_epi32(2);
    const __m256 scale1 = _mm256_set1_ps(scale_by_range[1]), scale2 = _mm256_set1_ps(scale_by_range[2]),
                 scale3 = _mm256_set1_ps(scale_by_range[3]);
    const __m256 k1 = _mm256_set1_ps(k_by_range[1]), k2 = _mm256_set1_ps(k_by_range[2]),
                 k3 = _mm256_set1_ps(k_by_range[3]);
    const __m256 b1 = _mm256_set1_ps(b_by_range[1]), b2 = _mm256_set1_ps(b_by_range[2]),
                 b3 = _mm256_set1_ps(b_by_range[3]);
    const __m256d volt_factor = _mm256_set1_pd(SD::VOLT_FACTOR);
    const __m256d divider_ohm = _mm256_set1_pd(SD::VOLT_RES_HIGH + SD::VOLT_RES_LOW);
    const __m256d mega = _mm256_set1_pd(1000000.0);
    const __m256d interval = _mm256_set1_pd(SD::SAMPLE_INTERVAL_US);
    const __m256d offset = _mm256_set1_pd(offset_us);
    const __m256d step4 = _mm256_set1_pd(4.0);

    // The count in a local: the stores below may alias any memory.
    std::size_t n = n_io;
    // The group at i reads bytes [7i, 7i + 58); the last group, when that would read past
    // the samples, reads a zero-padded copy of them and takes only its own lanes.
    alignas(16) std::uint8_t padded[64];
    for (std::size_t i = 0; i < count; i += 8) {
        const std::uint8_t *s = samples + SD::SAMPLE_SIZE * i;
        std::size_t lanes = 8;
        if ((i + 8) * SD::SAMPLE_SIZE + 2 > count * SD::SAMPLE_SIZE) {
            lanes = std::min<std::size_t>(8, count - i);
            std::memset(padded, 0, sizeof padded);
            std::memcpy(padded, s, lanes * SD::SAMPLE_SIZE);
            s = padded;
        }
        const __m256i a = _mm256_inserti128_si256(
            _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i *>(s))),
            _mm_loadu_si128(reinterpret_cast<const __m128i *>(s + 28)), 1);
        const __m256i b = _mm256_inserti128_si256(
            _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i *>(s + 14))),
            _mm_loadu_si128(reinterpret_cast<const __m128i *>(s + 42)), 1);
        const __m256i a_vc = _mm256_shuffle_epi8(a, pick_vc), b_vc = _mm256_shuffle_epi8(b, pick_vc);
        const __m256i a_rr = _mm256_shuffle_epi8(a, pick_rr), b_rr = _mm256_shuffle_epi8(b, pick_rr);
        // Samples 0..3 in the low lane, 4..7 in the high lane, in order.
        const __m256i v_adc = _mm256_unpacklo_epi64(a_vc, b_vc);
        const __m256i c_adc = _mm256_unpackhi_epi64(a_vc, b_vc);
        const __m256i ref_adc = _mm256_unpacklo_epi64(a_rr, b_rr);
        const __m256i rng = _mm256_unpackhi_epi64(a_rr, b_rr);

        const __m256i ok = _mm256_and_si256(
            _mm256_and_si256(_mm256_cmpgt_epi32(rng, range_lo), _mm256_cmpgt_epi32(range_hi, rng)),
            _mm256_and_si256(_mm256_and_si256(_mm256_cmpgt_epi32(ref_adc, ref_lo), _mm256_cmpgt_epi32(ref_hi, ref_adc)),
                             _mm256_and_si256(_mm256_cmpgt_epi32(volt_hi, v_adc), _mm256_cmpgt_epi32(curr_hi, c_adc))));
        const unsigned ok_bits = static_cast<unsigned>(_mm256_movemask_ps(_mm256_castsi256_ps(ok)))
                                 & ((1u << lanes) - 1u);

        // The current: float32 steps with the range's scale, gain and offset.
        const __m256 is1 = _mm256_castsi256_ps(_mm256_cmpeq_epi32(rng, one));
        const __m256 is2 = _mm256_castsi256_ps(_mm256_cmpeq_epi32(rng, two));
        const __m256 scale = _mm256_blendv_ps(_mm256_blendv_ps(scale3, scale2, is2), scale1, is1);
        const __m256 k = _mm256_blendv_ps(_mm256_blendv_ps(k3, k2, is2), k1, is1);
        const __m256 bb = _mm256_blendv_ps(_mm256_blendv_ps(b3, b2, is2), b1, is1);
        const __m256 delta = _mm256_sub_ps(_mm256_cvtepi32_ps(c_adc), _mm256_cvtepi32_ps(ref_adc));
        const __m256 p = _mm256_mul_ps(delta, scale);
        const __m256 q = _mm256_mul_ps(p, k);
        const __m256 r = _mm256_add_ps(q, bb);

        __m256d out_t[2], out_v[2], out_c[2];
        const __m256d first = _mm256_add_pd(_mm256_set1_pd(static_cast<double>(i)), _mm256_setr_pd(0.0, 1.0, 2.0, 3.0));
        for (int half = 0; half < 2; ++half) {
            const __m128i codes = half == 0 ? _mm256_castsi256_si128(v_adc) : _mm256_extracti128_si256(v_adc, 1);
            const __m256d volts = _mm256_mul_pd(_mm256_cvtepi32_pd(codes), volt_factor);
            const __m256d divider = _mm256_mul_pd(_mm256_div_pd(volts, divider_ohm), mega);
            const __m128 r_half = half == 0 ? _mm256_castps256_ps128(r) : _mm256_extractf128_ps(r, 1);
            const __m256d position = half == 0 ? first : _mm256_add_pd(first, step4);
            out_v[half] = volts;
            out_c[half] = _mm256_sub_pd(_mm256_cvtps_pd(r_half), divider);
            out_t[half] = _mm256_div_pd(_mm256_add_pd(offset, _mm256_mul_pd(position, interval)), mega);
        }
        if constexpr (ROWS) {
            if (ok_bits == 0xFF) {
                store_rows4(rows + n, c + n, out_t[0], out_v[0], out_c[0]);
                store_rows4(rows + n + 4, c + n + 4, out_t[1], out_v[1], out_c[1]);
                n += 8;
                continue;
            }
            // A group with rejected samples or the last, shorter group of a frame: its first
            // four samples at once when all are there and pass, the others one by one.
            std::size_t j = 0;
            if ((ok_bits & 0xFu) == 0xFu) {
                store_rows4(rows + n, c + n, out_t[0], out_v[0], out_c[0]);
                n += 4;
                j = 4;
            }
            if (j < lanes) {
                GroupLanes g;
                spill_group(out_t, out_v, out_c, g);
                for (; j < lanes; ++j) {
                    rows[n].t = g.t[j];
                    rows[n].v = static_cast<float>(g.v[j]);
                    rows[n].c = static_cast<float>(g.c[j]);
                    c[n] = g.c[j];
                    n += (ok_bits >> j) & 1u;
                }
            }
            continue;
        }
        if (ok_bits == 0xFF) {
            _mm256_storeu_pd(t + n, out_t[0]);
            _mm256_storeu_pd(t + n + 4, out_t[1]);
            _mm256_storeu_pd(v + n, out_v[0]);
            _mm256_storeu_pd(v + n + 4, out_v[1]);
            _mm256_storeu_pd(c + n, out_c[0]);
            _mm256_storeu_pd(c + n + 4, out_c[1]);
            n += 8;
        } else {
            GroupLanes g;
            spill_group(out_t, out_v, out_c, g);
            for (std::size_t j = 0; j < lanes; ++j) {
                t[n] = g.t[j];
                v[n] = g.v[j];
                c[n] = g.c[j];
                n += (ok_bits >> j) & 1u;
            }
        }
    }
    n_io = n;
    return count;
}

bool cpu_has_avx2()
{
    static const bool has = __builtin_cpu_supports("avx2");
    return has;
}

} // namespace
#endif

double SampleDecoder::offset_of(std::uint64_t timestamp_us) const
{
    // The difference of the two stamps, exact and signed: an earlier stamp gives a negative
    // time, not an unsigned wrap-around.
    const std::uint64_t base = *m_base_timestamp_us;
    return timestamp_us >= base ? static_cast<double>(timestamp_us - base) : -static_cast<double>(base - timestamp_us);
}

std::size_t SampleDecoder::decode_rows(const std::uint8_t *samples, std::uint64_t timestamp_us, std::size_t count,
                                       const RowSink::Space &space)
{
#ifdef ZENTREL_DECODER_AVX2
    if (m_vector_path && cpu_has_avx2()) {
        std::size_t n = 0;
        decode_groups_avx2<true>(samples, count, offset_of(timestamp_us), FACTOR_LUT.data(), m_multiplier_lut.data(),
                                 m_offset_lut.data(), nullptr, nullptr, space.c, n, space.rows);
        return n;
    }
#endif
    // The table path into the work arrays, then rows and currents from them.
    const std::size_t n = decode(samples, timestamp_us, count, false);
    for (std::size_t i = 0; i < n; ++i) {
        space.rows[i].t = m_t[i];
        space.rows[i].v = static_cast<float>(m_v[i]);
        space.rows[i].c = static_cast<float>(m_c[i]);
    }
    std::copy_n(m_c.data(), n, space.c);
    return n;
}

std::size_t SampleDecoder::decode(const std::uint8_t *samples, std::uint64_t timestamp_us, std::size_t count,
                                  [[maybe_unused]] bool vector)
{
    if (m_t.size() < count) {
        for (auto *column : {&m_t, &m_v, &m_c, &m_time_all})
            column->resize(count);
    }
    const double offset_us = offset_of(timestamp_us);
    double *t = m_t.data();
    double *v = m_v.data();
    double *c = m_c.data();
    std::size_t n = 0;
    std::size_t first = 0;
#ifdef ZENTREL_DECODER_AVX2
    if (vector && cpu_has_avx2())
        first = decode_groups_avx2<false>(samples, count, offset_us, FACTOR_LUT.data(), m_multiplier_lut.data(),
                                   m_offset_lut.data(), t, v, c, n);
#endif
    // Times by position, rejected samples included (a vectorisable loop of its own).
    double *time_all = m_time_all.data();
    const int positions = static_cast<int>(count);
    for (int i = static_cast<int>(first); i < positions; ++i)
        time_all[i] = (offset_us + static_cast<double>(i) * SAMPLE_INTERVAL_US) / 1000000.0;

    const VoltSlot *volt = volt_slots();
    const float *current = m_current_lut.data();

    // One pass over the rest of the frame: every sample is converted and stored at the next
    // free slot, which only advances when the sample passes, so no branch depends on the
    // data. A rejected sample reads slot 0 of the tables and is overwritten.
    for (std::size_t i = first; i < count; ++i) {
        const std::uint8_t *s = samples + SAMPLE_SIZE * i;
        const unsigned rng = s[0];
        const unsigned v_adc = load_u16(s + 1);
        const unsigned c_adc = load_u16(s + 3);
        const unsigned ref_adc = load_u16(s + 5);
        const bool ok = (rng - unsigned(MIN_RANGE_ID) <= unsigned(MAX_RANGE_ID - MIN_RANGE_ID))
                        & (ref_adc - unsigned(MIN_REF_ADC) <= unsigned(MAX_REF_ADC - MIN_REF_ADC))
                        & (v_adc <= unsigned(MAX_VOLT_ADC)) & (c_adc <= unsigned(MAX_CURR_ADC));
        const unsigned v_slot = ok ? v_adc : 0u;
        const unsigned c_slot = ok ? (rng - unsigned(MIN_RANGE_ID)) * unsigned(CURRENT_LUT_SPAN) + c_adc
                                         + unsigned(MAX_REF_ADC) - ref_adc
                                   : 0u;
        const VoltSlot &vs = volt[v_slot];
        v[n] = vs.volts;
        c[n] = static_cast<double>(current[c_slot]) - vs.divider_ua;
        t[n] = time_all[i];
        n += ok;
    }
    return n;
}
