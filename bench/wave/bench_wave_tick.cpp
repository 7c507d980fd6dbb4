// One 20 ms tick of the waveform page in live-follow mode (reader refresh, newest time,
// statistics of the chosen window, render of the last 10 s at 1920 px, plot update and
// repaint) on a recording of 100 million samples that keeps growing by one tick's worth of
// samples (200 at 10 kHz) before every tick. The recording is written with the recording
// library's own writers, once, and deleted afterwards.
//
//   bench_wave_tick [samples] [ticks]   (or ZENTREL_BENCH_SAMPLES; defaults 100000000, 2000)
//   ZENTREL_BENCH_DIR   folder for the recording (default ./bench-wave-data)
//   ZENTREL_BENCH_KEEP  set to keep the recording for the next run
//
// Prints "figure <name> <value> <unit>" lines: tick percentiles per statistics window and
// over all ticks, resident memory before and after the ticks.

#include "bench_common.h"

#include "data_provider.h"
#include "level_writer.h"
#include "record_file.h"
#include "resources.h"
#include "wave_plot.h"

#include "combo_box.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QTimer>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <memory>

using namespace wave_bench;

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::int64_t kTimestamp = 1700000000;
constexpr std::size_t kBlock = 1 << 20;

// Writes level 0 and the pyramid, sample by sample as the capture does, in blocks.
class Writer
{
public:
    explicit Writer(const QString &folder)
        : m_l0(QDir(folder).filePath(QStringLiteral("record_%1.bin").arg(kTimestamp)))
        , m_l1(folder, kTimestamp, 1)
    {
    }

    void append(std::int64_t n)
    {
        while (n > 0) {
            const std::size_t k = std::size_t(std::min<std::int64_t>(n, std::int64_t(kBlock)));
            m_rows.resize(k);
            m_t.resize(k);
            m_v.resize(k);
            m_c.resize(k);
            for (std::size_t i = 0; i < k; ++i) {
                const std::int64_t idx = m_count + std::int64_t(i);
                const double t = double(idx) * 1e-4;
                const float v = float(5.0 + 0.01 * std::sin(t));
                const float c = float(200.0 + 100.0 * std::sin(2.0 * M_PI * 50.0 * t) + (idx % 100000 == 0 ? 50000 : 0));
                m_rows[i] = RecordL0{t, v, c};
                m_t[i] = t;
                m_v[i] = v;
                m_c[i] = c;
            }
            m_l0.append(m_rows.data(), k * sizeof(RecordL0));
            m_l1.push_samples(m_t.data(), m_v.data(), m_c.data(), k);
            m_count += std::int64_t(k);
            n -= std::int64_t(k);
        }
    }

    std::int64_t count() const { return m_count; }
    QString path() const { return m_l0.path(); }

    void close()
    {
        m_l1.close();
        m_l0.close();
    }

private:
    RecordFile m_l0;
    LevelWriter m_l1;
    std::int64_t m_count = 0;
    std::vector<RecordL0> m_rows;
    std::vector<double> m_t, m_v, m_c;
};

} // namespace

int main(int argc, char *argv[])
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    initResources();

    std::int64_t samples = 100000000;
    if (argc > 1)
        samples = std::atoll(argv[1]);
    else if (qEnvironmentVariableIsSet("ZENTREL_BENCH_SAMPLES"))
        samples = qEnvironmentVariable("ZENTREL_BENCH_SAMPLES").toLongLong();
    const int ticks = argc > 2 ? std::atoi(argv[2]) : 2000;
    const QString folder = qEnvironmentVariable("ZENTREL_BENCH_DIR", QStringLiteral("bench-wave-data"));
    const bool keep = qEnvironmentVariableIsSet("ZENTREL_BENCH_KEEP");
    QDir().mkpath(folder);
    for (const QString &name : QDir(folder).entryList({QStringLiteral("record_*.bin")}, QDir::Files))
        QFile::remove(QDir(folder).filePath(name));

    const auto genStart = Clock::now();
    Writer writer(folder);
    writer.append(samples);
    figure("generate_s", std::chrono::duration<double>(Clock::now() - genStart).count(), "s");
    figure("samples_start", double(writer.count()), "samples");

    WaveInterface page;
    page.show();
    fitPlotWidth(page, page.plot_view->plot_widget(), 1920);
    figure("plot_width", page.plot_view->plot_widget()->width(), "px");
    page.data_provider = std::make_unique<LODDataLoader>(writer.path());
    page.update_plot_loop(); // warm-up: folder scan, window summaries
    QApplication::processEvents();

    const int windows = page.stats_mode_combo->count();
    std::vector<std::vector<double>> perWindow(static_cast<std::size_t>(windows));
    std::vector<double> all;
    all.reserve(std::size_t(ticks));
    std::vector<double> update, paint; // the page's own work, then the replot and paint
    const double rssStart = rssMiB();
    for (int i = 0; i < ticks; ++i) {
        const int choice = (i / 50) % windows; // 1 s of ticks per statistics window
        if (page.stats_mode_combo->currentIndex() != choice) {
            page.stats_mode_combo->setCurrentIndex(choice);
            QApplication::processEvents();
        }
        writer.append(200);
        const auto start = Clock::now();
        page.update_plot_loop();
        const auto updated = Clock::now();
        QApplication::processEvents(); // the queued replot and its paint
        const auto end = Clock::now();
        const double ms = std::chrono::duration<double, std::milli>(end - start).count();
        update.push_back(std::chrono::duration<double, std::milli>(updated - start).count());
        paint.push_back(std::chrono::duration<double, std::milli>(end - updated).count());
        perWindow[std::size_t(choice)].push_back(ms);
        all.push_back(ms);
    }
    const double rssEnd = rssMiB();

    const char *names[] = {"global", "10min", "1min", "1s"};
    for (int w = 0; w < windows && w < 4; ++w)
        reportTicks(std::string("tick_") + names[w], perWindow[std::size_t(w)]);
    reportTicks("tick", all);
    reportTicks("tick_update", update);
    reportTicks("tick_paint", paint);
    figure("samples_end", double(writer.count()), "samples");
    figure("displayed_points", double(page.plot_view->displayed_data() ? page.plot_view->displayed_data()->size() : 0),
           "points");
    figure("rss_start", rssStart, "MiB");
    figure("rss_end", rssEnd, "MiB");
    figure("rss_growth", rssEnd - rssStart, "MiB");

    writer.close();
    page.data_provider.reset();
    if (!keep) {
        for (const QString &name : QDir(folder).entryList({QStringLiteral("record_*.bin")}, QDir::Files))
            QFile::remove(QDir(folder).filePath(name));
        QDir().rmdir(folder);
    }
    return 0;
}
