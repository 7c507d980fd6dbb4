// The calibration worker against the simulated meter on a pseudo-terminal: results, signal
// order, the port it opens and closes, cancellation and the communication failures.

#include "calibration_session.h"
#include "calibration_worker.h"
#include "meter_simulator.h"
#include "worker_run.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

namespace {

// The calibration the simulator stored last (its start value when nothing was written).
QList<double> storedCalibration(const MeterSimulator &sim)
{
    // value(0) gives an empty object when no "start" event was recorded, so the result is then an
    // empty list instead of a failed access.
    QJsonArray values = sim.events(QStringLiteral("start")).value(0).value(QStringLiteral("calibration")).toArray();
    const QList<QJsonObject> writes = sim.events(QStringLiteral("calibration"));
    // Writes are logged in order, so the last one holds what the meter has now. constLast() needs
    // a non-empty list, hence the check.
    if (!writes.isEmpty())
        values = writes.constLast().value(QStringLiteral("values")).toArray();
    QList<double> out;
    for (const QJsonValue &v : values)
        out << v.toDouble();
    return out;
}

// Puts the six values in the same list form as storedCalibration(), so that one QCOMPARE covers
// them all: gain and offset of Low, then Mid, then High.
QList<double> fieldsOf(const CalibrationValues &values)
{
    QList<double> out;
    for (double v : values.fields())
        out << v;
    return out;
}

// The requests the meter saw, in order, as command names. RANGE_SET also carries its range, parsed
// from the hexadecimal payload: "02" becomes "RANGE_SET 2". Without it a wrong range order or a
// wrong restore would look the same as the right one.
QStringList commandsOf(const MeterSimulator &sim)
{
    QStringList out;
    for (const QJsonObject &r : sim.events(QStringLiteral("request"))) {
        QString name = r.value(QStringLiteral("command")).toString();
        if (name == QLatin1String("RANGE_SET"))
            name += QLatin1Char(' ') + QString::number(r.value(QStringLiteral("payload")).toString().toInt(nullptr, 16));
        out << name;
    }
    return out;
}

// Looks through all baud events, not just the last, because the rate may change again when the
// port closes.
bool sawBaud(const MeterSimulator &sim, int baud)
{
    for (const QJsonObject &e : sim.events(QStringLiteral("baud"))) {
        if (e.value(QStringLiteral("baud")).toInt() == baud)
            return true;
    }
    return false;
}

// Narrows both sides of an offset comparison to single precision, so that digits only a double can
// hold do not decide it. Needed where the measured zero is noisy and the product has no short
// binary form.
float f32(double v)
{
    return static_cast<float>(v);
}

} // namespace

// Each test builds its own simulator, so no calibration or range mode carries over from one row to
// the next. The tests read two records against each other: what the worker signalled (WorkerRun)
// and what the meter logged.
class TestCalibrationWorker : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void singleReadbacks_data();
    void singleReadbacks();
    void autoZero();
    void cancelled_data();
    void cancelled();
    void communication_data();
    void communication();
    void destroyedWhileRunning();
};

// Each operation comes twice, with and without a cancel before the start, and expects the same
// outcome both times: these short operations do not stop for a cancel.
void TestCalibrationWorker::singleReadbacks_data()
{
    QTest::addColumn<QString>("operation");
    QTest::addColumn<QVariantList>("args");
    QTest::addColumn<QList<double>>("stored");
    QTest::addColumn<bool>("cancelFirst");
    // All these numbers are short sums of powers of two (1.015625 is 1 + 1/64), so they pass
    // through single precision unchanged and can be compared exactly.
    const QList<double> initial{1.125, 2.5, 0.875, -30.0, 1.0625, 400.0};
    const QList<double> neutral{1, 0, 1, 0, 1, 0};
    // Differs from `initial` only in the third and fourth value, the pair of range 2 that
    // set_range_values writes; the other two ranges must come back untouched.
    const QList<double> mid{1.125, 2.5, 1.015625, -5.5, 1.0625, 400.0};
    for (bool cancel : {false, true}) {
        const char *tag = cancel ? ", cancelled before the start" : "";
        QTest::addRow("read_parameters%s", tag) << "read_parameters" << QVariantList{} << initial << cancel;
        QTest::addRow("set_range_values%s", tag)
            << "set_range_values" << QVariantList{2, 1.015625, -5.5} << mid << cancel;
        QTest::addRow("reset_factory%s", tag) << "reset_factory" << QVariantList{} << neutral << cancel;
    }
}

