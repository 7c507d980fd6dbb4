#pragma once

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>

class QProcess;

// Runs the simulated meter (tools/meter_sim.py) for a test.
//
//   MeterSimulator sim;
//   QVERIFY2(sim.start({"--duration", "10", "--busy"}), qPrintable(sim.errorString()));
//   port.open(sim.devicePath(), 1500000, 0.01, 1.0);
//   ...
//   sim.stop();                       // or sim.waitForExit(ms) after --duration/--vanish-after
//   const auto requests = sim.events("request");
//
// Every simulator gets its own temporary folder holding the device symlink ("tty"), the
// JSON-lines log ("sim.log") and the sample dump ("dump.csv", written when dump is asked
// for). The script is found through the ZENTREL_SOURCE_DIR environment variable that
// every test receives; the simulator's stdout and stderr go to the test's own.
class MeterSimulator
{
public:
    MeterSimulator();
    ~MeterSimulator();
    MeterSimulator(const MeterSimulator &) = delete;
    MeterSimulator &operator=(const MeterSimulator &) = delete;

    // Starts the simulator with the given extra options (see tools/README.md) and waits
    // until its device path exists and its log says it started. --link and --log are
    // supplied here; withDump adds --dump. Returns false (see errorString) on failure.
    bool start(const QStringList &arguments = {}, bool withDump = false, int timeoutMs = 10000);

    // Ends the simulator (SIGTERM, then SIGKILL after a grace period) and waits for it.
    void stop();
    // Waits for the simulator to end on its own; true when it did within timeoutMs.
    bool waitForExit(int timeoutMs);
    bool isRunning() const;

    QString devicePath() const;
    QString logPath() const;
    QString dumpPath() const;
    QString folder() const;
    QString errorString() const { return m_error; }

    // The log records so far, in order; events(name) keeps those whose "event" is name.
    QList<QJsonObject> logRecords() const;
    QList<QJsonObject> events(const QString &name) const;

    // The path of tools/meter_sim.py, or empty when ZENTREL_SOURCE_DIR is not set.
    static QString scriptPath();

private:
    QTemporaryDir m_dir;
    std::unique_ptr<QProcess> m_process;
    QString m_error;
};
