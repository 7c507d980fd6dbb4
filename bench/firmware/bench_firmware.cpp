// Firmware upload figures against the simulated meter's boot loader (tools/meter_sim.py):
//
//   figure ymodem_line_efficiency_p50 / _p95 <ratio> ratio
//       ideal over real line time of a 256 KiB upload to the boot loader taking its input
//       at 115,200 baud (--boot-pace, 11,520 bytes/s): the ideal is the bytes the sender
//       writes at that rate, the real time runs from block 0 to the final ACK, so the
//       sender's and the receiver's turnarounds count. Target: >= 0.97.
//   figure ymodem_blocks_per_second_p50 / _p95 <rate> blocks/s
//       1024-byte blocks per second of a 1 MiB upload to the boot loader without pacing:
//       the sender's own speed over a pseudo-terminal, the receiver included.
//   figure flash_thread_cpu_share <percent> %
//       CPU time of the flash thread over its wall time, for a whole flash run of 64 KiB at
//       115,200 baud (reboot request, pause, search, upload): the thread waits on the port
//       and spins nowhere.
//
// ZENTREL_BENCH_ROUNDS sets the rounds of the first two (default 3 and 5).

#include "calibration_protocol.h"
#include "flash_worker.h"
#include "meter_simulator.h"
#include "serial_port.h"
#include "serial_worker.h"
#include "serial_ymodem_port.h"
#include "ymodem_sender.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <optional>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
constexpr double kLineBytesPerSecond = 115200.0 / 10.0;

void figure(const char *name, double value, const char *unit)
{
    std::printf("figure %s %.4f %s\n", name, value, unit);
    std::fflush(stdout);
}

double percentile(std::vector<double> values, double p)
{
    std::sort(values.begin(), values.end());
    const auto rank = static_cast<std::size_t>(std::max(0.0, std::ceil(p * values.size()) - 1));
    return values.at(std::min(rank, values.size() - 1));
}

double threadCpuSeconds()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

// Counts the bytes written and notes when the first one (block 0) went out.
class MeasuredPort : public YmodemPort
{
public:
    explicit MeasuredPort(YmodemPort &inner) : m_inner(inner) {}
    void discard_input() override { m_inner.discard_input(); }
    std::optional<std::uint8_t> read_byte(std::chrono::nanoseconds timeout) override
    {
        return m_inner.read_byte(timeout);
    }
    void write(const std::uint8_t *data, std::size_t size) override
    {
        if (!first)
            first = Clock::now();
        written += size;
        m_inner.write(data, size);
    }
    std::optional<Clock::time_point> first;
    std::size_t written = 0;

private:
    YmodemPort &m_inner;
};

bool writeImage(const QString &path, qsizetype size)
{
    QByteArray data(size, Qt::Uninitialized);
    for (qsizetype i = 0; i < size; ++i)
        data[i] = static_cast<char>((i * 131 + 7) & 0xFF);
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(data) == size;
}

// A simulator rebooted into its boot loader, with the client's port open at 115,200 baud.
struct BootLoaderLine
{
    MeterSimulator sim;
    SerialPortAdapter port;

    bool start(const QStringList &options)
    {
        if (!sim.start(QStringList{"--duration", "900", "--on-firmware-update", "boot", "--reboot-delay", "0",
                                   "--boot-mode", "silent"}
                       + options)) {
            std::fprintf(stderr, "simulator: %s\n", qPrintable(sim.errorString()));
            return false;
        }
        try {
            SerialPortAdapter app;
            app.open(sim.devicePath(), 1500000, 0.2, 2.0);
            app.write(encode_firmware_update_request());
            app.close();
            QElapsedTimer t;
            t.start();
            while (sim.events("boot").isEmpty() && t.elapsed() < 10000)
                QThread::msleep(10);
            port.open(sim.devicePath(), 115200, 0.1, 2.0);
            return true;
        } catch (const std::exception &e) {
            std::fprintf(stderr, "boot loader: %s\n", e.what());
            return false;
        }
    }

