#pragma once

// Helpers shared by the plot tests: log capture, a laid-out offscreen plot, mouse drags
// driven through QTest, and render tuples.

#include "logger.h"
#include "qcp.h"
#include "render_data.h"
#include "wave_plot.h"

#include <QFile>
#include <QTemporaryFile>
#include <QTest>

#include <cmath>
#include <memory>

namespace plot_test {

// Collects what the application logger writes while it lives.
class LogCapture
{
public:
    LogCapture()
    {
        m_file.open();
        logger.setOutputDescriptor(m_file.handle());
    }
    ~LogCapture() { logger.setOutputDescriptor(-1); }
    QString text()
    {
        QFile in(m_file.fileName());
        in.open(QIODevice::ReadOnly);
        return QString::fromUtf8(in.readAll());
    }

private:
    QTemporaryFile m_file;
};

inline QCustomPlot *customPlot(const WavePlotWidget &w) { return qobject_cast<QCustomPlot *>(w.plot_widget()); }

// A shown, laid-out plot of the given size.
inline std::unique_ptr<WavePlotWidget> shownPlot(int width = 800, int height = 400)
{
    auto w = std::make_unique<WavePlotWidget>();
    w->resize(width, height);
    w->show();
    if (!QTest::qWaitForWindowExposed(w.get()))
        qWarning("plot window not exposed");
    customPlot(*w)->replot(QCustomPlot::rpImmediateRefresh);
    return w;
}

// Pixel position (in the plot widget) of time t at the vertical middle of the plot area.
inline QPoint pixelAt(const WavePlotWidget &w, double t)
{
    QCustomPlot *p = customPlot(w);
    const int y = p->axisRect()->rect().center().y();
    return QPoint(int(std::lround(p->xAxis->coordToPixel(t))), y);
}

// Time that a pixel column maps to.
inline double timeAt(const WavePlotWidget &w, int x) { return customPlot(w)->xAxis->pixelToCoord(x); }

// Press at `from`, move through the midpoint to `to`, release at `to`.
inline void drag(QWidget *target, Qt::MouseButton button, QPoint from, QPoint to)
{
    QTest::mousePress(target, button, Qt::NoModifier, from);
    QTest::mouseMove(target, (from + to) / 2);
    QTest::mouseMove(target, to);
    QTest::mouseRelease(target, button, Qt::NoModifier, to);
}

// Raw samples (min = max = mean) at the given times.
inline RenderData rawData(const std::vector<double> &t, const std::vector<float> &v, const std::vector<float> &c)
{
    RenderData d;
    d.t = t;
    d.v_min = d.v_max = d.v_avg = v;
    d.c_min = d.c_max = d.c_avg = c;
    d.is_aggregated = false;
    return d;
}

// n points evenly over [t0, t1) with constant voltage and current envelopes.
inline RenderData flatData(std::size_t n, double t0, double t1, float vMin, float vMax, float cMin, float cMax,
                           bool aggregated)
{
    RenderData d;
    d.is_aggregated = aggregated;
    for (std::size_t i = 0; i < n; ++i) {
        d.t.push_back(t0 + (t1 - t0) * double(i) / double(n));
        d.v_min.push_back(vMin);
        d.v_max.push_back(vMax);
        d.v_avg.push_back((vMin + vMax) / 2);
        d.c_min.push_back(cMin);
        d.c_max.push_back(cMax);
        d.c_avg.push_back((cMin + cMax) / 2);
    }
    return d;
}

// A device under test: a 5 V rail sagging with the load, the current pulsing between a
// sleep floor and bursts, with ripple; aggregated points carry their envelope.
inline RenderData demoData(std::size_t n, double t0, double t1, bool aggregated)
{
    RenderData d;
    d.is_aggregated = aggregated;
    for (std::size_t i = 0; i < n; ++i) {
        const double t = t0 + (t1 - t0) * double(i) / double(n);
        const double phase = std::fmod(t, 2.0);
        const double burst = phase < 0.35 ? 1.0 : (phase < 0.9 ? 0.35 : 0.04);
        const double ripple = std::sin(t * 37.0) * 0.5 + std::sin(t * 11.0) * 0.5;
        const double c = 1000.0 * (60.0 + 240.0 * burst + 18.0 * ripple);
        const double v = 5.05 - 0.0006 * (c / 1000.0) + 0.01 * std::sin(t * 5.0);
        const double spreadC = aggregated ? 1000.0 * (6.0 + 40.0 * burst) : 0.0;
        const double spreadV = aggregated ? 0.012 + 0.03 * burst : 0.0;
        d.t.push_back(t);
        d.v_avg.push_back(float(v));
        d.v_min.push_back(float(v - spreadV));
        d.v_max.push_back(float(v + spreadV * 0.7));
        d.c_avg.push_back(float(c));
        d.c_min.push_back(float(c - spreadC * 0.8));
        d.c_max.push_back(float(c + spreadC));
    }
    return d;
}

} // namespace plot_test
