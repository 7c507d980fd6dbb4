/*
 * Runs the calibration page: it reserves the serial port, starts one worker thread per operation
 * and turns the worker's signals into card values, toasts, message boxes and log lines. A button
 * leads, in some cases through a confirmation box, to _startOperation; progress and stages follow,
 * then a result or an error, and the finished handler tidies up. Three pieces of state decide what
 * the user can touch: worker (an operation is under way), isConnected (the page keeps the port
 * reserved) and currentReadback (the rows show what the meter reported). _setControlsEnabled has
 * to run after a change to them.
 */
#include "calibration_interface.h"

#include "calibration_app_info_card.h"
#include "calibration_card.h"
#include "calibration_math.h"
#include "calibration_worker.h"
#include "logger.h"
#include "serial_port_combo_box.h"
#include "serial_worker.h"
#include "statistics_widget.h"
#include "style_sheet.h"

#include "button.h"
#include "info_bar.h"
#include "message_box.h"
#include "progress_toast.h"

#include <QDeadlineTimer>
#include <QDoubleSpinBox>
#include <QVBoxLayout>

#include <algorithm>
#include <chrono>

namespace {

QString ownerName() { return QString::fromLatin1(CalibrationInterface::OWNER_NAME); }

QString seconds(double value) { return QString::number(value, 'f', 2); }

// These names go to the worker as the operation to run and are compared again in _onResult to pick
// the message, so both uses share the constants.
const char *const READ_PARAMETERS = "read_parameters";
const char *const SET_RANGE_VALUES = "set_range_values";
const char *const RESET_FACTORY = "reset_factory";
const char *const RUN_AUTO_ZERO = "run_auto_zero";

} // namespace

CalibrationInterface::CalibrationInterface(QWidget *parent) : SingleDirectionScrollArea(parent)
{
    scrollWidget = new QWidget(this);
    infoCard = new CalibrationAppInfoCard(this);
    calibrationCard = new CalibrationCard(this);

    setWidget(scrollWidget);
    setWidgetResizable(true);
    setObjectName(QStringLiteral("calibrationInterface"));
    scrollWidget->setObjectName(QStringLiteral("scrollWidget"));

    auto *layout = new QVBoxLayout(scrollWidget);
    layout->setSpacing(10);
    layout->setContentsMargins(0, 0, 15, 0);
    layout->addWidget(infoCard, 0, Qt::AlignTop);
    layout->addWidget(calibrationCard, 0, Qt::AlignTop);
    layout->addStretch(1);

    StyleSheet::CALIBRATION_INTERFACE.apply(this);

    CalibrationCard *card = calibrationCard;
    connect(card->portComboBox, &ComboBox::currentTextChanged, this, &CalibrationInterface::_onPortChanged);
    connect(card->connectButton, &QPushButton::clicked, this, &CalibrationInterface::_onConnectClicked);
    connect(card->readButton, &QPushButton::clicked, this,
            [this] { _startOperation(QString::fromLatin1(READ_PARAMETERS)); });
    connect(card->autoButton, &QPushButton::clicked, this, &CalibrationInterface::_confirmAutoZero);
    connect(card->cancelButton, &QPushButton::clicked, this, &CalibrationInterface::cancel);
    connect(card->resetButton, &QPushButton::clicked, this, &CalibrationInterface::_confirmReset);
    for (const CalibrationRow &row : std::as_const(card->rows)) {
        const int rangeId = row.range_id;
        connect(row.setButton, &QPushButton::clicked, this, [this, rangeId] { _confirmManual(rangeId); });
    }

    _updateConnectButton();
    _setControlsEnabled();
    // Comes after the connections, so that a port text set by the scan reaches _onPortChanged and
    // the device figure follows.
    card->portComboBox->updatePorts();
}

CalibrationInterface::~CalibrationInterface()
{
    // A QThread must not be destroyed while it runs, so each running thread below the page is
    // asked to stop and then waited for without a time limit. Workers are found here because
    // _startOperation makes the page their parent.
    bool waited = false;
    for (QThread *thread : findChildren<QThread *>()) {
        if (thread->isRunning()) {
            if (auto *calibration = qobject_cast<CalibrationWorker *>(thread))
                calibration->cancel();
            else
                thread->requestInterruption();
            thread->wait();
            waited = true;
        }
    }
    // The finished signal is queued to this thread and can no longer be handled, so the port is
    // given back here, also when shutdown() left that to a worker that has ended in the meantime.
    if (waited || m_releaseWhenWorkerEnds) {
        if (!isConnected)
            serialWorker().close_serial(ownerName());
    }
}

// ---------------------------------------------------------------------------------------
// Connection and enable rules

