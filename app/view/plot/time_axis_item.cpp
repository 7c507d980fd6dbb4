#include "time_axis_item.h"

#include "plot_format.h"

#include <cmath>

QStringList TimeAxisItem::tickStrings(const QList<double> &values, double scale, double spacing) const
{
    Q_UNUSED(scale)
    Q_UNUSED(spacing)
    QStringList out;
    out.reserve(values.size());
    for (double v : values)
        out << tickString(v);
    return out;
}

QString TimeAxisItem::tickString(double value)
{
    if (!(value >= 0.0)) // negative, or not a number
        return QString();
    const double t = value + 0.0; // turns -0.0 into 0.0
    if (t < 60.0)
        return plot_format::fixed(t, 1) + QLatin1Char('s');
    if (!std::isfinite(t))
        return QString();

    long long minutes = static_cast<long long>(std::floor(t / 60.0));
    // Whole seconds as the label shows them (ties to even, like the fixed format);
    // a value that rounds up to 60 carries into the minutes instead of reading "60s".
    long long seconds = static_cast<long long>(std::nearbyint(std::fmod(t, 60.0)));
    if (seconds >= 60) {
        seconds -= 60;
        minutes += 1;
    }
    if (minutes < 60)
        return QStringLiteral("%1m %2s").arg(minutes).arg(seconds);
    const long long hours = minutes / 60;
    minutes %= 60;
    return QStringLiteral("%1h %2m %3s").arg(hours).arg(minutes).arg(seconds);
}
