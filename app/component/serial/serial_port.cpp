/*
 * Opens a serial device through QSerialPort and moves bytes in and out with blocking calls bounded
 * by millisecond time-outs. The read calls meet in readChunk, which empties Qt's buffer first so
 * that bytes keep their order, then waits either on the POSIX descriptor or through Qt. Writes
 * queue in Qt and flush drains them; that wait can also take in received bytes, so pump and flush
 * set a flag that readChunk checks. Fatal errors end in vanish, which closes the port before it
 * throws, so open must succeed again before further input or output.
 */
#include "serial_port.h"

#include <QDeadlineTimer>
#include <QSerialPort>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <system_error>

#ifdef Q_OS_UNIX
#include <poll.h>
#include <unistd.h>
#endif

namespace {

// NaN, zero and negative inputs give 0. Rounding up keeps a short wait from becoming 0, which
// reads take as no wait and writes as no limit: 0.0004 s is 0.4 ms and becomes 1.
int toMilliseconds(double seconds)
{
    if (!(seconds > 0.0))
        return 0;
    const double ms = std::ceil(seconds * 1000.0);
    // The cap comes before the cast, as converting a double beyond the range of int is undefined
    // behaviour; infinity also ends here.
    return ms > 1e9 ? 1000000000 : static_cast<int>(ms);
}

// Errors outside this list, such as a time-out, leave the port open: the callers clear them and go
// on.
bool isFatal(QSerialPort::SerialPortError error)
{
    return error == QSerialPort::ReadError || error == QSerialPort::ResourceError
        || error == QSerialPort::WriteError || error == QSerialPort::PermissionError
        || error == QSerialPort::DeviceNotFoundError || error == QSerialPort::UnknownError;
}

std::string text(const QString &s) { return s.toStdString(); }

std::string os_text(int error_number) { return std::generic_category().message(error_number); }

} // namespace

SerialPortAdapter::SerialPortAdapter() = default;

SerialPortAdapter::~SerialPortAdapter()
{
    close();
}

void SerialPortAdapter::open(const QString &device, qint32 baud, double read_timeout_s,
                             double write_timeout_s)
{
    // A port still open from an earlier call goes first, so a failed open leaves the adapter
    // closed.
    close();
    m_device = device;
    m_readTimeoutMs = toMilliseconds(read_timeout_s);
    m_writeTimeoutMs = toMilliseconds(write_timeout_s);

    // The port stays local until it is fully configured; a throw below destroys it and m_port
    // remains null.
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
        // Copied before close(), which resets the error string.
        const std::string reason = text(port->errorString());
        port->close();
        throw SerialPortError("could not configure port " + text(device) + ": " + reason);
    }
    m_port = std::move(port);
#ifdef Q_OS_UNIX
    m_fd = m_port->handle();
#endif
}

bool SerialPortAdapter::is_open() const
{
    return m_port && m_port->isOpen();
}

QSerialPort &SerialPortAdapter::openPort(const char *operation)
{
    if (m_fd >= 0)
        return *m_port; // a descriptor is kept only while the port is open
    if (!is_open())
        throw SerialPortError(std::string(operation) + " on a closed port " + text(m_device));
    return *m_port;
}

void SerialPortAdapter::vanish(const char *operation)
{
    // The error text is copied into the argument before the other overload closes and destroys the
    // port it comes from.
    vanish(operation, m_port ? text(m_port->errorString()) : std::string());
}

void SerialPortAdapter::vanish(const char *operation, const std::string &reason)
{
    close();
    throw SerialPortError("port " + text(m_device) + " vanished during " + operation
                          + (reason.empty() ? std::string() : ": " + reason));
}

