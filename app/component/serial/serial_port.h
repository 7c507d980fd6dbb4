#pragma once

#include "byte_port.h"

#include <QString>

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>

class QSerialPort;

// A port that cannot be opened, or that has vanished (device unplugged, line gone).
class SerialPortError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// A write that did not complete within the port's write time-out.
class SerialTimeoutError : public SerialPortError
{
public:
    using SerialPortError::SerialPortError;
};

// The meter's serial port as a blocking byte stream, over QSerialPort.
//
// Created, used and destroyed on one thread, which needs no event loop: reads wait on the
// port, writes wait until the bytes are handed to the operating system. On POSIX systems a
// read takes the bytes Qt has already buffered first, then waits (poll) and reads on the
// port's descriptor directly, so a read costs one wait and one read call per arrival and no
// Qt error or signal bookkeeping; elsewhere it waits through waitForReadyRead.
// The first read or resource error closes the port and throws SerialPortError; every later
// call on the closed port throws SerialPortError as well. Bytes already received when the
// error shows are returned first; the error follows with the next call.
class SerialPortAdapter : public BytePort
{
public:
    SerialPortAdapter();
    ~SerialPortAdapter() override;
    SerialPortAdapter(const SerialPortAdapter &) = delete;
    SerialPortAdapter &operator=(const SerialPortAdapter &) = delete;

    // Opens a device by name ("ttyACM0", "COM7") or by path ("/dev/ttyACM0", a symlink),
    // 8 data bits, no parity, one stop bit, no flow control. Time-outs are in seconds; a
    // read time-out of 0 makes reads return what is there, a write time-out of 0 waits
    // without limit. Throws SerialPortError when the port cannot be opened or configured.
    void open(const QString &device, qint32 baud, double read_timeout_s, double write_timeout_s);
    bool is_open() const;
    QString device() const { return m_device; }

    // BytePort
    std::size_t in_waiting() override;
    Bytes read(std::size_t n) override;
    // Like read(n) into dst[0, n): waits until n bytes have arrived or the read time-out has
    // passed, and returns the number of bytes stored. No allocation.
    std::size_t read_into(std::uint8_t *dst, std::size_t n);
    // Waits at most the read time-out until bytes are there, then returns at once with every
    // byte waiting, up to n, into dst[0, n); 0 when the time-out passed first. No allocation.
    std::size_t read_some(std::uint8_t *dst, std::size_t n);
    // Like read_some, but waits at most timeout_ms instead of the port's read time-out
    // (0: only looks).
    std::size_t read_some_for(std::uint8_t *dst, std::size_t n, int timeout_ms);
    void write(const Bytes &data) override;

    // Waits until every written byte has been handed to the operating system.
    void flush();
    // Discards every received byte not yet read, Qt's own buffer included.
    void reset_input_buffer();
    void close();

private:
    QSerialPort &openPort(const char *operation);
    [[noreturn]] void vanish(const char *operation);
    [[noreturn]] void vanish(const char *operation, const std::string &reason);
    // read_into (untilFull) and read_some.
    std::size_t readChunk(std::uint8_t *dst, std::size_t n, bool untilFull);
    // The descriptor path (POSIX); `got` bytes are already in dst.
    std::size_t readDescriptor(std::uint8_t *dst, std::size_t n, std::size_t got, bool untilFull);
    // The portable path, through Qt's buffer and waitForReadyRead.
    std::size_t readBuffered(QSerialPort &port, std::uint8_t *dst, std::size_t n, bool untilFull);
    // Pulls whatever the operating system holds into Qt's buffer, waiting at most timeoutMs.
    void pump(int timeoutMs);

    std::unique_ptr<QSerialPort> m_port;
    QString m_device;
    int m_readTimeoutMs = 0;
    int m_writeTimeoutMs = 0;
    int m_fd = -1; // the open port's descriptor on POSIX systems, else -1
    // Qt's own buffer may hold received bytes: set by every Qt wait (pump, flush), cleared
    // once a read finds that buffer empty.
    bool m_qtMayHoldBytes = false;
};
