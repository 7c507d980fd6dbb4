/*
 * Builds the drawer's title row and a grid of caption and value pairs from one table, then
 * rewrites the value texts whenever a new set of statistics arrives. The object names in the table
 * tie the two steps together: the constructor stores each value label under its name, and
 * update_stats finds it again through label(). Number formatting is borrowed from StatsCard, so
 * currents and powers switch units here just as they do on the card.
 */
#include "analysis_drawer_view.h"

#include "render_data.h"
#include "stats_card.h"
#include "style_sheet.h"

#include "button.h"
#include "label.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

AnalysisDrawerView::AnalysisDrawerView(QWidget *parent)
    : QWidget(parent)
    , titleLabel(new SubtitleLabel(tr("Regional Analysis Results"), this))
    , closeButton(new ToolButton(FluentIcon::CLOSE, this))
    , contentLayout(new QGridLayout)
    , topLayout(new QHBoxLayout)
    , mainLayout(new QVBoxLayout(this))
{
    setObjectName(QStringLiteral("analysisDrawerView"));
    setMinimumWidth(350);

    // update_stats uses the result of label() without a null check, so each name it asks for must
    // stay in this table.
    metrics = {
        {tr("Time Range"), QStringLiteral("0.00s - 0.00s"), QStringLiteral("timeRange")},
        {tr("Duration"), QStringLiteral("0.00 s"), QStringLiteral("duration")},
        {tr("Avg Power"), QStringLiteral("0.00 mW"), QStringLiteral("avgPower")},
        {tr("Energy"), QStringLiteral("0.00 mAh"), QStringLiteral("energy")},
        {tr("Avg Voltage"), QStringLiteral("0.00 V"), QStringLiteral("avgVoltage")},
        {tr("Peak Voltage"), QStringLiteral("0.00 V"), QStringLiteral("peakVoltage")},
        {tr("Avg Current"), QStringLiteral("0.00 uA"), QStringLiteral("avgCurrent")},
        {tr("Peak Current"), QStringLiteral("0.00 uA"), QStringLiteral("peakCurrent")},
    };
    for (std::size_t i = 0; i < metrics.size(); ++i) {
        const Metric &m = metrics[i];
        auto *title = new CaptionLabel(m.title, this);
        auto *value = new QLabel(m.initial, this);
        value->setObjectName(m.objectName);
        // Two pairs share a row, four grid columns in all: i = 5 (Peak Voltage) gives row 2, title
        // column 2 and value column 3.
        const int row = int(i / 2);
        const int column = 2 * int(i % 2);
        contentLayout->addWidget(title, row, column);
        contentLayout->addWidget(value, row, column + 1);
        labels.emplace_back(m.objectName, value);
    }

    topLayout->addWidget(titleLabel);
    topLayout->addStretch(1);
    topLayout->addWidget(closeButton);
    // Both inner layouts were created without a parent; addLayout hands them to mainLayout, which
    // belongs to this widget.
    mainLayout->addLayout(topLayout);
    mainLayout->addLayout(contentLayout);
    mainLayout->addStretch(1);

    StyleSheet::WAVE_INTERFACE.apply(this);
}

QLabel *AnalysisDrawerView::label(const QString &objectName) const
{
    for (const auto &[name, label] : labels)
        if (name == objectName)
            return label;
    return nullptr;
}

void AnalysisDrawerView::update_stats(const StatsMap &stats)
{
    const auto get = [&stats](const char *key) { return stats.value(QString::fromLatin1(key), 0.0); };
    // Times of 1.5 and 3.25 read "1.50s - 3.25s"; a value that is not finite becomes a dash with
    // its unit still behind it.
    label(QStringLiteral("timeRange"))
        ->setText(StatsCard::shown(get("t_start"), 2) + QStringLiteral("s - ") + StatsCard::shown(get("t_end"), 2)
                  + QStringLiteral("s"));
    label(QStringLiteral("duration"))->setText(StatsCard::shown(get("duration"), 3) + QStringLiteral(" s"));
    label(QStringLiteral("avgVoltage"))->setText(StatsCard::shown(get("v_avg"), 3) + QStringLiteral(" V"));
    label(QStringLiteral("peakVoltage"))->setText(StatsCard::shown(get("v_max"), 3) + QStringLiteral(" V"));
    label(QStringLiteral("avgCurrent"))->setText(StatsCard::_format_current(get("c_avg")));
    label(QStringLiteral("peakCurrent"))->setText(StatsCard::_format_current(get("c_max")));
    label(QStringLiteral("avgPower"))->setText(StatsCard::_format_power(get("p_avg")));
    label(QStringLiteral("energy"))->setText(StatsCard::shown(get("energy_mah"), 6) + QStringLiteral(" mAh"));
}
