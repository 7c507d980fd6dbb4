/*
 * Builds and parses the byte frames exchanged with the meter, and converts calibration, range and
 * sample data to and from their payload bytes. Encoders check their arguments, lay out a
 * little-endian header and append a CRC. Both stream parsers share one scanner, which looks for
 * marker bytes, emits complete frames and reports how much input it has used up. Each parser holds
 * the unused tail until its next feed, so chunks of one stream must reach the same parser in
 * order. Control payloads found this way can then go to the decode functions, which check length
 * and status before reading values.
 */
#include "calibration_protocol.h"

#include <bit>
#include <cfloat>
#include <cmath>
#include <cstring>

namespace {

// The header is two marker bytes, version, command, a 16-bit sequence and a 16-bit payload length.
// The overhead adds the two CRC bytes at the end.
constexpr std::size_t CONTROL_HEADER_SIZE = 8;
constexpr std::size_t CONTROL_OVERHEAD = 10;

// Each entry is the CRC register after one byte has been shifted through, highest bit first. For i
// = 1 the bit reaches the top after seven shifts, and the eighth leaves 0x1021.
constexpr std::array<std::uint16_t, 256> makeCrcTable()
{
    std::array<std::uint16_t, 256> table{};
    for (unsigned i = 0; i < 256; ++i) {
        std::uint16_t crc = static_cast<std::uint16_t>(i << 8);
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 0x8000) ? static_cast<std::uint16_t>((crc << 1) ^ 0x1021)
                                 : static_cast<std::uint16_t>(crc << 1);
        table[i] = crc;
    }
    return table;
}

constexpr std::array<std::uint16_t, 256> CRC_TABLE = makeCrcTable();

// Starts from 0xFFFF, which is also the result for empty input. The table replaces eight
// single-bit steps for each byte.
inline std::uint16_t crcOf(const std::uint8_t *p, std::size_t n)
{
    std::uint16_t crc = 0xFFFF;
    for (std::size_t i = 0; i < n; ++i)
        crc = static_cast<std::uint16_t>((crc << 8) ^ CRC_TABLE[((crc >> 8) ^ p[i]) & 0xFF]);
    return crc;
}

// The low byte comes first: 0x34 0x12 reads as 0x1234.
inline std::uint16_t readU16(const std::uint8_t *p)
{
    return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}

// Starts at the last byte because it is the most significant one, so each earlier byte is shifted
// in below it.
inline std::uint64_t readU64(const std::uint8_t *p)
{
    std::uint64_t v = 0;
    for (int i = 7; i >= 0; --i)
        v = (v << 8) | p[i];
    return v;
}

// Tells whether a trailing byte could be the first half of a marker that the next chunk completes.
inline bool isMarkerLead(std::uint8_t b)
{
    return b == ADC_MAGIC[0] || b == CONTROL_MAGIC[0];
}

// Position of the earliest marker in p[0..n); n when there is none. With `adc` false only
// control markers count.
template <bool adc>
inline std::size_t findMarker(const std::uint8_t *p, std::size_t n)
{
    if (n < 2)
        return n;
    // The last byte is left out because a marker needs a second byte after it. A lone lead byte at
    // the end therefore counts as not found and is handled by scanStream.
    const std::size_t last = n - 1;
    for (std::size_t i = 0; i < last; ++i) {
        const std::uint8_t b = p[i];
        if (b == CONTROL_MAGIC[0]) {
            if (p[i + 1] == CONTROL_MAGIC[1])
                return i;
        } else if (adc && b == ADC_MAGIC[0]) {
            if (p[i + 1] == ADC_MAGIC[1])
                return i;
        }
    }
    return n;
}

