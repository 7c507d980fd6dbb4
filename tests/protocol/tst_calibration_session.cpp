// The calibration session against the small simulated meter in virtual time.

#include "calibration_math.h"
#include "calibration_session.h"
#include "fake_meter.h"
#include "protocol_test_util.h"
#include "serial_protocol_client.h"

#include <QtTest>

#include <cstring>

namespace {

// "ClassName: message" of an error, most specific class first.
QString describe(const std::exception_ptr &error)
{
    // No error becomes an empty string, so a test can compare a successful run with QString() and
    // see the full error text when it fails.
    if (!error)
        return {};
    try {
        // Rethrowing is the only standard way to get at the type inside an exception_ptr. The
        // first matching clause wins, so a base class placed above one derived from it would
        // change the name that is printed.
        std::rethrow_exception(error);
    } catch (const CalibrationPossiblyCommitted &e) {
        return QStringLiteral("CalibrationPossiblyCommitted: ") + e.what();
    } catch (const CalibrationCancelled &e) {
        return QStringLiteral("CalibrationCancelled: ") + e.what();
    } catch (const CalibrationTimeout &e) {
        return QStringLiteral("CalibrationTimeout: ") + e.what();
    } catch (const DeviceStatusError &e) {
        return QStringLiteral("DeviceStatusError: ") + e.what();
    } catch (const CalibrationProtocolError &e) {
        return QStringLiteral("CalibrationProtocolError: ") + e.what();
    } catch (const ZeroCalibrationError &e) {
        return QStringLiteral("ZeroCalibrationError: ") + e.what();
    } catch (const std::exception &e) {
        // The prefix makes an unexpected exception type visible in the comparison even if its
        // message happens to match.
        return QStringLiteral("other: ") + e.what();
    }
}

QString causeOf(const std::exception_ptr &error)
{
    try {
        if (error)
            std::rethrow_exception(error);
    } catch (const CalibrationPossiblyCommitted &e) {
        // Only CalibrationPossiblyCommitted carries a cause. Another error, or none, gives an
        // empty string, so tests check the error itself or the result as well.
        return describe(e.cause());
    } catch (...) {
    }
    return {};
}

// The client and the small meter on one virtual port; the meter starts in range mode 3.
struct Rig
{
    // The order of declaration matters: meter and client are built on the port, so it must be
    // constructed first and destroyed last. The client also takes its clock and sleeper from the
    // port, which lets timeouts elapse in virtual time.
    FakeMeter port;
    SmallMeter meter{port};
    SerialProtocolClient client{port, port.clock(), port.sleeper()};

    Rig()
    {
        meter.rangeMode = 3;
        // Differences the meter produces per range. They lead to zeros of 1, 2.5 (the mean of 2
        // and 3) and -1, the values successfulRun expects.
        meter.differences = {{1, {1}}, {2, {2, 3}}, {3, {-1}}};
    }

    void addFaults(const QString &faults)
    {
        // Splits a list such as "RANGE_SET#4=busy" at commas. Empty parts are dropped, so a row
        // with no faults adds none.
        for (const QString &f : faults.split(QLatin1Char(','), Qt::SkipEmptyParts))
            meter.faults.push_back(MeterFault::parse(f.trimmed().toStdString()));
    }

    QStringList commands() const
    {
        QStringList out;
        for (const std::string &c : meter.commands)
            out << QString::fromStdString(c);
        return out;
    }

