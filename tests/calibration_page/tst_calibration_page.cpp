// The calibration page without a meter: the enable rules in every state, connecting against
// the port lock, the manual values' limits, typed values and confirmation text, the toast's
// progress and stage titles, each error kind's outcome, the log lines' elapsed time and the
// close-time shutdown. Launched workers point at a device that does not exist and end at once.
#include "calibration_app_info_card.h"
#include "calibration_card.h"
#include "calibration_interface.h"
#include "calibration_worker.h"
#include "log_capture.h"
#include "resources.h"
#include "serial_port_combo_box.h"
#include "serial_worker.h"
#include "statistics_widget.h"

#include "button.h"
#include "info_bar.h"
#include "label.h"
#include "message_box.h"
#include "progress_toast.h"
#include "serial_lock_probe.h"

#include <QApplication>
#include <QDoubleSpinBox>
#include <QPointer>
#include <QTest>
#include <QTranslator>

#include <memory>

namespace {

// The part before the colon is the device name that the page shows and gives to the worker; the
// rest is a description.
const QString kPort = QStringLiteral("ttyZENTRELTEST9: Test port");

// Gain and offset pairs for Low, Mid and High. All offsets are in µA, even High's, whose row shows
// mA: 3000.0 here appears as 3.0 there.
CalibrationReadback readback(double lowK, double lowB, double midK, double midB, double highK, double highB)
{
    return CalibrationReadback(CalibrationValues(lowK, lowB, midK, midB, highK, highB));
}

std::unique_ptr<CalibrationInterface> makePage()
{
    auto page = std::make_unique<CalibrationInterface>();
    page->resize(1000, 900);
    // Shown at once, since isVisible() on a child and the keyboard focus both need a visible
    // window.
    page->show();
    return page;
}

void selectPort(CalibrationInterface &page, const QString &text)
{
    // Works through the combo box, so the page learns of the port by its normal signal. The empty
    // case has to call the slot itself, because clear() announces nothing.
    SerialPortComboBox *combo = page.calibrationCard->portComboBox;
    combo->clear();   // silent
    if (text.isEmpty())
        page._onPortChanged(QString());
    else
        combo->addItem(text);   // the first item becomes current and is announced
}

// Enabled state of: connect, port combo box, Read, Automatic zero, factory reset, range rows.
QString enabledControls(const CalibrationInterface &page)
{
    const CalibrationCard *card = page.calibrationCard;
    // One value is the AND of all the row widgets, the other the OR. They agree only if every
    // widget has the same state; otherwise the returned text cannot match any expected string of
    // digits.
    bool rows = true;
    bool anyRow = false;
    for (const CalibrationRow &row : card->rows) {
        // The casts give the braced list a single element type; without them the range-for could
        // not deduce one from spin boxes and a button.
        for (const QWidget *w : {static_cast<const QWidget *>(row.gainSpin), static_cast<const QWidget *>(row.offsetSpin),
                                 static_cast<const QWidget *>(row.setButton)}) {
            rows = rows && w->isEnabled();
            anyRow = anyRow || w->isEnabled();
        }
    }
    if (rows != anyRow)
        return QStringLiteral("rows differ");
    QString s;
    // One digit per control in this order, with the rows as the last. For example, "101111" means
    // that everything but the port combo box is enabled.
    for (bool on : {card->connectButton->isEnabled(), card->portComboBox->isEnabled(), card->readButton->isEnabled(),
                    card->autoButton->isEnabled(), card->resetButton->isEnabled(), rows})
        s += on ? QLatin1Char('1') : QLatin1Char('0');
    return s;
}

// Tests that fetch a column named "status" hide this function and have to call it as ::status.
QString status(const CalibrationInterface &page) { return page.infoCard->statusWidget->valueLabel->text(); }
QString device(const CalibrationInterface &page) { return page.infoCard->deviceWidget->valueLabel->text(); }

// The newest info bar of the page, or none.
InfoBar *lastBar(const CalibrationInterface &page)
{
    // The result is null when the page has no bar, so callers check it before reading the bar's
    // level or text.
    const QList<InfoBar *> bars = page.findChildren<InfoBar *>();
    return bars.isEmpty() ? nullptr : bars.last();
}

// Brings a fresh page into a state of its state table.
void reach(CalibrationInterface &page, const QString &state)
{
    // The states build on one another: each name stops the sequence one step later, so "read" has
    // passed through "port" and "connected". A new state has to be placed at its step in this
    // order.
    if (state == QLatin1String("no port")) {
        selectPort(page, QString());
        return;
    }
    selectPort(page, kPort);
    if (state == QLatin1String("port"))
        return;
    page.calibrationCard->connectButton->click();
    if (state == QLatin1String("connected"))
        return;
    // Feeds neutral values straight to the page, so a state with a read-back needs neither a meter
    // nor a worker.
    page._applyReadback(readback(1.0, 0.0, 1.0, 0.0, 1.0, 0.0));
    if (state == QLatin1String("read"))
        return;
    if (state == QLatin1String("running auto zero")) {
        // Accepts the confirmation in advance. It has to be alive during the click, or the message
        // box would wait for a user.
        MessageBox::ScopedAnswer yes(true);
        page.calibrationCard->autoButton->click();
    } else {
        // Reached by every other name, not just "running other", so a misspelt state ends here as
        // well, with a read running.
        page.calibrationCard->readButton->click();
    }
}

// Waits until the page has tidied up after its worker.
bool waitIdle(CalibrationInterface &page)
{
    // A QPointer becomes null if the worker is deleted, so the wait below does not go through a
    // dangling pointer.
    QPointer<CalibrationWorker> worker = page.worker;
    // Waits for the thread alone. This blocks without handling events, so the page cannot have
    // tidied up yet when it returns.
    if (worker && !worker->wait(10000))
        return false;
    // Now the events run, the worker's end reaches the page, and the page clears its pointer. Both
    // waits give up after ten seconds and return false.
    return QTest::qWaitFor([&] { return page.worker.isNull(); }, 10000);
}

} // namespace

