/*
 * Exchanges control requests and responses with the meter and gathers ADC samples from the same
 * byte stream. Every read goes through one parser, which keeps partial frames between calls, and
 * ADC frames are queued even while a response is awaited. Sampling later drains that queue, so
 * callers clear it when older frames must not count. Waiting is done by polling against deadlines
 * from a replaceable clock and sleep.
 */
#include "serial_protocol_client.h"

#include <algorithm>
#include <chrono>
#include <exception>
#include <string>
#include <thread>

namespace {

double monotonicSeconds()
{
    using namespace std::chrono;
    // A steady clock keeps deadlines unaffected by changes to the system time.
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

void realSleep(double seconds)
{
    if (seconds > 0)
        std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
}

constexpr double POLL_PAUSE = 0.001;

} // namespace

SerialProtocolClient::SerialProtocolClient(BytePort &serial_port, Clock clock, Sleep sleep)
    : m_serial_port(&serial_port),
      m_clock(clock ? std::move(clock) : Clock(monotonicSeconds)),
      m_sleep(sleep ? std::move(sleep) : Sleep(realSleep))
{
}

int SerialProtocolClient::_next_sequence()
{
    // Wraps from 65535 to 0, so the number stays within the uint16 that encode_request accepts.
    m_sequence = (m_sequence + 1) & 0xFFFF;
    return m_sequence;
}

std::vector<StreamFrame> SerialProtocolClient::_read_once()
{
    const std::size_t waiting = m_serial_port->in_waiting();
    const Bytes data = m_serial_port->read(waiting > 1 ? waiting : 1);
    if (data.empty())
        return {};
    std::vector<StreamFrame> events = parser.feed(data);
    for (const StreamFrame &event : events) {
        if (const ADCFrame *frame = std::get_if<ADCFrame>(&event))
            adc_frames.push_back(*frame);
    }
    return events;
}

ControlFrame SerialProtocolClient::transact(Command command, const Bytes &payload, const TransactOptions &options)
{
    // All attempts share one sequence number, so a late response to the first write still
    // satisfies a retry.
    const int sequence = _next_sequence();
    const Bytes request = encode_request(command, sequence, payload);
    const int expectedType = static_cast<int>(command) | 0x80;

    // With retries = 2 the request is written up to three times, each with its own full timeout.
    // Only silence leads to a retry; an invalid response or an error status throws at once.
    for (std::int64_t attempt = 0; attempt < options.retries + 1; ++attempt) {
        m_serial_port->write(request);
        const double deadline = m_clock() + options.timeout;
        while (m_clock() < deadline) {
            for (StreamFrame &event : _read_once()) {
                const ControlFrame *frame = std::get_if<ControlFrame>(&event);
                if (!frame || frame->sequence() != sequence || frame->frame_type() != expectedType)
                    continue;
                if (frame->version() != CONTROL_VERSION || frame->payload().empty())
                    throw CalibrationProtocolError("invalid control response");
                const std::optional<Status> status = status_from_int(frame->payload()[0]);
                if (!status) {
                    // Thrown and caught on the spot so that throw_with_nested has a current
                    // exception to attach as the cause.
                    try {
                        throw ProtocolValueError("unknown device status " + std::to_string(frame->payload()[0]));
                    } catch (...) {
                        std::throw_with_nested(CalibrationProtocolError("unknown device status"));
                    }
                }
                if (*status != Status::OK)
                    throw DeviceStatusError(static_cast<int>(*status));
                // Other events of this batch are dropped here, but their ADC frames are already in
                // the queue.
                return std::move(*std::get_if<ControlFrame>(&event));
            }
            m_sleep(POLL_PAUSE);
        }
    }
    throw CalibrationTimeout(std::string(command_name(command)) + " timed out");
}

void SerialProtocolClient::clear_adc()
{
    adc_frames.clear();
}

void SerialProtocolClient::discard_adc_for(double seconds)
{
    adc_frames.clear();
    const double deadline = m_clock() + seconds;
    while (m_clock() < deadline) {
        _read_once();
        adc_frames.clear();
        m_sleep(POLL_PAUSE);
    }
}

std::vector<RawCurrentSample> SerialProtocolClient::collect_samples(const CollectOptions &options)
{
    std::vector<RawCurrentSample> samples;
    const std::int64_t count = options.count;
    // Limits the advance allocation to 1048576 samples; a larger count still works, as the vector
    // grows.
    if (count > 0)
        samples.reserve(static_cast<std::size_t>(std::min<std::int64_t>(count, 1 << 20)));
    const double deadline = m_clock() + options.timeout;
    const auto missing = [&] { return static_cast<std::int64_t>(samples.size()) < count; };

    while (missing() && m_clock() < deadline) {
        if (options.cancelled && options.cancelled())
            throw CalibrationCancelled("calibration cancelled");
        // Queued frames are used up before the port is read again.
        if (adc_frames.empty())
            _read_once();
        while (!adc_frames.empty() && missing()) {
            const ADCFrame frame = std::move(adc_frames.front());
            adc_frames.pop_front();
            for (const ADCSample &sample : unpack_adc_samples(frame)) {
                if (sample.range == options.range_id) {
                    samples.emplace_back(sample.range, sample.current_adc, sample.reference_adc);
                    // The rest of the frame is discarded: for count = 150 and full frames of 100
                    // matching samples, the second gives 50 and loses 50.
                    if (!missing())
                        break;
                }
            }
            if (options.progress)
                options.progress(static_cast<std::int64_t>(samples.size()));
        }
        if (missing())
            m_sleep(POLL_PAUSE);
    }
    // Judged by count and not by time, so a last frame that completes the set after the deadline
    // still succeeds.
    if (static_cast<std::int64_t>(samples.size()) != count)
        throw CalibrationTimeout("range " + std::to_string(options.range_id) + " sample collection timed out");
    return samples;
}
