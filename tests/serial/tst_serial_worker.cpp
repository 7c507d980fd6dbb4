/*
 * Tests the registry that lends the serial port to one named owner at a time, through its return
 * values, its status signal and its log lines. A table covers single calls from each starting
 * state, smaller tests cover name cutting, repeated grants and calls from inside a slot, and two
 * threaded tests look for double grants. Tests build their own registry, apart from the one for
 * the shared instance. Log captures must follow one another and not overlap, because the end of a
 * capture takes the logger's descriptor away from whichever capture is active.
 */
#include "serial_worker.h"

#include "log_capture.h"

#include <QMetaObject>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>

#include <atomic>
#include <barrier>
#include <thread>

namespace {

const QString WAVE = QStringLiteral("WaveInterface");
const QString CALIB = QStringLiteral("CalibrationInterface");
const QString FIRMWARE = QStringLiteral("FirmwareInterface");
// Text as a port selector shows it: the device name, a colon, then a description. The registry
// hands back only the part before the first colon.
const QString COM3 = QStringLiteral("COM3: USB Serial Device (COM3)");

// "LEVEL message" for each registry line of the log; anything else is kept whole.
QStringList registryLines(const QStringList &lines)
{
    // Drops the time, file name and line number, which change from run to run or with edits.
    // "[12:00:00] [INFO] serial_worker.cpp:7 - text" becomes "INFO text". A line from another
    // source file, or two lines run together at the start, does not match and stays whole, so a
    // comparison with expected lines fails visibly.
    static const QRegularExpression shape(QStringLiteral(
        "^\\[\\d\\d:\\d\\d:\\d\\d\\] \\[([A-Z]+)\\] serial_worker\\.cpp:\\d+ - (.*)$"));
    QStringList out;
    for (const QString &line : lines) {
        const auto m = shape.match(line);
        out << (m.hasMatch() ? m.captured(1) + QLatin1Char(' ') + m.captured(2) : line);
    }
    return out;
}

// Turns a result into text that can stand in a test table. The state is dereferenced only once
// isGranted has returned false, since a granted result has none.
QString describe(const SerialWorker::OpenResult &result)
{
    if (result.isGranted())
        return QStringLiteral("device:") + result.deviceName();
    return *result.state() == SerialWorker::PortState::OCCUPIED ? QStringLiteral("OCCUPIED")
                                                                 : QStringLiteral("NAME_EMPTY");
}

// Who holds the lock, found from the outside: a probe owner asks for it. Free when the
// probe is granted; otherwise the refusal line names the holder. Leaves the lock changed.
QString probeHolder(SerialWorker &registry)
{
    LogCapture log;
    // The port text must not be empty: an empty one is refused before the holder matters, and the
    // log would then not name the holder.
    const auto result = registry.open_serial(QStringLiteral("Probe"), QStringLiteral("p"));
    // The null string matches the table's empty holder for Free. The probe itself now holds the
    // lock, so this helper belongs at the end of a test.
    if (result.isGranted())
        return QString();
    const QStringList lines = registryLines(log.lines());
    static const QRegularExpression occupied(QStringLiteral("^WARNING Serial port is occupied by (.*)\\.$"));
    // value(0) gives an empty string if nothing was logged. That does not match either, so the
    // answer is "?", which equals no owner used here.
    const auto m = occupied.match(lines.value(0));
    return m.hasMatch() ? m.captured(1) : QStringLiteral("?");
}

} // namespace