    // The CAL_SET payloads the client sent.
    std::vector<Bytes> calSetPayloads() const
    {
        std::vector<Bytes> out;
        for (const ControlFrame &r : meter.requests) {
            // Repeated attempts are included, because the filter looks only at the frame type and
            // not at whether the meter answered.
            if (r.frame_type() == static_cast<int>(Command::CAL_SET))
                out.push_back(r.payload());
        }
        return out;
    }
};

// What one run_auto_zero reported.
struct Run
{
    // Stages and statistics share this list so that their relative order can be checked; stages
    // are kept a second time on their own for a plain comparison.
    QStringList events;   // "stage:<name>", "statistics:<id>" in call order
    QStringList stages;
    std::vector<std::pair<int, int>> progress;
    // Stays empty when the run throws. Exactly one of result and error is set after runAutoZero.
    std::optional<AutoZeroResult> result;
    std::exception_ptr error;
};

// Runs the automatic zero; `onEvent` may set the cancel flag.
Run runAutoZero(Rig &rig, const CancelFlag &flag, bool withCallbacks = true,
                std::function<void(const Run &)> onEvent = {})
{
    Run run;
    CalibrationSessionOptions options;
    // The flag may be an empty pointer; some tests pass {} for a run that cannot be cancelled.
    options.cancel_event = flag;
    if (withCallbacks) {
        // The callbacks write into the local run by reference, which works because the session
        // calls them before this function returns. Each records first and then calls onEvent, so
        // the hook sees the newest entry.
        options.progress = [&](int range, int count) {
            run.progress.emplace_back(range, count);
            if (onEvent)
                onEvent(run);
        };
        options.statistics_ready = [&](int range, const ZeroStatistics &) {
            run.events << QStringLiteral("statistics:%1").arg(range);
            if (onEvent)
                onEvent(run);
        };
        options.stage_changed = [&](const std::string &stage) {
            run.stages << QString::fromStdString(stage);
            run.events << QStringLiteral("stage:") + QString::fromStdString(stage);
            if (onEvent)
                onEvent(run);
        };
    }
    CalibrationSession session(rig.client, options);
    try {
        run.result = session.run_auto_zero();
    } catch (...) {
        // Catching here keeps the stages and progress recorded up to the failure, which the tests
        // compare along with the error.
        run.error = std::current_exception();
    }
    return run;
}

const QStringList ALL_STAGES{"range:1", "range:2", "range:3", "commit", "verify", "restore"};
// Two reads save the old values and the mode, three switches sample the ranges, then come the
// write and the read that verifies it. The last RANGE_SET 3 is not a sampling step but the restore
// of the mode Rig starts in.
const QStringList FULL_TRAFFIC{"CAL_GET", "RANGE_GET", "RANGE_SET 1", "RANGE_SET 2", "RANGE_SET 3",
                               "CAL_SET", "CAL_GET", "RANGE_SET 3"};
const QString POSSIBLY_COMMITTED =
    QStringLiteral("CalibrationPossiblyCommitted: calibration may be saved; reconnect and read parameters");
const QString CANCELLED = QStringLiteral("CalibrationCancelled: calibration cancelled");

bool sameBits(float a, float b)
{
    // QCOMPARE on floats accepts small relative differences, and == treats 0.0 and -0.0 as equal.
    // Comparing the bytes does neither, as needed to show that a value was passed through
    // unchanged.
    return std::memcmp(&a, &b, sizeof a) == 0;
}

} // namespace

class TestCalibrationSession : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void outcomes_data();
    void outcomes();
    void successfulRun();
    void progressOfARange();
    void restoredRangeMode_data();
    void restoredRangeMode();
    void manualValuesRefusedWithoutTraffic_data();
    void manualValuesRefusedWithoutTraffic();
    void setRangeValues_data();
    void setRangeValues();
    void resetTolerance_data();
    void resetTolerance();
};

