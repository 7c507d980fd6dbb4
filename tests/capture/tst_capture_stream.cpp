// The capture thread against the simulated meter on a pseudo-terminal: what the meter sends
// is what the recording holds.

#include "capture_support.h"
#include "data_recorder.h"
#include "meter_simulator.h"

#include <QJsonObject>
#include <QSignalSpy>
#include <QTest>

#include <cmath>

namespace {

// The simulator gets the calibration as text, and the comparison uses the numbers below. Both must
// hold the same six values in the same order, or every calibrated row fails.
const QString kCalibration = QStringLiteral("1.02,-3.5,0.98,2.0,1.01,-50");
const Calibration kDeviceCalibration{{1.02, -3.5, 0.98, 2.0, 1.01, -50.0}};
// The expected calibration where the meter does not answer CAL_GET or is started without a
// --calibration argument.
const Calibration kNeutral{};

} // namespace

// The tests share one pattern: start the simulator with a dump of its samples, let a recorder
// capture them, end the capture, then compare the files with the dump. Each test passes true to
// sim.start() and later reads the dump. Reading the files has to wait for the end of the capture,
// because up to 999 rows stay in memory until then.
class tst_CaptureStream : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init() { removeRecordingsFolder(); }
    void cleanupTestCase() { removeRecordingsFolder(); }

    void recordsEveryValidSample_data();
    void recordsEveryValidSample();
    void vanishingDeviceLeavesWholeRecords();
    void stopAfter999SamplesWritesThemAll();
    void stopDuringCalibrationRequest();
    void deviceVanishingDuringCalibrationRequest();
};

void tst_CaptureStream::recordsEveryValidSample_data()
{
    QTest::addColumn<QStringList>("simArgs");
    QTest::addColumn<bool>("meterAnswers");
    QTest::addColumn<bool>("checkWaveform");

    // 300 frames of 100 samples make 30000 samples, or 3 s at 100 µs per sample.
    QTest::newRow("clean stream, 3 s") << QStringList{"--max-frames", "300"} << true << true;
    // The sine argument is mean, amplitude and frequency: 30000 ± 29995 runs from 5 to 59995 uA.
    // The test body looks for this exact string to choose the expected waveform, so both places
    // must change together.
    QTest::newRow("ranges 1 to 3 in one stream")
        << QStringList{"--max-frames", "200", "--current", "sine:30000,29995,20"} << true << true;
    // With --invalid-rate a frame can bring fewer than 100 valid samples, so the test body accepts
    // batches slightly above 1000 rows for this row.
    QTest::newRow("noise bursts and invalid samples")
        << QStringList{"--max-frames", "200", "--noise-rate", "0.3", "--noise-len", "40", "--safe-noise",
                       "--invalid-rate", "0.02"}
        << true << false;
    // The simulator still receives the calibration values here, but the recorder never gets them.
    // The samples must therefore match the neutral calibration, and the log must hold the timeout
    // warning.
    QTest::newRow("meter ignores CAL_GET") << QStringList{"--max-frames", "150", "--ignore-control"} << false
                                           << true;
}