class TestSerialWorker : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void stateTable_data()
    {
        // Rows for "close" leave port and result empty, because stateTable uses neither for that
        // call.
        QTest::addColumn<QString>("holder");     // initial holder; empty: Free
        QTest::addColumn<QString>("call");       // "open" or "close"
        QTest::addColumn<QString>("owner");
        QTest::addColumn<QString>("port");
        QTest::addColumn<QString>("result");     // open: device:<name>, OCCUPIED, NAME_EMPTY
        QTest::addColumn<QString>("next");       // holder afterwards; empty: Free
        QTest::addColumn<QStringList>("emitted"); // "true WaveInterface", "false "
        QTest::addColumn<QStringList>("log");

        const QString emptyWarning =
            QStringLiteral("WARNING the port name is empty. Serial port is not selected.");

        // In these three rows the empty text is refused first, whoever holds the lock: even with
        // another holder the answer is NAME_EMPTY rather than OCCUPIED, and the holder stays.
        QTest::newRow("free, empty port text") << QString() << "open" << WAVE << QString()
            << "NAME_EMPTY" << QString() << QStringList() << QStringList{emptyWarning};
        QTest::newRow("holder, empty port text keeps the lock") << WAVE << "open" << WAVE << QString()
            << "NAME_EMPTY" << WAVE << QStringList() << QStringList{emptyWarning};
        QTest::newRow("other holder, empty port text") << CALIB << "open" << WAVE << QString()
            << "NAME_EMPTY" << CALIB << QStringList() << QStringList{emptyWarning};
        QTest::newRow("free, grant") << QString() << "open" << WAVE << COM3
            << "device:COM3" << WAVE << QStringList{"true WaveInterface"} << QStringList();
        // A second grant to the same owner returns the device again but emits nothing, since the
        // signal reports changes of the lock only.
        QTest::newRow("holder granted again") << WAVE << "open" << WAVE << COM3
            << "device:COM3" << WAVE << QStringList() << QStringList();
        QTest::newRow("other holder, occupied") << CALIB << "open" << WAVE << COM3
            << "OCCUPIED" << CALIB << QStringList()
            << QStringList{"WARNING Serial port is occupied by CalibrationInterface."};
        QTest::newRow("names are case-sensitive") << WAVE << "open" << "waveinterface" << COM3
            << "OCCUPIED" << WAVE << QStringList()
            << QStringList{"WARNING Serial port is occupied by WaveInterface."};
        // The trailing blank in "false " is part of the expected text: the owner sent with a
        // release is empty, so nothing follows the separator.
        QTest::newRow("holder releases") << FIRMWARE << "close" << FIRMWARE << QString()
            << QString() << QString() << QStringList{"false "}
            << QStringList{"INFO Serial port released by FirmwareInterface."};
        QTest::newRow("free, release does nothing") << QString() << "close" << FIRMWARE << QString()
            << QString() << QString() << QStringList() << QStringList();
        QTest::newRow("other holder, release does nothing") << CALIB << "close" << WAVE << QString()
            << QString() << CALIB << QStringList() << QStringList();
        // An empty owner name releases the lock whoever holds it, and is logged as a warning
        // instead of the usual information line.
        QTest::newRow("forced release") << FIRMWARE << "close" << QString() << QString()
            << QString() << QString() << QStringList{"false "}
            << QStringList{"WARNING Serial port lock was forcibly released from 'FirmwareInterface'."};
        QTest::newRow("forced release on a free lock") << QString() << "close" << QString() << QString()
            << QString() << QString() << QStringList() << QStringList();
    }

    void stateTable()
    {
        QFETCH(QString, holder);
        QFETCH(QString, call);
        QFETCH(QString, owner);
        QFETCH(QString, port);
        QFETCH(QString, result);
        QFETCH(QString, next);
        QFETCH(QStringList, emitted);
        QFETCH(QStringList, log);

        SerialWorker registry;
        // The starting holder is set before the spy exists and under a capture of its own, so
        // neither its signal nor its log output reaches the results compared below.
        if (!holder.isEmpty()) {
            LogCapture quiet;
            QVERIFY(registry.open_serial(holder, QStringLiteral("ttyACM0")).isGranted());
        }

        QSignalSpy spy(&registry, &SerialWorker::serialStatusChanged);
        QStringList lines;
        {
            // This block ends the capture before probeHolder starts another. The lines have to be
            // read inside it, because the temporary file goes away with the capture.
            LogCapture capture;
            if (call == QLatin1String("open"))
                QCOMPARE(describe(registry.open_serial(owner, port)), result);
            else
                registry.close_serial(owner);
            lines = registryLines(capture.lines());
        }

        QStringList seen;
        for (const QList<QVariant> &args : spy)
            seen << (args.at(0).toBool() ? QStringLiteral("true ") : QStringLiteral("false "))
                    + args.at(1).toString();
        QCOMPARE(seen, emitted);
        QCOMPARE(lines, log);
        // Comes last because the probe takes the lock when it is free, which would change what the
        // earlier checks see.
        QCOMPARE(probeHolder(registry), next);
    }

    void deviceName_data()
    {
        QTest::addColumn<QString>("port");
        QTest::addColumn<QString>("device");
        QTest::newRow("selector text") << COM3 << "COM3";
        QTest::newRow("no colon, blanks trimmed") << "  ttyACM0 \t" << "ttyACM0";
        QTest::newRow("cut at the first colon") << "COM7: Meter: rev B: x" << "COM7";
        QTest::newRow("blanks around the name") << " COM4 : desc" << "COM4";
        QTest::newRow("path") << "/dev/pts/3" << "/dev/pts/3";
        // Only text with no characters at all counts as empty. Blanks pass that check, so the call
        // is granted and trimming then leaves an empty device name.
        QTest::newRow("only blanks before the colon") << "   : description" << "";
        QTest::newRow("only blanks") << "   " << "";
    }

    void deviceName()
    {
        QFETCH(QString, port);
        QFETCH(QString, device);
        SerialWorker registry;
        LogCapture capture;
        const auto result = registry.open_serial(WAVE, port);
        QVERIFY(result.isGranted());
        QVERIFY(!result.state().has_value());
        QCOMPARE(result.deviceName(), device);
        // A grant leaves no log line; only refusals and releases do. The line counts in the tests
        // below build on this.
        QVERIFY(capture.lines().isEmpty());
    }

    void lockIsNotCounted()
    {
        SerialWorker registry;
        QSignalSpy spy(&registry, &SerialWorker::serialStatusChanged);
        LogCapture capture;
        for (int i = 0; i < 3; ++i)
            QVERIFY(registry.open_serial(CALIB, COM3).isGranted());
        // Three grants to one owner give a single signal, from the first, when the lock went from
        // free to taken.
        QCOMPARE(spy.count(), 1);
        registry.close_serial(CALIB);
        QCOMPARE(spy.count(), 2);
        QCOMPARE(spy.at(1).at(0).toBool(), false);
        QCOMPARE(spy.at(1).at(1).toString(), QString());
        // One release was enough after three grants. With a counted lock two would still be
        // outstanding and this other owner would be refused.
        QVERIFY(registry.open_serial(WAVE, COM3).isGranted());
        QCOMPARE(registryLines(capture.lines()),
                 QStringList{"INFO Serial port released by CalibrationInterface."});
    }

    void refusalsCompareWithPortState()
    {
        SerialWorker registry;
        LogCapture capture;
        // A result compares directly with a PortState, so callers can test for a refusal without
        // unpacking the optional state.
        QVERIFY(registry.open_serial(WAVE, QString()) == SerialWorker::PortState::NAME_EMPTY);
        QVERIFY(registry.open_serial(WAVE, COM3).isGranted());
        const auto refused = registry.open_serial(FIRMWARE, COM3);
        QVERIFY(refused == SerialWorker::PortState::OCCUPIED);
        QVERIFY(!(refused == SerialWorker::PortState::NAME_EMPTY));
        QVERIFY(refused.deviceName().isEmpty());
    }

    // A slot connected directly may call the registry again: the signal comes after the
    // mutex is released.
    void directSlotMayReenter()
    {
        SerialWorker registry;
        LogCapture capture;
        QStringList reentered;
        // With a direct connection the slot runs inside open_serial, on the calling thread. If the
        // mutex were still held, the nested calls would wait for their own thread and the test
        // would hang.
        connect(&registry, &SerialWorker::serialStatusChanged, &registry,
                [&](bool taken, const QString &owner) {
                    if (taken) {
                        // The owner asks again for what it already holds, so the grant emits no
                        // new signal and the slot does not call itself without end. The other
                        // owner's request right after it must be refused, which shows that the
                        // lock was already set when the signal came.
                        reentered << describe(registry.open_serial(owner, QStringLiteral("ttyS1")));
                        reentered << describe(registry.open_serial(FIRMWARE, QStringLiteral("ttyS1")));
                    }
                },
                Qt::DirectConnection);
        QCOMPARE(describe(registry.open_serial(WAVE, COM3)), QStringLiteral("device:COM3"));
        QCOMPARE(reentered, (QStringList{"device:ttyS1", "OCCUPIED"}));
        registry.close_serial(WAVE);
    }

    void oneInstance()
    {
        // Compares addresses: both calls must return the same object, not two equal ones.
        QCOMPARE(&serialWorker(), &serialWorker());
        QCOMPARE(serialWorker().metaObject()->className(), "SerialWorker");
        QVERIFY(serialWorker().parent() == nullptr);
    }

    // The GUI thread and the flashing thread ask for a free lock at the same moment:
    // exactly one is granted and exactly one (true, owner) signal is emitted, every round.
    void raceGrantsExactlyOne()
    {
        constexpr int rounds = 3000;
        SerialWorker registry;
        LogCapture capture;
        // Direct slots run on whichever thread made the call, so the counters are atomic.
        std::atomic<int> takenSignals{0};
        std::atomic<int> freedSignals{0};
        QString signalledOwner;
        std::atomic<bool> ownerSet{false};
        connect(&registry, &SerialWorker::serialStatusChanged, &registry,
                [&](bool taken, const QString &owner) {
                    if (taken) {
                        ++takenSignals;
                        // Only the first taken signal of a round writes the string, so two threads
                        // never write it at once even if both were wrongly granted. The main
                        // thread reads it after the second barrier, when both calls have returned.
                        if (!ownerSet.exchange(true))
                            signalledOwner = owner;
                    } else {
                        ++freedSignals;
                    }
                },
                Qt::DirectConnection);

        // Three parties meet here: the two contenders and this thread. A round has two meetings,
        // one to start and one after both answers, so a thread that skipped one would leave the
        // others waiting.
        std::barrier sync(3);
        std::atomic<bool> stop{false};
        // Filler values only; each contender overwrites its own entry in every round before the
        // main thread reads it.
        SerialWorker::OpenResult results[2] = {SerialWorker::OpenResult::refused(SerialWorker::PortState::OCCUPIED),
                                               SerialWorker::OpenResult::refused(SerialWorker::PortState::OCCUPIED)};
        const QString owners[2] = {WAVE, FIRMWARE};
        auto contender = [&](int id) {
            for (;;) {
                sync.arrive_and_wait();
                // Checked right after the start meeting, so stopping takes one order of steps: set
                // the flag, arrive once more, then join.
                if (stop.load())
                    return;
                results[id] = registry.open_serial(owners[id], COM3);
                sync.arrive_and_wait();
            }
        };
        std::thread gui(contender, 0);
        std::thread flasher(contender, 1);

        int grantsPerOwner[2] = {0, 0};
        for (int round = 0; round < rounds; ++round) {
            // Both contenders are waiting at the start barrier or on their way to it, so nothing
            // else touches these values during the reset.
            takenSignals = 0;
            ownerSet = false;
            sync.arrive_and_wait(); // go
            sync.arrive_and_wait(); // both answered
            const int granted = int(results[0].isGranted()) + int(results[1].isGranted());
            if (granted != 1 || takenSignals.load() != 1) {
                // QFAIL returns from the test, and destroying a thread that is still joinable
                // would end the program, so both threads are let out and joined first.
                stop = true;
                sync.arrive_and_wait();
                gui.join();
                flasher.join();
                QFAIL(qPrintable(QStringLiteral("round %1: %2 granted, %3 signals")
                                     .arg(round).arg(granted).arg(takenSignals.load())));
            }
            // Exactly one grant was confirmed above, so if the first entry was refused the second
            // is the winner, and 1 - winner is the loser.
            const int winner = results[0].isGranted() ? 0 : 1;
            QCOMPARE(results[winner].deviceName(), QStringLiteral("COM3"));
            QVERIFY(results[1 - winner] == SerialWorker::PortState::OCCUPIED);
            QCOMPARE(signalledOwner, owners[winner]);
            ++grantsPerOwner[winner];
            // Frees the lock for the next round. The call is made on this thread, so its freed
            // signal has been counted by the time it returns.
            registry.close_serial(owners[winner]);
        }
        stop = true;
        sync.arrive_and_wait();
        gui.join();
        flasher.join();

        // Unlike takenSignals this counter is not reset, so it must reach the number of rounds.
        QCOMPARE(freedSignals.load(), rounds);
        // One refusal line and one release line per round, each whole.
        const QStringList lines = registryLines(capture.lines());
        // 3000 rounds give 6000 lines. Lines mixed together by the two threads would change this
        // total or fail one of the whole-line patterns below.
        QCOMPARE(lines.size(), 2 * rounds);
        QCOMPARE(lines.filter(QRegularExpression(QStringLiteral(
                     "^WARNING Serial port is occupied by (WaveInterface|FirmwareInterface)\\.$"))).size(),
                 rounds);
        QCOMPARE(lines.filter(QRegularExpression(QStringLiteral(
                     "^INFO Serial port released by (WaveInterface|FirmwareInterface)\\.$"))).size(),
                 rounds);
        // The split between the owners depends on scheduling, so it is reported and not checked.
        qInfo("grants: WaveInterface %d, FirmwareInterface %d", grantsPerOwner[0], grantsPerOwner[1]);
    }

    // The flashing thread's release/retake loop against a page taking and releasing the
    // lock: never two holders at once, and every taken signal is matched by a freed one.
    void neverTwoHolders()
    {
        constexpr int iterations = 20000;
        SerialWorker registry;
        LogCapture capture;
        std::atomic<int> inside{0};
        std::atomic<int> overlaps{0};
        std::atomic<int> taken{0};
        std::atomic<int> freed{0};
        // The conditional picks one of the two counters itself, not a copy of its value, so the
        // increment goes to the right atomic.
        connect(&registry, &SerialWorker::serialStatusChanged, &registry,
                [&](bool t, const QString &) { ++(t ? taken : freed); }, Qt::DirectConnection);

        auto worker = [&](const QString &owner) {
            for (int i = 0; i < iterations; ++i) {
                // A refused attempt also uses up an iteration, so the number of grants differs
                // from run to run and only relations between the counters can be checked.
                if (registry.open_serial(owner, COM3).isGranted()) {
                    // fetch_add returns the value before the addition: 0 for a sole holder, 1 if
                    // the other thread is inside too, which counts as an overlap.
                    if (inside.fetch_add(1) != 0)
                        ++overlaps;
                    // Has to come before the release. In the opposite order the other thread could
                    // be granted the lock while the count was still 1, and a correct registry
                    // would appear to have two holders.
                    inside.fetch_sub(1);
                    registry.close_serial(owner);
                }
            }
        };
        std::thread flasher(worker, FIRMWARE);
        std::thread page(worker, WAVE);
        flasher.join();
        page.join();

        QCOMPARE(overlaps.load(), 0);
        // Read after both joins, when each grant has been followed by its release, so the two
        // totals must agree.
        QCOMPARE(taken.load(), freed.load());
        // Without at least one grant the two checks above would pass without having tested
        // anything.
        QVERIFY(taken.load() > 0);
        // A third owner gets the lock, so no release was lost. This grant emits one more taken
        // signal and therefore has to follow the comparison of the totals.
        QVERIFY(registry.open_serial(CALIB, COM3).isGranted());
    }
};

QTEST_GUILESS_MAIN(TestSerialWorker)
#include "tst_serial_worker.moc"