void TestCalibrationSession::outcomes_data()
{
    QTest::addColumn<QString>("faults");
    QTest::addColumn<QString>("cancelAt"); // "", "before", "range:2" (sampling), "commit"
    QTest::addColumn<QString>("error");
    QTest::addColumn<QString>("cause");
    QTest::addColumn<QStringList>("stages");
    QTest::addColumn<QStringList>("commands");
    QTest::addColumn<bool>("stored"); // the meter holds new values afterwards

    const QStringList cancelled{"range:1", "restore"};
    // The two reads and the stage range:1 still happen, but no range is switched. The restore is
    // sent all the same, so the only RANGE_SET carries mode 3.
    QTest::newRow("cancel before the run")
        << "" << "before" << CANCELLED << "" << cancelled
        << QStringList{"CAL_GET", "RANGE_GET", "RANGE_SET 3"} << false;
    QTest::newRow("cancel while sampling range 2")
        << "" << "range:2" << CANCELLED << "" << QStringList{"range:1", "range:2", "restore"}
        << QStringList{"CAL_GET", "RANGE_GET", "RANGE_SET 1", "RANGE_SET 2", "RANGE_SET 3"} << false;
    // Once the commit stage is announced, the flag no longer stops the run: write, verification
    // and restore complete and a result is returned.
    QTest::newRow("cancel after commit is ignored")
        << "" << "commit" << "" << "" << ALL_STAGES << FULL_TRAFFIC << true;
    // The fourth RANGE_SET is the restore, after the three sampling switches. The values are
    // already written and verified, yet the run ends in an error without a result, with the BUSY
    // answer kept as the cause.
    QTest::newRow("restore fails after a verified commit")
        << "RANGE_SET#4=busy" << "" << POSSIBLY_COMMITTED << "DeviceStatusError: device returned status 6"
        << ALL_STAGES << FULL_TRAFFIC << true;
    // Three unanswered attempts end in a timeout. From the client's side the write may or may not
    // have taken place, hence the cautious error although this meter kept its old values. The
    // verifying read is skipped, the restore is not.
    QTest::newRow("CAL_SET times out, restore succeeds")
        << "CAL_SET=ignore" << "" << POSSIBLY_COMMITTED << "CalibrationTimeout: CAL_SET timed out"
        << QStringList{"range:1", "range:2", "range:3", "commit", "restore"}
        << QStringList{"CAL_GET", "RANGE_GET", "RANGE_SET 1", "RANGE_SET 2", "RANGE_SET 3", "CAL_SET",
                       "CAL_SET", "CAL_SET", "RANGE_SET 3"}
        << false;
    // No range was switched before, so #1 hits the restore itself. Its failure must not replace
    // the cancellation as the reported error.
    QTest::newRow("restore fails after a cancel")
        << "RANGE_SET#1=busy" << "before" << CANCELLED << "" << cancelled
        << QStringList{"CAL_GET", "RANGE_GET", "RANGE_SET 3"} << false;
    // A failure in the two opening reads comes before the first stage, so nothing has been changed
    // and no restore is sent. A status error also ends the command after one attempt, whereas the
    // silent RANGE_GET below is sent three times.
    QTest::newRow("initial CAL_GET fails")
        << "CAL_GET#1=status:5" << "" << "DeviceStatusError: device returned status 5" << "" << QStringList{}
        << QStringList{"CAL_GET"} << false;
    QTest::newRow("initial RANGE_GET times out")
        << "RANGE_GET=ignore" << "" << "CalibrationTimeout: RANGE_GET timed out" << "" << QStringList{}
        << QStringList{"CAL_GET", "RANGE_GET", "RANGE_GET", "RANGE_GET"} << false;
    // The second switch selects range 2, which is why the run stops after the stage range:2. With
    // nothing written yet, the protocol error is reported directly and not as a possible commit.
    QTest::newRow("range switch reports another hardware range")
        << "RANGE_SET#2=range-mismatch" << ""
        << "CalibrationProtocolError: hardware range readback mismatch" << ""
        << QStringList{"range:1", "range:2", "restore"}
        << QStringList{"CAL_GET", "RANGE_GET", "RANGE_SET 1", "RANGE_SET 2", "RANGE_SET 3"} << false;
    QTest::newRow("range switch echoes another mode")
        << "RANGE_SET#1=wrong-echo" << "" << "CalibrationProtocolError: range mode readback mismatch" << ""
        << QStringList{"range:1", "restore"} << QStringList{"CAL_GET", "RANGE_GET", "RANGE_SET 1", "RANGE_SET 3"}
        << false;
    // The meter stores new values but answers with different ones. The client sends no second
    // write and no verifying read, goes straight to the restore and reports a possible commit.
    QTest::newRow("write echo differs")
        << "CAL_SET=wrong-echo" << "" << POSSIBLY_COMMITTED
        << "CalibrationProtocolError: saved calibration response mismatch"
        << QStringList{"range:1", "range:2", "range:3", "commit", "restore"}
        << QStringList{"CAL_GET", "RANGE_GET", "RANGE_SET 1", "RANGE_SET 2", "RANGE_SET 3", "CAL_SET",
                       "RANGE_SET 3"}
        << true;
    // The answer to the write passes, but the meter still holds the old values. Only the separate
    // CAL_GET afterwards reveals this, so that read cannot be replaced by the check of the echo.
    QTest::newRow("verify reads the old values")
        << "CAL_SET=stale" << "" << POSSIBLY_COMMITTED << "CalibrationProtocolError: calibration readback mismatch"
        << ALL_STAGES << FULL_TRAFFIC << false;
}