void SerialPortAdapter::pump(int timeoutMs)
{
    QSerialPort &port = openPort("read");
    m_qtMayHoldBytes = true;
    port.waitForReadyRead(timeoutMs);
    const QSerialPort::SerialPortError error = port.error();
    if (error == QSerialPort::NoError)
        return;
    // QSerialPort keeps an error until it is cleared, so time-outs and other non-fatal errors are
    // cleared here; otherwise a later check of error() would see the old one.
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
    // Checked before the n == 0 return, so even an empty read throws on a closed port.
    openPort("read");
    Bytes out;
    if (n == 0)
        return out;
    out.resize(n);
    out.resize(read_into(out.data(), n));
    return out;
}

std::size_t SerialPortAdapter::read_into(std::uint8_t *dst, std::size_t n)
{
    return readChunk(dst, n, true);
}

std::size_t SerialPortAdapter::read_some(std::uint8_t *dst, std::size_t n)
{
    return readChunk(dst, n, false);
}

std::size_t SerialPortAdapter::read_some_for(std::uint8_t *dst, std::size_t n, int timeout_ms)
{
    // readDescriptor and readBuffered take their limit from m_readTimeoutMs, so it is swapped for
    // this call and put back on both the normal and the throwing path.
    const int portTimeoutMs = m_readTimeoutMs;
    m_readTimeoutMs = std::max(0, timeout_ms);
    try {
        const std::size_t got = readChunk(dst, n, false);
        m_readTimeoutMs = portTimeoutMs;
        return got;
    } catch (...) {
        m_readTimeoutMs = portTimeoutMs;
        throw;
    }
}

std::size_t SerialPortAdapter::readChunk(std::uint8_t *dst, std::size_t n, bool untilFull)
{
    QSerialPort &port = openPort("read");
    if (n == 0)
        return 0;
    // Bytes that Qt already took from the operating system (in_waiting, the wait of a write)
    // precede everything still there.
    std::size_t got = 0;
    if (m_qtMayHoldBytes) {
        const qint64 buffered = port.bytesAvailable();
        if (buffered > 0) {
            const qint64 r = port.read(reinterpret_cast<char *>(dst), std::min(buffered, static_cast<qint64>(n)));
            if (r < 0)
                vanish("read");
            got = static_cast<std::size_t>(r);
        }
        // Once this is false, reads skip Qt's buffer until the next pump or flush sets it again.
        m_qtMayHoldBytes = port.bytesAvailable() > 0;
    }
    // With n = 10 and 4 bytes buffered, read_some returns 4 here, while read_into goes on to wait
    // for the other 6.
    if (got == n || (got > 0 && !untilFull))
        return got;
    if (m_fd >= 0)
        return readDescriptor(dst, n, got, untilFull);
    return got + readBuffered(port, dst + got, n - got, untilFull);
}

std::size_t SerialPortAdapter::readDescriptor(std::uint8_t *dst, std::size_t n, std::size_t got,
                                              bool untilFull)
{
#ifdef Q_OS_UNIX
    using Clock = std::chrono::steady_clock;
    // Only a read that waits for all n bytes needs the clock: it waits again for the rest of
    // the time-out after each arrival. A read of what arrives first (and a wait cut short by
    // a signal) waits the whole time-out.
    Clock::time_point deadline;
    if (untilFull && m_readTimeoutMs > 0)
        deadline = Clock::now() + std::chrono::milliseconds(m_readTimeoutMs);
    // A failure after some bytes came returns those bytes; the error shows again, and is
    // raised, with the next call.
    const auto fail = [&](int error_number) -> std::size_t {
        if (got > 0)
            return got;
        vanish("read", os_text(error_number));
    };
    for (;;) {
        short revents = 0;
        int waitMs = m_readTimeoutMs;
        if (untilFull && waitMs > 0) {
            // Rounded up, so 0.3 ms left still polls for 1 ms instead of counting as expired.
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
            if (left <= 0)
                return got;
            waitMs = static_cast<int>(left);
        }
        if (waitMs > 0) {
            pollfd pfd{m_fd, POLLIN, 0};
            const int ready = ::poll(&pfd, 1, waitMs);
            if (ready < 0) {
                if (errno == EINTR)
                    continue;
                return fail(errno);
            }
            if (ready == 0)
                return got; // the read time-out passed
            if (pfd.revents & POLLNVAL)
                return fail(EBADF);
            revents = pfd.revents;
        }
        // Readable, hung up or failed (or no time-out: just look): the read tells which, and
        // takes all that is there.
        const ssize_t r = ::read(m_fd, dst + got, n - got);
        if (r > 0) {
            got += static_cast<std::size_t>(r);
            if (got == n || !untilFull)
                return got;
        } else if (r == 0) {
            return fail(EIO); // end of file: the line is gone
        } else if (errno == EAGAIN || errno == EWOULDBLOCK) {
            // poll reports a hang-up or error at once each time, so waiting again with nothing to
            // read would spin without pause.
            if (revents & (POLLHUP | POLLERR))
                return fail(EIO);
        } else if (errno != EINTR) {
            return fail(errno);
        }
        if (m_readTimeoutMs <= 0)
            return got; // no time-out: what is there
    }
#else
    Q_UNUSED(dst);
    Q_UNUSED(n);
    Q_UNUSED(untilFull);
    return got;
#endif
}

