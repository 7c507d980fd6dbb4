// libFuzzer target: payload decoders, ADC sample unpacking, encoders, calibration packing
// and the calibration mathematics on arbitrary input. Only the documented exceptions may
// leave them; results must satisfy their invariants.

#include "calibration_math.h"
#include "calibration_protocol.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

namespace {

void check(bool condition)
{
    if (!condition)
        std::abort();
}

double doubleAt(const std::uint8_t *data, std::size_t size, std::size_t index)
{
    std::uint8_t bytes[8] = {};
    for (std::size_t i = 0; i < 8; ++i)
        bytes[i] = size ? data[(index * 8 + i) % size] : 0;
    double v;
    std::memcpy(&v, bytes, sizeof v);
    return v;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const std::span<const std::uint8_t> input(data, size);

    try {
        const CalibrationReadback r = decode_calibration_payload(input);
        check(size == 25 && data[0] == 0);
    } catch (const ProtocolValueError &) {
    }
    try {
        const RangeReadback r = decode_range_payload(input);
        check(size == 3 && data[0] == 0);
        check(r.range_mode() >= 0 && r.range_mode() <= 3 && r.hardware_range() >= 1 && r.hardware_range() <= 3);
    } catch (const ProtocolValueError &) {
    }

    // An ADC frame record from the input, whatever its count says.
    if (size >= 11) {
        const ADCFrame frame(0, data[10], Bytes(data, data + size));
        try {
            const auto samples = unpack_adc_samples(frame);
            check(samples.size() == data[10] && size == 11 + 7 * std::size_t(data[10]));
        } catch (const ProtocolValueError &) {
            check(size != 11 + 7 * std::size_t(data[10]));
        }
    }

    // Encoders: whatever is accepted parses back to the same frame.
    if (size >= 4) {
        const std::int64_t sequence = static_cast<std::int16_t>(data[0] | (data[1] << 8)) * 3;
        const int command = static_cast<std::int8_t>(data[2]) * 2;
        const Bytes payload(data + 3, data + size);
        try {
            const Bytes frame = (data[3] & 1) ? encode_response(command, sequence, payload)
                                              : encode_request(command, sequence, payload);
            MixedStreamParser parser;
            const auto out = parser.feed(frame);
            check(out.size() == 1);
            const ControlFrame &c = std::get<ControlFrame>(out[0]);
            check(c.raw() == frame && c.payload() == payload && c.sequence() == sequence);
        } catch (const ProtocolValueError &) {
            check(sequence < 0 || sequence > 65535 || payload.size() > 48 || command < 0 || command > 255);
        }
    }

    // Calibration packing: arbitrary doubles are packed or refused, never converted badly.
    const CalibrationValues values(doubleAt(data, size, 0), doubleAt(data, size, 1), doubleAt(data, size, 2),
                                   doubleAt(data, size, 3), doubleAt(data, size, 4), doubleAt(data, size, 5));
    try {
        const Bytes packed = pack_calibration_payload(values);
        check(packed.size() == 24);
        Bytes response{0};
        response.insert(response.end(), packed.begin(), packed.end());
        // Every accepted value comes back as its nearest float, which is close to it.
        const CalibrationValues back = decode_calibration_payload(response).values();
        check(values_close(back, values));
    } catch (const ProtocolValueError &) {
    }
    (void)values_close(values, values);

    // The mathematics on arbitrary doubles.
    const double k = doubleAt(data, size, 6);
    const double scale = doubleAt(data, size, 7);
    const double zero = doubleAt(data, size, 8);
    try {
        const double b = calculate_offset(k, scale, zero);
        check(std::isfinite(b));
    } catch (const ZeroCalibrationError &) {
    }
    (void)validate_user_range(k, zero, scale);
    (void)apply_calibrated_current(k, scale, zero, k, scale);

    // A zero estimate over samples drawn from the input (one input in 32: it is slow).
    if (size >= 6 && (data[size - 1] & 31) == 0) {
        std::vector<RawCurrentSample> samples;
        samples.reserve(ZERO_SAMPLE_COUNT);
        for (std::int64_t i = 0; i < ZERO_SAMPLE_COUNT; ++i) {
            const std::size_t o = (static_cast<std::size_t>(i) * 5) % (size - 4);
            const int cur = 2048 + static_cast<std::int8_t>(data[o + 1]) / 4;
            const int ref = 2048 + static_cast<std::int8_t>(data[o + 2]) / 4;
            const int range = (data[o] & 0x3F) == 0 ? 3 : 2;
            samples.emplace_back(range, cur, ref);
        }
        try {
            const ZeroStatistics s = estimate_zero(samples, 2);
            check(s.sample_count() == ZERO_SAMPLE_COUNT);
            check(s.standard_deviation_lsb() >= 0.0 && s.standard_deviation_lsb() <= MAX_NOISE_LSB);
            check(std::fabs(s.zero_lsb()) <= AUTO_ZERO_LIMIT_LSB);
            check(s.minimum_lsb() <= s.mean_lsb() && s.mean_lsb() <= s.maximum_lsb());
        } catch (const ZeroCalibrationError &) {
        }
    }
    return 0;
}
