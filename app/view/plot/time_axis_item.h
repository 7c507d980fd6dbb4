#pragma once

#include <QList>
#include <QString>
#include <QStringList>

// Labels of the plot's time axis: seconds below one minute ("12.5s"), minutes and seconds
// below one hour ("1m 15s"), then hours, minutes and seconds ("25h 0m 0s"). Negative times
// get no label. The plot installs a ticker that asks this class for every tick text.
class TimeAxisItem
{
public:
    // One label per value, same order and count; scale and spacing are not used.
    QStringList tickStrings(const QList<double> &values, double scale, double spacing) const;

    static QString tickString(double value);
};