void CalibrationInterface::_onPortChanged(const QString &text)
{
    // Shows the part before the first colon: "COM7: USB device" becomes "COM7".
    infoCard->deviceWidget->setValue(text.isEmpty() ? tr("Not selected") : text.section(QLatin1Char(':'), 0, 0));
    _setControlsEnabled();
}

void CalibrationInterface::_onConnectClicked()
{
    if (isConnected) {
        _disconnect();
        return;
    }
    // _acquirePort has already told the user why it failed. Connecting only reserves the port in
    // the registry; no device is opened here.
    if (!_acquirePort())
        return;
    isConnected = true;
    infoCard->statusWidget->setValue(tr("Connected"));
    _updateConnectButton();
    _setControlsEnabled();
}

void CalibrationInterface::_disconnect()
{
    if (worker)
        cancel();
    serialWorker().close_serial(ownerName());
    isConnected = false;
    showDisconnected();
}

void CalibrationInterface::showDisconnected()
{
    // Callers set isConnected first, because both refreshes below read it. Dropping the readback
    // locks the rows, although they keep their last numbers.
    currentReadback.reset();
    infoCard->statusWidget->setValue(tr("Not read"));
    _updateConnectButton();
    _setControlsEnabled();
}

void CalibrationInterface::_updateConnectButton() { calibrationCard->setConnected(isConnected); }

void CalibrationInterface::_setControlsEnabled()
{
    CalibrationCard *card = calibrationCard;
    const bool hasPort = !card->portComboBox->currentText().isEmpty();
    // worker stays set until _onFinished, so nothing is enabled between a result and the end of
    // its thread. Connected and idle without a readback, for instance, allows Read, automatic zero
    // and Disconnect but neither Apply nor the factory reset.
    const bool idle = worker.isNull();
    const bool online = idle && isConnected;
    const bool editable = online && currentReadback.has_value();

    // isConnected is enough on its own, so the user can still disconnect after the port list has
    // become empty.
    card->connectButton->setEnabled(idle && (hasPort || isConnected));
    card->portComboBox->setEnabled(idle && !isConnected);
    card->readButton->setEnabled(online);
    card->autoButton->setEnabled(online);
    card->resetButton->setEnabled(editable);
    for (const CalibrationRow &row : std::as_const(card->rows)) {
        row.gainSpin->setEnabled(editable);
        row.offsetSpin->setEnabled(editable);
        row.setButton->setEnabled(editable);
    }
}

std::optional<QString> CalibrationInterface::_acquirePort()
{
    // Used for connecting and again at each launch, when the page normally holds the port already;
    // the launch needs the grant for its device name and relies on the registry accepting the
    // current holder. A grant equals neither refusal, since its state is empty.
    const SerialWorker::OpenResult result =
        serialWorker().open_serial(ownerName(), calibrationCard->portComboBox->currentText());
    if (result == SerialWorker::PortState::OCCUPIED) {
        _showError(tr("Serial port is occupied by another module."));
        return std::nullopt;
    }
    if (result == SerialWorker::PortState::NAME_EMPTY) {
        _showError(tr("Please select a serial port."));
        return std::nullopt;
    }
    return result.deviceName();
}

// ---------------------------------------------------------------------------------------
// Launches

void CalibrationInterface::_startOperation(const QString &operation, const QVariantList &args)
{
    const std::optional<QString> port = _acquirePort();
    if (!port)
        return;
    currentOperation = operation;
    currentStage = QStringLiteral("start");
    operationStartedAt = monotonicSeconds();
    logger.info(QStringLiteral("[Calibration] start operation=%1 port=%2").arg(operation, *port));

    auto *thread = new CalibrationWorker(*port, operation, args, this);
    // Set before _setControlsEnabled below, which locks the controls because worker is no longer
    // null; thread->start() comes last so that no signal is emitted before its handler is
    // connected.
    worker = thread;
    connect(thread, &CalibrationWorker::progressChanged, this, &CalibrationInterface::_onProgress);
    connect(thread, &CalibrationWorker::stageChanged, this, &CalibrationInterface::_onStage);
    connect(thread, &CalibrationWorker::resultReady, this, &CalibrationInterface::_onResult);
    connect(thread, &CalibrationWorker::errorRaised, this, &CalibrationInterface::_onError);
    connect(thread, &QThread::finished, this, &CalibrationInterface::_onFinished);

    const bool autoZero = operation == QLatin1String(RUN_AUTO_ZERO);
    if (autoZero) {
        operationToast = ProgressToast::create(InfoBarIcon::WARNING, tr("Preparing zero calibration..."), false,
                                               InfoLevel::WARNING, InfoBarPosition::TOP_RIGHT, this);
        operationToast->setValue(0);
    }
    infoCard->statusWidget->setValue(autoZero ? tr("Calibrating") : tr("Working"));
    calibrationCard->cancelButton->setVisible(autoZero);
    calibrationCard->cancelButton->setEnabled(autoZero);
    _setControlsEnabled();
    thread->start();
}

