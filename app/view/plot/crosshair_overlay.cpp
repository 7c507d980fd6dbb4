/*
 * Draws the cursor line, the two sample markers and the text box on a transparent widget that
 * covers the whole plot. show_readout() stores a readout in data coordinates, and painting turns
 * it into pixels through the plot's current axes, so zooming needs no new readout. Setters that
 * know both the old and the new area repaint just those pixels, using covered(); the others
 * repaint the whole overlay. The geometry in covered() and labelRect() must therefore match what
 * paintEvent() draws, or remains of an old readout stay on screen.
 */
#include "crosshair_overlay.h"

#include "qcp.h"

#include <QEvent>
#include <QPainter>
#include <QPaintEvent>

#include <algorithm>
#include <cmath>

namespace {
constexpr int MARKER_SIZE = 10;
const QMargins LABEL_PADDING(6, 4, 6, 4);
} // namespace

CrosshairOverlay::CrosshairOverlay(QCustomPlot *plot)
    : QWidget(plot)
    , m_plot(plot)
    , m_font(QStringLiteral("Segoe UI"), 9)
{
    m_font.setBold(true);
    // Mouse events pass through to the plot below, which would otherwise get none, since the
    // overlay lies over all of it.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    setAutoFillBackground(false);
    setGeometry(plot->rect());
    plot->installEventFilter(this);
    // After a replot the axes may map the readout elsewhere.
    connect(plot, &QCustomPlot::afterReplot, this, [this] {
        // covered() already answers for the new axis ranges, so the pixels of the old position can
        // no longer be found and the whole overlay is updated.
        if (m_visible)
            update();
    });
}

bool CrosshairOverlay::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_plot && event->type() == QEvent::Resize)
        setGeometry(m_plot->rect());
    return QWidget::eventFilter(watched, event);
}

void CrosshairOverlay::show_readout(const Readout &readout)
{
    // Taken before the readout is replaced, because the old pixels must be erased along with
    // drawing the new ones; it is empty if nothing was shown.
    const QRect before = covered();
    m_readout = readout;
    m_visible = true;
    if (isHidden())
        show();
    update(before.united(covered()));
}

void CrosshairOverlay::hide_readout()
{
    if (!m_visible)
        return;
    m_visible = false;
    hide(); // a hidden overlay costs nothing when the plot repaints
}

void CrosshairOverlay::set_text_color(const QColor &color)
{
    // Lasts until the next show_readout(), which brings its own text colour.
    m_readout.text_color = color;
    if (m_visible)
        update(covered());
}

void CrosshairOverlay::set_current_scale(double microamperes_per_unit)
{
    if (m_cScale == microamperes_per_unit)
        return;
    const QRect before = covered();
    m_cScale = microamperes_per_unit;
    if (m_visible)
        update(before.united(covered()));
}

QPointF CrosshairOverlay::current_marker_center() const
{
    // The current is stored in microamperes and divided by the axis unit: 2500 at a scale of 1000
    // is placed at 2.5 on the right axis.
    return QPointF(m_plot->xAxis->coordToPixel(m_readout.t), m_plot->yAxis2->coordToPixel(m_readout.c_ua / m_cScale));
}

void CrosshairOverlay::set_line_pen(const QPen &pen)
{
    m_linePen = pen;
    update();
}

void CrosshairOverlay::set_colors(const QColor &voltage_marker, const QColor &current_marker,
                                  const QColor &label_background)
{
    m_vMarker = voltage_marker;
    m_cMarker = current_marker;
    m_labelBack = label_background;
    update();
}

