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

// A device under test on a 5 V rail that sags with the load. Raw: a few duty cycles of
// burst, active and sleep phases with ripple. Aggregated: a long stretch in which each
// point summarises many fast bursts, so the envelopes open up while the activity rises.
inline RenderData demoData(std::size_t n, double t0, double t1, bool aggregated)
{
    RenderData d;
    d.is_aggregated = aggregated;
    const double span = t1 - t0;
    for (std::size_t i = 0; i < n; ++i) {
        const double t = t0 + span * double(i) / double(n);
        const double u = (t - t0) / span; // 0 .. 1 over the stretch
        double cMean, cLow, cHigh;        // milliamperes
        if (!aggregated) {
            const double phase = std::fmod(u * 4.2, 1.0);
            const double level = phase < 0.14 ? 310.0 : (phase < 0.42 ? 150.0 : 62.0);
            const double ripple = 6.0 * std::sin(t * 90.0) + 3.0 * std::sin(t * 23.0);
            cMean = cLow = cHigh = level + ripple;
        } else {
            const double activity = 0.15 + 0.55 * std::pow(std::sin(u * 3.1 * 3.14159), 2)
                + 0.25 * (u > 0.62 && u < 0.8 ? 1.0 : 0.0);
            const double ripple = 4.0 * std::sin(t * 2.3) + 2.5 * std::sin(t * 7.9);
            cMean = 55.0 + 120.0 * activity + ripple;
            cLow = 48.0 + 8.0 * activity + 0.5 * ripple;
            cHigh = cMean + 70.0 + 160.0 * activity + 2.0 * ripple;
        }
        const auto volts = [](double mA) { return 5.02 - 0.0011 * mA; };
        d.t.push_back(t);
        d.c_avg.push_back(float(cMean * 1000.0));
        d.c_min.push_back(float(cLow * 1000.0));
        d.c_max.push_back(float(cHigh * 1000.0));
        d.v_avg.push_back(float(volts(cMean)));
        d.v_min.push_back(float(volts(cHigh) - (aggregated ? 0.03 : 0.0)));
        d.v_max.push_back(float(volts(cLow) + (aggregated ? 0.02 : 0.0)));
    }
    return d;
}

} // namespace plot_test