// Consumed-bytes count of scanning p[0..n) by the parser rules; frames go to `emit`.
// What stays (p[result..n)) is what the parser holds for the next call.
template <bool adc, typename Emit>
std::size_t scanStream(const std::uint8_t *p, std::size_t n, Emit &&emit)
{
    std::size_t pos = 0;
    for (;;) {
        const std::size_t rest = n - pos;
        const std::size_t idx = findMarker<adc>(p + pos, rest);
        if (idx == rest) {
            // No marker anywhere: keep a possible first marker byte at the end.
            if (rest > 0 && isMarkerLead(p[n - 1]))
                return n - 1;
            return n;
        }
        pos += idx;
        const std::uint8_t *f = p + pos;
        const std::size_t avail = n - pos;
        if (f[0] == CONTROL_MAGIC[0]) {
            // Returning pos keeps the frame from its marker onwards, so the next call parses it
            // again from the start with more bytes behind it.
            if (avail < CONTROL_HEADER_SIZE)
                return pos;
            const std::size_t payloadLength = readU16(f + 6);
            // A false marker in other data can carry a huge length, and without this limit the
            // scan would wait for bytes that may never belong to it. Moving on by one byte lets a
            // real frame inside the skipped stretch still be found.
            if (payloadLength > MAX_CONTROL_PAYLOAD) {
                pos += 1;
                continue;
            }
            const std::size_t frameLength = CONTROL_OVERHEAD + payloadLength;
            if (avail < frameLength)
                return pos;
            const std::uint16_t expected = readU16(f + frameLength - 2);
            // The CRC covers the version byte up to the end of the payload, leaving out the two
            // marker bytes and the CRC itself. With a 3-byte payload the frame has 13 bytes, of
            // which 9 are checked.
            if (crcOf(f + 2, frameLength - 4) != expected) {
                pos += 1;
                continue;
            }
            // Payload and raw frame are built as separate byte containers, so the frame does not
            // depend on the scanned buffer, which the parsers later erase or replace.
            emit(ControlFrame(f[2], f[3], readU16(f + 4),
                              Bytes(f + CONTROL_HEADER_SIZE, f + frameLength - 2),
                              Bytes(f, f + frameLength)));
            pos += frameLength;
        } else if constexpr (adc) {
            if (avail < ADC_META_SIZE)
                return pos;
            // The count byte follows the 8-byte value at offset 2 and alone determines the frame
            // length. A count of zero or above the limit marks a false start, and the scan resumes
            // one byte further on.
            const std::size_t count = f[10];
            if (count < 1 || count > MAX_ADC_SAMPLE_COUNT) {
                pos += 1;
                continue;
            }
            const std::size_t frameLength = ADC_META_SIZE + count * ADC_SAMPLE_SIZE;
            if (avail < frameLength)
                return pos;
            emit(ADCFrame(readU64(f + 2), static_cast<int>(count), Bytes(f, f + frameLength)));
            pos += frameLength;
        } else {
            pos += 1; // unreachable: only control markers are searched for
        }
    }
}

// Must run before the fields are narrowed to bytes; otherwise a sequence of 0x10000 would silently
// be sent as 0.
void checkRequest(int command, std::int64_t sequence, const Bytes &payload)
{
    if (sequence < 0 || sequence > 0xFFFF)
        throw ProtocolValueError("sequence must fit uint16");
    if (payload.size() > MAX_CONTROL_PAYLOAD)
        throw ProtocolValueError("control payload is too large");
    if (command < 0 || command > 0xFF)
        throw ProtocolValueError("command code must fit uint8");
}

void validateResponsePayload(std::span<const std::uint8_t> payload, std::size_t expectedLength)
{
    // The length is tested first because payload[0] is read next. A reply of another length is
    // therefore refused with the length message, whatever its status byte says.
    if (payload.size() != expectedLength)
        throw ProtocolValueError("response payload must be " + std::to_string(expectedLength) + " bytes");
    const std::optional<Status> status = status_from_int(payload[0]);
    if (!status)
        throw ProtocolValueError("unknown device status " + std::to_string(payload[0]));
    if (*status != Status::OK)
        throw ProtocolValueError("device returned status " + std::to_string(payload[0]));
}

// Assembles the bits from the low byte upwards, so the result does not depend on the byte order of
// the host. Widening a float to double is exact.
inline double readF32(const std::uint8_t *p)
{
    const std::uint32_t bits = static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8)
        | (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
    return static_cast<double>(std::bit_cast<float>(bits));
}

} // namespace

std::uint16_t crc16_ccitt(std::span<const std::uint8_t> data)
{
    return crcOf(data.data(), data.size());
}

Bytes encode_request(int command, std::int64_t sequence, const Bytes &payload)
{
    // Throws ProtocolValueError before the frame is allocated, and ensures that the length and
    // sequence fit their two bytes and the command its one.
    checkRequest(command, sequence, payload);
    const std::size_t n = payload.size();
    Bytes frame(CONTROL_OVERHEAD + n);
    frame[0] = CONTROL_MAGIC[0];
    frame[1] = CONTROL_MAGIC[1];
    frame[2] = static_cast<std::uint8_t>(CONTROL_VERSION);
    frame[3] = static_cast<std::uint8_t>(command);
    frame[4] = static_cast<std::uint8_t>(sequence & 0xFF);
    frame[5] = static_cast<std::uint8_t>((sequence >> 8) & 0xFF);
    frame[6] = static_cast<std::uint8_t>(n & 0xFF);
    frame[7] = static_cast<std::uint8_t>((n >> 8) & 0xFF);
    // An empty payload may have a null data pointer, which memcpy must not be given even for zero
    // bytes.
    if (n > 0)
        std::memcpy(frame.data() + CONTROL_HEADER_SIZE, payload.data(), n);
    // Covers the same bytes that scanStream checks, and the result is stored low byte first as
    // readU16 expects. It has to follow the payload copy.
    const std::uint16_t crc = crcOf(frame.data() + 2, CONTROL_HEADER_SIZE - 2 + n);
    frame[CONTROL_HEADER_SIZE + n] = static_cast<std::uint8_t>(crc & 0xFF);
    frame[CONTROL_HEADER_SIZE + n + 1] = static_cast<std::uint8_t>(crc >> 8);
    return frame;
}

