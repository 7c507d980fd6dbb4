// The capture thread against a meter played by the test on a pseudo-terminal, byte by byte:
// control frames in the middle of the stream, and two captures of the same second.

#include "capture_support.h"
#include "calibration_protocol.h"
#include "data_recorder.h"

#include <QTest>

#include <chrono>
#include <cerrno>
#include <cstring>
#include <memory>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

namespace {

// The master end of a pseudo-terminal; the recorder opens the slave by its path.
class Pty
{
public:
    Pty()
    {
        if (::openpty(&m_master, &m_slave, nullptr, nullptr, nullptr) != 0)
            qFatal("openpty failed");
        termios attrs{};
        ::tcgetattr(m_slave, &attrs);
        ::cfmakeraw(&attrs);
        ::tcsetattr(m_slave, TCSANOW, &attrs);
        m_path = QString::fromLocal8Bit(::ttyname(m_slave));
    }
    ~Pty()
    {
        ::close(m_master);
        ::close(m_slave);
    }
    Pty(const Pty &) = delete;
    Pty &operator=(const Pty &) = delete;

    const QString &path() const { return m_path; }

    void send(const Bytes &data)
    {
        std::size_t done = 0;
        while (done < data.size()) {
            const ssize_t n = ::write(m_master, data.data() + done, data.size() - done);
            if (n < 0 && errno == EINTR)
                continue;
            QVERIFY(n > 0);
            done += std::size_t(n);
        }
    }

    // The next request the recorder sends, within timeoutMs.
    std::optional<ControlFrame> nextRequest(int timeoutMs = 5000)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (std::chrono::steady_clock::now() < end) {
            std::uint8_t buffer[256];
            const ssize_t n = ::read(m_master, buffer, sizeof buffer);
            if (n > 0) {
                for (const StreamFrame &f : m_parser.feed(std::span<const std::uint8_t>(buffer, std::size_t(n)))) {
                    if (const ControlFrame *c = std::get_if<ControlFrame>(&f))
                        return *c;
                }
            } else {
                QTest::qWait(2);
            }
        }
        return std::nullopt;
    }

private:
    int m_master = -1;
    int m_slave = -1;
    QString m_path;
    MixedStreamParser m_parser;
};

Bytes u8(std::initializer_list<int> values)
{
    Bytes out;
    for (int v : values)
        out.push_back(static_cast<std::uint8_t>(v));
    return out;
}

// A CAL_GET answer: status OK and six float32 values.
Bytes calibrationPayload(const Calibration &cal)
{
    Bytes out{0};
    for (double v : cal.values) {
        const float f = static_cast<float>(v);
        std::uint8_t bytes[4];
        std::memcpy(bytes, &f, 4);
        out.insert(out.end(), bytes, bytes + 4);
    }
    return out;
}

// Frame `index` of a test stream: 100 samples 100 µs apart, range 2, codes that move with
// the sample so that every record differs.
struct TestStream
{
    std::uint64_t first_us = 5000000;

    Bytes frame(int index, std::vector<DumpSample> &sent) const
    {
        const std::uint64_t stamp = first_us + std::uint64_t(index) * 10000;
        Bytes out{0xAA, 0x55};
        for (int i = 0; i < 8; ++i)
            out.push_back(static_cast<std::uint8_t>(stamp >> (8 * i)));
        out.push_back(100);
        for (int i = 0; i < 100; ++i) {
            const int v_adc = 600 + (index * 7 + i) % 50;
            const int c_adc = 2060 + (index + i * 3) % 200;
            const int ref = 2048;
            for (int b : {2, v_adc & 0xFF, v_adc >> 8, c_adc & 0xFF, c_adc >> 8, ref & 0xFF, ref >> 8})
                out.push_back(static_cast<std::uint8_t>(b));
            sent.push_back({index, stamp + std::uint64_t(i) * 100, i, 2, v_adc, c_adc, ref, true});
        }
        return out;
    }
};

// Waits until the level-1 file of `rec` holds `records` records.
bool waitForLevelOne(const DataRecorder &rec, qint64 records)
{
    return QTest::qWaitFor([&] { return QFileInfo(levelPath(rec.path_l0(), 1)).size() >= records * qint64(ITEM_SIZE_LN); },
                           10000);
}

} // namespace

class tst_CapturePeer : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init() { removeRecordingsFolder(); }
    void cleanupTestCase() { removeRecordingsFolder(); }

    void controlFramesInTheStreamChangeNothing();
    void capturesOfTheSameSecondAppend();
};

