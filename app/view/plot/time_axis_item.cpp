#include "time_axis_item.h"

#include "plot_format.h"

#include <algorithm>
#include <cmath>

QStringList TimeAxisItem::tickStrings(const QList<double> &values, double scale, double spacing) const
{
    Q_UNUSED(scale)
    QStringList out;
    out.reserve(values.size());
    for (double v : values)
        out << tickString(v, spacing);
    return out;
}

int TimeAxisItem::decimalsFor(double spacing)
{
    constexpr int MAX_DECIMALS = 9;
    if (!(spacing > 0.0) || !std::isfinite(spacing))
        return 0;
    int d = 0;
    double unit = 1.0;
    // A relative tolerance: a step of 0.1 computed as 1 * 10^-1 may be a hair below 0.1.
    while (d < MAX_DECIMALS && spacing < unit * (1.0 - 1e-9)) {
        ++d;
        unit /= 10.0;
    }
    return d;
}

int TimeAxisItem::exactDecimalsFor(double spacing)
{
    constexpr int MAX_DECIMALS = 9;
    if (!(spacing > 0.0) || !std::isfinite(spacing))
        return 0;
    int d = 0;
    double scaled = spacing;
    while (d < MAX_DECIMALS && std::abs(scaled - std::round(scaled)) > 1e-6 * std::max(1.0, scaled)) {
        ++d;
        scaled *= 10.0;
    }
    return d;
}

QString TimeAxisItem::tickString(double value, double spacing)
{
    if (!(value >= 0.0)) // negative, or not a number
        return QString();
    const double t = value + 0.0; // turns -0.0 into 0.0
    // The usual decimals (one below a minute, none above) while they tell neighbours
    // apart; where they do not, enough for the spacing itself (0.025 s: three).
    const int plain = t < 60.0 ? 1 : 0;
    const int needed = decimalsFor(spacing);
    const int decimals = needed <= plain ? plain : std::max(needed, exactDecimalsFor(spacing));
    if (t < 60.0)
        return plot_format::fixed(t, decimals) + QLatin1Char('s');
    if (!std::isfinite(t))
        return QString();

    long long minutes = static_cast<long long>(std::floor(t / 60.0));
    // Seconds as the label shows them (rounded as the fixed format rounds); a value that
    // rounds up to 60 carries into the minutes instead of reading "60s".
    QString seconds = plot_format::fixed(std::fmod(t, 60.0), decimals);
    if (seconds.toDouble() >= 60.0) {
        seconds = plot_format::fixed(0.0, decimals);
        minutes += 1;
    }
    if (minutes < 60)
        return QStringLiteral("%1m %2s").arg(minutes).arg(seconds);
    const long long hours = minutes / 60;
    minutes %= 60;
    return QStringLiteral("%1h %2m %3s").arg(hours).arg(minutes).arg(seconds);
}
