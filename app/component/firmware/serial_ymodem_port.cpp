/*
 * Adapts SerialPortAdapter to the sender's port interface, converting nanosecond waits to
 * milliseconds and raw buffers to Bytes.
 */
#include "serial_ymodem_port.h"

#include "serial_port.h"

void SerialYmodemPort::discard_input()
{
    m_port.reset_input_buffer();
}

std::optional<std::uint8_t> SerialYmodemPort::read_byte(std::chrono::nanoseconds timeout)
{
    // Rounded up to whole milliseconds, so that a short rest still waits.
    const auto ms = std::chrono::ceil<std::chrono::milliseconds>(timeout).count();
    // Clamped so the cast cannot overflow: 1.2 ms becomes 2, and nothing exceeds 1,000,000,000.
    const int waitMs = ms <= 0 ? 0 : (ms > 1000000000 ? 1000000000 : static_cast<int>(ms));
    std::uint8_t byte = 0;
    if (m_port.read_some_for(&byte, 1, waitMs) == 1)
        return byte;
    return std::nullopt;
}

void SerialYmodemPort::write(const std::uint8_t *data, std::size_t size)
{
    m_port.write(Bytes(data, data + size));
}