void TestCalibrationSession::outcomes()
{
    QFETCH(QString, faults);
    QFETCH(QString, cancelAt);
    QFETCH(QString, error);
    QFETCH(QString, cause);
    QFETCH(QStringList, stages);
    QFETCH(QStringList, commands);
    QFETCH(bool, stored);

    Rig rig;
    rig.addFaults(faults);
    // Taken before the run; the last column compares the meter with this copy to tell whether it
    // was changed, whatever the client reported.
    const CalibrationValues before = rig.meter.values();
    auto flag = std::make_shared<std::atomic<bool>>(cancelAt == QLatin1String("before"));
    const Run run = runAutoZero(rig, flag, true, [&](const Run &r) {
        // The hook also runs for stage events, which arrive before the first progress report, so
        // the list must be tested for emptiness before back() is used.
        if (cancelAt == QLatin1String("range:2") && !r.progress.empty() && r.progress.back().first == 2
            && r.progress.back().second >= 5000)
            flag->store(true);
        if (cancelAt == QLatin1String("commit") && r.stages.endsWith(QStringLiteral("commit")))
            flag->store(true);
    });

    QCOMPARE(describe(run.error), error);
    QCOMPARE(causeOf(run.error), cause);
    QCOMPARE(run.result.has_value(), error.isEmpty());
    QCOMPARE(run.stages, stages);
    QCOMPARE(rig.commands(), commands);
    QCOMPARE(!(rig.meter.values() == before), stored);
    if (cancelAt == QLatin1String("range:2")) {
        // The collection stopped at the next pass after the flag was set.
        QCOMPARE(run.progress.back().first, 2);
        // The flag goes up at the first report of 5000 or more. Ending below the full count, with
        // range 2 as the last one reported, shows that sampling stopped early.
        QVERIFY(run.progress.back().second < ZERO_SAMPLE_COUNT);
    }
}

