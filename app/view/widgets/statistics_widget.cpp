/*
 * Shows a large value above a small caption, both centred; the caption is fixed at construction
 * and setValue replaces the value.
 */
#include "statistics_widget.h"

#include "font.h"
#include "label.h"

#include <QVBoxLayout>

StatisticsWidget::StatisticsWidget(const QString &title, const QString &value, QWidget *parent)
    : QWidget(parent)
    , valueLabel(new BodyLabel(value, this))
    , titleLabel(new CaptionLabel(title, this))
    , vBoxLayout(new QVBoxLayout(this))
{
    // Only the sides get margins, so neighbours in a row stay apart.
    vBoxLayout->setContentsMargins(16, 0, 16, 0);
    vBoxLayout->addWidget(valueLabel, 0, Qt::AlignTop | Qt::AlignHCenter);
    vBoxLayout->addWidget(titleLabel, 0, Qt::AlignBottom | Qt::AlignHCenter);
    ::setFont(valueLabel, 18, QFont::DemiBold);
}

void StatisticsWidget::setValue(const QString &value)
{
    valueLabel->setText(value);
}
