/*
 * Shows six running figures as title and value columns and keeps them legible as the card narrows.
 * New figures are formatted into text by the static helpers, set through the layout's own setText
 * so that unchanged size hints cost no new layout pass, and then fit_values picks one pixel size
 * for all six. The same fitting runs after a resize and after clear_stats. Columns are matched by
 * position: kMetrics, kWidestTexts, labels and m_titles share one order.
 */
#include "stats_card.h"

#include "label.h"

#include <QFontMetrics>
#include <QGridLayout>
#include <QLabel>
#include <QStyle>

#include <algorithm>

#include <charconv>
#include <cmath>

namespace {

struct Metric
{
    const char *title;
    const char *objectName;
    const char *initial;
};

// The titles are only marked for translation here; the constructor passes them to tr(), so the
// context must stay StatsCard for the lookup to succeed. A new row needs an entry at the same
// place in kWidestTexts, which textWidth indexes by column.
constexpr Metric kMetrics[] = {
    {QT_TRANSLATE_NOOP("StatsCard", "Avg Voltage"), "avgVoltage", "0.00 V"},
    {QT_TRANSLATE_NOOP("StatsCard", "Avg Current"), "avgCurrent", "0.00 uA"},
    {QT_TRANSLATE_NOOP("StatsCard", "Peak Voltage"), "peakVoltage", "0.00 V"},
    {QT_TRANSLATE_NOOP("StatsCard", "Peak Current"), "peakCurrent", "0.00 uA"},
    {QT_TRANSLATE_NOOP("StatsCard", "Avg Power"), "avgPower", "0.00 mW"},
    {QT_TRANSLATE_NOOP("StatsCard", "Total Time"), "totalTime", "00:00:00"},
};

// The usual widest text of each column, in column order.
constexpr const char *kWidestTexts[] = {"00.00 V", "-000.000 mA", "00.00 V", "-000.000 mA", "000.00 mW", "00:00:00.0"};
constexpr int kValuePixelSize = 24; // the style sheet's size of the value texts
constexpr int kSmallestPixelSize = 12;

// A whole number (already integral or non-finite) as text, at least two digits.
QString twoDigits(double whole)
{
    QString text = StatsCard::fixed(whole, 0);
    const bool negative = text.startsWith(QLatin1Char('-'));
    QString digits = negative ? text.mid(1) : text;
    // Pads behind the sign, so -5 becomes "-05"; texts such as "inf" do not start with a digit and
    // stay as they are.
    if (digits.size() < 2 && digits.front().isDigit())
        digits.prepend(QLatin1Char('0'));
    return negative ? QLatin1Char('-') + digits : digits;
}

} // namespace

StatsCard::StatsCard(QWidget *parent)
    : CardWidget(parent)
    , gridLayout(new HintStableLayout<QGridLayout>(this))
{
    setObjectName(QStringLiteral("statsCard"));
    gridLayout->setContentsMargins(16, 16, 16, 16);
    int column = 0;
    for (const Metric &m : kMetrics) {
        auto *title = new CaptionLabel(tr(m.title), this);
        auto *value = new QLabel(QString::fromLatin1(m.initial), this);
        value->setObjectName(QString::fromLatin1(m.objectName));
        gridLayout->addWidget(title, 0, column);
        gridLayout->addWidget(value, 1, column);
        labels.emplace_back(value->objectName(), value);
        m_titles.push_back(title);
        ++column;
    }
}

QLabel *StatsCard::label(const QString &objectName) const
{
    for (const auto &[name, label] : labels)
        if (name == objectName)
            return label;
    return nullptr;
}

QString StatsCard::fixed(double value, int decimals)
{
    char buffer[400];
    // to_chars ignores the locale and writes no terminating null, hence the length taken from
    // result.ptr. The largest double has 309 digits before the point, so 400 characters leave room
    // for 89 decimals besides sign and point; beyond that the Qt conversion takes over.
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, decimals);
    if (result.ec != std::errc())
        return QString::number(value, 'f', decimals);
    return QString::fromLatin1(buffer, int(result.ptr - buffer));
}

QString StatsCard::shown(double value, int decimals)
{
    if (!std::isfinite(value))
        return QString::fromUtf16(u"\u2014");
    return fixed(value, decimals);
}

QString StatsCard::_format_current(double val_ua)
{
    // The unit follows the magnitude, so -2500000 reads "-2.500 A" and 1500 reads "1.500 mA". NaN
    // fails both comparisons and ends as a dash with uA.
    const double a = std::abs(val_ua);
    if (a >= 1000000.0)
        return shown(val_ua / 1000000.0, 3) + QStringLiteral(" A");
    if (a >= 1000.0)
        return shown(val_ua / 1000.0, 3) + QStringLiteral(" mA");
    return shown(val_ua, 2) + QStringLiteral(" uA");
}

QString StatsCard::_format_power(double val_mw)
{
    if (std::abs(val_mw) >= 1000.0)
        return shown(val_mw / 1000.0, 3) + QStringLiteral(" W");
    return shown(val_mw, 2) + QStringLiteral(" mW");
}

QString StatsCard::format_total_time(double duration_sec)
{
    // A damaged recording: no time at all, or one of more than thirty years.
    if (!std::isfinite(duration_sec) || std::abs(duration_sec) >= 1e9)
        return QString::fromUtf16(u"\u2014");
    // Remainder with the divisor's sign, as the recording's seconds are never negative.
    double s = std::fmod(duration_sec, 60.0);
    if (s < 0)
        s += 60.0;
    double m = (duration_sec - s) / 60.0;
    // Seconds that round to 60.0 carry into the minutes (59.96 s reads 00:01:0.0).
    QString seconds = fixed(s, 1);
    // Tests the rounded text, not s, because 59.96 is below 60 but prints as 60.0. The carry comes
    // before the split into hours: 3599.96 goes from 59 to 60 minutes and reads "01:00:0.0".
    if (seconds.toDouble() >= 60.0) {
        seconds = QStringLiteral("0.0");
        m += 1.0;
    }
    const double h = std::floor(m / 60.0);
    m = m - 60.0 * h;
    return twoDigits(h) + QLatin1Char(':') + twoDigits(m) + QLatin1Char(':') + seconds;
}

