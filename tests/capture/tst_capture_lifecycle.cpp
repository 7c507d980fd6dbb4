// The capture thread's life: construction failures, a port that cannot be opened, and
// stopping or destroying a recorder in every state.

#include "capture_support.h"
#include "data_recorder.h"
#include "meter_simulator.h"

#include <QDateTime>
#include <QDir>
#include <QSignalSpy>
#include <QTest>

#include <memory>

// QtTest runs init before every test function and every data row, so each case starts without
// files from the one before. The tests rely on this when they compare the whole folder listing or
// count its files.
class tst_CaptureLifecycle : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init() { removeRecordingsFolder(); }
    void cleanupTestCase() { removeRecordingsFolder(); }

    void constructionCreatesTheEmptyFiles();
    void constructionFailureThrows_data();
    void constructionFailureThrows();
    void portThatCannotBeOpened();
    void stopIsIdempotentInEveryState();
    void destroyingARunningRecorderStopsIt();
};

void tst_CaptureLifecycle::constructionCreatesTheEmptyFiles()
{
    const qint64 before = QDateTime::currentSecsSinceEpoch();
    DataRecorder rec(QStringLiteral("ttyACM0"));
    const qint64 after = QDateTime::currentSecsSinceEpoch();

    // The recorder picks its time stamp in the constructor, so it must lie between the two clock
    // readings. A fixed value would fail whenever a second ends in between.
    QVERIFY(rec.timestamp() >= before && rec.timestamp() <= after);
    QCOMPARE(rec.port(), QStringLiteral("ttyACM0"));
    QCOMPARE(rec.path_l0(), QStringLiteral("AppData/record_%1.bin").arg(rec.timestamp()));
    // The list comparison depends on order: the .L1.bin name comes before the plain .bin name. It
    // also proves that no file of level 2 or higher exists yet.
    QCOMPARE(recordingFiles(), (QStringList{QStringLiteral("record_%1.L1.bin").arg(rec.timestamp()),
                                            QStringLiteral("record_%1.bin").arg(rec.timestamp())}));
    QCOMPARE(QFileInfo(rec.path_l0()).size(), 0);
    QVERIFY(!rec.isRunning());
}

void tst_CaptureLifecycle::constructionFailureThrows_data()
{
    QTest::addColumn<QString>("blocker"); // what stands in the way: "folder", "L0" or "L1"
    QTest::newRow("folder name taken by a file") << QStringLiteral("folder");
    QTest::newRow("level-0 name taken by a folder") << QStringLiteral("L0");
    QTest::newRow("level-1 name taken by a folder") << QStringLiteral("L1");
}

void tst_CaptureLifecycle::constructionFailureThrows()
{
    QFETCH(QString, blocker);
    if (blocker == QLatin1String("folder")) {
        QFile file(QString::fromLatin1(BASE_DIR));
        QVERIFY(file.open(QIODevice::WriteOnly));
    } else {
        // The recorder takes its time stamp itself: block the names of the next seconds.
        QVERIFY(QDir().mkpath(QString::fromLatin1(BASE_DIR)));
        const qint64 now = QDateTime::currentSecsSinceEpoch();
        // Four names are blocked. With now = 100 these are the seconds 100 to 103, so the
        // constructor still meets a blocked name if the clock ticks over after the loop is set up.
        for (qint64 ts = now; ts <= now + 3; ++ts) {
            const QString name = blocker == QLatin1String("L0") ? QStringLiteral("record_%1.bin").arg(ts)
                                                                : QStringLiteral("record_%1.L1.bin").arg(ts);
            QVERIFY(QDir(QString::fromLatin1(BASE_DIR)).mkdir(name));
        }
    }

    // Declared outside the try block so that it can be checked afterwards. If the constructor
    // throws, the assignment never happens and the pointer stays null. Only RecorderSetupError is
    // caught; another exception type would leave the test function.
    std::unique_ptr<DataRecorder> rec;
    QString message;
    try {
        rec = std::make_unique<DataRecorder>(QStringLiteral("ttyACM0"));
    } catch (const RecorderSetupError &error) {
        message = QString::fromStdString(error.what());
    }
    QVERIFY2(!rec, "the constructor must raise");
    QVERIFY2(message.startsWith(QStringLiteral("[Errno ")), qPrintable(message));
    QVERIFY2(message.contains(QStringLiteral("'AppData")), qPrintable(message));
}

