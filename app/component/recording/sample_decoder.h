#pragma once

#include "recording_format.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <vector>

class CalibrationValues;

// Decoding and conversion of the meter's ADC frames: drops implausible samples, converts
// voltage codes to volts and current codes to calibrated microamperes less the current of
// the voltage divider, and stamps every sample with its time in seconds since the first
// frame of the capture. One frame's result goes to the push_batch sink in one call, or,
// with a RowSink, into the sink's own storage (level-0 rows built from the vector
// registers, the same values bit for bit).
// Uses no port, file or thread; the capture thread owns one per capture.
class SampleDecoder
{
public:
    // Receives one frame's samples: n >= 1 times (s), voltages (V), currents (uA).
    using PushBatch = std::function<void(const double *t, const double *v, const double *c, std::size_t n)>;

    static constexpr std::size_t FRAME_HEADER_SIZE = 2;
    static constexpr std::size_t FRAME_META_SIZE = FRAME_HEADER_SIZE + 8 + 1;
    static constexpr std::size_t SAMPLE_SIZE = 7;
    static constexpr int MIN_SAMPLE_COUNT = 1;
    static constexpr double SAMPLE_INTERVAL_US = 100.0;
    static constexpr double VOLT_RES_HIGH = 1000000.0;
    static constexpr double VOLT_RES_LOW = 100000.0;
    static constexpr double VOLT_FACTOR = (3.0 / 4096.0) / (VOLT_RES_LOW / (VOLT_RES_HIGH + VOLT_RES_LOW));
    static constexpr double MAX_INPUT_VOLTAGE = 22.0;
    static constexpr int MAX_VOLT_ADC = static_cast<int>(MAX_INPUT_VOLTAGE / VOLT_FACTOR);
    static constexpr double curr_base = 1.46484375e-05;
    // Indexed by range id (1 Low, 2 Mid, 3 High); slot 0 is unused.
    static constexpr std::array<double, 4> RESISTORS{0.0, 50.0, 0.5, 0.005};
    static constexpr std::array<double, 4> CURR_FACTORS{0.0, curr_base / RESISTORS[1] * 1000000.0,
                                                        curr_base / RESISTORS[2] * 1000000.0,
                                                        curr_base / RESISTORS[3] * 1000000.0};
    // Nominal scale looked up directly by the range byte: 0.0 except slots 1..3.
    static constexpr std::array<float, 256> FACTOR_LUT = [] {
        std::array<float, 256> lut{};
        for (std::size_t id = 1; id <= 3; ++id)
            lut[id] = static_cast<float>(CURR_FACTORS[id]);
        return lut;
    }();

    // Validity bounds of a sample, all inclusive.
    static constexpr int MIN_RANGE_ID = 1;
    static constexpr int MAX_RANGE_ID = 3;
    static constexpr int MIN_REF_ADC = 1998;
    static constexpr int MAX_REF_ADC = 2098;
    static constexpr int MAX_CURR_ADC = 4096;

    // Receives one frame's samples in the sink's own storage: level-0 rows (times, and
    // volts and microamperes rounded to the record layout's float32) and the unrounded
    // microamperes, each written at the space the sink hands out for the frame, for a sink
    // that keeps samples for a while (the capture keeps them until its level-0 batch is
    // written) without a copy. Volts are exact in float32 (code x 33/4096), so the rows hold
    // them unrounded.
    class RowSink
    {
    public:
        struct Space
        {
            RecordL0 *rows;
            double *c;
        };
        virtual ~RowSink() = default;
        // Room for count rows and currents (every sample of the frame, rejected ones
        // included).
        virtual Space space_for(std::size_t count) = 0;
        // After a frame with n >= 1 accepted samples: the first n rows and currents are written.
        virtual void take_frame(std::size_t n) = 0;
    };

    explicit SampleDecoder(PushBatch push_batch);
    // The sink must outlive the decoder.
    explicit SampleDecoder(RowSink &sink);

    // Decodes one ADC frame (its raw bytes from the marker on, the meter's time stamp and
    // the announced sample count) and hands the samples that pass to push_batch, at most
    // once. Never throws: any failure, a frame too short for count samples or an error of
    // the sink, is logged as "Parse error: " + text and the frame is dropped.
    void process_packet(std::span<const std::uint8_t> frame, std::uint64_t timestamp_us, int count);

    // Loads the gain and offset of ranges 1..3 (rounded to float32); every other slot
    // goes back to 1.0 and 0.0.
    void _set_calibration(const CalibrationValues &values);

    const std::array<float, 256> &multiplier_lut() const { return m_multiplier_lut; }
    const std::array<float, 256> &offset_lut() const { return m_offset_lut; }
    // Groups of samples go through the AVX2 path where the processor has it (the default);
    // false keeps every sample on the table path. The answers are the same bit for bit.
    void set_vector_path(bool enabled) { m_vector_path = enabled; }

    // Time zero of the capture in the meter's clock; absent until the first frame.
    const std::optional<std::uint64_t> &base_timestamp_us() const { return m_base_timestamp_us; }

private:
    double offset_of(std::uint64_t timestamp_us) const;
    std::size_t decode(const std::uint8_t *samples, std::uint64_t timestamp_us, std::size_t count, bool vector);
    std::size_t decode_rows(const std::uint8_t *samples, std::uint64_t timestamp_us, std::size_t count,
                            const RowSink::Space &space);

    PushBatch m_push_batch;
    RowSink *m_row_sink = nullptr;
    std::array<float, 256> m_multiplier_lut;
    std::array<float, 256> m_offset_lut;
    std::optional<std::uint64_t> m_base_timestamp_us;

    void rebuild_current_lut();

    // Of every accepted sample, (delta x scale) x k + b in float32 by range and code
    // difference: CURRENT_LUT_SPAN slots per range 1..3, slot delta + MAX_REF_ADC.
    static constexpr int CURRENT_LUT_SPAN = MAX_CURR_ADC - MIN_REF_ADC + MAX_REF_ADC + 1;
    std::vector<float> m_current_lut;
    bool m_vector_path = true;

    // Per-frame work arrays, grown once to the largest frame seen.
    std::vector<double> m_t, m_v, m_c, m_time_all;
};