void tst_CaptureStream::recordsEveryValidSample()
{
    QFETCH(QStringList, simArgs);
    QFETCH(bool, meterAnswers);
    QFETCH(bool, checkWaveform);

    MeterSimulator sim;
    QVERIFY2(sim.start(QStringList{"--hold-until-request", "--duration", "60", "--calibration", kCalibration,
                                   "--voltage", "const:5.0"}
                           + simArgs,
                       true),
             qPrintable(sim.errorString()));

    LogCapture log;
    std::vector<RecordL0> l0;
    std::vector<RecordLN> l1;
    QList<QList<QVariant>> batches;
    {
        // The inner block ends the recorder before the simulator is stopped, so the port does not
        // disappear under a live capture and the log stays free of errors. What is needed later is
        // copied out of the block.
        DataRecorder rec(sim.devicePath());
        QSignalSpy spy(&rec, &DataRecorder::dataUpdated);
        rec.start();
        // Stopping earlier would cut the stream short and make the sample counts differ. An empty
        // object means that the wait failed.
        const QJsonObject counts = waitUntilConsumed(sim, rec);
        QVERIFY2(!counts.isEmpty(), "the recorder did not take in the frames");
        rec.stop();
        QVERIFY(rec.isFinished());

        l0 = readRecords<RecordL0>(rec.path_l0());
        l1 = readRecords<RecordLN>(levelPath(rec.path_l0(), 1));
        // Compared after stop(), since the rows of the last incomplete batch reach the file only
        // then.
        QCOMPARE(qint64(l0.size()), countOf(counts, "valid_samples_sent"));
        QCOMPARE(QFileInfo(rec.path_l0()).size() % qint64(ITEM_SIZE_L0), 0);
        for (const QList<QVariant> &args : spy)
            batches << args;
    }

    sim.stop(); // the dump is complete once the simulator has ended
    const std::vector<DumpSample> dump = readDump(sim.dumpPath());
    const std::vector<DumpSample> valid = validOnly(dump);
    // The waveform check below reads valid[i] for l0[i]. This is in bounds and pairs the right
    // samples only if both lists have the same length.
    QCOMPARE(valid.size(), l0.size());
    // Time zero is the first frame the meter sent: the frames that came in while the
    // calibration request waited are recorded too.
    CHECKED(compareWithDump(l0, dump, meterAnswers ? kDeviceCalibration : kNeutral, l0.size()));
    CHECKED(checkLevelOne(l0, l1));

    if (checkWaveform) {
        // The simulator's waveform, seen through the calibration the recorder applied.
        const Calibration &cal = meterAnswers ? kDeviceCalibration : kNeutral;
        const bool wide = simArgs.contains(QStringLiteral("sine:30000,29995,20"));
        const double mean = wide ? 30000.0 : 200.0, amp = wide ? 29995.0 : 100.0, freq = wide ? 20.0 : 50.0;
        // Indexed by range, 1 to 3; entry 0 only fills the place. Each scale is 100 times the one
        // before.
        static constexpr double scales[4] = {0.0, 0.29296875, 29.296875, 2929.6875};
        for (std::size_t i = 0; i < l0.size(); ++i) {
            const int range = valid[i].range;
            const double truth = mean + amp * std::sin(2.0 * M_PI * freq * l0[i].t);
            // The expected current is the calibrated waveform less a share that depends on the
            // voltage. With k = 1, b = 0, v = 5 and t = 0 the default waveform gives 200 - 5 / 1.1
            // = 195.455 uA.
            const double want = truth * cal.k(range) + cal.b(range) - double(l0[i].v) / 1.1;
            // Half a step of the range, scaled by its gain, plus a small relative and a fixed
            // allowance. In range 1 with k = 1 and a true value of 200 uA this is 0.146 + 0.02 +
            // 0.01, about 0.176 uA.
            const double tol = 0.5 * scales[range] * cal.k(range) + 1e-4 * std::abs(truth) + 0.01;
            QVERIFY2(std::abs(double(l0[i].c) - want) <= tol,
                     qPrintable(QStringLiteral("sample %1 at %2 s: %3 uA, waveform %4 uA")
                                    .arg(i).arg(l0[i].t).arg(double(l0[i].c)).arg(want)));
            QVERIFY(std::abs(double(l0[i].v) - 5.0) <= 0.0041);
        }
    }

    // One write per batch of at least 1000 rows (exactly 1000 when every frame brings 100
    // valid samples); the rest is written at the end.
    const bool wholeFrames = !simArgs.contains(QStringLiteral("--invalid-rate"));
    qint64 sum = 0;
    for (const QList<QVariant> &args : batches) {
        const int added = args.at(0).toInt();
        // A batch is complete at the end of the frame that reaches 1000 rows. Before that frame
        // there are at most 999 rows and it adds at most 100, so 1099 is the largest batch.
        QVERIFY2(added >= int(DataRecorder::L0_BATCH_ROWS) && added < 1100, qPrintable(QString::number(added)));
        if (wholeFrames)
            QCOMPARE(added, int(DataRecorder::L0_BATCH_ROWS));
        sum += added;
        // The second signal argument is the running total: after batches of 1000 and 1050 rows it
        // must be 2050.
        QCOMPARE(args.at(1).toLongLong(), sum);
    }
    // The final write sends no signal, so the signalled sum may fall short of the file, but by
    // less than one batch.
    QVERIFY(qint64(l0.size()) - sum < qint64(DataRecorder::L0_BATCH_ROWS));
    QVERIFY(!batches.isEmpty());

    const QStringList lines = log.levelled();
    if (meterAnswers) {
        QVERIFY(lines.contains(QStringLiteral("INFO [DataRecorder] Loaded device calibration.")));
    } else {
        QCOMPARE(log.matching(QStringLiteral("WARNING [DataRecorder] Calibration unavailable")),
                 QStringList{"WARNING [DataRecorder] Calibration unavailable, using defaults: CAL_GET timed out"});
    }
    QCOMPARE(log.matching(QStringLiteral("INFO [DataRecorder] Started. L0: AppData/record_")).size(), 1);
    QCOMPARE(log.matching(QStringLiteral("ERROR")), QStringList{});
}