// Runs one operation that ends in a single read-back and checks it on both sides: the values the
// worker reports and the values the meter stored must equal the row's.
void TestCalibrationWorker::singleReadbacks()
{
    QFETCH(QString, operation);
    QFETCH(QVariantList, args);
    QFETCH(QList<double>, stored);
    QFETCH(bool, cancelFirst);
    MeterSimulator sim;
    // The --calibration numbers must stay equal to `initial` in the data function, which the
    // read_parameters rows expect back.
    QVERIFY2(sim.start({"--duration", "30", "--calibration", "1.125,2.5,0.875,-30,1.0625,400"}),
             qPrintable(sim.errorString()));
    const WorkerRun run = runWorker(sim.devicePath(), operation, args, cancelFirst);
    QVERIFY(!run.timedOut);
    // No stage, progress or statistics event may appear here; those belong to the automatic zero.
    QCOMPARE(run.events, (QStringList{"result", "finished"}));
    QCOMPARE(run.outcomes, 1);
    QVERIFY(run.result->hasReadback());
    QVERIFY(!run.result->isAutoZero());
    QVERIFY(run.result->statistics().empty());
    QCOMPARE(fieldsOf(run.result->readback().values()), stored);
    QCOMPARE(storedCalibration(sim), stored);
    // The field starts at -1, so 0 shows both that the outcome arrived and that the port was
    // already closed by then. A receiver may therefore open the port again from its result
    // handler.
    QCOMPARE(run.descriptorsAtOutcome, 0);
    QVERIFY(sawBaud(sim, 1500000));
}

// Runs a whole automatic zero without a failure and checks the signal order, the arithmetic of the
// new offsets, the commands sent and the range mode left behind.
void TestCalibrationWorker::autoZero()
{
    // Whole zeros give exact offsets; range 1 is noisy and compared within a tolerance.
    MeterSimulator sim;
    // Each range gets its own zero (1, 3 and -2 counts) and the gains differ, so a mix-up between
    // ranges shows in the offsets. Range mode 2 is the one the restore must bring back.
    QVERIFY2(sim.start({"--duration", "60", "--current", "const:0", "--range-mode", "2", "--zero-offset",
                        "1:1,2:3,3:-2", "--noise", "1:1.5", "--calibration", "1.03125,0,1,0,0.96875,0"}),
             qPrintable(sim.errorString()));
    const WorkerRun run = runWorker(sim.devicePath(), QStringLiteral("run_auto_zero"));
    QVERIFY(!run.timedOut);
    QCOMPARE(run.kind, QString());
    QCOMPARE(run.outcomes, 1);

    // Order: each range's stage, progress and statistics, then commit, verify, restore,
    // then the result and finished.
    QCOMPARE(run.events,
             (QStringList{"stage:range:1", "progress:1", "statistics:1", "stage:range:2", "progress:2",
                          "statistics:2", "stage:range:3", "progress:3", "statistics:3", "stage:commit",
                          "stage:verify", "stage:restore", "result", "finished"}));
    // The event list holds only the first progress report of a range; the last count shows that
    // sampling ran to its full 20000.
    for (int r = 1; r <= 3; ++r)
        QCOMPARE(run.lastProgress.at(r), 20000);

    // The event list compared above contains "result", so the optional is filled here; a failed
    // QCOMPARE would have left the function.
    const CalibrationResult &result = *run.result;
    QVERIFY(result.isAutoZero());
    QCOMPARE(result.statistics().size(), std::size_t(3));
    // The statistics inside the result must be the ones already signalled range by range.
    for (int r = 1; r <= 3; ++r)
        QCOMPARE(result.statistics().at(r), run.statistics.at(r));
    QVERIFY(qAbs(result.statistics().at(1).zero_lsb() - 1.0) < 0.1);
    QCOMPARE(result.statistics().at(2).zero_lsb(), 3.0);
    QCOMPARE(result.statistics().at(3).zero_lsb(), -2.0);

    const CalibrationValues &v = result.readback().values();
    QCOMPARE(v.low_k(), 1.03125);
    // New offset = -gain * µA per count * measured zero. With a zero of exactly 1 count this is
    // -1.03125 * 0.29296875, about -0.302 µA; the measured value is used because range 1 is noisy.
    QCOMPARE(f32(v.low_b_ua()), f32(-1.03125 * 0.29296875 * result.statistics().at(1).zero_lsb()));
    // -1 * 29.296875 * 3 = -87.890625 µA, exact because range 2 has no noise.
    QCOMPARE(v.mid_b_ua(), -87.890625);
    QCOMPARE(v.high_k(), 0.96875);
    // A negative zero gives a positive offset: -0.96875 * 2929.6875 * -2 is about 5676.27 µA.
    QCOMPARE(f32(v.high_b_ua()), f32(-0.96875 * 2929.6875 * -2.0));
    QCOMPARE(storedCalibration(sim), fieldsOf(v));

    // The gains and the range mode are read before anything changes. One CAL_SET carries all three
    // ranges, the second CAL_GET verifies it, and the last RANGE_SET returns to the mode found at
    // the beginning.
    QCOMPARE(commandsOf(sim), (QStringList{"CAL_GET", "RANGE_GET", "RANGE_SET 1", "RANGE_SET 2", "RANGE_SET 3",
                                           "CAL_SET", "CAL_GET", "RANGE_SET 2"}));
    QCOMPARE(sim.events(QStringLiteral("range")).constLast().value(QStringLiteral("range_mode")).toInt(), 2);
    // Shows that descriptorsOn() does find the open port, which gives the zero in the next check
    // its meaning.
    QCOMPARE(run.descriptorsWhileSampling, 1);
    QCOMPARE(run.descriptorsAtOutcome, 0);
    QVERIFY(sawBaud(sim, 1500000));
}

