#include "serial_port.h"

#include <QDeadlineTimer>
#include <QSerialPort>

#include <algorithm>
#include <cmath>

namespace {

int toMilliseconds(double seconds)
{
    if (!(seconds > 0.0))
        return 0;
    const double ms = std::ceil(seconds * 1000.0);
    return ms > 1e9 ? 1000000000 : static_cast<int>(ms);
}

bool isFatal(QSerialPort::SerialPortError error)
{
    return error == QSerialPort::ReadError || error == QSerialPort::ResourceError
        || error == QSerialPort::WriteError || error == QSerialPort::PermissionError
        || error == QSerialPort::DeviceNotFoundError || error == QSerialPort::UnknownError;
}

std::string text(const QString &s) { return s.toStdString(); }

} // namespace

SerialPortAdapter::SerialPortAdapter() = default;

SerialPortAdapter::~SerialPortAdapter()
{
    close();
}

void SerialPortAdapter::open(const QString &device, qint32 baud, double read_timeout_s,
                             double write_timeout_s)
{
    close();
    m_device = device;
    m_readTimeoutMs = toMilliseconds(read_timeout_s);
    m_writeTimeoutMs = toMilliseconds(write_timeout_s);

    auto port = std::make_unique<QSerialPort>();
    port->setPortName(device);
    if (!port->open(QIODevice::ReadWrite)) {
        throw SerialPortError("could not open port " + text(device) + ": "
                              + text(port->errorString()));
    }
    const bool configured = port->setBaudRate(baud) && port->setDataBits(QSerialPort::Data8)
        && port->setParity(QSerialPort::NoParity) && port->setStopBits(QSerialPort::OneStop)
        && port->setFlowControl(QSerialPort::NoFlowControl);
    if (!configured) {
        const std::string reason = text(port->errorString());
        port->close();
        throw SerialPortError("could not configure port " + text(device) + ": " + reason);
    }
    m_port = std::move(port);
}

bool SerialPortAdapter::is_open() const
{
    return m_port && m_port->isOpen();
}

QSerialPort &SerialPortAdapter::openPort(const char *operation)
{
    if (!is_open())
        throw SerialPortError(std::string(operation) + " on a closed port " + text(m_device));
    return *m_port;
}

void SerialPortAdapter::vanish(const char *operation)
{
    const std::string reason = m_port ? text(m_port->errorString()) : std::string();
    close();
    throw SerialPortError("port " + text(m_device) + " vanished during " + operation
                          + (reason.empty() ? std::string() : ": " + reason));
}

void SerialPortAdapter::pump(int timeoutMs)
{
    QSerialPort &port = openPort("read");
    port.waitForReadyRead(timeoutMs);
    const QSerialPort::SerialPortError error = port.error();
    if (error == QSerialPort::NoError)
        return;
    if (error == QSerialPort::TimeoutError) {
        port.clearError();
        return;
    }
    if (isFatal(error))
        vanish("read");
    port.clearError();
}

std::size_t SerialPortAdapter::in_waiting()
{
    pump(0);
    return static_cast<std::size_t>(std::max<qint64>(0, m_port->bytesAvailable()));
}

Bytes SerialPortAdapter::read(std::size_t n)
{
    QSerialPort &port = openPort("read");
    Bytes out;
    if (n == 0)
        return out;
    const auto wanted = static_cast<qint64>(n);
    QDeadlineTimer deadline(m_readTimeoutMs);
    if (port.bytesAvailable() < wanted)
        pump(0);
    while (m_port->bytesAvailable() < wanted && !deadline.hasExpired())
        pump(static_cast<int>(std::max<qint64>(1, deadline.remainingTime())));

    const qint64 take = std::min(wanted, m_port->bytesAvailable());
    if (take <= 0)
        return out;
    out.resize(static_cast<std::size_t>(take));
    const qint64 got = m_port->read(reinterpret_cast<char *>(out.data()), take);
    if (got < 0)
        vanish("read");
    out.resize(static_cast<std::size_t>(got));
    return out;
}

void SerialPortAdapter::write(const Bytes &data)
{
    QSerialPort &port = openPort("write");
    if (data.empty())
        return;
    const qint64 queued = port.write(reinterpret_cast<const char *>(data.data()),
                                     static_cast<qint64>(data.size()));
    if (queued != static_cast<qint64>(data.size()))
        vanish("write");
    flush();
}

void SerialPortAdapter::flush()
{
    QSerialPort &port = openPort("flush");
    QDeadlineTimer deadline(m_writeTimeoutMs > 0 ? m_writeTimeoutMs : -1);
    while (port.bytesToWrite() > 0) {
        if (deadline.hasExpired())
            throw SerialTimeoutError("write to port " + text(m_device) + " timed out");
        const qint64 left = deadline.isForever() ? -1 : std::max<qint64>(1, deadline.remainingTime());
        if (!port.waitForBytesWritten(static_cast<int>(left))) {
            const QSerialPort::SerialPortError error = port.error();
            if (error == QSerialPort::TimeoutError) {
                port.clearError();
                continue;
            }
            if (isFatal(error))
                vanish("write");
            port.clearError();
        }
    }
}

void SerialPortAdapter::reset_input_buffer()
{
    QSerialPort &port = openPort("reset_input_buffer");
    pump(0);
    if (!port.clear(QSerialPort::Input) && isFatal(port.error()))
        vanish("reset_input_buffer");
    // clear() empties Qt's buffer and the driver's; drop anything pumped in between as well.
    port.readAll();
}

void SerialPortAdapter::close()
{
    if (m_port) {
        if (m_port->isOpen())
            m_port->close();
        m_port.reset();
    }
}
