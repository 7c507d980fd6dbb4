#include "sample_decoder.h"

#include "calibration_math.h"
#include "calibration_protocol.h"
#include "logger.h"

#include <exception>
#include <stdexcept>
#include <string>

static_assert(SampleDecoder::FRAME_META_SIZE == 11);
static_assert(SampleDecoder::VOLT_FACTOR == 0.008056640625);
static_assert(SampleDecoder::MAX_VOLT_ADC == 2730);
static_assert(SampleDecoder::CURR_FACTORS[1] == 0.29296875 && SampleDecoder::CURR_FACTORS[2] == 29.296875
              && SampleDecoder::CURR_FACTORS[3] == 2929.6875);
static_assert(SampleDecoder::FRAME_META_SIZE == ADC_META_SIZE && SampleDecoder::SAMPLE_SIZE == ADC_SAMPLE_SIZE);

SampleDecoder::SampleDecoder(PushBatch push_batch)
    : m_push_batch(std::move(push_batch))
{
    m_multiplier_lut.fill(1.0f);
    m_offset_lut.fill(0.0f);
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
        const std::size_t n = decode(frame.data() + FRAME_META_SIZE, timestamp_us, n_samples);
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
// operations of the conversion (v_adc x VOLT_FACTOR; volts / total divider resistance x 1e6).
struct VoltTables
{
    std::array<double, SampleDecoder::MAX_VOLT_ADC + 1> volts;
    std::array<double, SampleDecoder::MAX_VOLT_ADC + 1> divider_ua;

    VoltTables()
    {
        for (int code = 0; code <= SampleDecoder::MAX_VOLT_ADC; ++code) {
            volts[code] = static_cast<double>(code) * SampleDecoder::VOLT_FACTOR;
            divider_ua[code] = volts[code] / (SampleDecoder::VOLT_RES_HIGH + SampleDecoder::VOLT_RES_LOW) * 1000000.0;
        }
    }
};

const VoltTables &volt_tables()
{
    static const VoltTables tables;
    return tables;
}

} // namespace

std::size_t SampleDecoder::decode(const std::uint8_t *samples, std::uint64_t timestamp_us, std::size_t count)
{
    if (m_t.size() < count) {
        for (auto *column : {&m_t, &m_v, &m_c, &m_divider, &m_time_all})
            column->resize(count);
        for (auto *column : {&m_delta, &m_scale, &m_k, &m_b})
            column->resize(count);
    }
    // The difference of the two stamps, exact and signed: an earlier stamp gives a negative
    // time, not an unsigned wrap-around.
    const std::uint64_t base = *m_base_timestamp_us;
    const double offset_us = timestamp_us >= base ? static_cast<double>(timestamp_us - base)
                                                  : -static_cast<double>(base - timestamp_us);
    // Times by position, rejected samples included (a vectorisable loop of its own).
    double *time_all = m_time_all.data();
    const int positions = static_cast<int>(count);
    for (int i = 0; i < positions; ++i)
        time_all[i] = (offset_us + static_cast<double>(i) * SAMPLE_INTERVAL_US) / 1000000.0;

    const VoltTables &vt = volt_tables();
    const float *multiplier = m_multiplier_lut.data();
    const float *offset = m_offset_lut.data();
    const float *factor = FACTOR_LUT.data();
    double *t = m_t.data();
    double *v = m_v.data();
    double *divider = m_divider.data();
    float *delta = m_delta.data();
    float *scale = m_scale.data();
    float *k = m_k.data();
    float *b = m_b.data();

    // One pass over the frame: every sample is converted and stored at the next free slot,
    // which only advances when the sample passes, so no branch depends on the data.
    std::size_t n = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint8_t *s = samples + SAMPLE_SIZE * i;
        const unsigned rng = s[0];
        const unsigned v_adc = unsigned(s[1]) | unsigned(s[2]) << 8;
        const unsigned c_adc = unsigned(s[3]) | unsigned(s[4]) << 8;
        const unsigned ref_adc = unsigned(s[5]) | unsigned(s[6]) << 8;
        const bool ok = (rng - unsigned(MIN_RANGE_ID) <= unsigned(MAX_RANGE_ID - MIN_RANGE_ID))
                        & (ref_adc - unsigned(MIN_REF_ADC) <= unsigned(MAX_REF_ADC - MIN_REF_ADC))
                        & (v_adc <= unsigned(MAX_VOLT_ADC)) & (c_adc <= unsigned(MAX_CURR_ADC));
        // A rejected code may exceed the tables; it reads a valid slot and is overwritten.
        const unsigned v_slot = v_adc <= unsigned(MAX_VOLT_ADC) ? v_adc : 0u;
        v[n] = vt.volts[v_slot];
        divider[n] = vt.divider_ua[v_slot];
        delta[n] = static_cast<float>(c_adc) - static_cast<float>(ref_adc);
        scale[n] = factor[rng];
        k[n] = multiplier[rng];
        b[n] = offset[rng];
        t[n] = time_all[i];
        n += ok;
    }
    if (n == 0)
        return 0;
    apply_calibrated_current(std::span<const float>(delta, n), std::span<const float>(scale, n),
                             std::span<const float>(k, n), std::span<const float>(b, n),
                             std::span<const double>(divider, n), std::span<double>(m_c.data(), n));
    return n;
}
