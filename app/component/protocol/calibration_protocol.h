#pragma once

// The meter's wire protocol: ADC frames and control frames sharing one byte stream,
// the CRC that guards control frames, the command and status codes, the payloads,
// and the incremental stream parsers.
//
// Plain C++20, no Qt. Every multi-byte integer and float on the wire is little-endian.
// Bad input to the encoders and decoders is reported as ProtocolValueError carrying a
// fixed English message; framing damage in the stream is skipped by the parsers, never
// raised.

#include "byte_port.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

// ---------------------------------------------------------------------------------------
// Constants

inline constexpr std::array<std::uint8_t, 2> ADC_MAGIC{0xAA, 0x55};
inline constexpr std::array<std::uint8_t, 2> CONTROL_MAGIC{0xA5, 0x5A};
inline constexpr int CONTROL_VERSION = 1;
inline constexpr std::size_t MAX_CONTROL_PAYLOAD = 48;
inline constexpr std::size_t ADC_META_SIZE = 11;
inline constexpr std::size_t ADC_SAMPLE_SIZE = 7;
inline constexpr std::size_t MAX_ADC_SAMPLE_COUNT = 100;

// ---------------------------------------------------------------------------------------
// Errors

// The invalid-value error of the codec: bad arguments to an encoder, a payload the
// decoders refuse. what() is one of the fixed English messages.
class ProtocolValueError : public std::invalid_argument
{
public:
    using std::invalid_argument::invalid_argument;
};

// ---------------------------------------------------------------------------------------
// Frame records (immutable values, compared member by member)

// A control frame whose CRC matched. `raw` is the whole frame, marker and CRC included;
// `payload` excludes the CRC (a response payload begins with the status byte).
class ControlFrame
{
public:
    ControlFrame(int version, int frame_type, int sequence, Bytes payload, Bytes raw)
        : m_version(version), m_frame_type(frame_type), m_sequence(sequence),
          m_payload(std::move(payload)), m_raw(std::move(raw))
    {
    }

    int version() const { return m_version; }
    int frame_type() const { return m_frame_type; }
    int sequence() const { return m_sequence; }
    const Bytes &payload() const { return m_payload; }
    const Bytes &raw() const { return m_raw; }

    bool operator==(const ControlFrame &) const = default;

private:
    int m_version;
    int m_frame_type;
    int m_sequence;
    Bytes m_payload;
    Bytes m_raw;
};

// An ADC frame: `raw` is the whole frame (11 + 7 * sample_count bytes), samples packed.
class ADCFrame
{
public:
    ADCFrame(std::uint64_t timestamp_us, int sample_count, Bytes raw)
        : m_timestamp_us(timestamp_us), m_sample_count(sample_count), m_raw(std::move(raw))
    {
    }

    std::uint64_t timestamp_us() const { return m_timestamp_us; }
    int sample_count() const { return m_sample_count; }
    const Bytes &raw() const { return m_raw; }

    bool operator==(const ADCFrame &) const = default;

private:
    std::uint64_t m_timestamp_us;
    int m_sample_count;
    Bytes m_raw;
};

// One unpacked ADC sample record: current range (1 Low, 2 Mid, 3 High) and the three codes.
struct ADCSample
{
    int range;
    int voltage_adc;
    int current_adc;
    int reference_adc;

    bool operator==(const ADCSample &) const = default;
};

// ---------------------------------------------------------------------------------------
// Frame level

// CRC-16/CCITT-FALSE (poly 0x1021, init 0xFFFF, no reflection, no final XOR).
std::uint16_t crc16_ccitt(std::span<const std::uint8_t> data);

enum class Command : std::uint8_t;

// One complete control frame of protocol version 1. Throws ProtocolValueError, in this
// order: "sequence must fit uint16", "control payload is too large", and for a plain
// integer code outside 0..255 "command code must fit uint8".
Bytes encode_request(Command command, std::int64_t sequence, const Bytes &payload = {});
Bytes encode_request(int command, std::int64_t sequence, const Bytes &payload = {});