Bytes encode_request(Command command, std::int64_t sequence, const Bytes &payload)
{
    return encode_request(static_cast<int>(command), sequence, payload);
}

Bytes encode_response(int command, std::int64_t sequence, const Bytes &payload)
{
    checkRequest(command, sequence, payload);
    // A response uses the request layout with the top bit of the command set, so command 0x05 goes
    // out as 0x85.
    return encode_request(command | 0x80, sequence, payload);
}

Bytes encode_response(Command command, std::int64_t sequence, const Bytes &payload)
{
    return encode_response(static_cast<int>(command), sequence, payload);
}

std::vector<ADCSample> unpack_adc_samples(const ADCFrame &frame)
{
    const Bytes &raw = frame.raw();
    // A negative count is refused before the cast, which would turn it into a huge unsigned
    // number. The exact length match makes the loop below end on a sample boundary.
    if (frame.sample_count() < 0
        || raw.size() != ADC_META_SIZE + static_cast<std::size_t>(frame.sample_count()) * ADC_SAMPLE_SIZE)
        throw ProtocolValueError("ADC frame length does not match sample count");
    std::vector<ADCSample> samples;
    samples.reserve(static_cast<std::size_t>(frame.sample_count()));
    for (std::size_t off = ADC_META_SIZE; off < raw.size(); off += ADC_SAMPLE_SIZE) {
        const std::uint8_t *s = raw.data() + off;
        // A sample is one byte followed by three little-endian 16-bit values, at offsets 1, 3 and
        // 5.
        samples.push_back(ADCSample{s[0], readU16(s + 1), readU16(s + 3), readU16(s + 5)});
    }
    return samples;
}

std::string_view command_name(Command command)
{
    // A value outside the listed enumerators falls through the switch and gives an empty view.
    switch (command) {
    case Command::CAL_GET: return "CAL_GET";
    case Command::RANGE_GET: return "RANGE_GET";
    case Command::RANGE_SET: return "RANGE_SET";
    case Command::CAL_SET: return "CAL_SET";
    case Command::CAL_RESET: return "CAL_RESET";
    case Command::FW_UPDATE: return "FW_UPDATE";
    }
    return {};
}

std::string_view status_name(Status status)
{
    switch (status) {
    case Status::OK: return "OK";
    case Status::UNSUPPORTED_VERSION: return "UNSUPPORTED_VERSION";
    case Status::UNSUPPORTED_COMMAND: return "UNSUPPORTED_COMMAND";
    case Status::INVALID_LENGTH: return "INVALID_LENGTH";
    case Status::INVALID_PARAMETER: return "INVALID_PARAMETER";
    case Status::EEPROM_ERROR: return "EEPROM_ERROR";
    case Status::BUSY: return "BUSY";
    case Status::CRC_ERROR: return "CRC_ERROR";
    }
    return {};
}

std::optional<Status> status_from_int(std::int64_t value)
{
    // The bounds are checked before the cast, so callers get an empty optional for a value such as
    // 8 and can report the raw number.
    if (value < 0 || value > 7)
        return std::nullopt;
    return static_cast<Status>(value);
}

Bytes pack_calibration_payload(const CalibrationValues &values)
{
    // A finite double beyond the float range has no single-precision value (and its
    // conversion is undefined), so it is refused like a NaN or an infinity.
    for (double v : values.fields()) {
        if (!std::isfinite(v) || std::fabs(v) > static_cast<double>(FLT_MAX))
            throw ProtocolValueError("calibration values must be finite");
    }
    Bytes out;
    out.reserve(24);
    // Runs after all fields have passed, and writes each as a 4-byte float with the low byte
    // first: 1.0 becomes 00 00 80 3F. Narrowing to float rounds, so a value read back can differ
    // slightly from the double packed here.
    for (double v : values.fields()) {
        const std::uint32_t bits = std::bit_cast<std::uint32_t>(static_cast<float>(v));
        for (int shift = 0; shift < 32; shift += 8)
            out.push_back(static_cast<std::uint8_t>((bits >> shift) & 0xFF));
    }
    return out;
}

Bytes pack_reset_payload()
{
    // The payload is a copy of the guard bytes and carries no values. The firmware update request
    // sends the same bytes under its own command.
    return Bytes(COMMAND_GUARD.begin(), COMMAND_GUARD.end());
}

