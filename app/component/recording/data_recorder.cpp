#include "data_recorder.h"

#include "logger.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {

// Entries of folder whose names match "record_*.bin" exactly (case-sensitive), in the order
// the directory listing returns them.
QStringList record_entries(const QDir &dir)
{
    QDir listing(dir);
    listing.setNameFilters({QStringLiteral("record_*.bin")});
    listing.setFilter(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System
                      | QDir::CaseSensitive);
    listing.setSorting(QDir::Unsorted);
    return listing.entryList();
}

} // namespace

bool DataRecorder::is_data_present()
{
    const QDir dir(QString::fromLatin1(BASE_DIR));
    if (!dir.exists())
        return false;
    return !record_entries(dir).isEmpty();
}

void DataRecorder::clean_stale_records(const QString &folder, int max_days)
{
    const QDir dir(folder);
    if (!QFileInfo(folder).isDir())
        return;
    const qint64 now_ms = QDateTime::currentMSecsSinceEpoch();
    const double limit_s = static_cast<double>(max_days) * 86400.0;
    for (const QString &name : record_entries(dir)) {
        const QString path = QDir(folder).filePath(name);
        const QFileInfo info(path);
        const QDateTime mtime = info.exists() ? info.lastModified() : QDateTime();
        if (!mtime.isValid()) {
            logger.warning(QStringLiteral("[Clean] Skipped %1: [Errno 2] No such file or directory").arg(path));
            continue;
        }
        const double age_s = static_cast<double>(now_ms - mtime.toMSecsSinceEpoch()) / 1000.0;
        if (!(age_s > limit_s))
            continue;
        QFile file(path);
        if (info.isDir() && !info.isSymLink()) {
            logger.warning(QStringLiteral("[Clean] Skipped %1: [Errno 21] Is a directory").arg(path));
            continue;
        }
        if (!file.remove()) {
            logger.warning(QStringLiteral("[Clean] Skipped %1: %2").arg(path, file.errorString()));
            continue;
        }
        logger.info(QStringLiteral("[Clean] Deleted stale record: %1").arg(path));
    }
}
