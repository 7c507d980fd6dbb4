#pragma once

#include "captured_text.h"
#include "logger.h"

#include <QString>
#include <QStringList>

#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>

// Sends the application logger into an anonymous temporary file while it lives.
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

    // Everything written so far.
    QString text() const { return capturedText(m_fd); }

    // Whole lines without their newline, e.g.
    // "[12:00:00] [INFO] level_writer.cpp:30 - [Pyramid] Level 1 created: ..."
    QStringList lines() const { return text().split(QLatin1Char('\n'), Qt::SkipEmptyParts); }

    // The message part (after " - ") of every line.
    QStringList messages() const
    {
        QStringList out;
        for (const QString &line : lines())
            out << line.mid(line.indexOf(QStringLiteral(" - ")) + 3);
        return out;
    }

    // "LEVEL message" for every line, e.g. "WARNING [Clean] Skipped ..."
    QStringList levelled() const
    {
        QStringList out;
        for (const QString &line : lines()) {
            const int open = line.indexOf(QStringLiteral("] ["));
            const int close = line.indexOf(QLatin1Char(']'), open + 3);
            out << line.mid(open + 3, close - open - 3) + QLatin1Char(' ')
                       + line.mid(line.indexOf(QStringLiteral(" - ")) + 3);
        }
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
