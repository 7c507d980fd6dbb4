// The calibration page against the simulated meter on a pseudo-terminal: reading, the
// automatic zero calibration with its toast, one range's Apply, the factory reset, Cancel
// during a range, a meter that vanishes mid-operation, and closing the main window while a
// calibration runs.
#include "calibration_app_info_card.h"
#include "calibration_card.h"
#include "calibration_interface.h"
#include "calibration_worker.h"
#include "config.h"
#include "main_window.h"
#include "meter_simulator.h"
#include "resources.h"
#include "serial_port_combo_box.h"
#include "serial_worker.h"
#include "statistics_widget.h"

#include "button.h"
#include "info_bar.h"
#include "label.h"
#include "message_box.h"
#include "progress_toast.h"
#include "default_settings.h"
#include "serial_lock_probe.h"

#include <QApplication>
#include <QDir>
#include <QDoubleSpinBox>
#include <QFile>
#include <QJsonArray>
#include <QPointer>
#include <QTest>

#include <cmath>
#include <memory>

namespace {

// Rounds a value through single precision, the way a decimal argument ends up after the meter has
// held it as a float. QCOMPARE on doubles is far tighter than float precision, so 1.01 has to be
// wrapped before an exact comparison, while 1.5, -20 and -1234.5 are exact in float and stand bare
// in the expectations.
double f32(double v) { return double(float(v)); }

QString status(const CalibrationInterface &page) { return page.infoCard->statusWidget->valueLabel->text(); }

// Searches the page's whole object tree and takes the last match, which relies on new bars being
// appended as children. Null means no bar exists, so callers check for it before dereferencing,
// and automaticZero uses it to prove that none was shown.
InfoBar *lastBar(const CalibrationInterface &page)
{
    const QList<InfoBar *> bars = page.findChildren<InfoBar *>();
    return bars.isEmpty() ? nullptr : bars.last();
}

// The page's port selector offers the simulator's device (pseudo-terminals are not listed).
void selectSimulator(CalibrationInterface &page, const MeterSimulator &sim)
{
    // The entry has the form "path: description". addItem appends, so the last index is the one
    // just added, and it must be current before the connect button is clicked.
    SerialPortComboBox *combo = page.calibrationCard->portComboBox;
    combo->addItem(sim.devicePath() + QStringLiteral(": Simulated meter (pty)"));
    combo->setCurrentIndex(combo->count() - 1);
}

// Automatic zero clicked and its question answered Yes: the worker it started, if any.
QPointer<CalibrationWorker> startAutomaticZero(CalibrationInterface &page)
{
    {
        // The inner block limits the prepared answer to this click, so a box opened later in the
        // test is not answered Yes by accident.
        MessageBox::ScopedAnswer yes(true);
        page.calibrationCard->autoButton->click();
    }
    // Null when the click started nothing, which callers check first. As a QPointer it also clears
    // itself once the worker is deleted, so it can be held across a wait.
    return page.worker;
}

// Spins the event loop until the page has let go of its worker, which is what allows queued worker
// signals to reach the page. Returns false on timeout, and true at once if no worker was running,
// so a true result alone doesn't prove that an operation took place.
bool waitIdle(CalibrationInterface &page, int timeoutMs = 30000)
{
    return QTest::qWaitFor([&] { return page.worker.isNull(); }, timeoutMs);
}

// The calibrations the simulator stored, in order.
QList<QList<double>> storedCalibrations(const MeterSimulator &sim)
{
    // One inner list per stored calibration, so the outer size tells how many writes reached the
    // meter's storage. Values run gain, offset for the low, mid and high range in turn.
    QList<QList<double>> out;
    for (const QJsonObject &event : sim.events(QStringLiteral("calibration"))) {
        QList<double> values;
        for (const QJsonValue &v : event.value(QStringLiteral("values")).toArray())
            values << v.toDouble();
        out << values;
    }
    return out;
}

// Gives -1 when no range change was logged, which keeps "nothing happened" apart from mode 0, a
// mode that automaticZero expects to see restored.
int lastRangeMode(const MeterSimulator &sim)
{
    const QList<QJsonObject> ranges = sim.events(QStringLiteral("range"));
    return ranges.isEmpty() ? -1 : ranges.last().value(QStringLiteral("range_mode")).toInt();
}

// Tolerance is relative, with an absolute floor for small numbers: -1234.5 may be off by about
// 0.0123, while anything of magnitude 1 or less, such as an offset of 0, may be off by 0.00001.
// Lists of different length never match.
bool close(const QList<double> &actual, const QList<double> &expected)
{
    if (actual.size() != expected.size())
        return false;
    for (qsizetype i = 0; i < actual.size(); ++i)
        if (std::abs(actual[i] - expected[i]) > 1e-5 * std::max(1.0, std::abs(expected[i])))
            return false;
    return true;
}

// Text for failure messages. Ten significant digits are enough to show a difference that close()
// rejects.
QString describe(const QList<double> &values)
{
    QStringList parts;
    for (double v : values)
        parts << QString::number(v, 'g', 10);
    return parts.join(QLatin1Char(','));
}

// Gain and offset pairs for ranges 1, 2 and 3, with offsets in microamperes. Every number differs
// from the factory 1 and 0, so a row filled from defaults or from the wrong range shows up.
const QStringList kStored{"--calibration", "1.01,1.5,0.99,-20,1.002,-1234.5"};

} // namespace

