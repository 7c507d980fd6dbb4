// libFuzzer target: the stream parsers against a literal reference implementation of the
// framing rules (erase at the front, both markers searched over the whole buffer).
// The first input byte chooses the chunking of the rest.

#include "calibration_protocol.h"

#include <algorithm>
#include <cstdlib>

namespace {

// Returns the buffer size when the pair is absent. Writing the bound as i + 1 keeps an empty
// buffer from wrapping below zero and leaves a single last byte unmatched.
std::size_t find(const Bytes &buf, std::uint8_t a, std::uint8_t b)
{
    for (std::size_t i = 0; i + 1 < buf.size(); ++i)
        if (buf[i] == a && buf[i + 1] == b)
            return i;
    return buf.size();
}

// Low byte first: 0x34 0x12 gives 0x1234. The caller must make sure that off + 1 lies inside the
// buffer.
std::uint16_t u16(const Bytes &b, std::size_t off)
{
    return static_cast<std::uint16_t>(b[off] | (b[off + 1] << 8));
}

// Returns the raw bytes of each frame, prefixed by 'C' or 'A'.
std::vector<Bytes> referenceFeed(Bytes &buf, const Bytes &data, bool adc)
{
    std::vector<Bytes> out;
    // The buffer belongs to the caller and keeps the unfinished tail between calls, so a frame may
    // arrive over many chunks.
    buf.insert(buf.end(), data.begin(), data.end());
    for (;;) {
        const std::size_t c = find(buf, 0xA5, 0x5A);
        // Without ADC frames the position is set to "not found", so their marker bytes count as
        // noise.
        const std::size_t a = adc ? find(buf, 0xAA, 0x55) : buf.size();
        if (c == buf.size() && a == buf.size()) {
            // A marker can be split between two chunks, so a possible first half at the end has to
            // stay.
            keep_possible_magic_prefix(buf);
            return out;
        }
        // The earlier marker wins; a missing one equals the buffer size and so loses to one that
        // was found.
        const std::size_t index = std::min(c, a);
        buf.erase(buf.begin(), buf.begin() + static_cast<std::ptrdiff_t>(index));
        if (buf[0] == 0xA5) {
            // The length field occupies bytes 6 and 7, so it cannot be read before eight bytes are
            // there.
            if (buf.size() < 8)
                return out;
            const std::size_t len = u16(buf, 6);
            if (len > 48) {
                // Drops one byte, not the whole candidate, because a real marker may begin inside
                // the rejected bytes.
                buf.erase(buf.begin());
                continue;
            }
            // Eight header bytes and two CRC bytes surround the payload. With len 5 the frame has
            // 15 bytes, the CRC covers bytes 2 to 12 and is stored at 13.
            const std::size_t fl = 10 + len;
            if (buf.size() < fl)
                return out;
            const Bytes raw(buf.begin(), buf.begin() + static_cast<std::ptrdiff_t>(fl));
            if (crc16_ccitt(std::span(raw).subspan(2, fl - 4)) != u16(raw, fl - 2)) {
                buf.erase(buf.begin());
                continue;
            }
            Bytes tagged{'C'};
            tagged.insert(tagged.end(), raw.begin(), raw.end());
            out.push_back(tagged);
            buf.erase(buf.begin(), buf.begin() + static_cast<std::ptrdiff_t>(fl));
        } else {
            if (buf.size() < 11)
                return out;
            const std::size_t n = buf[10];
            // The count is the only check on an ADC frame here; no checksum is compared.
            if (n < 1 || n > 100) {
                buf.erase(buf.begin());
                continue;
            }
            // The largest frame is 11 + 7 * 100 = 711 bytes, so an incomplete one holds at most
            // 710, the bound checked in the fuzz target.
            const std::size_t fl = 11 + 7 * n;
            if (buf.size() < fl)
                return out;
            Bytes tagged{'A'};
            tagged.insert(tagged.end(), buf.begin(), buf.begin() + static_cast<std::ptrdiff_t>(fl));
            out.push_back(tagged);
            buf.erase(buf.begin(), buf.begin() + static_cast<std::ptrdiff_t>(fl));
        }
    }
}

void check(bool condition)
{
    // abort() works in builds that turn assert() off, and libFuzzer reports it as a crash together
    // with the input.
    if (!condition)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size == 0)
        return 0;
    // Chunks are 1 to 97 bytes long, so markers, headers and payloads get cut at many different
    // places.
    const std::size_t step = 1 + data[0] % 97;
    const Bytes stream(data + 1, data + size);

    MixedStreamParser mixed;
    ControlFrameParser control;
    // Each reference needs its own buffer, since the two parsers consume different bytes of the
    // same stream.
    Bytes refMixed, refControl;
    // The bound includes the end: 10 bytes in steps of 5 give positions 0, 5 and 10, the last one
    // feeding an empty chunk that must change nothing.
    for (std::size_t pos = 0; pos <= stream.size(); pos += step) {
        const std::size_t n = std::min(step, stream.size() - pos);
        const Bytes chunk(stream.begin() + static_cast<std::ptrdiff_t>(pos),
                          stream.begin() + static_cast<std::ptrdiff_t>(pos + n));

        const std::vector<StreamFrame> got = mixed.feed(chunk);
        const std::vector<Bytes> want = referenceFeed(refMixed, chunk, true);
        // Comes before the loop, which indexes want by the positions of got.
        check(got.size() == want.size());
        for (std::size_t i = 0; i < got.size(); ++i) {
            if (const auto *c = std::get_if<ControlFrame>(&got[i])) {
                check(want[i][0] == 'C');
                check(Bytes(want[i].begin() + 1, want[i].end()) == c->raw());
                check(c->payload().size() <= MAX_CONTROL_PAYLOAD);
                check(c->raw().size() == c->payload().size() + 10);
                check(c->version() == c->raw()[2] && c->frame_type() == c->raw()[3]);
                check(c->sequence() == u16(c->raw(), 4));
            } else {
                const ADCFrame &a = std::get<ADCFrame>(got[i]);
                check(want[i][0] == 'A');
                check(Bytes(want[i].begin() + 1, want[i].end()) == a.raw());
                check(a.sample_count() >= 1 && a.sample_count() <= 100);
                // Each accepted ADC frame must also unpack; an exception here is not caught and
                // would end the run.
                check(unpack_adc_samples(a).size() == static_cast<std::size_t>(a.sample_count()));
            }
        }
        check(mixed.held_size() <= 710);
        // Compared after each chunk, so a difference in leftover bytes shows up even before it
        // changes a frame.
        check(Bytes(mixed.held_bytes().begin(), mixed.held_bytes().end()) == refMixed);

        const std::vector<ControlFrame> gotControl = control.feed(chunk);
        // May find control frames within bytes that the mixed parser consumes as an ADC frame,
        // hence a separate reference run.
        const std::vector<Bytes> wantControl = referenceFeed(refControl, chunk, false);
        check(gotControl.size() == wantControl.size());
        for (std::size_t i = 0; i < gotControl.size(); ++i)
            check(Bytes(wantControl[i].begin() + 1, wantControl[i].end()) == gotControl[i].raw());
        // The longest control frame has 10 + 48 = 58 bytes, so an unfinished one holds at most 57.
        check(control.held_size() <= 57);
        check(Bytes(control.held_bytes().begin(), control.held_bytes().end()) == refControl);
        if (n == 0)
            break;
    }
    return 0;
}
