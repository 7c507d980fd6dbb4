#include "download_worker.h"

#include <QDir>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSaveFile>
#include <QSslConfiguration>
#include <QUrl>

DownloadWorker::DownloadWorker(const QString &url, const QString &save_path, QObject *parent)
    : QObject(parent)
    , url(url)
    , save_path(save_path)
    , manager(std::make_unique<QNetworkAccessManager>())
    , m_transferTimeoutMs(QNetworkRequest::DefaultTransferTimeoutConstant)
{
}

DownloadWorker::~DownloadWorker()
{
    // A reply that is still running is abandoned silently: nothing it does on its way out
    // reaches this half-destroyed worker or its listeners.
    if (reply) {
        disconnect(reply, nullptr, this, nullptr);
        reply->abort();
    }
}

void DownloadWorker::setSslConfiguration(const QSslConfiguration &configuration)
{
    m_sslConfiguration = std::make_unique<QSslConfiguration>(configuration);
}

void DownloadWorker::setTransferTimeout(int milliseconds)
{
    m_transferTimeoutMs = milliseconds;
}

void DownloadWorker::run()
{
    const QString folder = QFileInfo(save_path).absolutePath();
    if (!QDir().mkpath(folder)) {
        m_reported = true;
        Q_EMIT finished(false, QStringLiteral("Cannot create folder: ") + folder);
        return;
    }

    QNetworkRequest request{QUrl(url)};
    request.setTransferTimeout(m_transferTimeoutMs);
    // Redirects may not lead the image to another origin.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::SameOriginRedirectPolicy);
    if (m_sslConfiguration)
        request.setSslConfiguration(*m_sslConfiguration);

    reply = manager->get(request);
    connect(reply, &QNetworkReply::downloadProgress, this, &DownloadWorker::onProgress);
    connect(reply, &QNetworkReply::finished, this, &DownloadWorker::onFinished);
    connect(reply, &QNetworkReply::errorOccurred, this, &DownloadWorker::onError);
}

void DownloadWorker::abort()
{
    if (reply && reply->isRunning())
        reply->abort();
}

std::optional<int> DownloadWorker::percentReceived(qint64 bytes_received, qint64 bytes_total)
{
    if (bytes_total <= 0)
        return std::nullopt;
    return static_cast<int>(bytes_received * 100 / bytes_total);
}

void DownloadWorker::onProgress(qint64 bytes_received, qint64 bytes_total)
{
    if (const std::optional<int> percent = percentReceived(bytes_received, bytes_total))
        Q_EMIT progress(*percent);
}

void DownloadWorker::onError()
{
    if (m_reported)
        return;
    m_reported = true;
    Q_EMIT finished(false, QStringLiteral("Network Error: ") + reply->errorString());
}

void DownloadWorker::onFinished()
{
    if (reply->error() != QNetworkReply::NoError) {
        // The error handler has reported (it runs before the end of the reply).
        onError();
        return;
    }
    if (m_reported)
        return;
    m_reported = true;

    const QByteArray body = reply->readAll();
    if (body.isEmpty()) {
        // An empty answer is no image, whatever its status says.
        Q_EMIT finished(false, QStringLiteral("Network Error: the server sent an empty file"));
        return;
    }

    // The whole body goes to a temporary file beside the target, which replaces the target
    // only once it has been written completely; unbuffered, so a short write on a full disk is
    // seen here and not hidden in a buffer flushed at commit.
    QSaveFile file(save_path);
    const bool written = file.open(QIODevice::WriteOnly | QIODevice::Unbuffered)
                         && file.write(body) == body.size() && file.commit();
    if (!written) {
        file.cancelWriting();
        Q_EMIT finished(false, QStringLiteral("Cannot write to file: ") + save_path);
        return;
    }
    Q_EMIT finished(true, save_path);
}
