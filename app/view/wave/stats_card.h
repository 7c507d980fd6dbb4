#pragma once

#include "card_widget.h"

#include <QString>

#include <utility>
#include <vector>

class QGridLayout;
class QLabel;

// The strip of running figures between the page's control bar and its plot: average and
// peak voltage and current, average power and total time of the chosen statistics window.
class StatsCard : public CardWidget
{
    Q_OBJECT
public:
    explicit StatsCard(QWidget *parent = nullptr);

    // Volts, microamperes, milliwatts and seconds.
    void update_realtime(double v_avg, double c_avg, double v_peak, double c_peak, double power_mw,
                         double duration_sec);
    // Back to zero texts; each value label keeps the unit it showed last.
    void clear_stats();

    // The value label with that object name, or nullptr.
    QLabel *label(const QString &objectName) const;

    // Number texts shared with the analysis drawer.
    static QString _format_current(double val_ua); // uA, mA or A
    static QString _format_power(double val_mw);   // mW or W
    // "hh:mm:s.s": hours and minutes zero-filled, seconds with one decimal, not filled;
    // seconds that round to 60.0 carry into the minutes. "—" when not finite or absurd.
    static QString format_total_time(double duration_sec);
    // Fixed point with `decimals` digits, rounded from the binary value as printf does.
    static QString fixed(double value, int decimals);
    // fixed(), but "—" for a value that is not finite (a damaged recording).
    static QString shown(double value, int decimals);

    QGridLayout *gridLayout;
    // Value labels by object name, in column order.
    std::vector<std::pair<QString, QLabel *>> labels;
};
