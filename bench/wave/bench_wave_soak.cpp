// Soak run of the waveform page against the simulated meter: the page connects through its
// own Connect button and follows the live capture for a configurable time at the meter's
// rate (10,000 samples/s), with its own 20 ms timer. The simulator streams exactly the
// frames of that time (--max-frames), so the samples it sent can be compared with the rows
// on disk after Disconnect.
//
//   bench_wave_soak [minutes]   (or ZENTREL_SOAK_MINUTES; default 1, fractions allowed)
//
// Prints "figure <name> <value> <unit>" lines: tick-time percentiles (the page's timer slot
// plus the replot and paint it queues; and each of the two alone; and the reader calls of
// a tick repeated on the recording at its end), samples sent, recorded and lost, frames the meter
// dropped because the client fell behind, and resident memory at start and end.
// The run takes place in a temporary working folder (the page records into ./AppData there).

#include "bench_common.h"

#include "data_provider.h"
#include "data_recorder.h"
#include "meter_simulator.h"
#include "recording_format.h"
#include "resources.h"
#include "serial_port_combo_box.h"
#include "wave_plot.h"

#include "button.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFileInfo>
#include <QJsonObject>
#include <QPaintEvent>
#include <QTemporaryDir>
#include <QTimer>

#include <chrono>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>

using namespace wave_bench;

namespace {

using Clock = std::chrono::steady_clock;

// Runs the event loop for `ms` milliseconds, sleeping while there is nothing to do (the
// page's timer and the capture's signals wake it), so the wait takes no core of its own.
void waitEvents(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// The application, timing every paint event by the class of the widget painted, so that
// the repaint of a tick shows per widget (the plot, the statistics card, labels, ...).
class PaintTimingApp : public QApplication
{
public:
    using QApplication::QApplication;

    bool notify(QObject *receiver, QEvent *event) override
    {
        if (!timing || event->type() != QEvent::Paint)
            return QApplication::notify(receiver, event);
        const auto start = Clock::now();
        const bool done = QApplication::notify(receiver, event);
        const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        Share &share = shares[receiver->metaObject()->className()];
        share.ms += ms;
        share.events += 1;
        const QRect r = static_cast<QPaintEvent *>(event)->rect();
        share.pixels += double(r.width()) * double(r.height());
        return done;
    }

    struct Share
    {
        double ms = 0.0;
        double events = 0.0;
        double pixels = 0.0;
    };
    bool timing = false;
    std::map<std::string, Share> shares;
};

} // namespace

int main(int argc, char *argv[])
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    if (qEnvironmentVariableIsEmpty("ZENTREL_SOURCE_DIR"))
        qputenv("ZENTREL_SOURCE_DIR", ZENTREL_SOURCE_DIR_DEFAULT);
    PaintTimingApp app(argc, argv);
    initResources();

    double minutes = 1.0;
    if (argc > 1)
        minutes = std::atof(argv[1]);
    else if (qEnvironmentVariableIsSet("ZENTREL_SOAK_MINUTES"))
        minutes = qEnvironmentVariable("ZENTREL_SOAK_MINUTES").toDouble();
    const qint64 frames = std::max<qint64>(1, qint64(minutes * 60.0 * 100.0)); // 100 frames/s
    figure("soak_minutes", minutes, "min");

    QTemporaryDir work;
    if (!work.isValid() || !QDir::setCurrent(work.path())) {
        std::fprintf(stderr, "no temporary working folder\n");
        return 1;
    }
    MeterSimulator sim;
    const int duration = int(minutes * 60.0) + 60;
    if (!sim.start({"--hold-until-request", "--duration", QString::number(std::min(duration, 3600)), "--max-frames",
                    QString::number(frames), "--current", "sine:2000,1900,5"})) {
        std::fprintf(stderr, "simulator: %s\n", qPrintable(sim.errorString()));
        return 1;
    }

    WaveInterface page;
    page.show();
    fitPlotWidth(page, page.plot_view->plot_widget(), 1920);

    // Time the page's own timer slot together with the replot it queues.
    // The slot and the paint are also timed apart, and the slot's reader calls.
    std::vector<double> ticks, slots, paints;
    ticks.reserve(std::size_t(frames) * 2 + 100);
    QObject::disconnect(page.timer, &QTimer::timeout, &page, &WaveInterface::update_plot_loop);
    int widthChanges = 0;
    int lastWidth = -1;
    QObject::connect(page.timer, &QTimer::timeout, &page, [&] {
        const int w = page.plot_view->plot_widget()->width();
        widthChanges += lastWidth >= 0 && w != lastWidth;
        lastWidth = w;
        const auto start = Clock::now();
        page.update_plot_loop();
        const auto slot_end = Clock::now();
        QApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
        const auto end = Clock::now();
        ticks.push_back(std::chrono::duration<double, std::milli>(end - start).count());
        slots.push_back(std::chrono::duration<double, std::milli>(slot_end - start).count());
        paints.push_back(std::chrono::duration<double, std::milli>(end - slot_end).count());
    });