// Each test starts its own simulator before it creates a page or window, so the page is destroyed
// first and never outlives the device it talks to. The serial worker is shared by all tests, which
// is why tests that stay connected end with _disconnect().
class tst_CalibrationPageSim : public QObject
{
    Q_OBJECT

private:
    // Does not check that the connection succeeded, because QVERIFY can only be used in functions
    // returning void. Tests check isConnected or the started worker themselves.
    std::unique_ptr<CalibrationInterface> connectedPage(const MeterSimulator &sim)
    {
        auto page = std::make_unique<CalibrationInterface>();
        page->resize(1000, 900);
        page->show();
        selectSimulator(*page, sim);
        page->calibrationCard->connectButton->click();
        return page;
    }

    // Waiting for the worker to go is not enough, since a failed read ends it too. The readback
    // must also be present.
    bool readParameters(CalibrationInterface &page)
    {
        page.calibrationCard->readButton->click();
        return waitIdle(page) && page.currentReadback.has_value();
    }

private Q_SLOTS:
    void initTestCase() { startFromDefaultSettings(); }
    // A failed QVERIFY returns from the test at once and skips its _disconnect(), so the shared
    // port is closed here before the next test begins.
    void init() { serialWorker().close_serial(QString()); }

    void readFillsTheRows()
    {
        MeterSimulator sim;
        QVERIFY2(sim.start(QStringList{"--duration", "60"} + kStored), qPrintable(sim.errorString()));
        auto page = connectedPage(sim);
        QVERIFY(page->isConnected);
        QVERIFY(readParameters(*page));
        const auto &rows = page->calibrationCard->rows;
        QCOMPARE(rows[1].gainSpin->text(), QStringLiteral("1.010000"));
        QCOMPARE(rows[1].offsetSpin->text(), QStringLiteral("1.50"));
        QCOMPARE(rows[2].gainSpin->text(), QStringLiteral("0.990000"));
        QCOMPARE(rows[2].offsetSpin->text(), QStringLiteral("-20.00"));
        QCOMPARE(rows[3].gainSpin->text(), QStringLiteral("1.002000"));
        QCOMPARE(rows[3].offsetSpin->text(), QStringLiteral("-1.23"));   // mA
        // The readback keeps the full value in microamperes, while the high row shows milliamperes
        // rounded to two places: -1234.5 becomes -1.23.
        QCOMPARE(page->currentReadback->values().high_b_ua(), -1234.5);
        QCOMPARE(status(*page), QStringLiteral("Ready"));
        QVERIFY(lastBar(*page));
        QCOMPARE(lastBar(*page)->content(), QStringLiteral("Calibration parameters read successfully."));
        QVERIFY(page->isConnected);
        // The lock stays held after the read, as the connection outlives a single operation.
        QVERIFY(!lockIsFree());
        // One click on Read sends exactly one request, and connecting sends none of its own.
        QCOMPARE(sim.events(QStringLiteral("request")).size(), 1);
        QVERIFY(page->calibrationCard->resetButton->isEnabled());
        page->_disconnect();
        QVERIFY(lockIsFree());
    }

