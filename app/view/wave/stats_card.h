#pragma once

#include "card_widget.h"
#include "hint_stable_layout.h"

#include <QGridLayout>
#include <QString>

#include <map>
#include <memory>
#include <utility>
#include <vector>

class QLabel;

// The strip of running figures between the page's control bar and its plot: average and
// peak voltage and current, average power and total time of the chosen statistics window.
class StatsCard : public CardWidget
{
    Q_OBJECT
public:
    explicit StatsCard(QWidget *parent = nullptr);
    ~StatsCard() override;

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

    // Most new value texts keep the labels' size hints: the card is then not laid out again.
    HintStableLayout<QGridLayout> *gridLayout;
    // Value labels by object name, in column order.
    std::vector<std::pair<QString, QLabel *>> labels;

    // Pixel size of the value texts now: the style's 24, or less where the card is too
    // narrow for six columns of them (a window at its minimum width).
    int value_pixel_size() const { return m_valuePixelSize; }

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    // Picks the largest value text size (24 px down to 12 px) at which the six columns fit
    // side by side, for the texts shown and for the usual widest ones, so that live values
    // do not make the size flicker.
    void fit_values();
    int columnsWidth(int pixelSize) const;
    // Width of the wider of `text` and the column's usual widest text in `font`.
    int textWidth(std::size_t column, const QFont &font, const QString &text) const;

    // Sets a value label's text; the card is laid out again only where its size hints change.
    void setValueText(const QString &objectName, const QString &text);

    struct Measured;
    mutable std::map<std::pair<std::size_t, int>, std::unique_ptr<Measured>> m_measured;
    std::vector<QLabel *> m_titles;
    int m_valuePixelSize = 24;
};
