#pragma once

#include <QString>
#include <QThread>

#include <atomic>

// One firmware update of a connected meter, on a thread of its own: asks the meter to
// reboot into its boot loader, finds the boot loader on the same port, uploads the image
// with YMODEM and restarts the meter. It reports only through its four signals.
//
// The page takes the serial-port lock as "FirmwareInterface" before start(); the worker
// releases and re-takes it around the reboot and leaves it held for the page to release on
// finished(). The worker opens and closes the operating-system port itself, and always
// closes it before finished() is emitted.
//
// finished(bool, QString) hides QThread::finished: connect with member pointers,
// &FlashWorker::finished.
class FlashWorker : public QThread
{
    Q_OBJECT
public:
    // `port`: the device name the registry returned (or a device path); `file_path`: the
    // image to send. No parent: the page keeps the worker.
    FlashWorker(const QString &port, const QString &file_path);
    ~FlashWorker() override;

    // Clears the running flag (a search in progress then ends without finished()) and
    // waits for the thread to end.
    void stop();

    QString port() const { return m_port; }
    QString file_path() const { return m_filePath; }
    bool is_running() const { return m_running.load(); }

Q_SIGNALS:
    // Upload progress, percent 0..100 (truncated); 100 once more after a good upload.
    void progress(int percent);
    // Once, when the reboot request could not be sent; the run goes on.
    void warn_msg(const QString &message);
    // At the start, when the search begins and when the upload begins.
    void info_msg(const QString &message);
    // Once at the end of every run, except a run stopped during the search.
    void finished(bool success, const QString &message);

protected:
    void run() override;

private:
    void on_progress(qint64 current, qint64 total);

    const QString m_port;
    const QString m_filePath;
    std::atomic<bool> m_running{true};
};
