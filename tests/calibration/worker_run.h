#pragma once

// Runs one CalibrationWorker to its end on the test's event loop and records what it
// reported, in delivery order, and whether the worker still had the port open when its
// outcome arrived.

#include "calibration_worker.h"

#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QObject>
#include <QStringList>
#include <QTimer>

#include <functional>
#include <map>
#include <optional>

// Descriptors of this process open on the device behind `devicePath` (a symlink to a pty).
inline int descriptorsOn(const QString &devicePath)
{
    const QString target = QFileInfo(devicePath).canonicalFilePath();
    if (target.isEmpty())
        return 0;
    int count = 0;
    const QDir fds(QStringLiteral("/proc/self/fd"));
    for (const QString &fd : fds.entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::System)) {
        if (QFile::symLinkTarget(fds.filePath(fd)) == target)
            ++count;
    }
    return count;
}

struct WorkerRun
{
    // "stage:<name>", "statistics:<id>", "progress:<id>" (first report of a range only),
    // "result", "error", "finished".
    QStringList events;
    QStringList stages;
    std::map<int, int> lastProgress;
    std::map<int, ZeroStatistics> statistics;
    std::optional<CalibrationResult> result;
    int outcomes = 0;
    QString message;
    bool possiblyCommitted = false;
    QString kind;
    int descriptorsAtOutcome = -1;
    int descriptorsWhileSampling = -1;
    bool timedOut = false;
};

// Starts the worker (cancelled first when asked) and waits for `finished`. `onEvent` is
// called on this thread after each recorded event and may cancel the worker.
inline WorkerRun runWorker(const QString &device, const QString &operation, const QVariantList &args = {},
                           bool cancelBeforeStart = false,
                           const std::function<void(CalibrationWorker &, const WorkerRun &)> &onEvent = {},
                           int timeoutMs = 60000)
{
    WorkerRun run;
    QObject context;
    CalibrationWorker worker(device, operation, args);
    const auto note = [&] {
        if (onEvent)
            onEvent(worker, run);
    };
    QObject::connect(&worker, &CalibrationWorker::progressChanged, &context, [&](int range, int count) {
        if (!run.lastProgress.count(range)) {
            run.events << QStringLiteral("progress:%1").arg(range);
            run.descriptorsWhileSampling = descriptorsOn(device);
        }
        run.lastProgress[range] = count;
        note();
    });
    QObject::connect(&worker, &CalibrationWorker::statisticsReady, &context,
                     [&](int range, const ZeroStatistics &statistics) {
                         run.events << QStringLiteral("statistics:%1").arg(range);
                         run.statistics.insert_or_assign(range, statistics);
                         note();
                     });
    QObject::connect(&worker, &CalibrationWorker::stageChanged, &context, [&](const QString &stage) {
        run.events << QStringLiteral("stage:") + stage;
        run.stages << stage;
        note();
    });
    QObject::connect(&worker, &CalibrationWorker::resultReady, &context, [&](const CalibrationResult &result) {
        run.events << QStringLiteral("result");
        run.result = result;
        ++run.outcomes;
        run.descriptorsAtOutcome = descriptorsOn(device);
    });
    QObject::connect(&worker, &CalibrationWorker::errorRaised, &context,
                     [&](const QString &message, bool possiblyCommitted, const QString &kind) {
                         run.events << QStringLiteral("error");
                         run.message = message;
                         run.possiblyCommitted = possiblyCommitted;
                         run.kind = kind;
                         ++run.outcomes;
                         run.descriptorsAtOutcome = descriptorsOn(device);
                     });
    QEventLoop loop;
    QObject::connect(&worker, &QThread::finished, &context, [&] {
        run.events << QStringLiteral("finished");
        loop.quit();
    });
    QTimer::singleShot(timeoutMs, &loop, [&] {
        run.timedOut = true;
        loop.quit();
    });
    if (cancelBeforeStart)
        worker.cancel();
    worker.start();
    loop.exec();
    if (run.timedOut)
        worker.cancel();
    worker.wait(); // `finished` comes from the thread just before it ends
    return run;
}