    page.port_combo->addItem(sim.devicePath() + QStringLiteral(": Simulated meter"));
    page.port_combo->setCurrentIndex(page.port_combo->count() - 1);
    page.btn_connect->click();
    if (!page.is_connected) {
        std::fprintf(stderr, "the page did not connect\n");
        return 1;
    }
    waitEvents(2000);
    const double rssStart = rssMiB();
    const std::size_t warmTicks = ticks.size();
    app.timing = true;

    // Until the simulator has streamed its frames, then a moment for the last reads.
    QElapsedTimer clock;
    clock.start();
    while (sim.events(QStringLiteral("stream_end")).isEmpty() && clock.elapsed() < qint64(duration) * 1000)
        waitEvents(500);
    waitEvents(1000);
    const double rssEnd = rssMiB();
    app.timing = false;
    const std::vector<double> measured(ticks.begin() + std::ptrdiff_t(warmTicks), ticks.end());
    const std::vector<double> measuredSlots(slots.begin() + std::ptrdiff_t(warmTicks), slots.end());
    const std::vector<double> measuredPaints(paints.begin() + std::ptrdiff_t(warmTicks), paints.end());
    // The reader's share of a tick, on the same recording at its end: the follow window's
    // render data and the card's whole-recording statistics.
    std::vector<double> renders, stats;
    if (page.data_provider) {
        const double max_t = page.data_provider->get_max_timestamp();
        const int w = page.plot_view->plot_widget()->width();
        for (int i = 0; i < 200; ++i) {
            auto s = Clock::now();
            page.data_provider->get_render_data(std::max(0.0, max_t - 10.0), max_t, w);
            renders.push_back(std::chrono::duration<double, std::milli>(Clock::now() - s).count());
            s = Clock::now();
            page.data_provider->get_stats_for_window();
            stats.push_back(std::chrono::duration<double, std::milli>(Clock::now() - s).count());
        }
    }

    const QString l0 = page.data_recorder->path_l0();
    page.btn_connect->click(); // Disconnect: the capture writes what it still holds
    const qint64 recorded = QFileInfo(l0).size() / qint64(ITEM_SIZE_L0);
    const QList<QJsonObject> end = sim.events(QStringLiteral("stream_end"));
    const QJsonObject counts = end.isEmpty() ? QJsonObject() : end.first();
    sim.stop();

    reportTicks("soak_tick", measured);
    reportTicks("soak_tick_slot", measuredSlots);
    reportTicks("soak_tick_paint", measuredPaints);
    reportTicks("soak_reader_render_10s", renders);
    reportTicks("soak_reader_whole_stats", stats);
    figure("soak_ticks", double(measured.size()), "ticks");
    // Where the paint time of the measured ticks went, per class of widget painted: the
    // milliseconds per tick on average, the paint events, the pixels per event.
    for (const auto &[name, share] : app.shares) {
        const double perTick = measured.empty() ? 0.0 : share.ms / double(measured.size());
        figure("soak_paint_" + name + "_ms_per_tick", perTick, "ms");
        figure("soak_paint_" + name + "_events", share.events, "events");
        figure("soak_paint_" + name + "_px_per_event", share.events > 0 ? share.pixels / share.events : 0.0, "px");
    }
    figure("soak_plot_width_changes", double(widthChanges), "changes");
    figure("soak_samples_sent", double(counts.value(QStringLiteral("valid_samples_sent")).toInteger()), "samples");
    figure("soak_samples_recorded", double(recorded), "samples");
    figure("soak_samples_lost", double(counts.value(QStringLiteral("valid_samples_sent")).toInteger() - recorded),
           "samples");
    figure("soak_frames_dropped_by_meter", double(counts.value(QStringLiteral("frames_dropped")).toInteger()),
           "frames");
    figure("soak_rss_start", rssStart, "MiB");
    figure("soak_rss_end", rssEnd, "MiB");
    figure("soak_rss_growth", rssEnd - rssStart, "MiB");

    page.data_provider.reset();
    return end.isEmpty() ? 1 : 0;
}
