// The automatic zero calibration's duration and the worker's CPU share:
//   figure auto_zero_virtual_s <s> s       session against the small meter in virtual time;
//                                          expected about 7.5 s: 3 x (0.5 s discard + 2.0 s
//                                          for 20000 samples at 10 kS/s) plus 8 exchanges
//   figure auto_zero_wall_s <s> s          CalibrationWorker against the simulated meter,
//                                          start to finished, p50 over the rounds (target:
//                                          within 0.5 s of the virtual figure)
//   figure auto_zero_wall_s_p95 <s> s
//   figure auto_zero_worker_cpu <percent> %  CPU time of the worker thread while it collects
//                                          samples, as a share of one core, p50 (target: a
//                                          few percent)
//   figure auto_zero_worker_cpu_p95 <percent> %
// Usage: bench_calibration [rounds] (3 by default).

#include "calibration_session.h"
#include "calibration_worker.h"
#include "fake_meter.h"
#include "meter_simulator.h"
#include "serial_protocol_client.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <mutex>
#include <vector>

namespace {

double clockSeconds(clockid_t clock)
{
    timespec ts{};
    clock_gettime(clock, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

double percentile(std::vector<double> values, double p)
{
    std::sort(values.begin(), values.end());
    const double at = p * static_cast<double>(values.size() - 1);
    const auto lo = static_cast<std::size_t>(at);
    const std::size_t hi = std::min(lo + 1, values.size() - 1);
    return values[lo] + (values[hi] - values[lo]) * (at - static_cast<double>(lo));
}

double virtualRun()
{
    FakeMeter port;
    SmallMeter meter(port);
    SerialProtocolClient client(port, port.clock(), port.sleeper());
    CalibrationSession session(client);
    const double start = port.now;
    session.run_auto_zero();
    return port.now - start;
}

struct WallRound
{
    double wall = 0.0;
    double cpuShare = 0.0;
    bool ok = false;
};

WallRound wallRun()
{
    WallRound round;
    MeterSimulator sim;
    if (!sim.start({"--duration", "60", "--current", "const:0", "--zero-offset", "1:1,2:2,3:-1"})) {
        std::fprintf(stderr, "simulator: %s\n", qPrintable(sim.errorString()));
        return round;
    }
    CalibrationWorker worker(sim.devicePath(), QStringLiteral("run_auto_zero"));
    // Sampling phases, measured on the worker thread itself: from the first progress report
    // of a range to its last.
    std::mutex lock;
    double cpu = 0.0, wall = 0.0, cpuStart = 0.0, wallStart = 0.0;
    int range = 0;
    QObject::connect(
        &worker, &CalibrationWorker::progressChanged, &worker,
        [&](int r, int count) {
            const double c = clockSeconds(CLOCK_THREAD_CPUTIME_ID);
            const double w = clockSeconds(CLOCK_MONOTONIC);
            const std::lock_guard<std::mutex> guard(lock);
            if (r != range) {
                range = r;
                cpuStart = c;
                wallStart = w;
            }
            if (count == ZERO_SAMPLE_COUNT) {
                cpu += c - cpuStart;
                wall += w - wallStart;
            }
        },
        Qt::DirectConnection);
    bool succeeded = false;
    QObject::connect(&worker, &CalibrationWorker::resultReady, &worker, [&] { succeeded = true; });
    QObject::connect(&worker, &CalibrationWorker::errorRaised, &worker,
                     [](const QString &message, bool, const QString &kind) {
                         std::fprintf(stderr, "auto zero failed (%s): %s\n", qPrintable(kind), qPrintable(message));
                     });
    QEventLoop loop;
    QObject::connect(&worker, &QThread::finished, &loop, &QEventLoop::quit);
    QTimer::singleShot(60000, &loop, &QEventLoop::quit);
    QElapsedTimer clock;
    clock.start();
    worker.start();
    loop.exec();
    round.wall = static_cast<double>(clock.nsecsElapsed()) * 1e-9;
    worker.cancel();
    worker.wait();
    QCoreApplication::processEvents();
    round.ok = succeeded && wall > 0.0;
    round.cpuShare = wall > 0.0 ? 100.0 * cpu / wall : 0.0;
    return round;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (qEnvironmentVariableIsEmpty("ZENTREL_SOURCE_DIR"))
        qputenv("ZENTREL_SOURCE_DIR", ZENTREL_DEFAULT_SOURCE_DIR);
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;

    const double virtualS = virtualRun();
    std::printf("figure auto_zero_virtual_s %.4f s\n", virtualS);
    std::fflush(stdout);

    std::vector<double> walls, shares;
    for (int i = 0; i < rounds; ++i) {
        const WallRound round = wallRun();
        if (!round.ok)
            return 1;
        walls.push_back(round.wall);
        shares.push_back(round.cpuShare);
        std::fprintf(stderr, "round %d: %.3f s, worker %.2f %% while sampling\n", i + 1, round.wall, round.cpuShare);
    }
    std::printf("figure auto_zero_wall_s %.3f s\n", percentile(walls, 0.5));
    std::printf("figure auto_zero_wall_s_p95 %.3f s\n", percentile(walls, 0.95));
    std::printf("figure auto_zero_worker_cpu %.2f %%\n", percentile(shares, 0.5));
    std::printf("figure auto_zero_worker_cpu_p95 %.2f %%\n", percentile(shares, 0.95));
    return 0;
}
