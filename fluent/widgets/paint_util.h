#pragma once

#include <QColor>
#include <QRectF>

class QPainter;

// Kit-internal drawing helpers shared by the painted controls.
namespace fluent_paint {

// A rounded control: fill, a 1 px border and a darker bottom edge (the Fluent "elevation" line).
void drawControl(QPainter &painter, const QRectF &rect, double radius, const QColor &fill,
                 const QColor &border, const QColor &bottomBorder);

// A soft drop shadow under a rounded rectangle (a few stacked translucent outlines).
void drawShadow(QPainter &painter, const QRectF &rect, double radius, const QColor &color, int spread);

}  // namespace fluent_paint
