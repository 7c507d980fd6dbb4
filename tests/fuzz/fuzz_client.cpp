// libFuzzer target: the request/response client reading an arbitrary byte stream from a
// port in virtual time. Every call must end (through its deadline) with a frame, a
// documented error or samples of the wanted range; the parser's bound must hold.

#include "serial_protocol_client.h"

#include <algorithm>
#include <cstdlib>

namespace {

void check(bool condition)
{
    if (!condition)
        std::abort();
}

class ScriptedPort : public BytePort
{
public:
    ScriptedPort(const std::uint8_t *data, std::size_t size, double &now) : m_data(data), m_size(size), m_now(now) {}

    std::size_t in_waiting() override { return m_pos < m_size ? std::min<std::size_t>(m_data[m_pos] % 64, m_size - m_pos) : 0; }
    Bytes read(std::size_t n) override
    {
        m_now += 0.01;
        const std::size_t count = std::min(n, m_size - m_pos);
        Bytes out(m_data + m_pos, m_data + m_pos + count);
        m_pos += count;
        return out;
    }
    void write(const Bytes &) override { ++writes; }

    int writes = 0;

private:
    const std::uint8_t *m_data;
    std::size_t m_size;
    std::size_t m_pos = 0;
    double &m_now;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size < 2)
        return 0;
    double now = 0.0;
    ScriptedPort port(data + 2, size - 2, now);
    SerialProtocolClient client(port, [&now] { return now; }, [&now](double s) { now += s; });
    const int mode = data[0] % 3;
    try {
        if (mode == 0) {
            // Sequence 1 is used: stream responses to it may match.
            const ControlFrame frame = client.transact(Command::CAL_GET, {}, {.timeout = 0.2, .retries = data[1] % 3});
            check(frame.sequence() == 1 && frame.frame_type() == 0x90 && !frame.payload().empty());
            check(frame.payload()[0] == 0 && frame.version() == CONTROL_VERSION);
            try {
                (void)decode_calibration_payload(frame.payload());
            } catch (const ProtocolValueError &) {
            }
        } else if (mode == 1) {
            const std::int64_t range = 1 + data[1] % 3;
            const std::int64_t count = data[1] / 3;
            const auto samples = client.collect_samples({.range_id = range, .count = count, .timeout = 0.5});
            check(static_cast<std::int64_t>(samples.size()) == count);
            for (const RawCurrentSample &s : samples)
                check(s.range_id() == range);
        } else {
            client.discard_adc_for(0.05 * (data[1] % 8));
            check(client.adc_frames.empty());
        }
    } catch (const CalibrationProtocolError &) {
    }
    check(client.parser.held_size() <= 710);
    check(now < 10.0);
    return 0;
}
