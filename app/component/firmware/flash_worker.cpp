#include "flash_worker.h"

FlashWorker::FlashWorker(const QString &port, const QString &file_path)
    : QThread(nullptr), m_port(port), m_filePath(file_path)
{
}

FlashWorker::~FlashWorker()
{
    stop();
}

void FlashWorker::stop()
{
    m_running.store(false);
    wait();
}

void FlashWorker::run()
{
    Q_EMIT info_msg(tr("Connecting..."));
    Q_EMIT finished(false, QStringLiteral("not built yet"));
}

void FlashWorker::on_progress(qint64 current, qint64 total)
{
    if (m_running.load() && total > 0)
        Q_EMIT progress(static_cast<int>(static_cast<double>(current) / static_cast<double>(total) * 100.0));
}
