#pragma once

#include "logger.h"

#include <QByteArray>
#include <QStringList>

#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>

// Redirects the application logger into an anonymous temporary file while it lives.
class LogCapture
{
public:
    LogCapture()
    {
        char path[] = "/tmp/zentrel-log-XXXXXX";
        m_fd = ::mkstemp(path);
        if (m_fd >= 0) {
            ::unlink(path);
            ::fcntl(m_fd, F_SETFL, O_APPEND);
            logger.setOutputDescriptor(m_fd);
        }
    }
    ~LogCapture()
    {
        logger.setOutputDescriptor(-1);
        if (m_fd >= 0)
            ::close(m_fd);
    }
    LogCapture(const LogCapture &) = delete;
    LogCapture &operator=(const LogCapture &) = delete;

    // Every line written so far, without its newline.
    QStringList lines() const
    {
        QByteArray all;
        char buf[65536];
        for (off_t offset = 0; m_fd >= 0;) {
            const ssize_t n = ::pread(m_fd, buf, sizeof buf, offset);
            if (n <= 0)
                break;
            all.append(buf, n);
            offset += n;
        }
        QStringList out = QString::fromUtf8(all).split(QLatin1Char('\n'));
        if (!out.isEmpty() && out.last().isEmpty())
            out.removeLast();
        return out;
    }

    // Forgets what was written so far.
    void clear()
    {
        if (m_fd >= 0)
            (void)::ftruncate(m_fd, 0);
    }

private:
    int m_fd = -1;
};