    void automaticZero()
    {
        MeterSimulator sim;
        // The zero offsets are given per range as range:reading, here 3, -2 and 1, so each range
        // needs a different correction and the mid one has the opposite sign.
        QVERIFY2(sim.start({"--duration", "90", "--rate", "20000", "--current", "const:0", "--range-mode", "0",
                            "--zero-offset", "1:3,2:-2,3:1", "--calibration", "1.02,0.5,0.98,-3,1.0,100"}),
                 qPrintable(sim.errorString()));
        auto page = connectedPage(sim);
        QPointer<CalibrationWorker> worker = startAutomaticZero(*page);
        QVERIFY(worker);
        // A separate guarded pointer, so the toast's final state can be checked after the worker
        // has gone.
        QPointer<ProgressToast> toast = page->operationToast;
        QVERIFY(toast);
        QStringList titles;
        QList<int> values;
        // Connected before the event loop runs again, so the first stage is not missed. The title
        // and value are read from the toast itself, which means the page must already have handled
        // the same stage when this runs.
        connect(worker, &CalibrationWorker::stageChanged, page.get(), [&] {
            titles << (page->operationToast ? page->operationToast->title() : QString());
            values << (page->operationToast ? page->operationToast->value() : -1);
        });
        QVERIFY(waitIdle(*page, 60000));
        // The order matters: nothing is written until all three ranges are collected, and the
        // original range is restored last, after the verify read.
        QCOMPARE(titles, (QStringList{"Collecting Low range", "Collecting Mid range", "Collecting High range",
                                      "Writing calibration to device", "Verifying saved calibration",
                                      "Restoring original range"}));
        // A range's value is the share of ranges already finished, rounded down: 0, 1/3 as 33, 2/3
        // as 66, then 100 when writing begins. The two later stages are not compared.
        QCOMPARE(values.mid(0, 4), (QList<int>{0, 33, 66, 100}));
        QVERIFY(toast);
        QCOMPARE(toast->state(), ProgressToast::State::Succeeded);
        QCOMPARE(toast->title(), QStringLiteral("Zero calibration complete"));
        QVERIFY(!lastBar(*page));   // no info bar after a zero calibration

        // Offsets -k * scale * zero, gains as read, the range mode put back.
        const double k1 = f32(1.02), k2 = f32(0.98), k3 = 1.0;
        // Low: -1.02 * 0.29296875 * 3 = -0.896. Mid: -0.98 * 29.296875 * -2 = 57.42. High: -1 *
        // 2929.6875 = -2929.69. The offsets the meter started with (0.5, -3, 100) don't enter the
        // result: they are replaced, not adjusted.
        const QList<double> expected{k1, -k1 * 0.29296875 * 3, k2, -k2 * 29.296875 * -2, k3, -k3 * 2929.6875 * 1};
        const QList<QList<double>> stored = storedCalibrations(sim);
        QCOMPARE(stored.size(), 1);
        QVERIFY2(close(stored.last(), expected), qPrintable(describe(stored.last())));
        QCOMPARE(lastRangeMode(sim), 0);
        const auto &rows = page->calibrationCard->rows;
        QCOMPARE(rows[1].offsetSpin->text(), QStringLiteral("-0.90"));
        QCOMPARE(rows[2].offsetSpin->text(), QStringLiteral("57.42"));
        // -2929.6875 microamperes, shown in milliamperes.
        QCOMPARE(rows[3].offsetSpin->text(), QStringLiteral("-2.93"));
        QCOMPARE(rows[1].gainSpin->text(), QStringLiteral("1.020000"));
        QCOMPARE(status(*page), QStringLiteral("Ready"));
        QVERIFY(page->calibrationCard->cancelButton->isHidden());
        QVERIFY(page->isConnected);
        page->_disconnect();
    }

