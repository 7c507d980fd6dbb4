/*
 * Both helpers draw antialiased rounded shapes with 1 px detail and restore the painter's state,
 * so pens, brushes and clips do not leak to the caller.
 */
#include "paint_util.h"

#include <QPainter>
#include <QPainterPath>

namespace fluent_paint {

void drawControl(QPainter &painter, const QRectF &rect, double radius, const QColor &fill,
                 const QColor &border, const QColor &bottomBorder)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF r = rect.adjusted(0.5, 0.5, -0.5, -0.5);
    // An invalid or fully transparent border means no outline.
    painter.setPen(border.isValid() && border.alpha() ? QPen(border, 1.0) : Qt::NoPen);
    painter.setBrush(fill);
    painter.drawRoundedRect(r, radius, radius);
    if (bottomBorder.isValid() && bottomBorder.alpha()) {
        // Subtracting a copy that is 1 px shorter leaves a thin sliver along the bottom curve. The
        // clip confines it to the height of the lower corners.
        painter.setClipRect(QRectF(r.left(), r.bottom() - radius, r.width(), radius + 1));
        QPainterPath outer;
        outer.addRoundedRect(r, radius, radius);
        QPainterPath inner;
        inner.addRoundedRect(r.adjusted(0, 0, 0, -1.0), radius, radius);
        painter.setPen(Qt::NoPen);
        painter.setBrush(bottomBorder);
        painter.drawPath(outer.subtracted(inner));
    }
    painter.restore();
}

void drawShadow(QPainter &painter, const QRectF &rect, double radius, const QColor &color, int spread)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(Qt::NoBrush);
    for (int i = 1; i <= spread; ++i) {
        QColor c = color;
        // Opacity falls off quadratically outwards. With spread 14 the first ring gets about 0.40
        // of the colour's alpha and the last about 0.002; a spread of zero draws nothing.
        const double f = 1.0 - double(i) / (spread + 1);
        c.setAlphaF(color.alphaF() * f * f / 2.2);
        painter.setPen(QPen(c, 1.0));
        // Each ring grows by 1 px per side, and the whole set sits 1 px lower than the rectangle.
        const QRectF r = rect.adjusted(-i + 0.5, -i + 1.5, i - 0.5, i + 0.5);
        painter.drawRoundedRect(r, radius + i, radius + i);
    }
    painter.restore();
}

}  // namespace fluent_paint
