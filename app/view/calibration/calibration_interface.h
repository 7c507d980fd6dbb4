#pragma once

#include "calibration_protocol.h"   // CalibrationReadback (plain C++)
#include "scroll_area.h"

#include <QPointer>
#include <QString>
#include <QVariantList>

#include <optional>
#include <utility>

class CalibrationAppInfoCard;
class CalibrationCard;
class CalibrationResult;
class CalibrationWorker;
class ProgressToast;

// The calibration page. Its object name, "calibrationInterface", is its navigation route key;
// its class name is its owner name at the serial-port lock and its style-sheet selector.
//
// Connecting only takes the serial-port lock; every read or write of the meter runs in a
// CalibrationWorker of its own, which opens the port by the device name the lock gives. The
// enabled state of every control follows from three facts: an operation running (`worker`), the
// lock held (`isConnected`) and a read-back applied to the range rows (`currentReadback`).
//
// The main window uses construction and shutdown(). The underscore members are the page's slots
// and steps; they are public so that tests can drive them one by one. A page being destroyed
// waits for any worker thread of its own that still runs (destroying a running thread aborts the
// process).
class CalibrationInterface : public SingleDirectionScrollArea
{
    Q_OBJECT

public:
    static constexpr const char *OWNER_NAME = "CalibrationInterface";
    // How long shutdown() waits for a running worker to end.
    static constexpr int SHUTDOWN_WAIT_MS = 5000;
    // Samples per range of the automatic zero calibration, and of all three ranges.
    static constexpr int RANGE_SAMPLES = 20000;
    static constexpr int TOTAL_SAMPLES = 60000;

    explicit CalibrationInterface(QWidget *parent = nullptr);
    ~CalibrationInterface() override;

    // Close-time shutdown: asks a running worker to cancel and waits up to SHUTDOWN_WAIT_MS for
    // it, releases the page's serial-port lock and shows the page disconnected (read-back
    // forgotten, Status "Not read"). When the worker has not ended by then, the lock is released
    // as soon as it ends, not before, so that no other page can open the port while it still may
    // have it open. `worker` stays set until its end arrives, so the controls stay disabled.
    void shutdown();

    // Asks the running worker to stop (only the automatic zero calibration reacts).
    void cancel();

    QWidget *scrollWidget = nullptr;
    CalibrationAppInfoCard *infoCard = nullptr;
    CalibrationCard *calibrationCard = nullptr;

    // The operation in progress (a child of the page), or none when idle.
    QPointer<CalibrationWorker> worker;
    // The progress toast of a running automatic zero calibration.
    QPointer<ProgressToast> operationToast;
    // The page holds the serial-port lock.
    bool isConnected = false;
    // The read-back last applied to the range rows (offsets in µA).
    std::optional<CalibrationReadback> currentReadback;
    QString currentOperation;
    QString currentStage;
    // Monotonic seconds at the last launch; 0 before any.
    double operationStartedAt = 0.0;

    // Connection and enable rules.
    void _onPortChanged(const QString &text);
    void _onConnectClicked();
    void _disconnect();
    void _updateConnectButton();
    void _setControlsEnabled();
    // Takes the lock for the selected port: the device name, or none (an error bar was shown).
    std::optional<QString> _acquirePort();

    // Launches.
    void _startOperation(const QString &operation, const QVariantList &args = {});
    void _confirmAutoZero();
    void _confirmManual(int rangeId);
    void _confirmReset();
    // (gain, offset in µA) of one range from the read-back; (1, 0) without one.
    std::pair<double, double> _rangeValues(int rangeId) const;
    void _applyReadback(const CalibrationReadback &readback);

    // Info bars at the bottom right.
    void _showSuccess(const QString &message);
    void _showInfo(const QString &message);
    void _showError(const QString &message);

    // The worker's feedback.
    void _onProgress(int rangeId, int count);
    void _onStage(const QString &stage);
    void _onResult(const CalibrationResult &result);
    void _onError(const QString &message, bool possiblyCommitted, const QString &errorKind);
    void _onFinished();
    // Seconds since the last launch; 0.0 before any.
    double _operationElapsed() const;

    // The toast title of a stage (an unknown stage as it is).
    static QString stageTitle(const QString &stage);
    // Seconds of the monotonic clock.
    static double monotonicSeconds();

private:
    void showDisconnected();
    // Set when shutdown() left a worker running: its end releases the lock.
    bool m_releaseWhenWorkerEnds = false;
};
