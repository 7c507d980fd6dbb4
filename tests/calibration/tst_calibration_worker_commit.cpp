// The calibration worker's automatic zero failing late, against the simulated meter on a
// pseudo-terminal: a zero beyond the limit ("numeric") and failures once the calibration
// write has begun ("possibly_committed").

#include "calibration_worker.h"
#include "meter_simulator.h"
#include "worker_run.h"

#include <QJsonObject>
#include <QTest>

// One data-driven test: each row makes an automatic zero fail at a later point than the last, and
// compares the worker's report with what the meter really received and stored.
class TestCalibrationWorkerCommit : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void lateFailures_data();
    void lateFailures();
};

// Kind and message say what the user is told, `calSets` and `stored` what really happened. The two
// may differ: "possibly_committed" also covers rows where the meter stored nothing.
void TestCalibrationWorkerCommit::lateFailures_data()
{
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QStringList>("stages");
    QTest::addColumn<int>("calSets");    // CAL_SET requests the meter saw
    QTest::addColumn<bool>("stored");    // the meter stored new values

    const QString committed = QStringLiteral("calibration may be saved; reconnect and read parameters");
    // Without "verify": the write itself failed, so there is nothing to read back. The range mode
    // is restored all the same.
    const QStringList toCommit{"range:1", "range:2", "range:3", "commit", "restore"};
    const QStringList all{"range:1", "range:2", "range:3", "commit", "verify", "restore"};
    // Refused as soon as range 2 has been measured, so range 3 is not sampled and no write is
    // sent.
    QTest::newRow("Mid zero of 20 counts") << QStringList{"--zero-offset", "2:20"} << "numeric"
                                           << "zero offset is too large"
                                           << QStringList{"range:1", "range:2", "restore"} << 0 << false;
    // CAL_SET is sent three times without an answer. The worker cannot tell a lost request from a
    // lost reply, so it must report uncertainty.
    QTest::newRow("calibration write unanswered") << QStringList{"--fault", "CAL_SET=ignore"}
                                                  << "possibly_committed" << committed << toCommit << 3 << false;
    // The write is answered but the old values stay. The zero of 2 counts makes the new offsets
    // non-zero, so that the verification has a difference to find.
    QTest::newRow("meter keeps the old values") << QStringList{"--fault", "CAL_SET=stale", "--zero-offset", "2"} << "possibly_committed"
                                                << committed << all << 1 << false;
    // Sampling uses RANGE_SET three times, so the fourth is the restore.
    QTest::newRow("restore refused after a verified write")
        << QStringList{"--fault", "RANGE_SET#4=busy", "--zero-offset", "1"} << "possibly_committed" << committed << all << 1 << true;
}

// Runs the row's fault and checks the report first, then the meter's log.
void TestCalibrationWorkerCommit::lateFailures()
{
    QFETCH(QStringList, options);
    QFETCH(QString, kind);
    QFETCH(QString, message);
    QFETCH(QStringList, stages);
    QFETCH(int, calSets);
    QFETCH(bool, stored);

    MeterSimulator sim;
    QVERIFY2(sim.start(QStringList{"--duration", "60", "--current", "const:0", "--range-mode", "1"} + options),
             qPrintable(sim.errorString()));
    const WorkerRun run = runWorker(sim.devicePath(), QStringLiteral("run_auto_zero"));
    QVERIFY(!run.timedOut);
    QCOMPARE(run.kind, kind);
    QCOMPARE(run.message, message);
    QCOMPARE(run.possiblyCommitted, kind == QLatin1String("possibly_committed"));
    QVERIFY(!run.result);
    QCOMPARE(run.outcomes, 1);
    QCOMPARE(run.stages, stages);
    QCOMPARE(run.events.mid(run.events.size() - 2), (QStringList{"error", "finished"}));
    QCOMPARE(run.descriptorsAtOutcome, 0);

    int seen = 0;
    // Each comparison adds 0 or 1, which counts the repeats of CAL_SET too.
    for (const QJsonObject &r : sim.events(QStringLiteral("request")))
        seen += r.value(QStringLiteral("command")).toString() == QLatin1String("CAL_SET");
    QCOMPARE(seen, calSets);
    QCOMPARE(!sim.events(QStringLiteral("calibration")).isEmpty(), stored);
    // Every row but "numeric" injects a fault; the meter's log must show that it really struck, or
    // the row would prove nothing.
    QCOMPARE(sim.events(QStringLiteral("fault")).isEmpty(), kind == QLatin1String("numeric"));
}

QTEST_GUILESS_MAIN(TestCalibrationWorkerCommit)
#include "tst_calibration_worker_commit.moc"
