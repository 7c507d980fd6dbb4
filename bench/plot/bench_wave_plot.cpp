// Frame cost of the waveform plot on a 1600 x 600 (and a 1000 x 400) widget: update_data + replot + repaint with
// 2000 aggregated points (the two mean curves and the two min/max envelopes, i.e. six
// curves and two fills), anti-aliasing off and on; and one crosshair move, which repaints
// only the pixels of the readout's overlay.

#include "qcp.h"
#include "render_data.h"
#include "wave_plot.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QMouseEvent>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

namespace {

RenderData aggregated(std::size_t n, double t0, double t1, double seed)
{
    RenderData d;
    d.is_aggregated = true;
    for (std::size_t i = 0; i < n; ++i) {
        const double t = t0 + (t1 - t0) * double(i) / double(n);
        const double c = 80000.0 + 60000.0 * std::sin(t * 0.7 + seed) + 20000.0 * std::sin(t * 5.1);
        d.t.push_back(t);
        d.c_avg.push_back(float(c));
        d.c_min.push_back(float(c * 0.6));
        d.c_max.push_back(float(c * 1.8 + 30000.0));
        d.v_avg.push_back(float(5.0 - c * 1e-6));
        d.v_min.push_back(float(4.95 - c * 2e-6));
        d.v_max.push_back(float(5.02 - c * 0.5e-6));
    }
    return d;
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// Median milliseconds of one update_data + immediate replot.
double frameMs(bool antialiasing, QSize size)
{
    WavePlotWidget::set_antialiasing(antialiasing);
    WavePlotWidget w;
    w.resize(size);
    w.show();
    QCoreApplication::processEvents();
    auto *plot = qobject_cast<QCustomPlot *>(w.plot_widget());
    const RenderData frames[2] = {aggregated(2000, 0, 100, 0.0), aggregated(2000, 0.05, 100.05, 0.3)};
    w.update_data(frames[0]);
    w.set_x_range(0, 100);
    plot->replot(QCustomPlot::rpImmediateRefresh);

    std::vector<double> ms;
    QElapsedTimer timer;
    for (int i = 0; i < 300; ++i) {
        const RenderData &f = frames[i % 2];
        timer.start();
        w.update_data(f);
        w.set_x_range(f.t.front(), f.t.front() + 100.0);
        plot->replot(QCustomPlot::rpImmediateRefresh);
        ms.push_back(double(timer.nsecsElapsed()) / 1e6);
    }
    QCoreApplication::processEvents();
    return median(ms);
}

// Median milliseconds of one mouse move over the plot, including the repaint of the
// pixels it changed.
double crosshairMs()
{
    WavePlotWidget::set_antialiasing(true);
    WavePlotWidget w;
    w.resize(1600, 600);
    w.show();
    QCoreApplication::processEvents();
    auto *plot = qobject_cast<QCustomPlot *>(w.plot_widget());
    w.update_data(aggregated(2000, 0, 100, 0.0));
    w.set_x_range(0, 100);
    plot->replot(QCustomPlot::rpImmediateRefresh);
    const QRect area = plot->axisRect()->rect();

    std::vector<double> ms;
    QElapsedTimer timer;
    for (int i = 0; i < 600; ++i) {
        const QPointF pos(area.left() + 5 + (i * 7) % (area.width() - 10), area.center().y());
        QMouseEvent move(QEvent::MouseMove, pos, plot->mapToGlobal(pos), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
        timer.start();
        QCoreApplication::sendEvent(plot, &move);
        // paint what the move marked dirty, as the event loop would
        QCoreApplication::sendPostedEvents(nullptr, QEvent::UpdateRequest);
        QCoreApplication::sendPostedEvents(w.window(), QEvent::UpdateRequest);
        ms.push_back(double(timer.nsecsElapsed()) / 1e6);
    }
    return median(ms);
}

// The live picture of a capture: the last 10 s at 1920 columns, a 5 Hz current sine of
// 2000 +- 1900 uA at 10 kHz reduced to one point per column (steep mean curve, thin
// envelopes), the voltage near 5 V; shifted by a 20 ms tick from frame to frame.
RenderData live(double t1, std::size_t columns)
{
    RenderData d;
    d.is_aggregated = true;
    const double t0 = t1 - 10.0;
    const double dt = 10.0 / double(columns);
    for (std::size_t i = 0; i < columns; ++i) {
        const double a = t0 + dt * double(i), b = a + dt;
        const auto cAt = [](double t) { return 2000.0 + 1900.0 * std::sin(2.0 * M_PI * 5.0 * t); };
        double lo = std::min(cAt(a), cAt(b)), hi = std::max(cAt(a), cAt(b)), sum = 0.0;
        for (int k = 0; k <= 8; ++k) {
            const double c = cAt(a + dt * k / 8.0);
            lo = std::min(lo, c);
            hi = std::max(hi, c);
            sum += c;
        }
        d.t.push_back(a + dt / 2.0);
        d.c_avg.push_back(float(sum / 9.0));
        d.c_min.push_back(float(lo));
        d.c_max.push_back(float(hi));
        const double v = 5.0 - 0.0001 * sum / 9.0;
        d.v_avg.push_back(float(v));
        d.v_min.push_back(float(v - 0.01));
        d.v_max.push_back(float(v + 0.01));
    }
    return d;
}

double percentileOf(std::vector<double> v, double q)
{
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, std::size_t(q * double(v.size())))];
}

// p50 and p95 milliseconds of one live frame (update_data + replot + repaint) on a plot
// area of 1920 x 850 with anti-aliasing off, as the page draws it during a capture;
// `hide` lists what is left out so that each part's share shows as a difference.
struct LiveParts
{
    bool curves = true, envelopes = true, grid = true, axes = true;
};

std::pair<double, double> liveFrameMs(const LiveParts &parts, int rounds = 400)
{
    WavePlotWidget::set_antialiasing(false);
    WavePlotWidget w;
    w.resize(1920 + 120, 850);
    w.show();
    QCoreApplication::processEvents();
    auto *plot = qobject_cast<QCustomPlot *>(w.plot_widget());
    double t1 = 100.0;
    w.set_x_range(t1 - 10.0, t1);
    w.update_data(live(t1, 1920));
    plot->replot(QCustomPlot::rpImmediateRefresh);
    plot->layer(QStringLiteral("grid"))->setVisible(parts.grid);
    plot->layer(QStringLiteral("axes"))->setVisible(parts.axes);
    std::vector<double> ms;
    QElapsedTimer timer;
    for (int i = 0; i < rounds; ++i) {
        t1 += 0.02;
        const RenderData d = live(t1, 1920);
        timer.start();
        w.set_x_range(t1 - 10.0, t1);
        w.update_data(d);
        if (!parts.curves) {
            plot->graph(0)->setVisible(false);
            plot->graph(1)->setVisible(false);
        }
        if (!parts.envelopes) {
            for (int k = 0; k < plot->itemCount(); ++k) {
                if (!dynamic_cast<QCPItemRect *>(plot->item(k)))
                    plot->item(k)->setVisible(false);
            }
        }
        plot->replot(QCustomPlot::rpImmediateRefresh);
        ms.push_back(double(timer.nsecsElapsed()) / 1e6);
    }
    return {percentileOf(ms, 0.5), percentileOf(ms, 0.95)};
}

void liveFigures()
{
    const auto report = [](const char *name, std::pair<double, double> v) {
        std::printf("figure plot_live_1920_%s_p50 %.3f ms\n", name, v.first);
        std::printf("figure plot_live_1920_%s_p95 %.3f ms\n", name, v.second);
    };
    const auto all = liveFrameMs({});
    report("frame", all);
    LiveParts parts;
    parts.curves = false;
    const auto noCurves = liveFrameMs(parts);
    parts.envelopes = false;
    const auto noEnvelopes = liveFrameMs(parts);
    parts.grid = false;
    const auto noGrid = liveFrameMs(parts);
    parts.axes = false;
    const auto bare = liveFrameMs(parts);
    // Each part's share of the p50 frame: the frame with it less the frame without it;
    // what remains with everything left out is the background and the plot's own work.
    std::printf("figure plot_live_1920_part_mean_curves %.3f ms\n", all.first - noCurves.first);
    std::printf("figure plot_live_1920_part_envelopes %.3f ms\n", noCurves.first - noEnvelopes.first);
    std::printf("figure plot_live_1920_part_grid %.3f ms\n", noEnvelopes.first - noGrid.first);
    std::printf("figure plot_live_1920_part_axes_and_labels %.3f ms\n", noGrid.first - bare.first);
    std::printf("figure plot_live_1920_part_background_and_rest %.3f ms\n", bare.first);
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    std::printf("figure plot_frame_2000_aggregated_aa_off %.3f ms\n", frameMs(false, QSize(1600, 600)));
    std::printf("figure plot_frame_2000_aggregated_aa_on %.3f ms\n", frameMs(true, QSize(1600, 600)));
    std::printf("figure plot_frame_2000_aggregated_aa_off_1000x400 %.3f ms\n", frameMs(false, QSize(1000, 400)));
    std::printf("figure plot_frame_2000_aggregated_aa_on_1000x400 %.3f ms\n", frameMs(true, QSize(1000, 400)));
    std::printf("figure plot_crosshair_move %.3f ms\n", crosshairMs());
    liveFigures();
    return 0;
}
