#pragma once

#include "logger.h"

#include <QFile>
#include <QString>
#include <QStringList>
#include <QTemporaryFile>

#include <unistd.h>

// Sends the application logger into a temporary file while it lives; messages() returns
// the message part (after " - ") of every line written so far.
class LogCapture
{
public:
    LogCapture()
    {
        m_file.open();
        logger.setOutputDescriptor(m_file.handle());
    }
    ~LogCapture() { logger.setOutputDescriptor(-1); }

    LogCapture(const LogCapture &) = delete;
    LogCapture &operator=(const LogCapture &) = delete;

    // Whole lines, e.g. "[12:00:00] [INFO] level_writer.cpp:30 - [Pyramid] Level 1 created: ..."
    QStringList lines() const
    {
        QFile reader(m_file.fileName());
        reader.open(QIODevice::ReadOnly);
        QStringList out = QString::fromUtf8(reader.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        return out;
    }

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

private:
    QTemporaryFile m_file;
};