    void applyChangesOnlyItsOwnRange()
    {
        MeterSimulator sim;
        QVERIFY2(sim.start(QStringList{"--duration", "60"} + kStored), qPrintable(sim.errorString()));
        auto page = connectedPage(sim);
        QVERIFY(readParameters(*page));
        const CalibrationRow &mid = page->calibrationCard->rows[2];
        // Only the row's fields change here. Nothing is sent until its own Set button is clicked
        // and the question is answered.
        mid.gainSpin->setValue(1.005);
        mid.offsetSpin->setValue(12.34);
        {
            MessageBox::ScopedAnswer yes(true);
            mid.setButton->click();
        }
        QVERIFY(waitIdle(*page));
        const QList<QList<double>> stored = storedCalibrations(sim);
        QCOMPARE(stored.size(), 1);
        const QList<double> expected{f32(1.01), 1.5, f32(1.005), f32(12.34), f32(1.002), -1234.5};
        QVERIFY2(close(stored.last(), expected), qPrintable(describe(stored.last())));
        QCOMPARE(stored.last()[0], f32(1.01));   // the other ranges exactly as read
        // The high row displays only -1.23 mA. Building the write from the displayed text would
        // store -1230, so an untouched range has to come from the readback.
        QCOMPARE(stored.last()[5], -1234.5);
        QCOMPARE(lastBar(*page)->content(), QStringLiteral("Calibration parameters saved."));
        QCOMPARE(page->calibrationCard->rows[2].offsetSpin->text(), QStringLiteral("12.34"));
        QCOMPARE(page->calibrationCard->rows[3].offsetSpin->text(), QStringLiteral("-1.23"));
        page->_disconnect();
    }

    void factoryReset()
    {
        MeterSimulator sim;
        QVERIFY2(sim.start(QStringList{"--duration", "60"} + kStored), qPrintable(sim.errorString()));
        auto page = connectedPage(sim);
        QVERIFY(readParameters(*page));
        QString title;
        {
            // The callback form sees the box before answering it, so the title can be kept and
            // checked. Returning true means Yes.
            MessageBox::ScopedAnswer yes([&](MessageBox &box) {
                title = box.title();
                return true;
            });
            page->calibrationCard->resetButton->click();
        }
        QCOMPARE(title, QStringLiteral("Restore factory calibration"));
        QVERIFY(waitIdle(*page));
        // Compared without close(), since 1 and 0 are exact in single precision. The list also
        // proves there was a single write.
        QCOMPARE(storedCalibrations(sim), (QList<QList<double>>{{1.0, 0.0, 1.0, 0.0, 1.0, 0.0}}));
        for (const CalibrationRow &row : std::as_const(page->calibrationCard->rows)) {
            QCOMPARE(row.gainSpin->text(), QStringLiteral("1.000000"));
            QCOMPARE(row.offsetSpin->text(), QStringLiteral("0.00"));
        }
        QCOMPARE(lastBar(*page)->content(), QStringLiteral("Factory calibration restored."));
        page->_disconnect();
    }

    void cancelDuringTheMidRange()
    {
        MeterSimulator sim;
        // Starts in mode 2 rather than 0, so the final check on the restored mode can't pass on a
        // default.
        QVERIFY2(sim.start({"--duration", "90", "--rate", "20000", "--current", "const:0", "--range-mode", "2"}),
                 qPrintable(sim.errorString()));
        auto page = connectedPage(sim);
        QPointer<CalibrationWorker> worker = startAutomaticZero(*page);
        QVERIFY(worker);
        connect(worker, &CalibrationWorker::stageChanged, page.get(), [&](const QString &stage) {
            // Cancelling from the stage signal hits the mid range every time, with no dependence
            // on timing. By then the low range is already collected.
            if (stage == QLatin1String("range:2"))
                page->calibrationCard->cancelButton->click();
        });
        QVERIFY(waitIdle(*page, 60000));
        // The stage name outlives the worker. Ending on "restore" shows that a cancelled run still
        // goes through putting the range back.
        QCOMPARE(page->currentStage, QStringLiteral("restore"));
        QCOMPARE(status(*page), QStringLiteral("Ready"));
        QVERIFY(page->isConnected);
        QVERIFY(!lockIsFree());
        QCOMPARE(page->calibrationCard->connectButton->text(), QStringLiteral("Disconnect"));
        QVERIFY(lastBar(*page));
        QCOMPARE(lastBar(*page)->level(), InfoLevel::INFORMATION);
        QCOMPARE(lastBar(*page)->content(), QStringLiteral("Zero calibration cancelled."));
        QVERIFY(page->operationToast.isNull());
        QVERIFY(storedCalibrations(sim).isEmpty());   // the meter's calibration untouched
        QCOMPARE(lastRangeMode(sim), 2);               // its range mode put back
        QVERIFY(page->calibrationCard->readButton->isEnabled());
        page->_disconnect();
    }