std::size_t SerialPortAdapter::readBuffered(QSerialPort &port, std::uint8_t *dst, std::size_t n,
                                            bool untilFull)
{
    const auto wanted = untilFull ? static_cast<qint64>(n) : qint64(1);
    // Started before the first pump so that its wait counts against the time-out.
    QDeadlineTimer deadline(m_readTimeoutMs);
    // The first wait returns at once when bytes are there; a time-out of 0 only looks.
    pump(m_readTimeoutMs);
    // The floor of 1 ms keeps a remainder that rounds to 0 from turning the wait into a mere look.
    while (port.bytesAvailable() < wanted && !deadline.hasExpired())
        pump(static_cast<int>(std::max<qint64>(1, deadline.remainingTime())));

    const qint64 take = std::min(static_cast<qint64>(n), port.bytesAvailable());
    if (take <= 0)
        return 0;
    const qint64 got = port.read(reinterpret_cast<char *>(dst), take);
    if (got < 0)
        vanish("read");
    return static_cast<std::size_t>(got);
}

void SerialPortAdapter::write(const Bytes &data)
{
    QSerialPort &port = openPort("write");
    if (data.empty())
        return;
    const qint64 queued = port.write(reinterpret_cast<const char *>(data.data()),
                                     static_cast<qint64>(data.size()));
    // Qt takes the block into its own buffer, so a short count or -1 is treated as a lost port,
    // not as a reason to retry.
    if (queued != static_cast<qint64>(data.size()))
        vanish("write");
    flush();
}

void SerialPortAdapter::flush()
{
    QSerialPort &port = openPort("flush");
    m_qtMayHoldBytes = true; // waiting for the write also takes in what arrives
    // -1 makes the deadline endless, which is how a write time-out of 0 waits without limit.
    QDeadlineTimer deadline(m_writeTimeoutMs > 0 ? m_writeTimeoutMs : -1);
    while (port.bytesToWrite() > 0) {
        // Throws without closing: unlike vanish, a time-out leaves the port open and the unsent
        // bytes queued.
        if (deadline.hasExpired())
            throw SerialTimeoutError("write to port " + text(m_device) + " timed out");
        const qint64 left = deadline.isForever() ? -1 : std::max<qint64>(1, deadline.remainingTime());
        if (!port.waitForBytesWritten(static_cast<int>(left))) {
            const QSerialPort::SerialPortError error = port.error();
            if (error == QSerialPort::TimeoutError) {
                port.clearError();
                // The check at the top of the loop decides whether the whole time has run out.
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
    // openPort relies on a non-negative m_fd without looking at m_port, so it must be reset
    // together with the port.
    m_fd = -1;
    m_qtMayHoldBytes = false;
}