    // One upload after the "1" command; false on failure.
    bool upload(const QString &image, double &lineSeconds, std::size_t &written)
    {
        port.write(Bytes{'1'});
        SerialYmodemPort ymodem(port);
        MeasuredPort measured(ymodem);
        YmodemSender sender(measured);
        const YmodemSender::Result r = sender.send_file(image);
        const auto end = Clock::now();
        if (!r.success || !measured.first) {
            std::fprintf(stderr, "upload failed: %s\n", qPrintable(r.message));
            return false;
        }
        lineSeconds = std::chrono::duration<double>(end - *measured.first).count();
        written = measured.written;
        return true;
    }
};

int rounds(int fallback)
{
    bool ok = false;
    const int n = qEnvironmentVariableIntValue("ZENTREL_BENCH_ROUNDS", &ok);
    return ok && n > 0 ? n : fallback;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (qEnvironmentVariableIsEmpty("ZENTREL_SOURCE_DIR"))
        qputenv("ZENTREL_SOURCE_DIR", ZENTREL_DEFAULT_SOURCE_DIR);
    QTemporaryDir work;
    if (!work.isValid() || !QDir::setCurrent(work.path())) {
        std::fprintf(stderr, "no working folder\n");
        return 1;
    }
    const QString image256k = work.filePath("image256k.bin");
    const QString image1m = work.filePath("image1m.bin");
    const QString image64k = work.filePath("image64k.bin");
    if (!writeImage(image256k, 256 * 1024) || !writeImage(image1m, 1024 * 1024) || !writeImage(image64k, 64 * 1024))
        return 1;

    {
        BootLoaderLine line;
        if (!line.start({"--boot-pace"}))
            return 1;
        std::vector<double> efficiency;
        for (int i = 0, n = rounds(3); i < n; ++i) {
            double seconds = 0;
            std::size_t written = 0;
            if (!line.upload(image256k, seconds, written))
                return 1;
            const double ideal = static_cast<double>(written) / kLineBytesPerSecond;
            std::fprintf(stderr, "paced round %d: %zu bytes, ideal %.3f s, real %.3f s\n", i + 1, written, ideal,
                         seconds);
            efficiency.push_back(ideal / seconds);
        }
        figure("ymodem_line_efficiency_p50", percentile(efficiency, 0.5), "ratio");
        figure("ymodem_line_efficiency_p95", percentile(efficiency, 0.05), "ratio"); // the worse tail
    }
    {
        BootLoaderLine line;
        if (!line.start({}))
            return 1;
        std::vector<double> rates;
        for (int i = 0, n = rounds(5); i < n; ++i) {
            double seconds = 0;
            std::size_t written = 0;
            if (!line.upload(image1m, seconds, written))
                return 1;
            rates.push_back(1024.0 / seconds);
        }
        figure("ymodem_blocks_per_second_p50", percentile(rates, 0.5), "blocks/s");
        figure("ymodem_blocks_per_second_p95", percentile(rates, 0.05), "blocks/s"); // the slower tail
    }
    {
        MeterSimulator sim;
        if (!sim.start({"--duration", "120", "--on-firmware-update", "boot", "--boot-pace"})) {
            std::fprintf(stderr, "simulator: %s\n", qPrintable(sim.errorString()));
            return 1;
        }
        serialWorker().open_serial(QStringLiteral("FirmwareInterface"), sim.devicePath());
        FlashWorker worker(sim.devicePath(), image64k);
        double cpu0 = 0, cpu1 = 0;
        Clock::time_point wall0, wall1;
        bool ok = false;
        QObject::connect(&worker, &FlashWorker::info_msg, &worker, [&](const QString &m) {
            if (m == QLatin1String("Connecting...")) {
                cpu0 = threadCpuSeconds();
                wall0 = Clock::now();
            }
        }, Qt::DirectConnection);
        QObject::connect(&worker, &FlashWorker::finished, &worker, [&](bool success, const QString &m) {
            cpu1 = threadCpuSeconds();
            wall1 = Clock::now();
            ok = success;
            if (!success)
                std::fprintf(stderr, "flash run failed: %s\n", qPrintable(m));
        }, Qt::DirectConnection);
        worker.start();
        worker.wait();
        if (!ok)
            return 1;
        const double wall = std::chrono::duration<double>(wall1 - wall0).count();
        std::fprintf(stderr, "flash run: %.3f s CPU in %.3f s\n", cpu1 - cpu0, wall);
        figure("flash_thread_cpu_share", 100.0 * (cpu1 - cpu0) / wall, "%");
    }
    return 0;
}