void CalibrationInterface::_confirmAutoZero()
{
    MessageBox box(tr("Safety warning"), tr("Do not connect a load during calibration to avoid damaging the device!"),
                   window());
    if (box.exec() == QDialog::Accepted)
        _startOperation(QString::fromLatin1(RUN_AUTO_ZERO));
}

void CalibrationInterface::_confirmReset()
{
    MessageBox box(tr("Restore factory calibration"), tr("Reset every range to gain 1 and zero offset 0?"), window());
    if (box.exec() == QDialog::Accepted)
        _startOperation(QString::fromLatin1(RESET_FACTORY));
}

void CalibrationInterface::_confirmManual(int rangeId)
{
    const auto found = calibrationCard->rows.constFind(rangeId);
    if (found == calibrationCard->rows.constEnd())
        return;
    const CalibrationRow &row = *found;
    // Apply takes no focus: a value still being typed counts as entered, clamped to its box.
    row.gainSpin->interpretText();
    row.offsetSpin->interpretText();
    const double k = row.gainSpin->value();
    // The worker and the check take µA: 1.5 in the High row becomes 1500, while 1.5 in the Low row
    // stays 1.5.
    const double b = row.offsetSpin->value() * (rangeId == 3 ? 1000.0 : 1.0);
    if (!validate_user_range(k, b, NOMINAL_SCALES_UA_PER_LSB.at(rangeId))) {
        MessageBox box(tr("Calibration failed"), tr("Calibration failed, invalid value."), window());
        box.exec();
        return;
    }
    // The old values come from the last readback, since the editors may already hold the user's
    // changes.
    const auto [oldK, oldB] = _rangeValues(rangeId);
    const double displayScale = rangeId == 3 ? 1000.0 : 1.0;
    const QString unit = rangeId == 3 ? QStringLiteral("mA") : QStringLiteral("µA");

    // The braces are plain search text and are not interpreted as formats: a translation has to
    // keep each placeholder character for character, or it stays visible in the box. The number
    // formats are set by the replacements below.
    QString text = tr("Confirm manual calibration for {name}?\n"
                      "Old: gain={old_k:.6f}, zero offset={old_b:.2f} µA\n"
                      "New: gain={new_k:.6f}, zero offset={new_b:.2f} µA");
    text.replace(QStringLiteral("{name}"), row.name)
        .replace(QStringLiteral("{old_k:.6f}"), QString::number(oldK, 'f', 6))
        .replace(QStringLiteral("{new_k:.6f}"), QString::number(k, 'f', 6))
        .replace(QStringLiteral("{old_b:.2f}"), QString::number(oldB / displayScale, 'f', 2))
        .replace(QStringLiteral("{new_b:.2f}"), QString::number(b / displayScale, 'f', 2));
    // The template says µA for all ranges; for High this swaps in mA, matching the numbers divided
    // by displayScale above, so 1500 µA reads 1.50 mA.
    text.replace(QStringLiteral("µA"), unit);

    MessageBox box(tr("Confirm calibration"), text, window());
    if (box.exec() == QDialog::Accepted)
        _startOperation(QString::fromLatin1(SET_RANGE_VALUES), {QVariant(rangeId), QVariant(k), QVariant(b)});
}

std::pair<double, double> CalibrationInterface::_rangeValues(int rangeId) const
{
    // Without a readback, and for an unknown id, the result is the neutral pair gain 1, offset 0.
    // Offsets are returned in µA for each range, High included.
    if (!currentReadback)
        return {1.0, 0.0};
    const CalibrationValues &v = currentReadback->values();
    switch (rangeId) {
    case 1:
        return {v.low_k(), v.low_b_ua()};
    case 2:
        return {v.mid_k(), v.mid_b_ua()};
    case 3:
        return {v.high_k(), v.high_b_ua()};
    default:
        return {1.0, 0.0};
    }
}

void CalibrationInterface::_applyReadback(const CalibrationReadback &readback)
{
    // Stored first, because _rangeValues reads from it.
    currentReadback = readback;
    for (const CalibrationRow &row : std::as_const(calibrationCard->rows)) {
        const auto [k, b] = _rangeValues(row.range_id);
        row.gainSpin->setValue(k);
        // 2500 µA becomes 2.5 in the High row. The box rounds to two decimals, so 1234 µA shows as
        // 1.23 while currentReadback keeps the full value.
        row.offsetSpin->setValue(row.range_id == 3 ? b / 1000.0 : b);
    }
    infoCard->statusWidget->setValue(tr("Ready"));
    _setControlsEnabled();
}

