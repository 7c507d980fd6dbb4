#pragma once

#include "scroll_area.h"

#include <QPointer>

class QThread;

// The calibration page. Its object name, "calibrationInterface", is its navigation route key;
// its class name is its owner name at the serial-port lock and its style-sheet selector.
//
// What the main window uses: construction and shutdown(). A page being destroyed waits for any
// worker thread of its own that still runs (destroying a running thread aborts the process).
class CalibrationInterface : public SingleDirectionScrollArea
{
    Q_OBJECT

public:
    static constexpr const char *OWNER_NAME = "CalibrationInterface";
    // How long shutdown() waits for a running worker to end.
    static constexpr int SHUTDOWN_WAIT_MS = 5000;

    explicit CalibrationInterface(QWidget *parent = nullptr);
    ~CalibrationInterface() override;

    // Close-time shutdown: asks a running worker to cancel and waits up to SHUTDOWN_WAIT_MS for
    // it, marks the page disconnected and releases the page's serial-port lock. When the worker
    // has not ended by then, the lock is released as soon as it ends, not before, so that no
    // other page can open the port while it still may have it open. `worker` stays set.
    void shutdown();

    // The operation in progress (a child of the page), or none when idle.
    QPointer<QThread> worker;
    // The page holds the serial-port lock.
    bool isConnected = false;

private:
    // Asks a CalibrationWorker to end its operation (CalibrationWorker::cancel(), its own
    // flag; safe from any thread). Other threads are only waited for.
    static void cancelWorker(QThread *thread);
    // Set when shutdown() left a worker running: its end releases the lock.
    bool m_releaseWhenWorkerEnds = false;
};