    void automaticZeroFailures_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("box");
        // Whether the page may still trust its last readback after the failure. It is dropped when
        // a write may have changed the meter.
        QTest::addColumn<bool>("readbackKept");
        // The meter echoes the new offsets but keeps the old ones: the verify read differs.
        QTest::newRow("possibly committed") << QStringList{"--fault", "CAL_SET=stale"}
                                            << "Calibration status uncertain" << false;
        QTest::newRow("zero too large") << QStringList{"--zero-offset", "1:20"} << "Calibration failed" << true;
    }

    void automaticZeroFailures()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, box);
        QFETCH(bool, readbackKept);
        MeterSimulator sim;
        // The row's own arguments come last, after the shared ones, so "1:20" follows the shared
        // zero offsets on the command line.
        QVERIFY2(sim.start(QStringList{"--duration", "90", "--rate", "20000", "--current", "const:0", "--zero-offset",
                                       "1:3,2:-2,3:1"} + kStored + arguments),
                 qPrintable(sim.errorString()));
        auto page = connectedPage(sim);
        QVERIFY(readParameters(*page));
        QString shown;
        {
            // Stays in force through the wait, because the failure box opens only once the worker
            // reports, well after the click. The safety question is skipped, so the title recorded
            // is that of the first other box.
            MessageBox::ScopedAnswer answer([&](MessageBox &b) {
                if (shown.isEmpty() && b.title() != QLatin1String("Safety warning"))
                    shown = b.title();
                return true;
            });
            page->calibrationCard->autoButton->click();
            QVERIFY(waitIdle(*page, 60000));
        }
        QCOMPARE(shown, box);
        QCOMPARE(status(*page), QStringLiteral("Error"));
        QVERIFY(page->isConnected);
        QVERIFY(!lockIsFree());
        QCOMPARE(page->currentReadback.has_value(), readbackKept);
        const CalibrationCard *card = page->calibrationCard;
        QVERIFY(card->readButton->isEnabled());
        // Setting one range rewrites all six values, and the other four come from the readback.
        // Without a readback, Set and Reset must stay disabled, while Read remains available to
        // recover.
        QCOMPARE(card->rows[1].setButton->isEnabled(), readbackKept);
        QCOMPARE(card->resetButton->isEnabled(), readbackKept);
        if (!readbackKept) {
            // Reading again shows what the meter holds: its old offsets.
            QVERIFY(readParameters(*page));
            // The old 1.50, not the computed -1.01 * 0.29296875 * 3, which would show as -0.89.
            QCOMPARE(card->rows[1].offsetSpin->text(), QStringLiteral("1.50"));
            QVERIFY(card->rows[1].setButton->isEnabled());
        }
        page->_disconnect();
    }

    void meterVanishesDuringAnOperation()
    {
        MeterSimulator sim;
        QVERIFY2(sim.start({"--duration", "60", "--rate", "20000", "--current", "const:0", "--vanish-after", "2.0"}),
                 qPrintable(sim.errorString()));
        auto page = connectedPage(sim);
        QPointer<CalibrationWorker> worker = startAutomaticZero(*page);
        QVERIFY(worker);
        QString message;
        QString kind;
        bool lockHeldAtError = false;
        bool disconnectedAtError = false;
        // Records the state at the moment of the error, since the lock has changed again by the
        // time the wait ends. The page already counts as disconnected here, yet the lock is still
        // held.
        connect(worker, &CalibrationWorker::errorRaised, page.get(),
                [&](const QString &m, bool, const QString &k) {
                    message = m;
                    kind = k;
                    lockHeldAtError = !lockIsFree();
                    disconnectedAtError = !page->isConnected;
                });
        QVERIFY(waitIdle(*page, 30000));
        QCOMPARE(kind, QStringLiteral("communication"));
        QVERIFY(!message.isEmpty());
        QVERIFY(disconnectedAtError);
        QVERIFY(lockHeldAtError);   // until the worker's end
        QVERIFY(lockIsFree());
        QVERIFY(!page->isConnected);
        QVERIFY(!page->currentReadback);
        QCOMPARE(status(*page), QStringLiteral("Error"));
        QCOMPARE(page->calibrationCard->connectButton->text(), QStringLiteral("Connect"));
        InfoBar *bar = lastBar(*page);
        QVERIFY(bar);
        QCOMPARE(bar->level(), InfoLevel::ERROR);
        // The bar repeats the worker's message unchanged. No _disconnect() follows, as the page
        // has already disconnected itself.
        QCOMPARE(bar->content(), message);
        QVERIFY(page->calibrationCard->connectButton->isEnabled());
        QVERIFY(!page->calibrationCard->readButton->isEnabled());
    }

    // The user keeps the recordings, so the window stays open: the page shows itself
    // disconnected, and its button connects again.
    void refusedCloseLeavesThePageConnectable()
    {
        MeterSimulator sim;
        QVERIFY2(sim.start(QStringList{"--duration", "60"} + kStored), qPrintable(sim.errorString()));
        // A recording on disk is what makes the window ask before it closes. The path is relative
        // to the working directory.
        QDir().mkpath(QStringLiteral("AppData"));
        QFile recording(QStringLiteral("AppData/record_1700000000.bin"));
        QVERIFY(recording.open(QIODevice::WriteOnly));
        recording.write(QByteArray(24, '\0'));
        recording.close();

        auto window = std::make_unique<MainWindow>();
        // Owned by the window, so this pointer is valid only until the window is destroyed.
        CalibrationInterface *page = window->calibrationInterface;
        window->switchTo(page);
        selectSimulator(*page, sim);
        page->calibrationCard->connectButton->click();
        QVERIFY(readParameters(*page));
        {
            MessageBox::ScopedAnswer keep(false);   // "Clear Data and Exit": Cancel
            // close() returns false when the close was refused. The block ends the Cancel answer
            // here, so it doesn't carry over to the later questions.
            QVERIFY(!window->close());
        }
        QVERIFY(window->isVisible());
        QVERIFY(lockIsFree());
        QVERIFY(!page->isConnected);
        QCOMPARE(page->calibrationCard->connectButton->text(), QStringLiteral("Connect"));
        // Not "Ready": the values read earlier no longer count once the connection is gone.
        QCOMPARE(status(*page), QStringLiteral("Not read"));
        QVERIFY(!page->calibrationCard->readButton->isEnabled());
        QVERIFY(!page->calibrationCard->rows[1].setButton->isEnabled());
        // The port is not selected again, so the selection must have survived the refused close.
        page->calibrationCard->connectButton->click();
        QVERIFY(page->isConnected);
        QVERIFY(!lockIsFree());
        QVERIFY(readParameters(*page));
        page->_disconnect();
        // Removed before the final close, so the recording is not left behind for later tests.
        QFile::remove(QStringLiteral("AppData/record_1700000000.bin"));
        MessageBox::ScopedAnswer yes(true);
        QVERIFY(window->close());
    }

    void closingTheWindowDuringAutomaticZero()
    {
        MeterSimulator sim;
        // Mode 3 differs from range 1, where the run is interrupted, so finding 3 at the end
        // proves a real restore.
        QVERIFY2(sim.start({"--duration", "90", "--rate", "20000", "--current", "const:0", "--range-mode", "3"}),
                 qPrintable(sim.errorString()));
        auto window = std::make_unique<MainWindow>();
        CalibrationInterface *page = window->calibrationInterface;
        window->switchTo(page);
        selectSimulator(*page, sim);
        page->calibrationCard->connectButton->click();
        QVERIFY(page->isConnected);
        QPointer<CalibrationWorker> worker = startAutomaticZero(*page);
        QVERIFY(worker);
        // Waits until collection is under way, so the close falls in the middle of a range and not
        // before the worker has begun.
        QTRY_COMPARE_WITH_TIMEOUT(page->currentStage, QStringLiteral("range:1"), 10000);

        MessageBox::ScopedAnswer yes(true);   // any question at close
        QVERIFY(window->close());
        // close() must itself wait for the worker: no event loop runs between the two lines. The
        // object still exists at this point and goes only with the window.
        QVERIFY(worker->isFinished());
        QVERIFY(lockIsFree());
        QVERIFY(!page->isConnected);
        QCOMPARE(lastRangeMode(sim), 3);   // the worker restored the range before it ended
        // Closing mid-run acts like a cancel: nothing was written to the meter.
        QVERIFY(storedCalibrations(sim).isEmpty());
        window.reset();   // would abort if a running thread were destroyed
        QVERIFY(worker.isNull());
        QVERIFY(lockIsFree());
    }
};

// The class with Q_OBJECT is defined in a .cpp file, so its generated moc code has to be included
// below, after the definition.
QTEST_MAIN(tst_CalibrationPageSim)
#include "tst_calibration_page_sim.moc"
