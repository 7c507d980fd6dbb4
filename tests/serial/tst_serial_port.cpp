/*
 * Drives the serial adapter over a pseudo-terminal, with the test acting as the far end of the
 * line. Each test that needs a line makes a Pty, opens the adapter on its slave path, then sends,
 * receives or closes at the master end and compares what the adapter delivers. The pattern,
 * readChunk and readAll helpers let the same stream check run once for each way of reading. Tests
 * declare the Pty before the port, so the port is destroyed first and lets go of the slave while
 * the terminal still exists.
 */
#include "serial_port.h"

#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <pty.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

namespace {

// A pseudo-terminal whose master end the test plays; the adapter opens the slave by path.
class Pty
{
public:
    Pty()
    {
        // The slave descriptor is kept for the object's whole life, although the adapter opens its
        // own by path: it lets lineSpeed query the terminal and keeps the slave side open when the
        // adapter closes its end.
        if (::openpty(&m_master, &m_slave, nullptr, nullptr, nullptr) != 0)
            qFatal("openpty failed");
        // Raw mode makes the line carry bytes unchanged. With default settings the terminal would
        // echo input back to the master, turn carriage returns into newlines, hold data until a
        // line is complete and treat some control bytes as commands.
        termios attrs{};
        ::tcgetattr(m_slave, &attrs);
        ::cfmakeraw(&attrs);
        ::tcsetattr(m_slave, TCSANOW, &attrs);
        // ttyname returns a static buffer that a later call may overwrite, so the path is copied
        // at once.
        m_path = QString::fromLocal8Bit(::ttyname(m_slave));
    }
    ~Pty()
    {
        closeMaster();
        if (m_slave >= 0)
            ::close(m_slave);
    }
    QString path() const { return m_path; }
    int master() const { return m_master; }
    void closeMaster()
    {
        if (m_master >= 0)
            ::close(m_master);
        // Marks the end as closed, so the destructor does not close the same descriptor number
        // again after a test has hung up itself; by then the number could belong to another open
        // file.
        m_master = -1;
    }
    // Blocks while the terminal's buffer is full. A caller that sends more than the buffer holds
    // therefore needs someone reading at the same time, as in streamArrivesWhole.
    void send(const Bytes &data)
    {
        std::size_t done = 0;
        // write may take only part of the data, so the loop goes on from the first byte not yet
        // taken; an interrupted call took nothing and is repeated.
        while (done < data.size()) {
            const ssize_t n = ::write(m_master, data.data() + done, data.size() - done);
            if (n < 0 && errno == EINTR)
                continue;
            QVERIFY(n > 0);
            done += std::size_t(n);
        }
    }
    // Everything the client wrote that arrives within about timeoutMs.
    Bytes receive(std::size_t expected, int timeoutMs = 2000)
    {
        Bytes out;
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (out.size() < expected && std::chrono::steady_clock::now() < end) {
            // select changes both the set and, on Linux, the time value, so both are rebuilt on
            // each pass. Waiting 10 ms at a time brings the loop back to check the deadline, which
            // a bare blocking read would never do.
            fd_set set;
            FD_ZERO(&set);
            FD_SET(m_master, &set);
            timeval tv{0, 10000};
            if (::select(m_master + 1, &set, nullptr, nullptr, &tv) > 0) {
                std::uint8_t buf[4096];
                const ssize_t n = ::read(m_master, buf, sizeof buf);
                // One read can bring more than is still missing, so the result may be longer than
                // expected; comparing it with the full request then also catches surplus bytes.
                if (n > 0)
                    out.insert(out.end(), buf, buf + n);
            }
        }
        return out;
    }
    // Line settings belong to the terminal, not to one descriptor, so a speed set by the adapter
    // through its own descriptor shows up here.
    speed_t lineSpeed() const
    {
        termios attrs{};
        ::tcgetattr(m_slave, &attrs);
        return ::cfgetospeed(&attrs);
    }

private:
    int m_master = -1;
    int m_slave = -1;
    QString m_path;
};

Bytes pattern(std::size_t n)
{
    Bytes out(n);
    // The i / 251 term breaks the 256-byte period that i * 7 alone would have, so a lost or
    // repeated block of 256 bytes shows. Byte 0 is 0, byte 1 is 7, and byte 256 is (1792 + 1) &
    // 0xFF = 1, not 0 again.
    for (std::size_t i = 0; i < n; ++i)
        out[i] = std::uint8_t((i * 7 + i / 251) & 0xFF);
    return out;
}

// How a test reads: read(in_waiting) as the request client does, or the allocation-free
// read_into / read_some of the capture loop into one buffer.
enum class ReadMode { InWaiting, Into, Some };

Bytes readChunk(SerialPortAdapter &port, ReadMode mode, std::size_t n)
{
    if (mode == ReadMode::InWaiting)
        return port.read(n);
    // For the two buffer modes n is the capacity, and the buffer is cut to the count returned, so
    // all three modes give the caller just the bytes received.
    Bytes buffer(n);
    const std::size_t got = mode == ReadMode::Into ? port.read_into(buffer.data(), n)
                                                   : port.read_some(buffer.data(), n);
    buffer.resize(got);
    return buffer;
}

// Reads until `count` bytes came or nothing arrived for a while.
Bytes readAll(SerialPortAdapter &port, std::size_t count, ReadMode mode = ReadMode::InWaiting)
{
    Bytes out;
    int idle = 0;
    // Only empty reads in a row count; a chunk with data sets the counter back to 0. With a 0.01 s
    // read time-out, 200 of them come to about two seconds. The result is then shorter than count,
    // which the caller has to check.
    while (out.size() < count && idle < 200) {
        // At least one byte is asked for, so that with nothing queued the read has something to
        // wait for during its time-out.
        const std::size_t n = mode == ReadMode::InWaiting ? std::max<std::size_t>(1, port.in_waiting()) : 4096;
        const Bytes chunk = readChunk(port, mode, n);
        idle = chunk.empty() ? idle + 1 : 0;
        out.insert(out.end(), chunk.begin(), chunk.end());
    }
    return out;
}

void addReadModes()
{
    QTest::addColumn<ReadMode>("mode");
    QTest::newRow("read") << ReadMode::InWaiting;
    QTest::newRow("read_into") << ReadMode::Into;
    QTest::newRow("read_some") << ReadMode::Some;
}

} // namespace