QRect CrosshairOverlay::labelRect() const
{
    const QFontMetrics fm(m_font);
    const QRect text = fm.boundingRect(QRect(), Qt::AlignLeft | Qt::TextDontClip, m_readout.text);
    const double labelX = m_plot->xAxis->coordToPixel(m_readout.label_x);
    const QPoint topLeft(int(std::lround(labelX)), int(std::lround(m_plot->yAxis->coordToPixel(m_readout.label_y))));
    // Padding is added around the text, then the box is shifted so that its own corner sits on the
    // label point: for a point at (100, 50) the box starts there and the text at (106, 54).
    QRect box = QRect(topLeft, text.size()).marginsAdded(LABEL_PADDING).translated(LABEL_PADDING.left(), LABEL_PADDING.top());
    // Near the right edge (where the newest data are) the box goes to the left of the
    // cursor, as far from it as it would be on the right; never past the left edge.
    const QRect area = m_plot->axisRect()->rect();
    if (box.right() > area.right()) {
        const double cursor = m_plot->xAxis->coordToPixel(m_readout.cursor_x);
        const double gap = std::isfinite(cursor) && std::isfinite(labelX) ? labelX - cursor : 0.0;
        const int right = int(std::lround(cursor - gap));
        // With the cursor at 480, the label at 490 and a box 92 wide in an area ending at 500, the
        // right edge moves to 470 and the left edge to 379. The lower bound keeps the left edge
        // inside the area, even if the box then covers the cursor.
        box.moveRight(std::max(right, area.left() + box.width() - 1));
    }
    return box;
}

QRect CrosshairOverlay::covered() const
{
    if (!m_visible)
        return QRect();
    const QRect area = m_plot->axisRect()->rect();
    const double x = m_plot->xAxis->coordToPixel(m_readout.t);
    // The two extra pixels allow for rounding and antialiasing: a pen 1 wide gives 3 on each side,
    // a strip of 7 pixels.
    const int halfWidth = int(std::ceil(m_linePen.widthF() / 2.0)) + 2;
    QRect out;
    if (std::isfinite(x)) {
        const int xi = int(std::lround(x));
        out = QRect(xi - halfWidth, area.top(), 2 * halfWidth + 1, area.height());
        const int half = MARKER_SIZE / 2 + 2;
        // The strip has the full height of the plot area, so the markers' vertical positions need
        // not be worked out here.
        out |= QRect(xi - half, area.top(), 2 * half + 1, area.height());
    }
    out |= labelRect().adjusted(-1, -1, 1, 1);
    return out.intersected(area.adjusted(-1, -1, 1, 1));
}

void CrosshairOverlay::paintEvent(QPaintEvent *)
{
    if (!m_visible)
        return;
    QPainter painter(this);
    const QRect area = m_plot->axisRect()->rect();
    painter.setClipRect(area);

    const double x = m_plot->xAxis->coordToPixel(m_readout.t);
    if (std::isfinite(x)) {
        painter.setPen(m_linePen);
        // The line is put on a whole pixel to stay sharp, while the markers keep the exact
        // position.
        const double xi = std::round(x);
        painter.drawLine(QPointF(xi, area.top()), QPointF(xi, area.bottom()));

        painter.setRenderHint(QPainter::Antialiasing, m_aaMarkers);
        painter.setPen(QPen(Qt::white, 1));
        const auto marker = [&](double yPixel, const QColor &fill) {
            if (!std::isfinite(yPixel))
                return;
            painter.setBrush(fill);
            painter.drawEllipse(QPointF(x, yPixel), MARKER_SIZE / 2.0, MARKER_SIZE / 2.0);
        };
        // A sample value that is not finite loses only its marker; the line and the text are still
        // drawn.
        if (std::isfinite(m_readout.v))
            marker(m_plot->yAxis->coordToPixel(m_readout.v), m_vMarker);
        if (std::isfinite(m_readout.c_ua))
            marker(current_marker_center().y(), m_cMarker);
        painter.setRenderHint(QPainter::Antialiasing, false);
    }

    // Drawn last, so that the box covers the line and markers where they overlap.
    const QRect box = labelRect();
    painter.setPen(Qt::NoPen);
    painter.setBrush(m_labelBack);
    painter.drawRect(box);
    painter.setFont(m_font);
    painter.setPen(m_readout.text_color);
    painter.drawText(box.marginsRemoved(LABEL_PADDING), Qt::AlignLeft | Qt::AlignTop | Qt::TextDontClip, m_readout.text);
}
