#pragma once

#include "ymodem_sender.h"

class SerialPortAdapter;

// The YMODEM sender's port over an open SerialPortAdapter: reads wait on the port's
// descriptor, writes are bounded by the adapter's write time-out. Port errors
// (SerialPortError, SerialTimeoutError) pass through.
class SerialYmodemPort : public YmodemPort
{
public:
    explicit SerialYmodemPort(SerialPortAdapter &port) : m_port(port) {}

    void discard_input() override;
    std::optional<std::uint8_t> read_byte(std::chrono::nanoseconds timeout) override;
    void write(const std::uint8_t *data, std::size_t size) override;

private:
    SerialPortAdapter &m_port;
};
