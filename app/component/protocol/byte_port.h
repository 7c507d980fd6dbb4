#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

using Bytes = std::vector<std::uint8_t>;

// The byte stream of an open serial port, as the request/response client sees it.
// Implementations: the QSerialPort adapter, and scripted fakes in tests.
// Errors of the port (vanished device, write time-out) are thrown by the implementation
// and pass through every caller unchanged.
class BytePort
{
public:
    virtual ~BytePort() = default;

    // Received bytes not yet read.
    virtual std::size_t in_waiting() = 0;
    // Up to n bytes; empty when the port's read time-out passes first.
    virtual Bytes read(std::size_t n) = 0;
    virtual void write(const Bytes &data) = 0;
};