void TestCalibrationSession::successfulRun()
{
    // Odd float32 gains: the commit must send them back exactly as read.
    const std::array<float, 6> initial{1.0123457f, 3.25f, 1.0f, -12.5f, 0.98765432f, 100.0f};
    Rig rig;
    rig.meter.calibration = initial;
    const Run run = runAutoZero(rig, std::make_shared<std::atomic<bool>>(false));
    QCOMPARE(describe(run.error), QString());
    QCOMPARE(run.stages, ALL_STAGES);
    QCOMPARE(rig.commands(), FULL_TRAFFIC);

    // Statistics for 1, 2, 3, all before the commit; the result holds the same records.
    QCOMPARE(run.events.filter(QStringLiteral("statistics:")),
             (QStringList{"statistics:1", "statistics:2", "statistics:3"}));
    // indexOf returns -1 for a missing entry, which would satisfy this comparison. The exact list
    // of statistics checked just above rules that out.
    QVERIFY(run.events.indexOf(QStringLiteral("statistics:3")) < run.events.indexOf(QStringLiteral("stage:commit")));
    QVERIFY(run.events.indexOf(QStringLiteral("statistics:1")) > run.events.indexOf(QStringLiteral("stage:range:1")));
    // Reading the optional is valid here because a failed QCOMPARE leaves the test, and the check
    // for an empty error has already passed.
    const AutoZeroResult &result = *run.result;
    QCOMPARE(result.statistics.size(), std::size_t(3));
    QCOMPARE(result.statistics.at(1).zero_lsb(), 1.0);
    QCOMPARE(result.statistics.at(2).zero_lsb(), 2.5);
    QCOMPARE(result.statistics.at(2).minimum_lsb(), 2);
    QCOMPARE(result.statistics.at(2).maximum_lsb(), 3);
    QCOMPARE(result.statistics.at(3).zero_lsb(), -1.0);
    QCOMPARE(result.statistics.at(3).sample_count(), ZERO_SAMPLE_COUNT);

    // The committed values: gains bit for bit as read, new offsets -k * scale * zero.
    const std::vector<Bytes> sets = rig.calSetPayloads();
    // Exactly one write: an answered CAL_SET is not repeated.
    QCOMPARE(sets.size(), std::size_t(1));
    const std::array<float, 6> sent = SmallMeter::floatsOf(sets[0]);
    QVERIFY(sameBits(sent[0], initial[0]));
    QVERIFY(sameBits(sent[2], initial[2]));
    QVERIFY(sameBits(sent[4], initial[4]));
    // The stored offset is replaced, not adjusted: the old 3.25 does not enter the formula. With
    // gain 1.0123457 and a zero of 1 count the new one is about -0.2966.
    QCOMPARE(sent[1], static_cast<float>(calculate_offset(double(initial[0]), 0.29296875, 1.0)));
    // -1 * 29.296875 * 2.5 = -73.2421875. The old -12.5 on this range plays no part.
    QCOMPARE(sent[3], -73.2421875f); // Mid, gain 1, zero 2.5
    // The zero is -1 on this range, so the offset turns positive: 0.98765432 * 2929.6875 is about
    // 2893.52.
    QCOMPARE(sent[5], static_cast<float>(-double(initial[4]) * 2929.6875 * -1.0));
    QCOMPARE(result.readback.values(), rig.meter.values());
    QCOMPARE(rig.meter.rangeMode, 3);

    // Without callbacks: the same traffic and the same result, nothing called.
    Rig quiet;
    quiet.meter.calibration = initial;
    // The second run has neither callbacks nor a cancel flag. The session must cope with both
    // being absent and still send the same bytes.
    const Run silent = runAutoZero(quiet, {}, false);
    QCOMPARE(describe(silent.error), QString());
    QVERIFY(silent.events.isEmpty() && silent.progress.empty());
    QCOMPARE(quiet.commands(), FULL_TRAFFIC);
    QCOMPARE(silent.result->readback, result.readback);
    QCOMPARE(silent.result->statistics, result.statistics);
    QCOMPARE(hexOf(quiet.calSetPayloads().at(0)), hexOf(sets[0]));
}

void TestCalibrationSession::progressOfARange()
{
    Rig rig;
    // Foreign frames add nothing to the range being sampled but still trigger a report, so the
    // same count is seen twice in a row.
    rig.meter.foreignFrameEvery = 7; // every 7th frame carries another range
    const Run run = runAutoZero(rig, {});
    QCOMPARE(describe(run.error), QString());
    std::vector<int> range1;
    for (const auto &[range, count] : run.progress) {
        if (range == 1)
            range1.push_back(count);
    }
    QVERIFY(!range1.empty());
    QCOMPARE(range1.back(), 20000);
    int repeats = 0;
    for (std::size_t i = 1; i < range1.size(); ++i) {
        const int step = range1[i] - range1[i - 1];
        // A step is either 0 or one whole frame. Any other size would mean that part of a frame
        // was counted, or that samples of another range slipped in.
        QVERIFY2(step == 0 || step == SmallMeter::FRAME_SAMPLES, qPrintable(QString::number(step)));
        repeats += step == 0;
    }
    QVERIFY(repeats > 0); // a foreign frame repeated the last count
    QCOMPARE(range1.front() % SmallMeter::FRAME_SAMPLES, 0);
    // Every range reaches exactly 20000, once, as its last report.
    for (int r = 1; r <= 3; ++r) {
        // Starting at -1 makes a range without any report fail the comparison.
        int last = -1;
        for (const auto &[range, count] : run.progress) {
            if (range == r)
                last = count;
        }
        QCOMPARE(last, 20000);
    }
}

