/*
 * Opens a descriptor in append mode and pushes the caller's bytes through a replaceable write
 * function until all are in or an error is thrown. The offset reached survives a failure in
 * m_pending_written, where the next append() resumes.
 */
#include "record_file.h"

#include <QFile>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

std::string os_error_text(int error_number)
{
    return "[Errno " + std::to_string(error_number) + "] " + std::strerror(error_number);
}

long RecordFile::system_write(int fd, const char *data, std::size_t size)
{
    return static_cast<long>(::write(fd, data, size));
}

RecordFile::RecordFile(const QString &path, WriteFunction write)
    : m_path(path)
    , m_write(write ? std::move(write) : WriteFunction(&RecordFile::system_write))
{
    const QByteArray native = QFile::encodeName(path);
    do {
        m_fd = ::open(native.constData(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    } while (m_fd < 0 && errno == EINTR);
    if (m_fd < 0)
        throw RecordFileError(os_error_text(errno) + ": '" + native.toStdString() + "'");
}

RecordFile::~RecordFile()
{
    close();
}

void RecordFile::close()
{
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
}

void RecordFile::append(const void *data, std::size_t size)
{
    if (m_fd < 0)
        throw RecordFileError("I/O operation on closed file.");
    // Without this check a shorter retry would skip the loop and reset the count as if it had
    // succeeded.
    if (size < m_pending_written)
        throw RecordFileError("retry shorter than the data already written");
    const char *bytes = static_cast<const char *>(data);
    std::size_t done = m_pending_written;
    while (done < size) {
        const long n = m_write(m_fd, bytes + done, size - done);
        if (n > 0) {
            done += static_cast<std::size_t>(n);
            continue;
        }
        // A return of 0 sets no errno, so it is reported as a full disk instead of looping
        // forever.
        const int error_number = n < 0 ? errno : ENOSPC;
        if (n < 0 && error_number == EINTR)
            continue;
        // Counted from the start of data: if 50 of 120 bytes got through, a retry with 160 starts
        // at byte 50 and writes 110.
        m_pending_written = done;
        throw RecordFileError(os_error_text(error_number));
    }
    m_pending_written = 0;
}
