/*
 * Points the global logger at a temporary file and returns its contents as text on demand. The
 * destructor detaches the logger before closing the file, so it never writes to a closed
 * descriptor.
 */
#pragma once

// Captures what the application logger writes while this object lives.

#include "logger.h"

#include <QByteArray>
#include <QString>

#include <cstdio>
#include <unistd.h>

class LogCapture
{
public:
    LogCapture() : m_file(std::tmpfile())
    {
        if (m_file)
            logger.setOutputDescriptor(fileno(m_file));
    }
    ~LogCapture()
    {
        logger.setOutputDescriptor(-1);
        if (m_file)
            std::fclose(m_file);
    }
    LogCapture(const LogCapture &) = delete;
    LogCapture &operator=(const LogCapture &) = delete;

    QString text() const
    {
        if (!m_file)
            return {};
        const int fd = fileno(m_file);
        QByteArray out;
        char buf[4096];
        off_t off = 0;
        for (;;) {
            // pread leaves the offset shared with the logger alone, so text() can be called
            // between log lines.
            const ssize_t n = ::pread(fd, buf, sizeof buf, off);
            if (n <= 0)
                break;
            out.append(buf, n);
            off += n;
        }
        return QString::fromUtf8(out);
    }

private:
    std::FILE *m_file;
};
