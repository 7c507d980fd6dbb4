#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

#include <memory>
#include <optional>

class QNetworkAccessManager;
class QNetworkReply;
class QSslConfiguration;

// Fetches one file with an HTTP GET and stores its body under a path, reporting progress in
// percent and one final result. A QObject on the GUI thread, not a thread: run() starts the
// request and returns at once; the reply's progress, error and end arrive through the event
// loop.
//
// One worker serves one download: construct, run() once, then exactly one `finished`. The
// body replaces the file at `save_path` atomically (a temporary file in the same folder,
// renamed over it once it is completely written), so a failed, short, aborted or empty
// download leaves an existing file as it was. Destroying the worker ends a running transfer
// without reporting anything.
class DownloadWorker : public QObject
{
    Q_OBJECT

public:
    DownloadWorker(const QString &url, const QString &save_path, QObject *parent = nullptr);
    ~DownloadWorker() override;

    // Connection settings for the request (tests trust their own certificate through this).
    void setSslConfiguration(const QSslConfiguration &configuration);
    // Time without any data after which the transfer is abandoned as failed (milliseconds).
    // Defaults to Qt's transfer time-out constant (30 s).
    void setTransferTimeout(int milliseconds);

    // Creates the target folder, then sends the GET. Returns without waiting; on a start
    // failure `finished(false, …)` is emitted before it returns.
    void run();
    // Aborts a running transfer (which then ends as a network error); otherwise nothing.
    void abort();

    // The share received in whole percent (cut toward zero), or nothing without a known total.
    static std::optional<int> percentReceived(qint64 bytes_received, qint64 bytes_total);

    const QString url;
    const QString save_path;

Q_SIGNALS:
    void progress(int percent);
    // (true, save_path) on success; (false, a message) on failure.
    void finished(bool success, const QString &message);

private:
    void onProgress(qint64 bytes_received, qint64 bytes_total);
    void onFinished();
    void onError();

    std::unique_ptr<QNetworkAccessManager> manager;
    QPointer<QNetworkReply> reply;
    std::unique_ptr<QSslConfiguration> m_sslConfiguration;
    int m_transferTimeoutMs;
    bool m_reported = false;
};
