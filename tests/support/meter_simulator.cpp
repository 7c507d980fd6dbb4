/*
 * Runs the Python meter script as a child process and reads back what it logs. start clears old
 * output, launches the script and polls until both the device link and a "start" record exist, so
 * a true result means the device can be opened. Process and readers share only the files in the
 * temporary folder, which is why the log can be read while the script runs and after stop.
 */
#include "meter_simulator.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QProcess>
#include <QStandardPaths>
#include <QThread>

// Defined here rather than in the header, where QProcess is only declared: the unique_ptr member
// needs the complete type.
MeterSimulator::MeterSimulator() = default;

MeterSimulator::~MeterSimulator()
{
    stop();
}

QString MeterSimulator::scriptPath()
{
    const QString source = qEnvironmentVariable("ZENTREL_SOURCE_DIR");
    if (source.isEmpty())
        return {};
    return QDir(source).filePath(QStringLiteral("tools/meter_sim.py"));
}

QString MeterSimulator::folder() const { return m_dir.path(); }
QString MeterSimulator::devicePath() const { return m_dir.filePath(QStringLiteral("tty")); }
QString MeterSimulator::logPath() const { return m_dir.filePath(QStringLiteral("sim.log")); }
QString MeterSimulator::dumpPath() const { return m_dir.filePath(QStringLiteral("dump.csv")); }

bool MeterSimulator::isRunning() const
{
    return m_process && m_process->state() != QProcess::NotRunning;
}

bool MeterSimulator::start(const QStringList &arguments, bool withDump, int timeoutMs)
{
    // A second start replaces the running simulator and reuses the same folder.
    stop();
    m_error.clear();
    if (!m_dir.isValid()) {
        m_error = QStringLiteral("no temporary folder: ") + m_dir.errorString();
        return false;
    }
    const QString script = scriptPath();
    if (script.isEmpty() || !QFileInfo::exists(script)) {
        m_error = QStringLiteral("simulator script not found (ZENTREL_SOURCE_DIR): ") + script;
        return false;
    }
    const QString python = QStandardPaths::findExecutable(QStringLiteral("python3"));
    if (python.isEmpty()) {
        m_error = QStringLiteral("python3 not found");
        return false;
    }
    // Leftovers of an earlier run would satisfy the readiness check below before the new process
    // is ready.
    QFile::remove(devicePath());
    QFile::remove(logPath());
    QFile::remove(dumpPath());

    // -u turns off Python's output buffering, so its messages appear as they are printed.
    QStringList args{QStringLiteral("-u"), script, QStringLiteral("--link"), devicePath(),
                     QStringLiteral("--log"), logPath()};
    if (withDump)
        args << QStringLiteral("--dump") << dumpPath();
    args << arguments;

    m_process = std::make_unique<QProcess>();
    m_process->setProcessChannelMode(QProcess::ForwardedChannels);
    m_process->start(python, args);
    if (!m_process->waitForStarted(timeoutMs)) {
        m_error = QStringLiteral("simulator did not start: ") + m_process->errorString();
        m_process.reset();
        return false;
    }

    // The time starts anew after the launch, so start can take up to about twice timeoutMs, plus
    // the time stop needs.
    QDeadlineTimer deadline(timeoutMs);
    while (!deadline.hasExpired()) {
        if (QFileInfo(devicePath()).isSymLink() && !events(QStringLiteral("start")).isEmpty())
            return true;
        // Doubles as the pause between polls: it waits up to 10 ms and returns true only if the
        // process ended meanwhile.
        if (m_process->waitForFinished(10)) {
            m_error = QStringLiteral("simulator ended early with exit code ")
                + QString::number(m_process->exitCode());
            return false;
        }
    }
    m_error = QStringLiteral("simulator did not publish its device in time");
    stop();
    return false;
}

void MeterSimulator::stop()
{
    if (!m_process)
        return;
    // A process that ignores the request to terminate is killed after 5 seconds. One that has
    // already ended is only released.
    if (m_process->state() != QProcess::NotRunning) {
        m_process->terminate();
        if (!m_process->waitForFinished(5000)) {
            m_process->kill();
            m_process->waitForFinished(5000);
        }
    }
    m_process.reset();
}

bool MeterSimulator::waitForExit(int timeoutMs)
{
    // QProcess::waitForFinished returns false for a process that is no longer running, so that
    // case is answered first. A simulator that was never started also counts as ended.
    if (!m_process || m_process->state() == QProcess::NotRunning)
        return true;
    return m_process->waitForFinished(timeoutMs);
}

QList<QJsonObject> MeterSimulator::logRecords() const
{
    QList<QJsonObject> out;
    QFile file(logPath());
    if (!file.open(QIODevice::ReadOnly))
        return out;
    // The whole log is read anew on each call, so records added since the last call are included.
    const QList<QByteArray> lines = file.readAll().split('\n');
    for (const QByteArray &line : lines) {
        if (line.trimmed().isEmpty())
            continue;
        const QJsonDocument doc = QJsonDocument::fromJson(line);
        if (doc.isObject()) // a line still being written is skipped
            out.append(doc.object());
    }
    return out;
}

// Keeps the log order and returns an empty list if nothing matches or the log cannot be opened.
QList<QJsonObject> MeterSimulator::events(const QString &name) const
{
    QList<QJsonObject> out;
    for (const QJsonObject &record : logRecords()) {
        if (record.value(QStringLiteral("event")).toString() == name)
            out.append(record);
    }
    return out;
}
