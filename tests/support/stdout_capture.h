#pragma once

#include "captured_text.h"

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
        return capturedText(m_fd);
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