void TestCalibrationSession::restoredRangeMode_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<int>("autoRange");
    QTest::addColumn<QString>("faults");
    QTest::addColumn<QString>("cause");
    // Mode 0 reports whatever range the meter chose: never checked.
    QTest::newRow("mode 0, meter on range 2") << 0 << 2 << "" << "";
    // The fault hits the restore, the fourth RANGE_SET. In mode 0 the meter picks the hardware
    // range itself, so there is no expected value to compare and the run succeeds.
    QTest::newRow("mode 0, restore echo with another hardware range")
        << 0 << 1 << "RANGE_SET#4=range-mismatch" << "";
    // With mode 2 the echo must name hardware range 2. The mismatch comes after the commit, so it
    // appears as the cause of a possible commit.
    QTest::newRow("mode 2 is checked")
        << 2 << 1 << "RANGE_SET#4=range-mismatch" << "CalibrationProtocolError: hardware range readback mismatch";
}

void TestCalibrationSession::restoredRangeMode()
{
    QFETCH(int, mode);
    QFETCH(int, autoRange);
    QFETCH(QString, faults);
    QFETCH(QString, cause);
    Rig rig;
    rig.meter.rangeMode = mode;
    rig.meter.autoRange = autoRange;
    rig.addFaults(faults);
    const Run run = runAutoZero(rig, {});
    QCOMPARE(rig.commands().constLast(), QStringLiteral("RANGE_SET %1").arg(mode));
    QCOMPARE(rig.meter.rangeMode, mode);
    QCOMPARE(causeOf(run.error), cause);
    // An empty cause alone would also fit an error of another kind. Requiring a result in that
    // case closes the gap.
    QCOMPARE(run.result.has_value(), cause.isEmpty());
}

void TestCalibrationSession::manualValuesRefusedWithoutTraffic_data()
{
    QTest::addColumn<qint64>("range");
    QTest::addColumn<double>("k");
    QTest::addColumn<double>("b");
    QTest::newRow("range 0") << qint64(0) << 1.0 << 0.0;
    QTest::newRow("range 4") << qint64(4) << 1.0 << 0.0;
    QTest::newRow("gain 1.3") << qint64(1) << 1.3 << 0.0;
    QTest::newRow("NaN gain") << qint64(1) << std::nan("") << 0.0;
    // The limit applies to counts, not to the offset as such. 33 * 29.296875 is 966.796875, too
    // much on Mid, yet on the High scale of 2929.6875 it would be only 0.33 counts.
    QTest::newRow("33 counts on Mid") << qint64(2) << 1.0 << 33 * 29.296875;
    QTest::newRow("32.5 counts below zero on High") << qint64(3) << 1.0 << -32.5 * 2929.6875;
}

void TestCalibrationSession::manualValuesRefusedWithoutTraffic()
{
    QFETCH(qint64, range);
    QFETCH(double, k);
    QFETCH(double, b);
    Rig rig;
    CalibrationSession session(rig.client);
    const QString message = messageOf<ZeroCalibrationError>([&] { session.set_range_values(range, k, b); });
    QCOMPARE(message, QStringLiteral("invalid manual calibration values"));
    // Not even the CAL_GET that opens a valid change may be sent: the values are checked before
    // the port is touched.
    QVERIFY(rig.port.writes.empty());
}

void TestCalibrationSession::setRangeValues_data()
{
    QTest::addColumn<QString>("faults");
    QTest::addColumn<QString>("error");
    QTest::newRow("echo matches") << "" << "";
    QTest::newRow("echo differs") << "CAL_SET=wrong-echo" << "CalibrationProtocolError: manual calibration readback mismatch";
}

