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
    return 0;
}
