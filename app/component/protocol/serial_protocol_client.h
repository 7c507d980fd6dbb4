#pragma once

// Synchronous, sequence-numbered request/response client over the mixed ADC/control
// stream of an already open port. It neither opens, configures, flushes nor closes the
// port, and it logs nothing. Plain C++, no Qt: the port is a BytePort.

#include "byte_port.h"
#include "calibration_limits.h"
#include "calibration_protocol.h"

#include <cstdint>
#include <deque>
#include <functional>
#include <vector>

struct TransactOptions
{
    double timeout = 0.5;      // seconds per attempt, counted from each write
    std::int64_t retries = 2;  // further attempts after the first
};

struct CollectOptions
{
    std::int64_t range_id = 0;                       // required
    std::int64_t count = ZERO_SAMPLE_COUNT;
    double timeout = 4.0;                            // seconds for the whole collection
    std::function<bool()> cancelled = {};            // empty: never cancelled
    std::function<void(std::int64_t)> progress = {}; // empty: no progress reports
};

class SerialProtocolClient
{
public:
    using Clock = std::function<double()>;      // seconds, monotonic
    using Sleep = std::function<void(double)>;  // pause for seconds

    // `serial_port` is borrowed and must outlive the client. An empty clock means the
    // system's monotonic clock; an empty sleep means a real sleep of the calling thread.
    explicit SerialProtocolClient(BytePort &serial_port, Clock clock = {}, Sleep sleep = {});

    // Sends `command` with the next sequence number and returns the matching response
    // (type = code | 0x80, same sequence), payload still starting with the status byte.
    // Throws CalibrationProtocolError "invalid control response" / "unknown device status",
    // DeviceStatusError, CalibrationTimeout "<CMD> timed out"; encoding errors
    // (ProtocolValueError) and port errors pass through.
    ControlFrame transact(Command command, const Bytes &payload = {}, const TransactOptions &options = {});

    // Empties adc_frames; bytes held by the parser stay.
    void clear_adc();
    // Reads and throws away everything for `seconds`.
    void discard_adc_for(double seconds);
    // Exactly `count` current samples of `range_id`, in stream order. Throws
    // CalibrationCancelled "calibration cancelled" and
    // CalibrationTimeout "range <id> sample collection timed out".
    std::vector<RawCurrentSample> collect_samples(const CollectOptions &options);

    // Splits what the client reads; a later reader of the stream may move it out.
    MixedStreamParser parser;
    // Every ADC frame read by the client, oldest first, until a consumer removes it.
    std::deque<ADCFrame> adc_frames;

private:
    int _next_sequence();
    std::vector<StreamFrame> _read_once();

    BytePort *m_serial_port;
    Clock m_clock;
    Sleep m_sleep;
    int m_sequence = 0;
};