void TestCalibrationSession::setRangeValues()
{
    QFETCH(QString, faults);
    QFETCH(QString, error);
    // Uneven values in the other two ranges make a rounding or a swapped field visible when the
    // payload is compared bit by bit.
    const std::array<float, 6> initial{1.0123457f, 0.3f, 0.98f, 7.0f, 1.1f, -100.5f};
    Rig rig;
    rig.meter.calibration = initial;
    rig.addFaults(faults);
    CalibrationSession session(rig.client);
    std::exception_ptr failure;
    std::optional<CalibrationReadback> saved;
    try {
        // Range 2 owns the fields at index 2 and 3. CAL_SET carries all six values, so the session
        // first reads the current ones and replaces just these two.
        saved = session.set_range_values(2, 1.01, -5.5);
    } catch (...) {
        failure = std::current_exception();
    }
    // A differing echo is reported here as a plain protocol error, not wrapped as a possible
    // commit the way run_auto_zero does it.
    QCOMPARE(describe(failure), error);
    // There is no second CAL_GET: the answer to CAL_SET is itself compared with the values sent.
    QCOMPARE(rig.commands(), (QStringList{"CAL_GET", "CAL_SET"}));
    const std::array<float, 6> sent = SmallMeter::floatsOf(rig.calSetPayloads().at(0));
    for (int i : {0, 1, 4, 5})
        QVERIFY2(sameBits(sent[i], initial[i]), qPrintable(QString::number(i)));
    QCOMPARE(sent[2], 1.01f);
    QCOMPARE(sent[3], -5.5f);
    if (error.isEmpty())
        QCOMPARE(saved->values(), rig.meter.values());
}

void TestCalibrationSession::resetTolerance_data()
{
    QTest::addColumn<float>("lowK");
    QTest::addColumn<float>("lowB");
    QTest::addColumn<QString>("error");
    QTest::newRow("neutral") << 1.0f << 0.0f << "";
    // The gain may differ slightly from 1: 0.000004 is accepted. The offset row shows a tighter
    // limit, where 0.0001 away from 0 is already a mismatch.
    QTest::newRow("gain 1.000004 is close") << 1.000004f << 0.0f << "";
    QTest::newRow("offset 0.0001 uA is not") << 1.0f << 0.0001f
                                             << "CalibrationProtocolError: factory reset readback mismatch";
}

void TestCalibrationSession::resetTolerance()
{
    QFETCH(float, lowK);
    QFETCH(float, lowB);
    QFETCH(QString, error);
    Rig rig;
    // The starting values are far from neutral, so an answer that still held them could not pass
    // as a completed reset.
    rig.meter.calibration = {1.2f, 5.0f, 1.2f, 5.0f, 1.2f, 5.0f};
    // What the meter holds after the reset. Only the first range varies between rows; the others
    // are exactly neutral.
    rig.meter.resetValues = {lowK, lowB, 1.0f, 0.0f, 1.0f, 0.0f};
    CalibrationSession session(rig.client);
    std::exception_ptr failure;
    std::optional<CalibrationReadback> saved;
    try {
        saved = session.reset_factory();
    } catch (...) {
        failure = std::current_exception();
    }
    QCOMPARE(describe(failure), error);
    // One command is enough: the check works on the values in the CAL_RESET answer, with no
    // CAL_GET afterwards.
    QCOMPARE(rig.commands(), QStringList{"CAL_RESET"});
    QCOMPARE(hexOf(rig.meter.requests.at(0).payload()), hexOf(pack_reset_payload()));
    // The caller gets the value the meter reported, not a tidied 1.0. QCOMPARE on doubles is
    // strict enough to notice a difference of 0.000004.
    if (error.isEmpty())
        QCOMPARE(saved->values().low_k(), double(lowK));
}

// No application object is needed, as waiting goes through the port's virtual sleeper and not
// through an event loop.
QTEST_APPLESS_MAIN(TestCalibrationSession)
#include "tst_calibration_session.moc"
