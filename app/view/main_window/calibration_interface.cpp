/*
 * Sets up the calibration page and, when it is closed or destroyed, ends its worker thread before
 * giving back the serial port. shutdown() waits for a limited time and, if the worker outlasts it,
 * leaves the release to a handler on the thread's finished signal. The destructor waits without a
 * limit and makes a release that is still outstanding.
 */
#include "calibration_interface.h"

#include "calibration_worker.h"
#include "serial_worker.h"
#include "style_sheet.h"

#include <QDeadlineTimer>
#include <QThread>

CalibrationInterface::CalibrationInterface(QWidget *parent) : SingleDirectionScrollArea(parent)
{
    setObjectName(QStringLiteral("calibrationInterface"));
    StyleSheet::CALIBRATION_INTERFACE.apply(this);
}

CalibrationInterface::~CalibrationInterface()
{
    bool waited = false;
    for (QThread *thread : findChildren<QThread *>()) {
        if (thread->isRunning()) {
            cancelWorker(thread);
            thread->wait();
            waited = true;
        }
    }
    // Destruction drops a finished handler still queued for this page, so a release left to it has
    // to be made here.
    if (waited || m_releaseWhenWorkerEnds) {
        if (!isConnected)
            serialWorker().close_serial(QString::fromLatin1(OWNER_NAME));
    }
}

void CalibrationInterface::cancelWorker(QThread *thread)
{
    if (auto *calibration = qobject_cast<CalibrationWorker *>(thread))
        calibration->cancel();
}

void CalibrationInterface::shutdown()
{
    QThread *running = (worker && worker->isRunning()) ? worker.data() : nullptr;
    if (running) {
        // Connected before the wait, so that an end after the wait is never missed; the handler
        // runs on this (the GUI) thread once the worker has ended.
        connect(
            running, &QThread::finished, this,
            [this] {
                // After a wait that succeeded, the flag is already false when this queued call
                // runs, so the lock is not released a second time.
                if (m_releaseWhenWorkerEnds && !isConnected)
                    serialWorker().close_serial(QString::fromLatin1(OWNER_NAME));
                m_releaseWhenWorkerEnds = false;
            },
            Qt::SingleShotConnection);
        cancelWorker(running);
    }
    const bool ended = !running || running->wait(QDeadlineTimer(SHUTDOWN_WAIT_MS));

    isConnected = false;
    if (ended) {
        m_releaseWhenWorkerEnds = false;
        serialWorker().close_serial(QString::fromLatin1(OWNER_NAME));
    } else {
        m_releaseWhenWorkerEnds = true;
    }
}