void StatsCard::update_realtime(double v_avg, double c_avg, double v_peak, double c_peak, double power_mw,
                                double duration_sec)
{
    setValueText(QStringLiteral("avgVoltage"), shown(v_avg, 2) + QStringLiteral(" V"));
    setValueText(QStringLiteral("peakVoltage"), shown(v_peak, 2) + QStringLiteral(" V"));
    setValueText(QStringLiteral("avgCurrent"), _format_current(c_avg));
    setValueText(QStringLiteral("peakCurrent"), _format_current(c_peak));
    setValueText(QStringLiteral("avgPower"), _format_power(power_mw));
    setValueText(QStringLiteral("totalTime"), format_total_time(duration_sec));
    // Fitting once, after all six texts are set, keeps a mixture of old and new texts from
    // changing the size.
    fit_values();
}

void StatsCard::setValueText(const QString &objectName, const QString &text)
{
    if (QLabel *value = label(objectName))
        gridLayout->setText(value, text);
}

void StatsCard::resizeEvent(QResizeEvent *event)
{
    CardWidget::resizeEvent(event);
    fit_values();
}

// What columnsWidth measured in a column at a text size: the font, its metrics, the width
// of the column's usual widest text and of the text shown last. Each update changes a few
// texts only, and the metrics and the widest texts stay as long as the font does.
struct StatsCard::Measured
{
    QFont font;
    QFontMetrics metrics;
    int widest;
    QString text;
    int textWidth;
};

// Defined here, where Measured is complete, because destroying the unique_ptr values in m_measured
// needs the full type.
StatsCard::~StatsCard() = default;

int StatsCard::textWidth(std::size_t column, const QFont &font, const QString &text) const
{
    const auto key = std::make_pair(column, font.pixelSize());
    auto it = m_measured.find(key);
    // The key holds just column and pixel size, so a change of family or weight is caught by
    // comparing the fonts, and the entry is then replaced.
    if (it == m_measured.end() || !(it->second->font == font)) {
        QFontMetrics metrics(font);
        const int widest = metrics.horizontalAdvance(QString::fromLatin1(kWidestTexts[column]));
        auto measured = std::make_unique<Measured>(Measured{font, metrics, widest, text, metrics.horizontalAdvance(text)});
        it = m_measured.insert_or_assign(key, std::move(measured)).first;
    } else if (it->second->text != text) {
        it->second->text = text;
        it->second->textWidth = it->second->metrics.horizontalAdvance(text);
    }
    return std::max(it->second->textWidth, it->second->widest);
}

int StatsCard::columnsWidth(int pixelSize) const
{
    int sum = 0;
    for (std::size_t i = 0; i < labels.size(); ++i) {
        QLabel *value = labels[i].second;
        QFont font = value->font();
        font.setPixelSize(pixelSize);
        const int valueWidth = textWidth(i, font, value->text());
        // The title's width does not depend on pixelSize, so a long title can set the column's
        // width however small the value text gets.
        sum += std::max(valueWidth, m_titles[i]->sizeHint().width());
    }
    return sum;
}

void StatsCard::fit_values()
{
    if (width() <= 0 || labels.size() != m_titles.size())
        return;
    const QMargins margins = gridLayout->contentsMargins();
    int spacing = gridLayout->horizontalSpacing();
    // A negative value means the spacing comes from the style, which may itself answer with a
    // negative number, counted as 0 below. With a width of 800, margins of 16 and a spacing of 6,
    // 800 - 32 - 5 * 6 leaves 738.
    if (spacing < 0)
        spacing = style()->pixelMetric(QStyle::PM_LayoutHorizontalSpacing, nullptr, this);
    const int available = width() - margins.left() - margins.right() - std::max(spacing, 0) * int(labels.size() - 1);
    // Most updates keep the size: it fits and the next larger one does not.
    int size = m_valuePixelSize;
    // The search starts at the present size and moves one way only, a pixel at a time. Shrinking
    // ends at kSmallestPixelSize even if the columns are still too wide.
    if (columnsWidth(size) <= available) {
        while (size < kValuePixelSize && columnsWidth(size + 1) <= available)
            ++size;
    } else {
        while (size > kSmallestPixelSize && columnsWidth(size) > available)
            --size;
    }
    if (size == m_valuePixelSize)
        return;
    m_valuePixelSize = size;
    // A widget's own style sheet wins over the page's rule for the value labels.
    const QString sheet = size == kValuePixelSize ? QString() : QStringLiteral("font-size: %1px;").arg(size);
    for (const auto &[name, value] : labels)
        value->setStyleSheet(sheet);
}

void StatsCard::clear_stats()
{
    for (const auto &[name, value] : labels) {
        if (name.contains(QStringLiteral("Time"))) {
            gridLayout->setText(value, QStringLiteral("00:00:00"));
        } else {
            // The unit is the part after the last space, so "1.500 mA" becomes "0.00 mA"; value
            // texts must therefore keep a space before their unit.
            const QString unit = value->text().split(QLatin1Char(' ')).last();
            gridLayout->setText(value, QStringLiteral("0.00 ") + unit);
        }
    }
    fit_values();
}