void CalibrationInterface::cancel()
{
    if (!worker)
        return;
    // Only a request: the thread goes on until it notices, so worker stays set and the later
    // signals do the tidying up. Disabling the button avoids repeated requests.
    worker->cancel();
    calibrationCard->cancelButton->setEnabled(false);
    if (operationToast)
        operationToast->setTitle(tr("Cancelling..."));
}

void CalibrationInterface::_showSuccess(const QString &message)
{
    InfoBar::success(tr("Success"), message, this, 2000, InfoBarPosition::BOTTOM_RIGHT, true);
}

void CalibrationInterface::_showInfo(const QString &message)
{
    InfoBar::info(tr("Info"), message, this, 2000, InfoBarPosition::BOTTOM_RIGHT, true);
}

void CalibrationInterface::_showError(const QString &message)
{
    InfoBar::error(tr("Error"), message, this, 3000, InfoBarPosition::BOTTOM_RIGHT, true);
}

// ---------------------------------------------------------------------------------------
// The worker's feedback

void CalibrationInterface::_onProgress(int rangeId, int count)
{
    // count is taken within its range, so the samples of the earlier ranges are added. If a range
    // had 200 samples and the total were 600, range 2 at count 100 would give 300 and thus 50
    // percent. The result is capped at 100.
    const qint64 total = qint64(rangeId - 1) * RANGE_SAMPLES + count;
    if (operationToast)
        operationToast->setValue(int(std::min<qint64>(100, total * 100 / TOTAL_SAMPLES)));
}

QString CalibrationInterface::stageTitle(const QString &stage)
{
    if (stage == QLatin1String("range:1"))
        return tr("Collecting Low range");
    if (stage == QLatin1String("range:2"))
        return tr("Collecting Mid range");
    if (stage == QLatin1String("range:3"))
        return tr("Collecting High range");
    if (stage == QLatin1String("commit"))
        return tr("Writing calibration to device");
    if (stage == QLatin1String("verify"))
        return tr("Verifying saved calibration");
    if (stage == QLatin1String("restore"))
        return tr("Restoring original range");
    return stage;
}

void CalibrationInterface::_onStage(const QString &stage)
{
    currentStage = stage;
    logger.info(QStringLiteral("[Calibration] stage operation=%1 stage=%2 elapsed=%3s")
                    .arg(currentOperation, stage, seconds(_operationElapsed())));
    if (operationToast)
        operationToast->setTitle(stageTitle(stage));
    // From the commit stage on, values are being written to the device, so cancelling is no longer
    // offered; later stages do not enable the button again.
    if (stage == QLatin1String("commit"))
        calibrationCard->cancelButton->setEnabled(false);
}

void CalibrationInterface::_onResult(const CalibrationResult &result)
{
    logger.info(QStringLiteral("[Calibration] result operation=%1 stage=%2 elapsed=%3s")
                    .arg(currentOperation, currentStage, seconds(_operationElapsed())));
    if (!result.hasReadback())
        return;   // the worker never sends an empty result
    _applyReadback(result.readback());

    if (currentOperation == QLatin1String(RUN_AUTO_ZERO)) {
        if (operationToast) {
            operationToast->setIcon(InfoBarIcon::SUCCESS);
            operationToast->setTitle(tr("Zero calibration complete"));
            operationToast->success(2000);
            // Dropping the pointer leaves the success message on screen; otherwise _onFinished
            // would close the toast at once.
            operationToast = nullptr;
        }
        return;
    }
    if (currentOperation == QLatin1String(READ_PARAMETERS))
        _showSuccess(tr("Calibration parameters read successfully."));
    else if (currentOperation == QLatin1String(SET_RANGE_VALUES))
        _showSuccess(tr("Calibration parameters saved."));
    else if (currentOperation == QLatin1String(RESET_FACTORY))
        _showSuccess(tr("Factory calibration restored."));
    else
        _showSuccess(tr("Operation completed."));
}

