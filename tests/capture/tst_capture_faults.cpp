// The capture thread when the level-0 file cannot be written: rows are kept and written
// once, the kept batch is bounded, and the clean-up still closes every file.

#include "capture_support.h"
#include "data_recorder.h"
#include "level_writer.h"
#include "meter_simulator.h"

#include <QDir>
#include <QSignalSpy>
#include <QTest>

#include <atomic>
#include <cerrno>
#include <memory>

#include <unistd.h>

namespace {

const Calibration kNeutral{};

// A level-0 write function that fails as told and counts its calls.
struct FailingDisk
{
    enum class Mode { ShortThenFullOnce, Always };
    explicit FailingDisk(Mode m) : mode(m) {}

    RecordFile::WriteFunction function()
    {
        return [this](int fd, const char *data, std::size_t size) -> long {
            const int call = ++calls;
            if (mode == Mode::Always) {
                errno = ENOSPC;
                return -1;
            }
            if (call == 1) // part of the batch, ending inside a record
                return static_cast<long>(::write(fd, data, std::min<std::size_t>(size, 10 * ITEM_SIZE_L0 + 8)));
            if (call == 2) {
                errno = ENOSPC;
                return -1;
            }
            return static_cast<long>(::write(fd, data, size));
        };
    }

    Mode mode;
    std::atomic<int> calls{0};
};

} // namespace

class tst_CaptureFaults : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init() { removeRecordingsFolder(); }
    void cleanupTestCase() { removeRecordingsFolder(); }

    void failedWriteIsRetriedWithoutRepeatOrGap();
    void persistentFailureEndsTheCaptureAtTheBound();
    void cleanupClosesEveryFileAfterAFailedLastWrite();
    void lastErrorNamesWhatEndedTheCapture();
    void levelFileFailureIsAWriteErrorNotAParseError();
    void blockedLevelTwoKeepsLevelOneAndIsBounded();
};

void tst_CaptureFaults::failedWriteIsRetriedWithoutRepeatOrGap()
{
    MeterSimulator sim;
    QVERIFY2(sim.start({"--hold-until-request", "--duration", "60", "--max-frames", "35"}, true),
             qPrintable(sim.errorString()));
    LogCapture log;
    FailingDisk disk(FailingDisk::Mode::ShortThenFullOnce);
    std::vector<RecordL0> l0;
    QList<QList<QVariant>> batches;
    {
        DataRecorder rec(sim.devicePath(), disk.function());
        QSignalSpy spy(&rec, &DataRecorder::dataUpdated);
        rec.start();
        const QJsonObject counts = waitUntilConsumed(sim, rec);
        QVERIFY2(!counts.isEmpty(), "the recorder did not take in the frames");
        QCOMPARE(countOf(counts, "valid_samples_sent"), 3500);
        rec.stop();
        l0 = readRecords<RecordL0>(rec.path_l0());
        for (const QList<QVariant> &args : spy)
            batches << args;
    }

    QCOMPARE(log.matching(QStringLiteral("ERROR")),
             QStringList{QStringLiteral("ERROR L0 write error: [Errno 28] No space left on device")});
    // The first successful write carries the kept rows and the new ones.
    QVERIFY(!batches.isEmpty());
    const int first = batches.first().at(0).toInt();
    QVERIFY2(first >= 2 * int(DataRecorder::L0_BATCH_ROWS), qPrintable(QString::number(first)));
    QCOMPARE(batches.first().at(1).toInt(), first);
    // Every sample exactly once, in order.
    QCOMPARE(l0.size(), std::size_t(3500));
    sim.stop(); // the dump is complete once the simulator has ended
    CHECKED(compareWithDump(l0, readDump(sim.dumpPath()), kNeutral, l0.size()));
}

