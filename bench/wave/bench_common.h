#pragma once

// Helpers of the waveform page benchmarks: figures, percentiles, resident memory, and a
// page whose plot area is a given number of pixels wide.

#include "wave_interface.h"

#include <QApplication>
#include <QFile>
#include <QWidget>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

namespace wave_bench {

inline void figure(const std::string &name, double value, const char *unit)
{
    std::printf("figure %s %.4f %s\n", name.c_str(), value, unit);
    std::fflush(stdout);
}

inline double percentile(std::vector<double> v, double q)
{
    if (v.empty())
        return 0.0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, std::size_t(q * double(v.size())))];
}

inline void reportTicks(const std::string &name, const std::vector<double> &ms)
{
    figure(name + "_p50", percentile(ms, 0.50), "ms");
    figure(name + "_p95", percentile(ms, 0.95), "ms");
    figure(name + "_p99", percentile(ms, 0.99), "ms");
    figure(name + "_max", ms.empty() ? 0.0 : *std::max_element(ms.begin(), ms.end()), "ms");
}

// Resident set size of this process in MiB (VmRSS).
inline double rssMiB()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0.0;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:")) {
            const QList<QByteArray> parts = line.simplified().split(' ');
            return parts.size() >= 2 ? parts[1].toDouble() / 1024.0 : 0.0;
        }
    }
    return 0.0;
}

// Resizes the shown page until its plot area is `plotWidth` pixels wide.
inline void fitPlotWidth(WaveInterface &page, QWidget *plotArea, int plotWidth, int height = 1080)
{
    int width = plotWidth + 100;
    for (int attempt = 0; attempt < 5; ++attempt) {
        page.resize(width, height);
        QApplication::processEvents();
        const int got = plotArea->width();
        if (got == plotWidth)
            return;
        width += plotWidth - got;
    }
}

} // namespace wave_bench