void tst_CaptureStream::vanishingDeviceLeavesWholeRecords()
{
    MeterSimulator sim;
    // No --calibration is given, so the samples are compared with the neutral calibration further
    // down.
    QVERIFY2(sim.start({"--hold-until-request", "--duration", "60", "--vanish-after", "1.5"}, true),
             qPrintable(sim.errorString()));
    LogCapture log;
    DataRecorder rec(sim.devicePath());
    rec.start();
    // The capture ends on its own when the port vanishes.
    QTRY_VERIFY_WITH_TIMEOUT(rec.isFinished(), 20000);
    // The thread has already ended by itself; stop() must cope with that and add no second error
    // line.
    rec.stop();

    const QStringList errors = log.matching(QStringLiteral("ERROR"));
    QCOMPARE(errors.size(), 1);
    QVERIFY2(errors.first().startsWith(QStringLiteral("ERROR [DataRecorder] Error: ")), qPrintable(errors.first()));

    QVERIFY(sim.waitForExit(5000));
    const QList<QJsonObject> vanish = sim.events(QStringLiteral("vanish"));
    QCOMPARE(vanish.size(), 1);
    // The count comes from the simulator's own vanish event, so it is the upper bound for what can
    // have been recorded.
    const qint64 sent = countOf(vanish.first(), "valid_samples_sent");

    QCOMPARE(QFileInfo(rec.path_l0()).size() % qint64(ITEM_SIZE_L0), 0);
    QCOMPARE(QFileInfo(levelPath(rec.path_l0(), 1)).size() % qint64(ITEM_SIZE_LN), 0);
    const std::vector<RecordL0> l0 = readRecords<RecordL0>(rec.path_l0());
    const std::vector<RecordLN> l1 = readRecords<RecordLN>(levelPath(rec.path_l0(), 1));
    // Everything up to the last frames in flight when the line went away.
    QVERIFY2(qint64(l0.size()) <= sent && qint64(l0.size()) >= sent - 500,
             qPrintable(QStringLiteral("%1 recorded of %2 sent").arg(l0.size()).arg(sent)));
    // The bound above proves little if the meter sent almost nothing: with 300 samples sent, even
    // an empty recording would satisfy it. This floor requires a real stretch of stream.
    QVERIFY(l0.size() >= 10000);
    // The dump may run past the recording, so only the first l0.size() samples are compared.
    CHECKED(compareWithDump(l0, readDump(sim.dumpPath()), kNeutral, l0.size()));
    CHECKED(checkLevelOne(l0, l1));
}

void tst_CaptureStream::stopAfter999SamplesWritesThemAll()
{
    MeterSimulator sim;
    // 27 frames of 37 samples give 999, one short of a level-0 batch. Changing either number can
    // let a batch through and defeat the test.
    QVERIFY2(sim.start({"--hold-until-request", "--duration", "60", "--frame-size", "37", "--max-frames", "27"},
                       true),
             qPrintable(sim.errorString()));
    LogCapture log;
    DataRecorder rec(sim.devicePath());
    QSignalSpy spy(&rec, &DataRecorder::dataUpdated);
    rec.start();
    const QJsonObject counts = waitUntilConsumed(sim, rec);
    QVERIFY2(!counts.isEmpty(), "the recorder did not take in the frames");
    QCOMPARE(countOf(counts, "valid_samples_sent"), 999);
    // Below the batch size nothing has reached the level-0 file yet ...
    QCOMPARE(QFileInfo(rec.path_l0()).size(), 0);
    rec.stop();
    // No full batch was ever written, and the final write in stop() does not emit dataUpdated.
    QCOMPARE(spy.count(), 0);

    // ... and the clean-up writes all of it, with the partial records of the pyramid.
    const std::vector<RecordL0> l0 = readRecords<RecordL0>(rec.path_l0());
    const std::vector<RecordLN> l1 = readRecords<RecordLN>(levelPath(rec.path_l0(), 1));
    const std::vector<RecordLN> l2 = readRecords<RecordLN>(levelPath(rec.path_l0(), 2));
    QCOMPARE(l0.size(), std::size_t(999));
    sim.stop(); // the dump is complete once the simulator has ended
    CHECKED(compareWithDump(l0, readDump(sim.dumpPath()), kNeutral, 999));
    CHECKED(checkLevelOne(l0, l1));
    // 999 samples make nine full records of 100 and a partial one with the 99 samples from index
    // 900 to 998.
    QCOMPARE(l1.size(), std::size_t(10));
    QCOMPARE(l1[9].t_start, l0[900].t);
    QCOMPARE(l1[9].t_end, l0[998].t);
    QCOMPARE(l2.size(), std::size_t(1));
    QCOMPARE(l2[0].t_start, l1[0].t_start);
    // The level-2 record ends at the start time of the ninth level-1 record. The partial tenth one
    // is not passed up to level 2.
    QCOMPARE(l2[0].t_end, l1[8].t_start);
    // No level-2 record was completed, so nothing reaches level 3 and its file is never created.
    QVERIFY(!QFileInfo::exists(levelPath(rec.path_l0(), 3)));
    QCOMPARE(log.matching(QStringLiteral("ERROR")), QStringList{});
}

