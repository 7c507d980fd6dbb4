/*
 * Judges a file first by opening it and taking its metadata, then by its name and size, and
 * returns the first reason found or an empty string.
 */
#include "recording_check.h"

#include "../recording/recording_format.h"

#include <QFile>
#include <QRegularExpression>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

QString recording_load_problem(const QString &path)
{
    // Opened non-blocking, so that a named pipe cannot stall the check.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return QStringLiteral("cannot open %1: %2").arg(path, QString::fromLocal8Bit(std::strerror(errno)));
    struct stat st {};
    const bool stated = ::fstat(fd, &st) == 0;
    // Saved before close(), which may overwrite errno.
    const int stat_error = errno;
    ::close(fd);
    if (!stated)
        return QStringLiteral("cannot read %1: %2").arg(path, QString::fromLocal8Bit(std::strerror(stat_error)));
    if (!S_ISREG(st.st_mode))
        return QStringLiteral("not a recording: not a regular file");

    // Tested on the last path component only: "a.L2.bin" matches, "a.bin" does not, and a folder
    // named like a level file does no harm.
    static const QRegularExpression level_name(QStringLiteral("\\.L[0-9]+\\.bin$"));
    const QString name = path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
    if (level_name.match(name).hasMatch())
        return QStringLiteral("this is a level file; pick the level-0 file");
    // A length of exactly one record passes.
    if (st.st_size < off_t(ITEM_SIZE_L0))
        return QStringLiteral("not a recording: no whole record");
    return {};
}