void CalibrationInterface::_onError(const QString &message, bool possiblyCommitted, const QString &errorKind)
{
    const bool cancelled = errorKind == QLatin1String(CalibrationWorker::KIND_CANCELLED);
    // All arguments go into one arg call, which fills them in a single pass, so a "%1" inside
    // message stays as it is.
    const QString line = QStringLiteral("[Calibration] error operation=%1 stage=%2 kind=%3 possibly_committed=%4 "
                                        "elapsed=%5s message=%6")
                             .arg(currentOperation, currentStage, errorKind,
                                  possiblyCommitted ? QStringLiteral("True") : QStringLiteral("False"),
                                  seconds(_operationElapsed()), message);
    if (cancelled)
        logger.info(line);
    else
        logger.error(line);

    infoCard->statusWidget->setValue(tr("Error"));
    // A cancelled run returns before the connection and the readback are touched, so rows that
    // were editable before become editable again once the worker has finished.
    if (cancelled) {
        if (operationToast) {
            operationToast->close();
            operationToast = nullptr;
        }
        infoCard->statusWidget->setValue(tr("Ready"));
        _showInfo(tr("Zero calibration cancelled."));
        return;
    }
    if (operationToast) {
        operationToast->setIcon(InfoBarIcon::ERROR);
        operationToast->setTitle(tr("Calibration failed"));
        operationToast->error(3000);
        operationToast = nullptr;
    }
    if (errorKind == QLatin1String(CalibrationWorker::KIND_COMMUNICATION)) {
        // The port is not given back here, since the worker's thread may still be running;
        // _onFinished does it when it finds isConnected false.
        isConnected = false;
        currentReadback.reset();
        _updateConnectButton();
    }
    if (possiblyCommitted) {
        // The meter may hold the new values or the old ones: the rows no longer show what it
        // holds, so they stay locked until the parameters are read again.
        currentReadback.reset();
        MessageBox box(tr("Calibration status uncertain"),
                       tr("Calibration parameters may have been written. Please reconnect and read them again."),
                       window());
        // exec() runs its own event loop, so _onFinished can run while the box is open; the state
        // above therefore has to be settled first.
        box.exec();
    } else if (errorKind == QLatin1String(CalibrationWorker::KIND_NUMERIC)) {
        MessageBox box(tr("Calibration failed"), tr("Calibration failed, invalid value."), window());
        box.exec();
    } else {
        _showError(message);
    }
}

void CalibrationInterface::_onFinished()
{
    logger.info(QStringLiteral("[Calibration] finished operation=%1 stage=%2 elapsed=%3s")
                    .arg(currentOperation, currentStage, seconds(_operationElapsed())));
    // A page that is still connected keeps the port between operations; after a communication
    // error it is released now that the thread has ended.
    if (!isConnected)
        serialWorker().close_serial(ownerName());
    // Must come before _setControlsEnabled, which takes a null worker as idle.
    worker = nullptr;
    calibrationCard->cancelButton->hide();
    if (operationToast) {
        operationToast->close();
        operationToast = nullptr;
    }
    _setControlsEnabled();
}

double CalibrationInterface::_operationElapsed() const
{
    if (operationStartedAt <= 0.0)
        return 0.0;
    return std::max(0.0, monotonicSeconds() - operationStartedAt);
}

double CalibrationInterface::monotonicSeconds()
{
    using namespace std::chrono;
    // The steady clock ignores changes to the system time. Its zero point is arbitrary, so only
    // differences between two readings mean anything.
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

// ---------------------------------------------------------------------------------------
// Shutdown

void CalibrationInterface::shutdown()
{
    // worker can still be set after its thread has ended, because _onFinished is queued; such a
    // worker needs neither cancelling nor waiting.
    CalibrationWorker *running = (worker && worker->isRunning()) ? worker.data() : nullptr;
    if (running) {
        // Connected before the wait, so that an end after the wait is never missed; the handler
        // runs on this (the GUI) thread once the worker has ended.
        connect(
            running, &QThread::finished, this,
            [this] {
                // Acts only if the wait below timed out; after a wait that succeeded the flag is
                // false by the time this runs.
                if (m_releaseWhenWorkerEnds && !isConnected)
                    serialWorker().close_serial(ownerName());
                m_releaseWhenWorkerEnds = false;
            },
            Qt::SingleShotConnection);
        running->cancel();
    }
    const bool ended = !running || running->wait(QDeadlineTimer(SHUTDOWN_WAIT_MS));

    // Cleared before any queued handler can run, since those release the port only when
    // isConnected is false.
    isConnected = false;
    if (ended) {
        m_releaseWhenWorkerEnds = false;
        serialWorker().close_serial(ownerName());
    } else {
        // The thread may still be using the port, so the registry entry stays until its end is
        // handled, or until the destructor has waited for it.
        m_releaseWhenWorkerEnds = true;
    }
    // The page shows what it now is: disconnected. A worker that has not been tidied up yet
    // keeps every rule-driven control disabled until its end arrives.
    showDisconnected();
}