// Unlike the single operations, the automatic zero obeys a cancel. Both rows still end with
// "restore" and RANGE_SET 0, the mode the meter reported at the start.
void TestCalibrationWorker::cancelled_data()
{
    QTest::addColumn<bool>("beforeStart");
    QTest::addColumn<QStringList>("stages");
    QTest::addColumn<QStringList>("commands");
    // The worker still reads the calibration and the range mode and announces range 1, but stops
    // before it selects that range: there is no RANGE_SET 1.
    QTest::newRow("before the start") << true << QStringList{"range:1", "restore"}
                                      << QStringList{"CAL_GET", "RANGE_GET", "RANGE_SET 0"};
    QTest::newRow("while sampling range 2")
        << false << QStringList{"range:1", "range:2", "restore"}
        << QStringList{"CAL_GET", "RANGE_GET", "RANGE_SET 1", "RANGE_SET 2", "RANGE_SET 0"};
}

// A cancel at either moment must end in one "cancelled" error, with the range mode restored and
// nothing written to the meter's calibration.
void TestCalibrationWorker::cancelled()
{
    QFETCH(bool, beforeStart);
    QFETCH(QStringList, stages);
    QFETCH(QStringList, commands);
    MeterSimulator sim;
    QVERIFY2(sim.start({"--duration", "60", "--current", "const:0", "--zero-offset", "1"}),
             qPrintable(sim.errorString()));
    // The callback runs after each recorded event and cancels once range 2 has 2000 samples, a
    // point well inside the sampling. It may call cancel() more than once. count(2) comes first
    // because at() throws on a missing key; in the row cancelled before the start, range 2 is
    // never reached.
    const WorkerRun run = runWorker(sim.devicePath(), QStringLiteral("run_auto_zero"), {}, beforeStart,
                                    [](CalibrationWorker &worker, const WorkerRun &r) {
                                        if (r.lastProgress.count(2) && r.lastProgress.at(2) >= 2000)
                                            worker.cancel();
                                    });
    QVERIFY(!run.timedOut);
    QCOMPARE(run.kind, QStringLiteral("cancelled"));
    QCOMPARE(run.message, QStringLiteral("calibration cancelled"));
    QVERIFY(!run.possiblyCommitted);
    QVERIFY(!run.result);
    QCOMPARE(run.outcomes, 1);
    QCOMPARE(run.events.constLast(), QStringLiteral("finished"));
    QCOMPARE(run.stages, stages);
    QCOMPARE(commandsOf(sim), commands);
    // The meter's own log confirms what possiblyCommitted claims: no calibration write was stored.
    QVERIFY(sim.events(QStringLiteral("calibration")).isEmpty());
    QCOMPARE(run.descriptorsAtOutcome, 0);
}