Bytes encode_firmware_update_request(std::int64_t sequence)
{
    return encode_request(Command::FW_UPDATE, sequence, pack_reset_payload());
}

CalibrationReadback decode_calibration_payload(std::span<const std::uint8_t> payload)
{
    // 25 bytes are one status byte plus six 4-byte floats. Reading starts at offset 1, after the
    // status.
    validateResponsePayload(payload, 25);
    const std::uint8_t *p = payload.data() + 1;
    return CalibrationReadback(CalibrationValues(readF32(p), readF32(p + 4), readF32(p + 8),
                                                 readF32(p + 12), readF32(p + 16), readF32(p + 20)));
}

RangeReadback decode_range_payload(std::span<const std::uint8_t> payload)
{
    validateResponsePayload(payload, 3);
    const int mode = payload[1];
    const int hardware = payload[2];
    // Mode may be 0 to 3 but hardware must be 1 to 3, so 0 is valid only for the mode. Both come
    // from unsigned bytes, so a negative mode cannot occur.
    if (mode > 3 || hardware < 1 || hardware > 3)
        throw ProtocolValueError("device returned an invalid range");
    return RangeReadback(mode, hardware);
}

// ---------------------------------------------------------------------------------------

void keep_possible_magic_prefix(Bytes &buffer)
{
    if (!buffer.empty() && isMarkerLead(buffer.back())) {
        // Copied first because back() refers into the buffer that assign is about to overwrite.
        const std::uint8_t last = buffer.back();
        buffer.assign(1, last);
    } else {
        buffer.clear();
    }
}

void MixedStreamParser::feed_into(std::span<const std::uint8_t> data, std::vector<StreamFrame> &out)
{
    // Frames are appended to out, so whatever the caller already collected there stays.
    auto emit = [&out](auto &&frame) { out.emplace_back(std::forward<decltype(frame)>(frame)); };
    if (held_size() == 0) {
        // Nothing held: scan the chunk in place and keep only its unfinished tail.
        m_buffer.clear();
        m_start = 0;
        // Scanning the caller's data directly avoids copying whole chunks. If a chunk ends after 5
        // bytes of a control header, just those 5 bytes are stored, and the next call takes the
        // buffered path below.
        const std::size_t used = scanStream<true>(data.data(), data.size(), emit);
        m_buffer.assign(data.begin() + static_cast<std::ptrdiff_t>(used), data.end());
        return;
    }
    // Removes the bytes that the previous call used up but left in place. This has to happen
    // before the scan, which starts at the front of the buffer.
    if (m_start > 0) {
        m_buffer.erase(m_buffer.begin(), m_buffer.begin() + static_cast<std::ptrdiff_t>(m_start));
        m_start = 0;
    }
    if (data.empty())
        return;
    m_buffer.insert(m_buffer.end(), data.begin(), data.end());
    const std::size_t used = scanStream<true>(m_buffer.data(), m_buffer.size(), emit);
    // The used bytes are only marked here. The held tail starts at m_start, and the erase is left
    // to the next call.
    m_start = used;
    if (m_start == m_buffer.size()) {
        m_buffer.clear();
        m_start = 0;
    } else if (m_buffer.size() > 4096) {
        // Do not keep a large chunk's capacity alive for the few held bytes.
        Bytes rest(m_buffer.begin() + static_cast<std::ptrdiff_t>(m_start), m_buffer.end());
        // The swap hands the large allocation to the local vector, which frees it on return. clear
        // or erase would keep the capacity.
        m_buffer.swap(rest);
        m_start = 0;
    }
}

std::vector<StreamFrame> MixedStreamParser::feed(std::span<const std::uint8_t> data)
{
    // Returns just the frames completed by this call; an unfinished one stays in the parser.
    std::vector<StreamFrame> out;
    feed_into(data, out);
    return out;
}

std::vector<ControlFrame> ControlFrameParser::feed(std::span<const std::uint8_t> data)
{
    std::vector<ControlFrame> out;
    if (data.empty())
        return out;
    m_buffer.insert(m_buffer.end(), data.begin(), data.end());
    // Only control markers are searched for, so ADC frames in the stream are passed over as
    // ordinary bytes. Marker bytes that happen to occur inside them still have to pass the length
    // and CRC checks.
    const std::size_t used = scanStream<false>(m_buffer.data(), m_buffer.size(),
                                               [&out](ControlFrame &&frame) { out.push_back(std::move(frame)); });
    // The used bytes are removed at once, so the buffer begins with the held tail and no start
    // offset is needed.
    m_buffer.erase(m_buffer.begin(), m_buffer.begin() + static_cast<std::ptrdiff_t>(used));
    return out;
}
