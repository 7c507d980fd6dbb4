#pragma once

#include <QList>
#include <QString>
#include <QStringList>

// Labels of the plot's time axis: seconds below one minute ("12.5s"), minutes and seconds
// below one hour ("1m 15s"), then hours, minutes and seconds ("25h 0m 0s"). Negative times
// get no label. The plot installs a ticker that asks this class for every tick text.
//
// The seconds carry one decimal below a minute and none above while that tells neighbouring
// ticks apart (ticks at least 0.1 s and 1 s apart); zoomed in further they carry the
// decimals of the tick spacing ("1m 29.5s" at 0.5 s, "1m 29.25s" at 0.25 s, "12.35s" at
// 0.05 s).
class TimeAxisItem
{
public:
    // One label per value, same order and count; `spacing` is the distance between
    // neighbouring ticks (seconds); `scale` is not used.
    QStringList tickStrings(const QList<double> &values, double scale, double spacing) const;

    // The label of one tick; a spacing of 1 s or more gives the plain forms above.
    static QString tickString(double value, double spacing = 1.0);

    // Decimals that tell apart values `spacing` apart: the fewest d with 10^-d <= spacing
    // (0 for a spacing of 1 or more, or one that is not a positive number), at most 9.
    static int decimalsFor(double spacing);
    // Decimals that write multiples of `spacing` exactly (0.25: two), at most 9.
    static int exactDecimalsFor(double spacing);
};