// Most tests drive the page's slots and public members directly. Those that launch a real worker
// wait for its end, or shut the page down, before the page is destroyed.
class tst_CalibrationPage : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { initResources(); }
    // Runs before each test and each data row, so that a port lock left by a test that stopped
    // early does not refuse the next one.
    void init() { serialWorker().close_serial(QString()); }

    void construction()
    {
        CalibrationInterface page;
        QCOMPARE(page.objectName(), QStringLiteral("calibrationInterface"));
        QCOMPARE(page.metaObject()->className(), "CalibrationInterface");
        QCOMPARE(page.scrollWidget->objectName(), QStringLiteral("scrollWidget"));
        QCOMPARE(page.widget(), page.scrollWidget);
        QVERIFY(page.infoCard->parentWidget() == page.scrollWidget);
        QVERIFY(page.worker.isNull());
        QVERIFY(!page.isConnected);
        QVERIFY(!page.currentReadback);
        QVERIFY(page.currentOperation.isEmpty() && page.currentStage.isEmpty());
        QCOMPARE(page.operationStartedAt, 0.0);
        // A start time of 0.0 stands for "no operation", and the elapsed time is then 0 and not
        // the time since the clock's origin.
        QCOMPARE(page._operationElapsed(), 0.0);
        // The name under which the page holds the port lock must equal its class name, so renaming
        // the class means changing the constant too.
        QCOMPARE(QString::fromLatin1(CALIBRATION_OWNER_NAME), QString::fromLatin1(page.metaObject()->className()));
    }

    void enableRules_data()
    {
        QTest::addColumn<QString>("state");
        QTest::addColumn<QString>("enabled");   // connect, combo, read, auto, reset, rows
        QTest::addColumn<QString>("status");
        QTest::addColumn<bool>("cancelShown");
        // Without a port only the combo box is usable, since choosing a port is the one possible
        // next step.
        QTest::newRow("no port") << "no port" << "010000" << "Not read" << false;
        QTest::newRow("port") << "port" << "110000" << "Not read" << false;
        // Connecting locks the combo box, so the port cannot change under the connection. Reset
        // and the rows stay locked until a read-back exists, which the next row adds.
        QTest::newRow("connected") << "connected" << "101100" << "Connected" << false;
        QTest::newRow("read") << "read" << "101111" << "Ready" << false;
        // A running operation locks all the controls in the string. Only the automatic zero also
        // shows Cancel and a toast; the next row, a plain read, has neither.
        QTest::newRow("running auto zero") << "running auto zero" << "000000" << "Calibrating" << true;
        QTest::newRow("running other") << "running other" << "000000" << "Working" << false;
    }

    void enableRules()
    {
        QFETCH(QString, state);
        QFETCH(QString, enabled);
        QFETCH(QString, status);
        QFETCH(bool, cancelShown);
        auto page = makePage();
        reach(*page, state);
        QCOMPARE(enabledControls(*page), enabled);
        QCOMPARE(::status(*page), status);
        QCOMPARE(page->calibrationCard->cancelButton->isVisible(), cancelShown);
        if (cancelShown)
            QVERIFY(page->calibrationCard->cancelButton->isEnabled());
        // The toast and the Cancel button belong together: one exists exactly when the other is
        // shown.
        QCOMPARE(page->operationToast.isNull(), !cancelShown);
        if (cancelShown) {
            QCOMPARE(page->operationToast->title(), QStringLiteral("Preparing zero calibration..."));
            QCOMPARE(page->operationToast->value(), 0);
            QCOMPARE(page->operationToast->level(), InfoLevel::WARNING);
        }
        QCOMPARE(device(*page), state == QLatin1String("no port") ? QStringLiteral("Not selected")
                                                                   : QStringLiteral("ttyZENTRELTEST9"));
        // No events are handled between the launch and waitIdle(), so the page still shows the
        // running state even if the thread has already ended.
        if (page->worker) {
            QCOMPARE(page->currentStage, QStringLiteral("start"));
            QCOMPARE(page->worker->port(), QStringLiteral("ttyZENTRELTEST9"));   // the device name
            QCOMPARE(page->worker->parent(), page.get());
            QVERIFY(waitIdle(*page));
            // The device does not exist: a communication error ends the connection.
            QCOMPARE(enabledControls(*page), QStringLiteral("110000"));
            QVERIFY(page->calibrationCard->cancelButton->isHidden());
            // The failed connection has also given the port back, so another module could open it
            // now.
            QVERIFY(lockIsFree());
        }
    }

    void connectAndDisconnect()
    {
        auto page = makePage();
        selectPort(*page, QStringLiteral("COM3: USB Serial Device"));
        QCOMPARE(device(*page), QStringLiteral("COM3"));
        // _acquirePort() takes the lock and returns the device name without the description. The
        // next line gives the lock back, so that the click below starts from a free port.
        QCOMPARE(page->_acquirePort(), std::optional<QString>(QStringLiteral("COM3")));
        serialWorker().close_serial(QString());

        page->calibrationCard->connectButton->click();
        QVERIFY(page->isConnected);
        QCOMPARE(page->calibrationCard->connectButton->text(), QStringLiteral("Disconnect"));
        QVERIFY(!lockIsFree());
        QCOMPARE(page->_acquirePort(), std::optional<QString>(QStringLiteral("COM3")));   // its own lock again
        // High's offset is 3000 µA, which its row shows as 3.0 mA. Low and Mid get 1.0 and 2.0, so
        // a mix-up of rows would be noticed.
        page->_applyReadback(readback(1.0, 1.0, 1.0, 2.0, 1.0, 3000.0));
        page->calibrationCard->connectButton->click();
        QVERIFY(!page->isConnected);
        QVERIFY(lockIsFree());
        // Disconnecting forgets the read-back but leaves the numbers in the boxes. The rows
        // therefore lock because of the missing read-back, and reconnecting alone does not unlock
        // them.
        QVERIFY(!page->currentReadback);
        QCOMPARE(status(*page), QStringLiteral("Not read"));
        QCOMPARE(device(*page), QStringLiteral("COM3"));
        QCOMPARE(page->calibrationCard->rows[3].offsetSpin->value(), 3.0);   // rows keep their values...
        QCOMPARE(enabledControls(*page), QStringLiteral("110000"));           // ...but are locked
        page->calibrationCard->connectButton->click();
        QCOMPARE(enabledControls(*page), QStringLiteral("101100"));           // until a new read-back
        page->_disconnect();
    }

    void lockRefusals_data()
    {
        QTest::addColumn<QString>("port");
        QTest::addColumn<bool>("occupied");
        QTest::addColumn<QString>("message");
        QTest::newRow("waveform page holds the lock") << kPort << true
                                                      << "Serial port is occupied by another module.";
        QTest::newRow("no port selected") << "" << false << "Please select a serial port.";
    }

    void lockRefusals()
    {
        QFETCH(QString, port);
        QFETCH(bool, occupied);
        QFETCH(QString, message);
        auto page = makePage();
        selectPort(*page, port);
        // Another owner name takes the same port first, so the refusal comes from the lock and not
        // from a missing device.
        if (occupied)
            QVERIFY(serialWorker().open_serial(QStringLiteral("WaveInterface"), kPort).isGranted());
        // Calls the slot rather than clicking: with no port selected the button is disabled, and
        // click() on a disabled button does nothing.
        page->_onConnectClicked();
        QVERIFY(!page->isConnected);
        QCOMPARE(page->calibrationCard->connectButton->text(), QStringLiteral("Connect"));
        QCOMPARE(status(*page), QStringLiteral("Not read"));
        InfoBar *bar = lastBar(*page);
        QVERIFY(bar);
        QCOMPARE(bar->level(), InfoLevel::ERROR);
        QCOMPARE(bar->title(), QStringLiteral("Error"));
        QCOMPARE(bar->content(), message);
        QCOMPARE(bar->duration(), 3000);
        QCOMPARE(bar->position(), InfoBarPosition::BOTTOM_RIGHT);

        // A launch is refused the same way and changes nothing.
        page->_startOperation(QStringLiteral("read_parameters"));
        // The refusal comes before any state is set: no worker, no operation name and a start time
        // still at 0.0, so the page does not look busy.
        QVERIFY(page->worker.isNull());
        QVERIFY(page->currentOperation.isEmpty());
        QCOMPARE(page->operationStartedAt, 0.0);
        // This lock belongs to the other owner, so the page would not release it.
        serialWorker().close_serial(QString());
    }

    void manualLimits_data()
    {
        // The limit is 9.375 µA for Low, 937.5 µA for Mid and 93.75 mA for High, each times the
        // gain: 9.375 × 1.25 = 11.71875 and 9.375 × 0.75 = 7.03125. Each comes to about 32 of the
        // range's nominal steps, for example 32 × 29.2969 µA = 937.5 µA.
        QTest::addColumn<int>("rangeId");
        QTest::addColumn<double>("gain");
        QTest::addColumn<double>("offset");   // in the row's unit
        QTest::addColumn<bool>("accepted");
        // Each limit holds for both signs, so the whole table is added twice with the sign in the
        // row's name.
        for (const double sign : {1.0, -1.0}) {
            const char *s = sign > 0 ? "+" : "-";
            // A value exactly on the limit is still accepted, here and for Mid at 937.5 µA. The
            // refused neighbour is one hundredth further, the smallest step the box can show.
            QTest::addRow("High %s93.75 mA", s) << 3 << 1.0 << sign * 93.75 << true;
            QTest::addRow("High %s93.76 mA", s) << 3 << 1.0 << sign * 93.76 << false;
            // Low's limit of 9.375 µA lies between two values the box can hold, so 9.37 passes and
            // 9.38 does not.
            QTest::addRow("Low %s9.37 uA", s) << 1 << 1.0 << sign * 9.37 << true;
            QTest::addRow("Low %s9.38 uA", s) << 1 << 1.0 << sign * 9.38 << false;
            // Limits 11.71875 uA at gain 1.25 and 7.03125 uA at gain 0.75 (two decimals shown).
            QTest::addRow("Low gain 1.25 %s11.71 uA", s) << 1 << 1.25 << sign * 11.71 << true;
            QTest::addRow("Low gain 1.25 %s11.72 uA", s) << 1 << 1.25 << sign * 11.72 << false;
            QTest::addRow("Low gain 0.75 %s7.03 uA", s) << 1 << 0.75 << sign * 7.03 << true;
            QTest::addRow("Low gain 0.75 %s7.04 uA", s) << 1 << 0.75 << sign * 7.04 << false;
            QTest::addRow("Mid %s937.5 uA", s) << 2 << 1.0 << sign * 937.5 << true;
            QTest::addRow("Mid %s937.51 uA", s) << 2 << 1.0 << sign * 937.51 << false;
        }
    }

    void manualLimits()
    {
        QFETCH(int, rangeId);
        QFETCH(double, gain);
        QFETCH(double, offset);
        QFETCH(bool, accepted);
        auto page = makePage();
        reach(*page, QStringLiteral("read"));
        const CalibrationRow &row = page->calibrationCard->rows[rangeId];
        row.gainSpin->setValue(gain);
        row.offsetSpin->setValue(offset);
        QString title;
        {
            // Both outcomes open a message box, so its title tells whether the values passed the
            // check. Declining keeps an accepted row from launching a worker.
            MessageBox::ScopedAnswer answer([&](MessageBox &box) {
                title = box.title();
                return false;   // decline the confirmation
            });
            row.setButton->click();
        }
        QCOMPARE(title, accepted ? QStringLiteral("Confirm calibration") : QStringLiteral("Calibration failed"));
        QVERIFY(page->worker.isNull());
        // Neither a refusal nor a declined confirmation puts the old values back, so the user can
        // correct the numbers and apply again.
        QCOMPARE(row.gainSpin->value(), gain);
        QCOMPARE(row.offsetSpin->value(), offset);
        QCOMPARE(enabledControls(*page), QStringLiteral("101111"));
    }

    void manualApplySendsMicroamperes()
    {
        auto page = makePage();
        reach(*page, QStringLiteral("read"));
        const CalibrationRow &row = page->calibrationCard->rows[3];
        // 93.75 mA is the largest High offset accepted at gain 1, and in µA it is 93.75 × 1000 =
        // 93750, the number expected in the worker's arguments.
        row.offsetSpin->setValue(93.75);
        {
            MessageBox::ScopedAnswer yes(true);
            row.setButton->click();
        }
        QVERIFY(page->worker);
        QCOMPARE(page->worker->operation(), QStringLiteral("set_range_values"));
        // The arguments are the range id, the gain and the offset in µA, in that order. A missing
        // conversion would send 93.75 and set an offset a thousand times too small.
        const QVariantList args = page->worker->operationArgs();
        QCOMPARE(args.size(), 3);
        QCOMPARE(args[0].toInt(), 3);
        QCOMPARE(args[1].toDouble(), 1.0);
        QCOMPARE(args[2].toDouble(), 93750.0);
        QCOMPARE(status(*page), QStringLiteral("Working"));
        QVERIFY(page->calibrationCard->cancelButton->isHidden());
        QVERIFY(page->operationToast.isNull());
        // Lets the launched worker end and the page tidy up before the page is destroyed.
        QVERIFY(waitIdle(*page));
    }

    void confirmationText_data()
    {
        QTest::addColumn<QString>("locale");
        QTest::addColumn<int>("rangeId");
        QTest::addColumn<double>("gain");
        QTest::addColumn<double>("offset");
        QTest::addColumn<QString>("text");
        // The old High offset comes from the read-back's -1234.5 µA, which is -1.2345 mA and shows
        // as -1.23. The new one is printed as typed, with two decimals.
        QTest::newRow("High in mA") << "" << 3 << 1.002 << -1.30
                                    << "Confirm manual calibration for High?\n"
                                       "Old: gain=1.000000, zero offset=-1.23 mA\n"
                                       "New: gain=1.002000, zero offset=-1.30 mA";
        QTest::newRow("Low in uA") << "" << 1 << 0.99 << -3.25
                                   << "Confirm manual calibration for Low?\n"
                                      "Old: gain=1.010000, zero offset=2.50 µA\n"
                                      "New: gain=0.990000, zero offset=-3.25 µA";
        QTest::newRow("High, Simplified Chinese") << "zh_CN" << 3 << 1.002 << -1.30
                                                  << "确认手动设置高档校准值？\n"
                                                     "旧值：增益=1.000000，零点偏移=-1.23 mA\n"
                                                     "新值：增益=1.002000，零点偏移=-1.30 mA";
        QTest::newRow("Mid, Japanese") << "ja_JP" << 2 << 1.0 << 12.5
                                       << "中レンジを手動で校正しますか？\n"
                                          "旧: ゲイン=0.998000、オフセット=-20.00 µA\n"
                                          "新: ゲイン=1.000000、オフセット=12.50 µA";
    }

    void confirmationText()
    {
        QFETCH(QString, locale);
        QFETCH(int, rangeId);
        QFETCH(double, gain);
        QFETCH(double, offset);
        QFETCH(QString, text);
        QTranslator translator;
        if (!locale.isEmpty()) {
            QVERIFY(translator.load(QStringLiteral(":/app/i18n/app.%1.qm").arg(locale)));
            // Installed before the page is built, so the names and texts made during construction
            // are translated as well.
            QCoreApplication::installTranslator(&translator);
        }
        auto page = makePage();
        reach(*page, QStringLiteral("read"));
        // Replaces the neutral values set by reach() with different ones for each range, so an Old
        // line taken from the wrong range would not match.
        page->_applyReadback(readback(1.01, 2.5, 0.998, -20.0, 1.0, -1234.5));
        const CalibrationRow &row = page->calibrationCard->rows[rangeId];
        row.gainSpin->setValue(gain);   // the Old line comes from the read-back, not from these
        row.offsetSpin->setValue(offset);
        QString shown;
        {
            MessageBox::ScopedAnswer answer([&](MessageBox &box) {
                shown = box.content();
                return false;
            });
            row.setButton->click();
        }
        // Also runs for English, where nothing was installed; removeTranslator() then only returns
        // false. The comparison comes last, so a mismatch cannot leave the translator in place.
        QCoreApplication::removeTranslator(&translator);
        QCOMPARE(shown, text);
    }

    // What is typed into a row's box is what its Apply reads, clamped to the box's range: after
    // Enter, and when Apply is clicked while the box still has the focus (the button takes
    // none). An offset clamped to a million µA is then beyond what the meter takes.
    void typedValuesReadByApply_data()
    {
        QTest::addColumn<bool>("enter");
        QTest::addColumn<bool>("gainBox");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<double>("value");
        QTest::addColumn<QString>("dialog");   // the last line of the dialog's text
        const QString failed = QStringLiteral("Calibration failed, invalid value.");
        // Every case runs twice, once committed with Enter and once with the text still
        // uncommitted, and both must give the same result.
        for (bool enter : {true, false}) {
            const char *how = enter ? "Enter" : "focus kept";
            QTest::addRow("%s, gain 1.3", how) << enter << true << "1.3" << 1.25
                                               << "New: gain=1.250000, zero offset=0.00 µA";
            QTest::addRow("%s, gain 0.5", how) << enter << true << "0.5" << 0.75
                                               << "New: gain=0.750000, zero offset=0.00 µA";
            QTest::addRow("%s, gain 1.1", how) << enter << true << "1.1" << 1.1
                                               << "New: gain=1.100000, zero offset=0.00 µA";
            QTest::addRow("%s, gain 1.25", how) << enter << true << "1.25" << 1.25
                                                << "New: gain=1.250000, zero offset=0.00 µA";
            // An emptied box goes back to its previous value, here the 1.01 of the read-back and
            // not the initial 1.0.
            QTest::addRow("%s, gain cleared", how) << enter << true << "" << 1.01
                                                   << "New: gain=1.010000, zero offset=0.00 µA";
            // The box limits the typed offset to 1000000 µA, but Low at gain 1.01 takes only 9.375
            // × 1.01, about 9.47 µA. Apply therefore refuses it with a one-line message.
            QTest::addRow("%s, offset 2000000", how) << enter << false << "2000000" << 1000000.0 << failed;
            QTest::addRow("%s, offset -5000000", how) << enter << false << "-5000000" << -1000000.0 << failed;
            QTest::addRow("%s, offset -3.25", how) << enter << false << "-3.25" << -3.25
                                                   << "New: gain=1.010000, zero offset=-3.25 µA";
        }
    }

    void typedValuesReadByApply()
    {
        QFETCH(bool, enter);
        QFETCH(bool, gainBox);
        QFETCH(QString, typed);
        QFETCH(double, value);
        QFETCH(QString, dialog);
        auto page = makePage();
        reach(*page, QStringLiteral("read"));
        // The gain of 1.01 differs from the default, so the "gain cleared" rows can tell the
        // read-back value from a reset to 1.0.
        page->_applyReadback(readback(1.01, 0.0, 1.0, 0.0, 1.0, 0.0));
        page->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(page.get()));
        const CalibrationRow &row = page->calibrationCard->rows[1];
        QDoubleSpinBox *box = gainBox ? row.gainSpin : row.offsetSpin;
        box->setFocus();
        box->selectAll();
        QTest::keyClick(box, Qt::Key_Backspace);
        QTest::keyClicks(box, typed);
        // Even out-of-range digits such as 2000000 are still there: the limit is applied later, on
        // Enter or on Apply.
        QCOMPARE(box->text(), typed);   // the digits stay while typing
        if (enter)
            QTest::keyClick(box, Qt::Key_Return);
        // Enter commits the text but does not move the focus, so in both variants Apply is clicked
        // with the box still focused.
        QVERIFY(box->hasFocus());

        QString shown;
        {
            MessageBox::ScopedAnswer answer([&](MessageBox &b) {
                shown = b.content();
                return false;
            });
            row.setButton->click();
        }
        // Section -1 is the text after the last line break: the New line of a confirmation, or the
        // whole of the one-line failure message.
        QCOMPARE(shown.section(QLatin1Char('\n'), -1), dialog);
        if (dialog != QLatin1String("Calibration failed, invalid value."))
            QCOMPARE(shown.section(QLatin1Char('\n'), 0, 0), QStringLiteral("Confirm manual calibration for Low?"));
        // The box has taken over the limited value although the dialog was declined, and the next
        // line checks that its text was rewritten to match, for example "0.5" to "0.750000".
        QCOMPARE(box->value(), value);
        QCOMPARE(box->text(), QString::number(value, 'f', box->decimals()));
        QVERIFY(page->worker.isNull());
    }

    void readbackShownInTheRows()
    {
        auto page = makePage();
        reach(*page, QStringLiteral("connected"));
        // Each value tests a rounding: 1.0123456 shows as 1.012346, 3.125 as 3.13 and -15.556 as
        // -15.56. High's -1234.5 µA is first turned into -1.2345 mA and then shown as -1.23.
        page->_applyReadback(readback(1.0123456, 3.125, 0.9, -15.556, 1.0, -1234.5));
        const auto &rows = page->calibrationCard->rows;
        QCOMPARE(rows[1].gainSpin->text(), QStringLiteral("1.012346"));
        QCOMPARE(rows[1].offsetSpin->text(), QStringLiteral("3.13"));
        QCOMPARE(rows[2].offsetSpin->text(), QStringLiteral("-15.56"));
        QCOMPARE(rows[3].offsetSpin->text(), QStringLiteral("-1.23"));   // mA
        QCOMPARE(page->currentReadback->values().high_b_ua(), -1234.5);  // kept exactly
        // The values come from the read-back and not from the boxes, which would give the rounded
        // -15.56.
        QCOMPARE(page->_rangeValues(2), std::make_pair(0.9, -15.556));
        QCOMPARE(status(*page), QStringLiteral("Ready"));
        // Without a read-back, _rangeValues() falls back to gain 1 and offset 0.
        page->currentReadback.reset();
        QCOMPARE(page->_rangeValues(3), std::make_pair(1.0, 0.0));
    }

    void progress_data()
    {
        // Three ranges of 20000 samples each make up 100 percent, and the fraction is cut off.
        // Range 3 with 19999 samples is 59999 of 60000, or 99.99, and shows 99, so 100 appears
        // only when all samples are in.
        QTest::addColumn<int>("rangeId");
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("value");
        QTest::newRow("range 1, 0") << 1 << 0 << 0;
        QTest::newRow("range 1, 20000") << 1 << 20000 << 33;
        QTest::newRow("range 2, 10000") << 2 << 10000 << 50;
        QTest::newRow("range 3, 0") << 3 << 0 << 66;
        QTest::newRow("range 3, 19999") << 3 << 19999 << 99;
        QTest::newRow("range 3, 20000") << 3 << 20000 << 100;
        // A count beyond the range's share would come to 150 percent and is held at 100.
        QTest::newRow("beyond") << 3 << 50000 << 100;
    }

    void progress()
    {
        QFETCH(int, rangeId);
        QFETCH(int, count);
        QFETCH(int, value);
        auto page = makePage();
        // Progress can be reported while no toast exists, so the slot has to cope with a null
        // pointer.
        page->_onProgress(rangeId, count);   // no toast: no effect
        // The toast is set by hand, which tests the calculation without a running operation.
        page->operationToast = ProgressToast::create(InfoBarIcon::WARNING, QStringLiteral("t"), false,
                                                     InfoLevel::WARNING, InfoBarPosition::TOP_RIGHT, page.get());
        page->_onProgress(rangeId, count);
        QCOMPARE(page->operationToast->value(), value);
    }

    void stageTitles_data()
    {
        QTest::addColumn<QString>("stage");
        QTest::addColumn<QString>("title");
        QTest::newRow("range:1") << "range:1" << "Collecting Low range";
        QTest::newRow("range:2") << "range:2" << "Collecting Mid range";
        QTest::newRow("range:3") << "range:3" << "Collecting High range";
        QTest::newRow("commit") << "commit" << "Writing calibration to device";
        QTest::newRow("verify") << "verify" << "Verifying saved calibration";
        QTest::newRow("restore") << "restore" << "Restoring original range";
        // A stage without a title of its own shows its raw name, so a new stage is still visible
        // before it gets a text.
        QTest::newRow("unknown") << "range:9" << "range:9";
    }

    void stageTitles()
    {
        QFETCH(QString, stage);
        QFETCH(QString, title);
        auto page = makePage();
        QPushButton *cancel = page->calibrationCard->cancelButton;
        // Cancel is enabled by hand before each call, so if it is disabled afterwards, _onStage()
        // did it.
        cancel->setEnabled(true);
        page->_onStage(stage);   // without a toast: only the stage and the Cancel rule
        QCOMPARE(page->currentStage, stage);
        // Only "commit" turns Cancel off; the other stages leave it as it was.
        QCOMPARE(cancel->isEnabled(), stage != QLatin1String("commit"));
        cancel->setEnabled(true);
        page->operationToast = ProgressToast::create(InfoBarIcon::WARNING, QStringLiteral("t"), false,
                                                     InfoLevel::WARNING, InfoBarPosition::TOP_RIGHT, page.get());
        page->_onStage(stage);
        QCOMPARE(page->operationToast->title(), title);
        QCOMPARE(cancel->isEnabled(), stage != QLatin1String("commit"));
    }

    void cancel()
    {
        auto page = makePage();
        // With no worker, cancel() must return without touching anything; a crash here would mean
        // it used the null pointer.
        page->cancel();   // no worker: nothing
        reach(*page, QStringLiteral("running auto zero"));
        QPointer<CalibrationWorker> worker = page->worker;
        page->calibrationCard->cancelButton->click();
        // The click only sets a request on the worker; the thread ends later by itself. Until then
        // the button is disabled, so the request is made once, and the toast says so.
        QVERIFY(worker->isCancelled());
        QVERIFY(!page->calibrationCard->cancelButton->isEnabled());
        QCOMPARE(page->operationToast->title(), QStringLiteral("Cancelling..."));
        QVERIFY(waitIdle(*page));
    }

    void errorKinds_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("possiblyCommitted");
        QTest::addColumn<QString>("status");
        QTest::addColumn<bool>("connected");
        QTest::addColumn<bool>("readbackKept");
        QTest::addColumn<QString>("box");   // the message box's title, or empty
        QTest::addColumn<QString>("bar");   // "<level> <content>" of the info bar, or empty
        QTest::addColumn<QString>("enabled");
        // A cancelled run is not an error: the status goes back to Ready and the read-back stays,
        // so every control a connected page offers is usable again.
        QTest::newRow("cancelled") << "cancelled" << false << "Ready" << true << true << ""
                                   << "info Zero calibration cancelled." << "101111";
        // The read-back is forgotten: the meter may hold other values than the rows show.
        QTest::newRow("possibly committed") << "possibly_committed" << true << "Error" << true << false
                                            << "Calibration status uncertain" << "" << "101100";
        // Invalid numbers say nothing about the link or the stored values, so both the connection
        // and the read-back survive.
        QTest::newRow("numeric") << "numeric" << false << "Error" << true << true << "Calibration failed" << ""
                                 << "101111";
        // A lost meter is the one kind here that ends the connection. It is reported in an info
        // bar and not in a message box, and the page falls back to its "port" state.
        QTest::newRow("communication") << "communication" << false << "Error" << false << false << ""
                                       << "error the meter went away" << "110000";
    }

    void errorKinds()
    {
        QFETCH(QString, kind);
        QFETCH(bool, possiblyCommitted);
        QFETCH(QString, status);
        QFETCH(bool, connected);
        QFETCH(bool, readbackKept);
        QFETCH(QString, box);
        QFETCH(QString, bar);
        QFETCH(QString, enabled);
        auto page = makePage();
        reach(*page, QStringLiteral("read"));
        page->currentOperation = QStringLiteral("run_auto_zero");
        // The test keeps its own QPointer, because the page drops its pointer on an error while
        // the toast may stay on screen.
        QPointer<ProgressToast> toast = ProgressToast::create(InfoBarIcon::WARNING, QStringLiteral("t"), false,
                                                              InfoLevel::WARNING, InfoBarPosition::TOP_RIGHT,
                                                              page.get());
        page->operationToast = toast;
        QString boxTitle;
        QString boxText;
        {
            // Records the box, if one opens, and answers it at once. For kinds without a box the
            // two strings stay empty, which the table expects.
            MessageBox::ScopedAnswer answer([&](MessageBox &b) {
                boxTitle = b.title();
                boxText = b.content();
                return true;
            });
            page->_onError(QStringLiteral("the meter went away"), possiblyCommitted, kind);
        }
        QCOMPARE(::status(*page), status);
        QCOMPARE(boxTitle, box);
        if (kind == QLatin1String("possibly_committed"))
            QCOMPARE(boxText, QStringLiteral("Calibration parameters may have been written. Please reconnect and "
                                             "read them again."));
        if (kind == QLatin1String("numeric"))
            QCOMPARE(boxText, QStringLiteral("Calibration failed, invalid value."));
        InfoBar *shown = lastBar(*page);
        if (bar.isEmpty()) {
            QVERIFY(!shown);
        } else {
            QVERIFY(shown);
            const QString level = shown->level() == InfoLevel::ERROR ? QStringLiteral("error")
                                  : shown->level() == InfoLevel::INFORMATION ? QStringLiteral("info")
                                                                              : QStringLiteral("other");
            QCOMPARE(level + QLatin1Char(' ') + shown->content(), bar);
        }
        // The page has let go of the toast in every case. Whether the toast itself lives on
        // depends on the kind: a failed one stays open with its new title.
        QVERIFY(page->operationToast.isNull());
        if (kind == QLatin1String("cancelled")) {
            // The deletion is not immediate, so the event loop has to run until the pointer
            // becomes null.
            QTRY_VERIFY(toast.isNull());   // closed at once
        } else {
            QVERIFY(toast);
            QCOMPARE(toast->state(), ProgressToast::State::Failed);
            QCOMPARE(toast->title(), QStringLiteral("Calibration failed"));
        }
        QCOMPARE(page->isConnected, connected);
        QCOMPARE(page->currentReadback.has_value(), readbackKept);
        // isConnected may already be false here while the lock is still held: the worker could
        // still be using the port, so only _onFinished() gives it back.
        QVERIFY(!lockIsFree());   // held until the worker's end
        // No worker was launched, so its end is played by hand. This call frees the port if the
        // connection was lost and sets the final state of the controls.
        page->_onFinished();
        QCOMPARE(lockIsFree(), !connected);
        QCOMPARE(enabledControls(*page), enabled);
        QCOMPARE(page->calibrationCard->connectButton->text(),
                 connected ? QStringLiteral("Disconnect") : QStringLiteral("Connect"));
        serialWorker().close_serial(QString());
    }

    void resultsShownByOperation_data()
    {
        QTest::addColumn<QString>("operation");
        QTest::addColumn<QString>("message");
        QTest::newRow("read") << "read_parameters" << "Calibration parameters read successfully.";
        QTest::newRow("set") << "set_range_values" << "Calibration parameters saved.";
        QTest::newRow("reset") << "reset_factory" << "Factory calibration restored.";
        QTest::newRow("other") << "something_else" << "Operation completed.";
        // The automatic zero has no info bar, because its toast already tells that it succeeded.
        QTest::newRow("auto zero") << "run_auto_zero" << "";
    }

    void resultsShownByOperation()
    {
        QFETCH(QString, operation);
        QFETCH(QString, message);
        auto page = makePage();
        reach(*page, QStringLiteral("connected"));
        page->currentOperation = operation;
        QPointer<ProgressToast> toast = ProgressToast::create(InfoBarIcon::WARNING, QStringLiteral("t"), false,
                                                              InfoLevel::WARNING, InfoBarPosition::TOP_RIGHT,
                                                              page.get());
        page->operationToast = toast;
        const CalibrationReadback values = readback(1.0, 1.0, 1.0, 2.0, 1.0, 3.0);
        // The result is built in one of two ways, with or without the automatic zero's data, and
        // both have to deliver the same read-back to the page.
        if (operation == QLatin1String("run_auto_zero"))
            page->_onResult(CalibrationResult::fromAutoZero(values, {}));
        else
            page->_onResult(CalibrationResult::fromReadback(values));
        // Compared with the whole value passed in, so the page must store the read-back that came
        // with the result and not one rebuilt from the rows.
        QCOMPARE(page->currentReadback, std::optional<CalibrationReadback>(values));
        QCOMPARE(status(*page), QStringLiteral("Ready"));
        InfoBar *bar = lastBar(*page);
        // After the automatic zero the page gives up the toast, which stays open to show its
        // success. For the other operations the page still holds it here, and _onFinished() closes
        // it.
        QCOMPARE(page->operationToast.isNull(), message.isEmpty());   // dropped on success only
        if (message.isEmpty()) {
            QVERIFY(!bar);
            QVERIFY(toast);
            QCOMPARE(toast->state(), ProgressToast::State::Succeeded);
            QCOMPARE(toast->title(), QStringLiteral("Zero calibration complete"));
        } else {
            QVERIFY(bar);
            QCOMPARE(bar->level(), InfoLevel::SUCCESS);
            QCOMPARE(bar->title(), QStringLiteral("Success"));
            QCOMPARE(bar->content(), message);
            QCOMPARE(bar->duration(), 2000);
            page->_onFinished();   // a toast still there is closed at the end
            QTRY_VERIFY(toast.isNull());
        }
        page->_disconnect();
    }

    void logLines()
    {
        // Created before the page, so that every line the page writes is caught.
        LogCapture log;
        auto page = makePage();
        // No operation was started, so the lines carry an empty operation name and an elapsed time
        // of 0.00. The stage set here is repeated in every later line.
        page->_onStage(QStringLiteral("restore"));
        page->_onError(QStringLiteral("boom"), false, QStringLiteral("communication"));
        page->_onError(QStringLiteral("calibration cancelled"), false, QStringLiteral("cancelled"));
        page->_onFinished();
        const QString text = log.text();
        // On a mismatch the whole captured log is printed, which shows what was written instead.
        QVERIFY2(text.contains(QStringLiteral("[INFO] calibration_interface.cpp:")), qPrintable(text));
        QVERIFY(text.contains(QStringLiteral("- [Calibration] stage operation= stage=restore elapsed=0.00s\n")));
        QVERIFY(text.contains(QStringLiteral("[ERROR] calibration_interface.cpp:")));
        QVERIFY(text.contains(QStringLiteral("- [Calibration] error operation= stage=restore kind=communication "
                                             "possibly_committed=False elapsed=0.00s message=boom\n")));
        QVERIFY(text.contains(QStringLiteral("- [Calibration] error operation= stage=restore kind=cancelled "
                                             "possibly_committed=False elapsed=0.00s message=calibration cancelled")));
        QVERIFY(text.contains(QStringLiteral("- [Calibration] finished operation= stage=restore elapsed=0.00s")));
        // Checks that the cancelled error is logged as information. The last "[INFO]" before the
        // text must come after the last line break before it, and so stand on the same line.
        const qsizetype cancelledAt = text.indexOf(QStringLiteral("kind=cancelled"));
        QVERIFY(text.lastIndexOf(QStringLiteral("[INFO]"), cancelledAt) > text.lastIndexOf(QStringLiteral("\n"), cancelledAt));

        // Moves the start 1.5 seconds into the past instead of waiting. The upper bound below is
        // generous, so a slow machine does not fail the test.
        page->operationStartedAt = CalibrationInterface::monotonicSeconds() - 1.5;
        QVERIFY(page->_operationElapsed() >= 1.5 && page->_operationElapsed() < 60.0);
        // A start in the future would give about -100 seconds; the elapsed time is held at 0.
        page->operationStartedAt = CalibrationInterface::monotonicSeconds() + 100.0;
        QCOMPARE(page->_operationElapsed(), 0.0);
    }

    // Shutdown shows the page disconnected, so that a refused close leaves a page that
    // connects on its button, not one whose "Disconnect" would connect.
    void shutdownShowsThePageDisconnected()
    {
        auto page = makePage();
        reach(*page, QStringLiteral("read"));
        page->shutdown();
        QVERIFY(!page->isConnected);
        QVERIFY(lockIsFree());
        QVERIFY(!page->currentReadback);
        QCOMPARE(status(*page), QStringLiteral("Not read"));
        QCOMPARE(page->calibrationCard->connectButton->text(), QStringLiteral("Connect"));
        QCOMPARE(enabledControls(*page), QStringLiteral("110000"));
        // One click must connect again, which shows that the button's text and the page's state
        // agree after the shutdown.
        page->calibrationCard->connectButton->click();
        QVERIFY(page->isConnected);
        page->_disconnect();
    }

    void shutdownDuringAnOperation()
    {
        auto page = makePage();
        reach(*page, QStringLiteral("running other"));
        // Kept separately, so that the worker can be checked after shutdown() whatever the page
        // does with its own pointer.
        QPointer<CalibrationWorker> worker = page->worker;
        page->shutdown();
        // shutdown() returns only after the thread has ended, so the port is already free although
        // no events have been handled yet.
        QVERIFY(worker->isFinished());
        QVERIFY(lockIsFree());
        // The end of the worker is still waiting in the event queue, so the page keeps its pointer
        // and its locked controls, while the button already reads Connect.
        QCOMPARE(page->worker.data(), worker.data());   // tidied up when its end arrives
        QCOMPARE(enabledControls(*page), QStringLiteral("000000"));
        QCOMPARE(page->calibrationCard->connectButton->text(), QStringLiteral("Connect"));
        // Runs the event loop until the queued end arrives. Only then does the page clear the
        // worker and unlock the connect button and the combo box.
        QTRY_VERIFY(page->worker.isNull());
        QCOMPARE(enabledControls(*page), QStringLiteral("110000"));
        QVERIFY(lockIsFree());
    }
};

QTEST_MAIN(tst_CalibrationPage)
#include "tst_calibration_page.moc"