void tst_CaptureLifecycle::portThatCannotBeOpened()
{
    LogCapture log;
    // The constructor succeeds although the device does not exist: the port is opened on the
    // capture thread, so the failure shows up as a log line and a finished thread, not as an
    // exception.
    DataRecorder rec(QDir::current().filePath(QStringLiteral("no-such-device")));
    rec.start();
    QTRY_VERIFY_WITH_TIMEOUT(rec.isFinished(), 10000);
    rec.stop(); // returns at once

    const QStringList errors = log.matching(QStringLiteral("ERROR"));
    QCOMPARE(errors.size(), 1);
    QVERIFY2(errors.first().startsWith(QStringLiteral("ERROR [DataRecorder] Error: ")), qPrintable(errors.first()));
    QVERIFY(log.matching(QStringLiteral("INFO [DataRecorder] Started")).isEmpty());
    // The two files of the constructor stay behind, empty; nothing else exists.
    QCOMPARE(recordingFiles().size(), 2);
    QCOMPARE(QFileInfo(rec.path_l0()).size(), 0);
    QCOMPARE(QFileInfo(levelPath(rec.path_l0(), 1)).size(), 0);
}

void tst_CaptureLifecycle::stopIsIdempotentInEveryState()
{
    {
        // The inner block also covers destroying a recorder whose thread never ran, before the
        // next recorder is made.
        DataRecorder neverStarted(QStringLiteral("ttyACM0"));
        neverStarted.stop();
        neverStarted.stop();
    }
    MeterSimulator sim;
    QVERIFY2(sim.start({"--hold-until-request", "--duration", "60"}), qPrintable(sim.errorString()));
    // Declared before the recorder and so destroyed after it: the log stays captured until the
    // capture thread has ended.
    LogCapture log;
    DataRecorder rec(sim.devicePath());
    rec.start();
    QTRY_VERIFY_WITH_TIMEOUT(!log.matching(QStringLiteral("INFO [DataRecorder] Started")).isEmpty(), 10000);
    // A level-1 record stands for up to 100 samples, so its presence shows that samples have
    // arrived. They may still be waiting for a full level-0 batch; the size check below then
    // relies on stop() writing the rest.
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(levelPath(rec.path_l0(), 1)).size() > 0, 10000);
    rec.stop();
    QVERIFY(rec.isFinished());
    const qint64 size = QFileInfo(rec.path_l0()).size();
    QVERIFY(size > 0);
    rec.stop();
    // An unchanged size shows that the second stop() does not write the remaining rows again.
    QCOMPARE(QFileInfo(rec.path_l0()).size(), size);
    QCOMPARE(log.matching(QStringLiteral("ERROR")), QStringList{});
}

void tst_CaptureLifecycle::destroyingARunningRecorderStopsIt()
{
    MeterSimulator sim;
    QVERIFY2(sim.start({"--hold-until-request", "--duration", "60"}), qPrintable(sim.errorString()));
    LogCapture log;
    auto rec = std::make_unique<DataRecorder>(sim.devicePath());
    // Copied now, because the files are read after the recorder is gone.
    const QString pathL0 = rec->path_l0();
    rec->start();
    // 20 level-1 records of 100 samples are 2000 samples, so the recorder is destroyed well into
    // the stream and not during start-up.
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(levelPath(pathL0, 1)).size() >= 20 * qint64(ITEM_SIZE_LN), 10000);
    QVERIFY(rec->isRunning());
    // Destroying a QThread that still runs aborts the process, so the recorder's destructor has to
    // end the thread first. The files may be read only after this line, when the last rows have
    // been written.
    rec.reset(); // must neither abort nor leave the thread running

    // The clean-up ran: every sample the pyramid saw is in the level-0 file.
    const std::vector<RecordL0> l0 = readRecords<RecordL0>(pathL0);
    const std::vector<RecordLN> l1 = readRecords<RecordLN>(levelPath(pathL0, 1));
    QVERIFY(!l0.empty());
    CHECKED(checkLevelOne(l0, l1));
    QCOMPARE(log.matching(QStringLiteral("ERROR")), QStringList{});
}

QTEST_GUILESS_MAIN(tst_CaptureLifecycle)
#include "tst_capture_lifecycle.moc"