void tst_CaptureFaults::persistentFailureEndsTheCaptureAtTheBound()
{
    // Faster than the meter, so the bound is reached in a few seconds.
    MeterSimulator sim;
    QVERIFY2(sim.start({"--hold-until-request", "--duration", "120", "--rate", "60000", "--max-backlog", "65536"}),
             qPrintable(sim.errorString()));
    LogCapture log;
    FailingDisk disk(FailingDisk::Mode::Always);
    DataRecorder rec(sim.devicePath(), disk.function());
    QSignalSpy spy(&rec, &DataRecorder::dataUpdated);
    rec.start();
    QTRY_VERIFY_WITH_TIMEOUT(rec.isFinished(), 90000);
    rec.stop();

    const QStringList errors = log.matching(QStringLiteral("ERROR [DataRecorder] Error: "));
    QCOMPARE(errors.size(), 1);
    QVERIFY2(errors.first().contains(QString::number(DataRecorder::MAX_PENDING_L0_ROWS)), qPrintable(errors.first()));
    QCOMPARE(spy.count(), 0);
    // One try per further batch, not one per frame; the clean-up tries once more.
    const int writeErrors = log.matching(QStringLiteral("ERROR L0 write error: ")).size();
    const int bound = int(DataRecorder::MAX_PENDING_L0_ROWS / DataRecorder::L0_BATCH_ROWS);
    QVERIFY2(writeErrors >= bound && writeErrors <= bound + 2, qPrintable(QString::number(writeErrors)));

    // The pyramid went on and was closed: whole records over at least the bound's samples.
    QCOMPARE(QFileInfo(rec.path_l0()).size(), 0);
    const qint64 l1Size = QFileInfo(levelPath(rec.path_l0(), 1)).size();
    QCOMPARE(l1Size % qint64(ITEM_SIZE_LN), 0);
    QVERIFY(l1Size / qint64(ITEM_SIZE_LN) >= qint64(DataRecorder::MAX_PENDING_L0_ROWS / LEVEL_RATIO));
    QVERIFY(QFileInfo::exists(levelPath(rec.path_l0(), 3)));
}

void tst_CaptureFaults::cleanupClosesEveryFileAfterAFailedLastWrite()
{
    MeterSimulator sim;
    QVERIFY2(sim.start({"--hold-until-request", "--duration", "60", "--frame-size", "37", "--max-frames", "27"}),
             qPrintable(sim.errorString()));
    LogCapture log;
    FailingDisk disk(FailingDisk::Mode::Always);
    DataRecorder rec(sim.devicePath(), disk.function());
    rec.start();
    QVERIFY2(!waitUntilConsumed(sim, rec).isEmpty(), "the recorder did not take in the frames");
    rec.stop();

    QCOMPARE(disk.calls.load(), 1);
    QCOMPARE(log.matching(QStringLiteral("ERROR")),
             QStringList{QStringLiteral("ERROR L0 write error: [Errno 28] No space left on device")});
    // The steps after the failed write still ran: partial records of levels 1 and 2.
    const std::vector<RecordLN> l1 = readRecords<RecordLN>(levelPath(rec.path_l0(), 1));
    const std::vector<RecordLN> l2 = readRecords<RecordLN>(levelPath(rec.path_l0(), 2));
    QCOMPARE(l1.size(), std::size_t(10));
    QCOMPARE(l2.size(), std::size_t(1));
    QCOMPARE(l1[9].t_end, 99800.0 / 1000000.0); // frame 26, sample 36
}

// The error that ended the capture is kept for the page; a capture ended by stop() has none.
void tst_CaptureFaults::lastErrorNamesWhatEndedTheCapture()
{
    LogCapture log;
    const QString missing = QDir::current().absoluteFilePath(QStringLiteral("no-such-tty"));
    {
        DataRecorder rec(missing);
        QCOMPARE(rec.last_error(), QString());
        rec.start();
        QVERIFY(rec.wait(10000));
        QVERIFY2(rec.last_error().startsWith(QStringLiteral("could not open port ") + missing + QStringLiteral(": ")),
                 qPrintable(rec.last_error()));
        QCOMPARE(log.matching(QStringLiteral("ERROR [DataRecorder] Error: ")),
                 QStringList{QStringLiteral("ERROR [DataRecorder] Error: ") + rec.last_error()});
    }
    removeRecordingsFolder();

    MeterSimulator sim;
    QVERIFY2(sim.start({"--hold-until-request", "--duration", "60"}), qPrintable(sim.errorString()));
    DataRecorder rec(sim.devicePath());
    rec.start();
    QTest::qWait(300);
    rec.stop();
    QCOMPARE(rec.last_error(), QString());
}

