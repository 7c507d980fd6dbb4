#pragma once

#include <QString>

#include <cstddef>
#include <functional>
#include <stdexcept>
#include <string>

// A write to a recording file failed; what() carries the operating system's text.
class RecordFileError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// The one append helper of the recording files.
//
// Opens a file for appending raw bytes (created when missing, never truncated, readable and
// mappable by other handles meanwhile) and writes records to it unbuffered, straight to the
// operating system, looping over short writes. Nothing is ever truncated or rewritten.
//
// Retry contract: when append() fails, the bytes of the pending data that did reach the file
// are remembered. The caller keeps the same records and hands them in again (optionally
// followed by more) with the next call, which writes only what is still missing. The file
// thus never holds a record twice and, once writing succeeds, never misses one.
class RecordFile
{
public:
    // The system call used for every write: returns the bytes written, or -1 with errno set.
    // A test may inject its own to make a chosen write fail or come up short.
    using WriteFunction = std::function<long(int fd, const char *data, std::size_t size)>;

    // Throws RecordFileError when the file cannot be opened or created.
    explicit RecordFile(const QString &path, WriteFunction write = {});
    ~RecordFile();

    RecordFile(const RecordFile &) = delete;
    RecordFile &operator=(const RecordFile &) = delete;

    const QString &path() const { return m_path; }
    bool is_open() const { return m_fd >= 0; }

    // Appends data[0, size). When the previous call failed after writing k bytes, data must
    // begin with those same k bytes; they are skipped. Throws RecordFileError on failure.
    void append(const void *data, std::size_t size);

    // Bytes of the pending data that reached the file before the last failure (0 when the
    // last append succeeded).
    std::size_t pending_written() const { return m_pending_written; }

    // Closes the file; further appends throw. Idempotent.
    void close();

    // The default WriteFunction (POSIX write).
    static long system_write(int fd, const char *data, std::size_t size);

private:
    QString m_path;
    WriteFunction m_write;
    int m_fd = -1;
    std::size_t m_pending_written = 0;
};

// "[Errno N] text" for an errno value, as the recorder's log lines show OS errors.
std::string os_error_text(int error_number);
