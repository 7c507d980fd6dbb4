#pragma once

#include <QByteArray>
#include <QString>

#include <cstdio>
#include <cstdlib>
#include <unistd.h>

// Sends standard output into an anonymous temporary file while it lives.
class StdoutCapture
{
public:
    StdoutCapture()
    {
        std::fflush(stdout);
        char path[] = "/tmp/zentrel-stdout-XXXXXX";
        m_fd = ::mkstemp(path);
        if (m_fd >= 0) {
            ::unlink(path);
            m_saved = ::dup(1);
            ::dup2(m_fd, 1);
        }
    }
    ~StdoutCapture() { restore(); if (m_fd >= 0) ::close(m_fd); }
    StdoutCapture(const StdoutCapture &) = delete;
    StdoutCapture &operator=(const StdoutCapture &) = delete;

    // Ends the capture and gives everything written meanwhile.
    QString take()
    {
        restore();
        QByteArray all;
        char buf[4096];
        for (off_t offset = 0; m_fd >= 0;) {
            const ssize_t n = ::pread(m_fd, buf, sizeof buf, offset);
            if (n <= 0)
                break;
            all.append(buf, n);
            offset += n;
        }
        return QString::fromUtf8(all);
    }

private:
    void restore()
    {
        if (m_saved < 0)
            return;
        std::fflush(stdout);
        ::dup2(m_saved, 1);
        ::close(m_saved);
        m_saved = -1;
    }

    int m_fd = -1;
    int m_saved = -1;
};