// A level file that cannot be created: its own wording in the log, at most once a second
// while it repeats, and the capture goes on.
void tst_CaptureFaults::levelFileFailureIsAWriteErrorNotAParseError()
{
    MeterSimulator sim;
    QVERIFY2(sim.start({"--hold-until-request", "--duration", "60", "--max-frames", "350"}),
             qPrintable(sim.errorString()));
    LogCapture log;
    DataRecorder rec(sim.devicePath());
    // A folder where the level-2 file must go.
    QVERIFY(QDir().mkpath(levelPath(rec.path_l0(), 2)));
    rec.start();
    // (Level 1 itself is not waited for: how it copes with the missing level is not this
    // test's concern.)
    QVERIFY(QTest::qWaitFor([&] { return !sim.events(QStringLiteral("stream_end")).isEmpty(); }, 60000));
    QTest::qWait(1000);
    rec.stop();

    QCOMPARE(log.matching(QStringLiteral("ERROR Parse error")), QStringList());
    const QStringList levelErrors = log.matching(QStringLiteral("ERROR Level write error: "));
    QVERIFY2(!levelErrors.isEmpty() && levelErrors.size() <= 6, qPrintable(levelErrors.join('\n')));
    QVERIFY2(levelErrors.first().contains(levelPath(rec.path_l0(), 2)), qPrintable(levelErrors.first()));
    QCOMPARE(rec.last_error(), QString());
    // Level 0 has every sample.
    QCOMPARE(readRecords<RecordL0>(rec.path_l0()).size(), std::size_t(35000));
}

QTEST_GUILESS_MAIN(tst_CaptureFaults)
#include "tst_capture_faults.moc"

// Level 2 cannot be created (a folder stands at its name): level 0 and level 1 still get
// every record; the records waiting to go up are bounded, and reaching the bound ends the
// capture with its error line, every decoded sample written.
void tst_CaptureFaults::blockedLevelTwoKeepsLevelOneAndIsBounded()
{
    MeterSimulator sim;
    QVERIFY2(sim.start({"--hold-until-request", "--duration", "120", "--rate", "60000", "--max-backlog", "65536"}),
             qPrintable(sim.errorString()));
    LogCapture log;
    DataRecorder rec(sim.devicePath());
    QVERIFY(QDir().mkpath(levelPath(rec.path_l0(), 2)));
    rec.start();
    QTRY_VERIFY_WITH_TIMEOUT(rec.isFinished(), 90000);
    rec.stop();

    const QStringList errors = log.matching(QStringLiteral("ERROR [DataRecorder] Error: "));
    // The bound ends the capture; closing the chain then reports the level it cannot create.
    QVERIFY2(errors.size() == 2, qPrintable(errors.join(QLatin1Char('\n'))));
    QVERIFY2(errors.first().contains(QString::number(LevelWriter::MAX_PENDING_RECORDS)), qPrintable(errors.first()));
    QVERIFY2(errors.last().contains(QStringLiteral("[Errno 21]")), qPrintable(errors.last()));
    const qint64 l0Rows = QFileInfo(rec.path_l0()).size() / qint64(ITEM_SIZE_L0);
    QCOMPARE(QFileInfo(rec.path_l0()).size() % qint64(ITEM_SIZE_L0), 0);
    QVERIFY2(l0Rows >= qint64(LevelWriter::MAX_PENDING_RECORDS) * LEVEL_RATIO, qPrintable(QString::number(l0Rows)));
    const qint64 l1Size = QFileInfo(levelPath(rec.path_l0(), 1)).size();
    QCOMPARE(l1Size % qint64(ITEM_SIZE_LN), 0);
    // Every full record of level 1, and its partial record.
    QCOMPARE(l1Size / qint64(ITEM_SIZE_LN), (l0Rows + LEVEL_RATIO - 1) / LEVEL_RATIO);
    QVERIFY(!QFileInfo::exists(levelPath(rec.path_l0(), 3)));
}