class TestSerialPort : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void openFailsWithPortError_data()
    {
        QTest::addColumn<QString>("device");
        QTest::newRow("missing path") << QStringLiteral("/nonexistent/zentrel/tty");
        QTest::newRow("missing name") << QStringLiteral("ttyZENTREL_NO_SUCH_PORT");
        // This device exists and can be opened but is not a terminal, so the row covers a failure
        // that comes after the path has been found.
        QTest::newRow("not a tty") << QStringLiteral("/dev/null");
    }
    void openFailsWithPortError()
    {
        QFETCH(QString, device);
        SerialPortAdapter port;
        bool thrown = false;
        try {
            port.open(device, 1500000, 0.01, 1.0);
        } catch (const SerialTimeoutError &) {
            // This handler has to stay ahead of the next one: if the time-out type derives from
            // SerialPortError, the general handler would take it first and the test would pass on
            // the wrong error.
            QFAIL("an open failure is not a time-out");
        } catch (const SerialPortError &e) {
            thrown = true;
            QVERIFY2(QString::fromUtf8(e.what()).contains(device), e.what());
        }
        QVERIFY(thrown);
        QVERIFY(!port.is_open());
        // After a failed open each operation must throw; a count of 0 or an empty read would look
        // like a quiet line.
        QVERIFY_THROWS_EXCEPTION(SerialPortError, port.in_waiting());
        QVERIFY_THROWS_EXCEPTION(SerialPortError, port.read(1));
        QVERIFY_THROWS_EXCEPTION(SerialPortError, port.write(Bytes{1}));
    }

    void setsTheBaudRate_data()
    {
        QTest::addColumn<int>("baud");
        QTest::addColumn<int>("code");
        // The B constants are termios codes and need not equal the rate as a number, so each row
        // gives both.
        QTest::newRow("capture and calibration") << 1500000 << int(B1500000);
        QTest::newRow("boot loader") << 115200 << int(B115200);
    }
    void setsTheBaudRate()
    {
        QFETCH(int, baud);
        QFETCH(int, code);
        Pty pty;
        QTemporaryDir dir;
        // Opening through a symbolic link in a temporary directory shows that the adapter takes a
        // path outside /dev.
        const QString link = dir.filePath(QStringLiteral("meter"));
        QVERIFY(QFile::link(pty.path(), link));
        SerialPortAdapter port;
        port.open(link, baud, 0.01, 1.0);
        QVERIFY(port.is_open());
        QCOMPARE(int(pty.lineSpeed()), code);
    }

    void writesAndReadsBothWays()
    {
        Pty pty;
        SerialPortAdapter port;
        port.open(pty.path(), 1500000, 0.01, 1.0);

        const Bytes request{0xA5, 0x5A, 0x01, 0x10, 0x01, 0x00, 0x00, 0x00, 0x5E, 0x39};
        port.write(request);
        QCOMPARE(pty.receive(request.size()), request);

        // Holds bytes a terminal may act on: newline, carriage return, the flow control pair 0x11
        // and 0x13, interrupt 0x03 and suspend 0x1A. One of them would be missing or changed if
        // the adapter's settings were not raw.
        const Bytes answer{0x00, 0x0A, 0x0D, 0x11, 0x13, 0x03, 0x1A, 0xFF, 0x7F};
        pty.send(answer);
        // A read of more than arrives returns what came, once the time-out passes.
        QCOMPARE(port.read(64), answer);
        // Nothing more: an empty read after the time-out, not a hang.
        QVERIFY(port.read(1).empty());
        QCOMPARE(port.in_waiting(), std::size_t(0));
    }

    // in_waiting sees bytes without an event loop, and read(in_waiting) takes them at once.
    void inWaitingCountsArrivedBytes()
    {
        Pty pty;
        SerialPortAdapter port;
        port.open(pty.path(), 1500000, 0.01, 1.0);
        const Bytes data = pattern(300);
        pty.send(data);
        std::size_t waiting = 0;
        // Polls for at most 400 × 5 ms, about two seconds. If bytes are still missing then, the
        // comparison below reports the count reached.
        for (int i = 0; i < 400 && waiting < data.size(); ++i) {
            waiting = port.in_waiting();
            if (waiting < data.size())
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        QCOMPARE(waiting, data.size());
        QCOMPARE(port.read(waiting), data);
    }

    void streamArrivesWhole_data() { addReadModes(); }
    void streamArrivesWhole()
    {
        QFETCH(ReadMode, mode);
        Pty pty;
        SerialPortAdapter port;
        port.open(pty.path(), 1500000, 0.01, 1.0);
        const Bytes data = pattern(200000);
        // The sender needs its own thread because 200000 bytes do not fit in the terminal's
        // buffer. They go out as 282 pieces, the last of 209 bytes, whose edges do not line up
        // with the 4096-byte reads.
        std::thread sender([&] {
            for (std::size_t i = 0; i < data.size(); i += 711)
                pty.send(Bytes(data.begin() + i, data.begin() + std::min(data.size(), i + 711)));
        });
        const Bytes got = readAll(port, data.size(), mode);
        // Joined before the checks: a failed QCOMPARE returns from the test, and destroying a
        // thread that is still joinable ends the program.
        sender.join();
        QCOMPARE(got.size(), data.size());
        QVERIFY(got == data);
    }

    // Bytes that Qt took in while counting (in_waiting) come before those still in the
    // operating system, whichever read takes them.
    void bufferedBytesComeFirst_data() { addReadModes(); }
    void bufferedBytesComeFirst()
    {
        QFETCH(ReadMode, mode);
        Pty pty;
        SerialPortAdapter port;
        port.open(pty.path(), 1500000, 0.01, 1.0);
        const Bytes data = pattern(500);
        pty.send(Bytes(data.begin(), data.begin() + 300));
        for (int i = 0; i < 400 && port.in_waiting() < 300; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        QCOMPARE(port.in_waiting(), std::size_t(300));
        // Sent only after the first 300 bytes were counted, so the two parts sit in different
        // places. A read that took the newer part first would begin with byte 300, (2100 + 1) &
        // 0xFF = 53, instead of 0.
        pty.send(Bytes(data.begin() + 300, data.end()));
        QCOMPARE(readAll(port, data.size(), mode), data);
    }

    // read_some returns with the first bytes that arrive instead of waiting for all it asked
    // for: with a read time-out far beyond the test's own limit, each exchange below would
    // otherwise hang the test.
    void readSomeReturnsWhatArrived()
    {
        Pty pty;
        SerialPortAdapter port;
        port.open(pty.path(), 1500000, 3600.0, 1.0);
        std::uint8_t buffer[4096];
        for (const Bytes &piece : {Bytes{1, 2, 3}, pattern(700), Bytes{9}}) {
            pty.send(piece);
            Bytes got;
            while (got.size() < piece.size()) {
                const std::size_t n = port.read_some(buffer, sizeof buffer);
                QVERIFY(n > 0);
                got.insert(got.end(), buffer, buffer + n);
            }
            QCOMPARE(got, piece);
        }
        // A smaller buffer takes part of what is waiting; the rest stays for the next read.
        pty.send(pattern(10));
        Bytes got;
        while (got.size() < 10) {
            const std::size_t n = port.read_some(buffer, 4);
            // Ten bytes through a limit of four take at least three calls, for instance 4, 4 and
            // 2.
            QVERIFY(n > 0 && n <= 4);
            got.insert(got.end(), buffer, buffer + n);
        }
        QCOMPARE(got, pattern(10));
    }

    // A read that already holds bytes when the line goes away returns them; the port error
    // comes with the next call, so nothing received before it is lost.
    void bytesBeforeVanishingAreKept_data() { addReadModes(); }
    void bytesBeforeVanishingAreKept()
    {
        QFETCH(ReadMode, mode);
        Pty pty;
        SerialPortAdapter port;
        port.open(pty.path(), 1500000, 5.0, 0.5);
        pty.send(Bytes{7, 8, 9});
        // The bytes must be counted, and so taken in by the adapter, before the master closes;
        // those still in the terminal can be lost when it hangs up.
        for (int i = 0; i < 400 && port.in_waiting() < 3; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        QCOMPARE(port.in_waiting(), std::size_t(3));
        pty.closeMaster();
        // Three bytes are held and 64 asked for, so a read that goes on to fill the request meets
        // the closed line with bytes in hand. The parentheses keep the commas in the braces from
        // splitting the macro's arguments.
        QCOMPARE(readChunk(port, mode, 64), (Bytes{7, 8, 9}));
        QVERIFY_THROWS_EXCEPTION(SerialPortError, readChunk(port, mode, 64));
        QVERIFY(!port.is_open());
    }

    void resetInputDiscardsPendingBytes()
    {
        Pty pty;
        SerialPortAdapter port;
        port.open(pty.path(), 1500000, 0.01, 1.0);
        pty.send(pattern(500));
        for (int i = 0; i < 400 && port.in_waiting() < 500; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        QCOMPARE(port.in_waiting(), std::size_t(500));
        // The 500 bytes have already been counted, so clearing only the operating system's queue
        // would leave them. A leftover would show in the last read as 0, 7, 14 instead of 1, 2, 3.
        port.reset_input_buffer();
        QCOMPARE(port.in_waiting(), std::size_t(0));
        QVERIFY(port.read(1).empty());
        const Bytes after{1, 2, 3};
        pty.send(after);
        QCOMPARE(port.read(3), after);
    }

    // The far end goes away: the next read gives the port error and closes the port; every
    // later call gives it too, none hangs.
    void vanishedDeviceGivesPortError_data()
    {
        QTest::addColumn<QString>("operation");
        QTest::newRow("read") << QStringLiteral("read");
        QTest::newRow("in_waiting") << QStringLiteral("in_waiting");
        QTest::newRow("write") << QStringLiteral("write");
    }
    void vanishedDeviceGivesPortError()
    {
        QFETCH(QString, operation);
        Pty pty;
        SerialPortAdapter port;
        port.open(pty.path(), 1500000, 0.01, 0.5);
        pty.send(Bytes{1, 2, 3});
        // Shows that the line works and empties it, so the hang-up finds no bytes that could still
        // be delivered.
        QCOMPARE(port.read(3), (Bytes{1, 2, 3}));
        pty.closeMaster();

        bool thrown = false;
        int attempt = 0;
        // The loss may be noticed only after some calls, so up to 200 are allowed. The increment
        // also runs after the throwing call, so an error on the first call is reported as 1.
        for (; attempt < 200 && !thrown; ++attempt) {
            try {
                if (operation == QLatin1String("read"))
                    (void)port.read(1);
                else if (operation == QLatin1String("in_waiting"))
                    (void)port.in_waiting();
                else
                    port.write(Bytes{0xA5, 0x5A});
            } catch (const SerialPortError &) {
                thrown = true;
            }
        }
        qInfo("port error after %d calls", attempt);
        QVERIFY(thrown);
        QVERIFY(!port.is_open());
        QVERIFY_THROWS_EXCEPTION(SerialPortError, port.read(1));
        QVERIFY_THROWS_EXCEPTION(SerialPortError, port.in_waiting());
        port.close(); // closing twice is harmless
    }
};

// Runs the tests under a QCoreApplication, so no display is needed. The moc file is included below
// because the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(TestSerialPort)
#include "tst_serial_port.moc"
