#pragma once

#include "byte_port.h"

#include <QString>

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
// port (waitForReadyRead), writes wait until the bytes are handed to the operating system.
// The first read or resource error closes the port and throws SerialPortError; every later
// call on the closed port throws SerialPortError as well.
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
    void write(const Bytes &data) override;

    // Waits until every written byte has been handed to the operating system.
    void flush();
    // Discards every received byte not yet read, Qt's own buffer included.
    void reset_input_buffer();
    void close();

private:
    QSerialPort &openPort(const char *operation);
    [[noreturn]] void vanish(const char *operation);
    // Pulls whatever the operating system holds into Qt's buffer, waiting at most timeoutMs.
    void pump(int timeoutMs);

    std::unique_ptr<QSerialPort> m_port;
    QString m_device;
    int m_readTimeoutMs = 0;
    int m_writeTimeoutMs = 0;
};
