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

// The text shown for a value that is not a number or infinite.
inline constexpr char16_t NOT_A_VALUE[] = u"\u2014"; // an em dash

// fixed(), but "—" for a value that is not finite: what a label shows.
QString shown(double value, int decimals);

// The time-range label "<start>s - <end>s": one decimal, or the fewest more (up to six)
// that tell the two ends apart ("89.4s - 89.5s", "89.40s - 89.45s"). A time that is not
// finite reads "—"; one of a billion seconds or more (a damaged recording) is written in
// scientific form ("1.00e+300s"), so the label keeps its usual width.
QString time_range_label(double t_start, double t_end);

} // namespace plot_format