void tst_CapturePeer::controlFramesInTheStreamChangeNothing()
{
    Pty pty;
    LogCapture log;
    const Calibration device{{1.0, 0.0, 1.5, -20.0, 1.0, 0.0}};
    const Calibration other{{3.0, 9.0, 4.0, 100.0, 5.0, 7.0}};
    TestStream stream;
    std::vector<DumpSample> sent;

    DataRecorder rec(pty.path());
    rec.start();
    const std::optional<ControlFrame> request = pty.nextRequest();
    QVERIFY(request);
    QCOMPARE(request->frame_type(), int(Command::CAL_GET));
    // A frame before the answer is queued by the request and recorded with the answer's
    // calibration.
    pty.send(stream.frame(0, sent));
    pty.send(encode_response(Command::CAL_GET, request->sequence(), calibrationPayload(device)));
    QTRY_VERIFY_WITH_TIMEOUT(!log.matching(QStringLiteral("INFO [DataRecorder] Started")).isEmpty(), 5000);

    // From here on control frames of every kind arrive between the ADC frames: a second
    // answer to the same request, an answer to another one, a request, a failing status.
    const Bytes controls[] = {
        encode_response(Command::CAL_GET, request->sequence(), calibrationPayload(other)),
        encode_response(Command::CAL_GET, request->sequence() + 1, calibrationPayload(other)),
        encode_request(Command::CAL_GET, 7),
        encode_response(Command::CAL_GET, 9, u8({3})),
    };
    for (int i = 1; i < 25; ++i) {
        pty.send(stream.frame(i, sent));
        pty.send(controls[i % 4]);
    }
    QVERIFY(waitForLevelOne(rec, 25));
    rec.stop();

    const std::vector<RecordL0> l0 = readRecords<RecordL0>(rec.path_l0());
    QCOMPARE(l0.size(), sent.size());
    CHECKED(compareWithDump(l0, sent, device, l0.size()));
    CHECKED(checkLevelOne(l0, readRecords<RecordLN>(levelPath(rec.path_l0(), 1))));
    QCOMPARE(log.matching(QStringLiteral("INFO [DataRecorder] Loaded device calibration.")).size(), 1);
    QCOMPARE(log.matching(QStringLiteral("WARNING")), QStringList{});
    QCOMPARE(log.matching(QStringLiteral("ERROR")), QStringList{});
}

// A second recorder of the same second appends to the first one's files: its level-0
// times restart at zero after the first recording's records, and each level file goes on
// with the second recording's records.
void tst_CapturePeer::capturesOfTheSameSecondAppend()
{
    Pty pty;
    // Both recorders are made first, within one second; each opens its files for appending.
    std::unique_ptr<DataRecorder> first, second;
    for (int attempt = 0; attempt < 5; ++attempt) {
        first = std::make_unique<DataRecorder>(pty.path());
        second = std::make_unique<DataRecorder>(pty.path());
        if (first->timestamp() == second->timestamp())
            break;
        first.reset();
        second.reset();
        removeRecordingsFolder();
    }
    QVERIFY(first && second);
    const QString pathL0 = first->path_l0();
    QCOMPARE(second->path_l0(), pathL0);

    LogCapture log;
    TestStream stream;
    std::vector<DumpSample> sentFirst, sentSecond;
    auto capture = [&](DataRecorder &rec, std::vector<DumpSample> &sent, int frames, qint64 levelOneBefore) {
        rec.start();
        QVERIFY(pty.nextRequest()); // left unanswered: the frames meanwhile are recorded
        for (int i = 0; i < frames; ++i)
            pty.send(stream.frame(i, sent));
        QVERIFY(waitForLevelOne(rec, levelOneBefore + frames));
        rec.stop();
    };
    CHECKED(capture(*first, sentFirst, 15, 0));
    CHECKED(capture(*second, sentSecond, 12, 15));

    const std::vector<RecordL0> l0 = readRecords<RecordL0>(pathL0);
    QCOMPARE(l0.size(), sentFirst.size() + sentSecond.size());
    const Calibration neutral{};
    CHECKED(compareWithDump(l0, sentFirst, neutral, sentFirst.size()));
    const std::vector<RecordL0> tail(l0.begin() + std::ptrdiff_t(sentFirst.size()), l0.end());
    QCOMPARE(tail.front().t, 0.0);
    CHECKED(compareWithDump(tail, sentSecond, neutral, tail.size()));

    const std::vector<RecordLN> l1 = readRecords<RecordLN>(levelPath(pathL0, 1));
    QCOMPARE(l1.size(), std::size_t(15 + 12));
    QCOMPARE(l1[15].t_start, 0.0);
    const std::vector<RecordLN> l2 = readRecords<RecordLN>(levelPath(pathL0, 2));
    QCOMPARE(l2.size(), std::size_t(2)); // one partial record of each recording
    QCOMPARE(l2[0].t_end, l1[14].t_start);
    QCOMPARE(l2[1].t_start, 0.0);
    QCOMPARE(l2[1].t_end, l1[26].t_start);
    QVERIFY(!QFileInfo::exists(levelPath(pathL0, 3)));
}

QTEST_GUILESS_MAIN(tst_CapturePeer)
#include "tst_capture_peer.moc"