// The meter-side encoder (simulated meters, protocol checks): frame type = code | 0x80.
Bytes encode_response(Command command, std::int64_t sequence, const Bytes &payload);
Bytes encode_response(int command, std::int64_t sequence, const Bytes &payload);

// The samples of a frame in frame order. Throws ProtocolValueError
// "ADC frame length does not match sample count".
std::vector<ADCSample> unpack_adc_samples(const ADCFrame &frame);

// ---------------------------------------------------------------------------------------
// Commands, status codes, payloads

enum class Command : std::uint8_t {
    CAL_GET = 0x10,
    RANGE_GET = 0x11,
    RANGE_SET = 0x12,
    CAL_SET = 0x13,
    CAL_RESET = 0x14,
    FW_UPDATE = 0x15,
};

enum class Status : std::uint8_t {
    OK = 0,
    UNSUPPORTED_VERSION = 1,
    UNSUPPORTED_COMMAND = 2,
    INVALID_LENGTH = 3,
    INVALID_PARAMETER = 4,
    EEPROM_ERROR = 5,
    BUSY = 6,
    CRC_ERROR = 7,
};

// The member name ("CAL_GET", ...); empty for a value that is no member.
std::string_view command_name(Command command);
// The member name ("OK", "BUSY", ...); empty for a value that is no member.
std::string_view status_name(Status status);
// The Status member with this number, or nothing for a number outside 0..7.
std::optional<Status> status_from_int(std::int64_t value);

// The payload of CAL_RESET and FW_UPDATE: the two bytes the meter's firmware expects
// before it resets its stored calibration or reboots into its boot loader.
inline constexpr std::array<std::uint8_t, 2> COMMAND_GUARD{0xC3, 0x3C};

// Gains (dimensionless) and offsets (microamperes) of the three current ranges, in wire
// order. On the wire each is a single-precision float.
class CalibrationValues
{
public:
    constexpr CalibrationValues(double low_k, double low_b_ua, double mid_k, double mid_b_ua,
                                double high_k, double high_b_ua)
        : m_fields{low_k, low_b_ua, mid_k, mid_b_ua, high_k, high_b_ua}
    {
    }

    constexpr double low_k() const { return m_fields[0]; }
    constexpr double low_b_ua() const { return m_fields[1]; }
    constexpr double mid_k() const { return m_fields[2]; }
    constexpr double mid_b_ua() const { return m_fields[3]; }
    constexpr double high_k() const { return m_fields[4]; }
    constexpr double high_b_ua() const { return m_fields[5]; }

    // The six fields in record (and wire) order.
    constexpr const std::array<double, 6> &fields() const { return m_fields; }

    // Member-wise ==, so NaN fields make a record unequal to itself.
    constexpr bool operator==(const CalibrationValues &) const = default;

private:
    std::array<double, 6> m_fields;
};

// The calibration that the meter reports.
class CalibrationReadback
{
public:
    explicit constexpr CalibrationReadback(CalibrationValues values) : m_values(values) {}
    constexpr const CalibrationValues &values() const { return m_values; }
    constexpr bool operator==(const CalibrationReadback &) const = default;

private:
    CalibrationValues m_values;
};

// The meter's range mode (0 to 3) and the hardware range it reports (1 to 3).
class RangeReadback
{
public:
    constexpr RangeReadback(int range_mode, int hardware_range)
        : m_range_mode(range_mode), m_hardware_range(hardware_range)
    {
    }
    constexpr int range_mode() const { return m_range_mode; }
    constexpr int hardware_range() const { return m_hardware_range; }
    constexpr bool operator==(const RangeReadback &) const = default;

private:
    int m_range_mode;
    int m_hardware_range;
};