void tst_CaptureStream::stopDuringCalibrationRequest()
{
    MeterSimulator sim;
    QVERIFY2(sim.start({"--hold-until-request", "--duration", "60", "--ignore-control"}, true),
             qPrintable(sim.errorString()));
    LogCapture log;
    DataRecorder rec(sim.devicePath());
    rec.start();
    // The request event shows that the recorder has sent CAL_GET and is waiting. The simulator
    // ignores it, so stop() arrives during that wait.
    QTRY_VERIFY_WITH_TIMEOUT(!sim.events(QStringLiteral("request")).isEmpty(), 10000);
    rec.stop(); // the request runs to its end first
    QVERIFY(rec.isFinished());

    // The timeout text proves that stop() did not cut the request short: the recorder fell back to
    // its defaults in the ordinary way.
    QCOMPARE(log.matching(QStringLiteral("WARNING [DataRecorder] Calibration unavailable")),
             QStringList{"WARNING [DataRecorder] Calibration unavailable, using defaults: CAL_GET timed out"});
    QCOMPARE(log.matching(QStringLiteral("ERROR")), QStringList{});

    // The frames queued while the request waited are recorded, and every file is whole.
    const std::vector<RecordL0> l0 = readRecords<RecordL0>(rec.path_l0());
    const std::vector<RecordLN> l1 = readRecords<RecordLN>(levelPath(rec.path_l0(), 1));
    // 1000 samples are only 0.1 s of stream. The floor shows that frames arriving during the wait
    // were kept, without depending on the exact timeout.
    QVERIFY2(l0.size() >= 1000, qPrintable(QString::number(l0.size())));
    QCOMPARE(l0.front().t, 0.0);
    sim.stop(); // the dump is complete once the simulator has ended
    CHECKED(compareWithDump(l0, readDump(sim.dumpPath()), kNeutral, l0.size()));
    CHECKED(checkLevelOne(l0, l1));
}

void tst_CaptureStream::deviceVanishingDuringCalibrationRequest()
{
    MeterSimulator sim;
    // The line goes away early, while the request is still unanswered. Unlike the test before, the
    // request must fail because of the port and not by timeout.
    QVERIFY2(sim.start({"--hold-until-request", "--duration", "60", "--ignore-control", "--vanish-after", "0.3"},
                       true),
             qPrintable(sim.errorString()));
    LogCapture log;
    DataRecorder rec(sim.devicePath());
    rec.start();
    QTRY_VERIFY_WITH_TIMEOUT(rec.isFinished(), 10000);
    rec.stop();
    QVERIFY(sim.waitForExit(5000));
    // The recorder asks once and does not repeat the request.
    QCOMPARE(sim.events(QStringLiteral("request")).size(), 1);

    // Defaults, the start line, then the port's own error; the frames that came before the
    // line went away are recorded.
    const QStringList warnings = log.matching(QStringLiteral("WARNING [DataRecorder] Calibration unavailable, "
                                                             "using defaults: "));
    QCOMPARE(warnings.size(), 1);
    // The reason must be the lost port; a text about a timeout would mean the request had run to
    // its end.
    QVERIFY2(warnings.first().contains(QStringLiteral("vanished")), qPrintable(warnings.first()));
    QCOMPARE(log.matching(QStringLiteral("INFO [DataRecorder] Started. L0: ")).size(), 1);
    const QStringList errors = log.matching(QStringLiteral("ERROR"));
    // The lost port gives a warning from the request and a single error from the capture that
    // follows it.
    QCOMPARE(errors.size(), 1);
    QVERIFY2(errors.first().startsWith(QStringLiteral("ERROR [DataRecorder] Error: "))
                 && errors.first().contains(QStringLiteral("vanished")),
             qPrintable(errors.first()));

    const std::vector<RecordL0> l0 = readRecords<RecordL0>(rec.path_l0());
    const std::vector<RecordLN> l1 = readRecords<RecordLN>(levelPath(rec.path_l0(), 1));
    QVERIFY2(l0.size() >= 1000, qPrintable(QString::number(l0.size())));
    CHECKED(compareWithDump(l0, readDump(sim.dumpPath()), kNeutral, l0.size()));
    CHECKED(checkLevelOne(l0, l1));
}

QTEST_GUILESS_MAIN(tst_CaptureStream)
#include "tst_capture_stream.moc"
