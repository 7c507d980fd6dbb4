// Records the simulated meter at 10,000 samples per second for a few seconds and prints the
// CPU time the capture thread used, as a share of one core:
//   figure capture_thread_cpu <percent> %
// and how often the thread went to sleep waiting (voluntary context switches), per second:
//   figure capture_thread_waits <count> /s
// The thread's own CPU clock is read on the capture thread itself, at every level-0 batch
// (dataUpdated, connected directly), so only the steady recording phase is measured.

#include "data_recorder.h"
#include "meter_simulator.h"

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>
#include <QThread>

#include <cstdio>
#include <ctime>
#include <mutex>

#include <sys/resource.h>

namespace {

double clockSeconds(clockid_t clock)
{
    timespec ts{};
    clock_gettime(clock, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

// Voluntary context switches of the calling thread.
long threadWaits()
{
    rusage usage{};
    getrusage(RUSAGE_THREAD, &usage);
    return usage.ru_nvcsw;
}

struct Mark
{
    double cpu = 0.0;
    double wall = 0.0;
    qint64 rows = 0;
    long waits = 0;
};

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (qEnvironmentVariableIsEmpty("ZENTREL_SOURCE_DIR"))
        qputenv("ZENTREL_SOURCE_DIR", ZENTREL_DEFAULT_SOURCE_DIR);
    constexpr double warmUpS = 1.0;
    constexpr double measureS = 8.0;

    QTemporaryDir work;
    if (!work.isValid() || !QDir::setCurrent(work.path())) {
        std::fprintf(stderr, "no working folder\n");
        return 1;
    }
    MeterSimulator sim;
    if (!sim.start({"--hold-until-request", "--duration", "60"})) {
        std::fprintf(stderr, "simulator: %s\n", qPrintable(sim.errorString()));
        return 1;
    }

    std::mutex lock;
    Mark first, last;
    bool haveFirst = false;
    const double start = clockSeconds(CLOCK_MONOTONIC);
    {
        DataRecorder rec(sim.devicePath());
        QObject::connect(
            &rec, &DataRecorder::dataUpdated, &rec,
            [&](int, int total) {
                const Mark now{clockSeconds(CLOCK_THREAD_CPUTIME_ID), clockSeconds(CLOCK_MONOTONIC), total,
                               threadWaits()};
                const std::lock_guard<std::mutex> guard(lock);
                if (now.wall - start < warmUpS)
                    return;
                if (!haveFirst) {
                    first = now;
                    haveFirst = true;
                }
                last = now;
            },
            Qt::DirectConnection);
        rec.start();
        QThread::msleep(static_cast<unsigned long>((warmUpS + measureS) * 1000.0));
        rec.stop();
    }
    sim.stop();

    const double wall = last.wall - first.wall;
    if (!haveFirst || wall <= 0.0) {
        std::fprintf(stderr, "no level-0 batches were written\n");
        return 1;
    }
    const double percent = 100.0 * (last.cpu - first.cpu) / wall;
    std::printf("figure capture_thread_cpu %.3f %%\n", percent);
    std::printf("figure capture_rows_per_second %.0f rows/s\n", static_cast<double>(last.rows - first.rows) / wall);
    std::printf("figure capture_thread_waits %.0f /s\n", static_cast<double>(last.waits - first.waits) / wall);
    return 0;
}