// The 24-byte CAL_SET payload. Throws ProtocolValueError "calibration values must be
// finite" when any field is NaN, infinite, or beyond the range of a single-precision
// float (all six are judged before anything is packed).
Bytes pack_calibration_payload(const CalibrationValues &values);

// The CAL_RESET payload: COMMAND_GUARD.
Bytes pack_reset_payload();

// The complete one-way FW_UPDATE frame (12 bytes). "sequence must fit uint16".
Bytes encode_firmware_update_request(std::int64_t sequence = 0);

// Decoders of response payloads (status byte included). Errors, in the order tested:
// "response payload must be <n> bytes", "unknown device status <byte>",
// "device returned status <n>", and for ranges "device returned an invalid range".
CalibrationReadback decode_calibration_payload(std::span<const std::uint8_t> payload);
RangeReadback decode_range_payload(std::span<const std::uint8_t> payload);

// ---------------------------------------------------------------------------------------
// Stream parsers

// One frame found in the stream.
using StreamFrame = std::variant<ADCFrame, ControlFrame>;

// Incremental splitter of the mixed byte stream into ADC frames and control frames.
//
// feed() appends a chunk (any length, zero included) and returns every frame completed by
// it, in stream order, as StreamFrame values: test with std::get_if<ADCFrame>(&f) or
// std::holds_alternative<ControlFrame>(f). The parser always works on the earliest marker;
// bytes before it are dropped; a rejected candidate (control length above 48, ADC count
// outside 1..100, CRC mismatch) costs exactly one byte. Nothing in the stream makes it fail.
//
// Between two calls it holds at most 710 bytes (held_size()). It is a movable value: the
// capture thread takes it over from the request/response client with the bytes it holds.
// Not for concurrent use.
class MixedStreamParser
{
public:
    MixedStreamParser() = default;
    MixedStreamParser(const MixedStreamParser &) = default;
    MixedStreamParser &operator=(const MixedStreamParser &) = default;
    // A moved-from parser is empty and usable.
    MixedStreamParser(MixedStreamParser &&other) noexcept
        : m_buffer(std::move(other.m_buffer)), m_start(other.m_start)
    {
        other.m_buffer.clear();
        other.m_start = 0;
    }
    MixedStreamParser &operator=(MixedStreamParser &&other) noexcept
    {
        if (this != &other) {
            m_buffer = std::move(other.m_buffer);
            m_start = other.m_start;
            other.m_buffer.clear();
            other.m_start = 0;
        }
        return *this;
    }

    std::vector<StreamFrame> feed(std::span<const std::uint8_t> data);
    std::vector<StreamFrame> feed(const Bytes &data) { return feed(std::span<const std::uint8_t>(data)); }

    // Like feed(), but appends the frames to `out` instead of returning a new list, so a
    // reading loop can reuse one vector.
    void feed_into(std::span<const std::uint8_t> data, std::vector<StreamFrame> &out);

    // Bytes held for the next call, and a view of them.
    std::size_t held_size() const { return m_buffer.size() - m_start; }
    std::span<const std::uint8_t> held_bytes() const
    {
        return std::span<const std::uint8_t>(m_buffer).subspan(m_start);
    }

private:
    Bytes m_buffer;
    std::size_t m_start = 0; // consumed bytes at the front of m_buffer
};

// The twin that recognises control frames only; everything else is noise to it.
class ControlFrameParser
{
public:
    ControlFrameParser() = default;

    std::vector<ControlFrame> feed(std::span<const std::uint8_t> data);
    std::vector<ControlFrame> feed(const Bytes &data) { return feed(std::span<const std::uint8_t>(data)); }

    std::size_t held_size() const { return m_buffer.size(); }
    std::span<const std::uint8_t> held_bytes() const { return m_buffer; }

private:
    Bytes m_buffer;
};

// Trims a buffer that holds no marker: keeps its last byte alone when that byte is the
// first byte of a marker (0xAA or 0xA5), otherwise empties it.
void keep_possible_magic_prefix(Bytes &buffer);
