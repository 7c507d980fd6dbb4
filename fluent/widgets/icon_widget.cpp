/*
 * Paints an icon and thin separator lines with colours chosen at each paint, so a repaint is
 * enough after a theme change.
 */
#include "icon_widget.h"

#include "theme_tokens.h"

#include <QPainter>

IconWidget::IconWidget(const IconSource &icon, QWidget *parent) : QWidget(parent), m_icon(icon) {}

void IconWidget::setIcon(const IconSource &icon)
{
    m_icon = icon;
    update();
}

void IconWidget::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
    // Qt repaints a widget when its enabled state changes, so the dimming needs no extra call.
    if (!isEnabled())
        painter.setOpacity(0.36);
    m_icon.render(&painter, rect());
}

VerticalSeparator::VerticalSeparator(QWidget *parent) : QWidget(parent)
{
    setFixedWidth(3);
}

void VerticalSeparator::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setPen(QPen(isDarkTheme() ? QColor(255, 255, 255, 40) : QColor(0, 0, 0, 36), 1));
    // Leaves 2 px free at both ends: at height 20 the line runs from y 2 to 17.
    painter.drawLine(1, 2, 1, height() - 3);
}

HorizontalSeparator::HorizontalSeparator(QWidget *parent) : QWidget(parent)
{
    setFixedHeight(3);
}

void HorizontalSeparator::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setPen(QPen(fluent_tokens::current().separator, 1));
    painter.drawLine(0, 1, width(), 1);
}
