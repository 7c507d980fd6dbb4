#pragma once

#include <QString>

class StatsMap;

// Number texts of the plot: C-style fixed point (rounding as printf does) and the
// shortest round-trip form used when a statistics mapping is written to the log.
namespace plot_format {

// value with `decimals` digits after the point, e.g. fixed(12.5, 1) == "12.5".
QString fixed(double value, int decimals);

// Shortest text that reads back as the same double, always with a point or an exponent
// ("1.0", "0.25", "1e-05", "1e+16", "nan", "inf").
QString shortest(double value);

// "{'key': value, ...}" in insertion order.
QString mappingText(const StatsMap &stats);

} // namespace plot_format