// Rows expecting 0 requests fail before a frame is sent, either on opening the port or on checking
// the operation and its arguments. The others count how far the exchange got.
void TestCalibrationWorker::communication_data()
{
    QTest::addColumn<QStringList>("options"); // empty: no meter at all
    QTest::addColumn<QString>("operation");
    QTest::addColumn<QVariantList>("args");
    QTest::addColumn<QString>("message");     // a leading '^' means "starts with"
    QTest::addColumn<int>("requests");        // requests the meter saw

    const QStringList meter{"--duration", "30"};
    QTest::newRow("missing device") << QStringList{} << "read_parameters" << QVariantList{}
                                    << "^could not open port " << 0;
    // The three requests are CAL_GET, RANGE_GET and RANGE_SET 1: the meter disappears while range
    // 1 is being sampled and sees no restore.
    QTest::newRow("meter vanishes") << QStringList{meter + QStringList{"--current", "const:0", "--vanish-after", "1.2"}}
                                    << "run_auto_zero" << QVariantList{} << "^port " << 3;
    QTest::newRow("unknown operation") << meter << "calibrate_everything" << QVariantList{}
                                       << "unknown calibration operation \"calibrate_everything\"" << 0;
    QTest::newRow("too few arguments") << meter << "set_range_values" << QVariantList{2, 1.0}
                                       << "set_range_values takes 3 arguments (range id, gain, offset), got 2" << 0;
    QTest::newRow("arguments for an operation without")
        << meter << "reset_factory" << QVariantList{1} << "reset_factory takes no arguments, got 1" << 0;
    // A QVariant would convert the text "2" to an integer by itself, so this row pins down that
    // the type is checked and not just convertibility.
    QTest::newRow("range id of the wrong type") << meter << "set_range_values"
                                                << QVariantList{QStringLiteral("2"), 1.0, 0.0}
                                                << "set_range_values: the range id must be an integer" << 0;
    // In the same way `true` would convert to 1.0, a plausible gain, and must be refused.
    QTest::newRow("gain of the wrong type") << meter << "set_range_values" << QVariantList{2, true, 0.0}
                                            << "set_range_values: the gain and the offset must be numbers" << 0;
    // A status reply counts as an answer: one request and no repeat, unlike the silent meter.
    QTest::newRow("busy meter") << QStringList{meter + QStringList{"--busy"}} << "read_parameters"
                                << QVariantList{} << "device returned status 6" << 1;
    // CAL_RESET is sent three times before the worker gives up.
    QTest::newRow("silent meter") << QStringList{meter + QStringList{"--ignore-control"}} << "reset_factory"
                                  << QVariantList{} << "CAL_RESET timed out" << 3;
    // The stored High pair lies 68 counts off: the firmware refuses the write that keeps it.
    QTest::newRow("write refused by the meter")
        << QStringList{meter + QStringList{"--calibration", "1,0,1,0,1,200000"}} << "set_range_values"
        << QVariantList{1, 1.0, 5.0} << "device returned status 4" << 2;
}

// Whatever the cause, bad arguments included, the worker must report the one kind "communication",
// never a possible commit, and leave the port closed.
void TestCalibrationWorker::communication()
{
    QFETCH(QStringList, options);
    QFETCH(QString, operation);
    QFETCH(QVariantList, args);
    QFETCH(QString, message);
    QFETCH(int, requests);

    MeterSimulator sim;
    // A fresh, empty directory guarantees that the device path in it does not exist.
    QTemporaryDir empty;
    QString device = empty.filePath(QStringLiteral("ttyMissing"));
    if (!options.isEmpty()) {
        QVERIFY2(sim.start(options), qPrintable(sim.errorString()));
        device = sim.devicePath();
    }
    const WorkerRun run = runWorker(device, operation, args);
    QVERIFY(!run.timedOut);
    QCOMPARE(run.kind, QStringLiteral("communication"));
    QVERIFY(!run.possiblyCommitted);
    QVERIFY(!run.result);
    QCOMPARE(run.outcomes, 1);
    QCOMPARE(run.events.constLast(), QStringLiteral("finished"));
    // Texts marked with '^' go on with details that vary, such as the device path, so only their
    // beginning is compared; mid(1) drops the mark.
    if (message.startsWith(QLatin1Char('^')))
        QVERIFY2(run.message.startsWith(message.mid(1)), qPrintable(run.message));
    else
        QCOMPARE(run.message, message);
    QCOMPARE(run.descriptorsAtOutcome, 0);
    if (!options.isEmpty()) {
        QCOMPARE(sim.events(QStringLiteral("request")).size(), requests);
        if (requests > 0) // the meter looks at the line between frames: a brief open goes unseen
            QVERIFY(sawBaud(sim, 1500000));
    }
}

void TestCalibrationWorker::destroyedWhileRunning()
{
    // Cancelled and waited for, instead of aborting the process.
    MeterSimulator sim;
    QVERIFY2(sim.start({"--duration", "60", "--current", "const:0"}), qPrintable(sim.errorString()));
    // On the heap, so that the test picks the moment of destruction while the thread is running.
    auto *worker = new CalibrationWorker(sim.devicePath(), QStringLiteral("run_auto_zero"));
    QSignalSpy stages(worker, &CalibrationWorker::stageChanged);
    worker->start();
    // Waits for the first stage, so that the worker is inside its operation and not still starting
    // when it is deleted.
    QTRY_VERIFY_WITH_TIMEOUT(!stages.isEmpty(), 10000);
    QElapsedTimer clock;
    clock.start();
    delete worker;
    // The destructor may wait for the thread to stop, but not for the calibration to run to its
    // end.
    QVERIFY(clock.elapsed() < 3000);
    QCOMPARE(descriptorsOn(sim.devicePath()), 0);
}

// No window is needed, only the application object that the event loops and queued signals rely
// on.
QTEST_GUILESS_MAIN(TestCalibrationWorker)
#include "tst_calibration_worker.moc"
