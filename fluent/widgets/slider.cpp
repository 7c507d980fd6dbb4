/*
 * Paints and drives a one-handle and a two-handle slider in either orientation. Both map values
 * onto a groove inset by half a handle and map mouse positions back with the inverse formula, so
 * painting and hit testing agree; vertical sliders grow upwards. Slider leaves range, position and
 * signals to QSlider and replaces geometry, painting and mouse handling. RangeSlider keeps its own
 * state: its setters and drags hand an ordered pair to apply(), which clamps it, stores it,
 * repaints and emits rangeChanged.
 */
#include "slider.h"

#include "animation.h"
#include "theme_tokens.h"

#include <QMouseEvent>
#include <QPainter>

namespace {

constexpr double kHandle = 20.0;   // handle diameter
constexpr double kGroove = 4.0;

void drawHandle(QPainter &painter, const QPointF &c, double hover, bool pressed, bool enabled)
{
    const auto &t = fluent_tokens::current();
    painter.setPen(QPen(t.controlBorder, 1));
    painter.setBrush(t.knobFill);
    painter.drawEllipse(c, kHandle / 2 - 0.5, kHandle / 2 - 0.5);
    // The dot's radius grows from 5 to 6.5 with hover and shrinks to 4 while pressed, whatever the
    // hover level.
    const double inner = pressed ? 4.0 : 5.0 + 1.5 * hover;
    painter.setPen(Qt::NoPen);
    painter.setBrush(enabled ? fluent_tokens::accent() : t.textDisabled);
    painter.drawEllipse(c, inner, inner);
}

}  // namespace

Slider::Slider(Qt::Orientation orientation, QWidget *parent)
    : QSlider(orientation, parent), m_hover(new LevelAnimator(this, fluent_tokens::animationMs))
{
    setAttribute(Qt::WA_Hover);
    // Without tracking, move events come only while a button is held and the hover test would not
    // run.
    setMouseTracking(true);
}

QSize Slider::sizeHint() const
{
    return orientation() == Qt::Horizontal ? QSize(160, 24) : QSize(24, 160);
}

QSize Slider::minimumSizeHint() const
{
    return orientation() == Qt::Horizontal ? QSize(40, 24) : QSize(24, 40);
}

QRectF Slider::grooveRect() const
{
    // The inset keeps the whole handle inside the widget at both ends. At 160 by 24 the groove
    // starts at (10, 10) and is 140 long.
    if (orientation() == Qt::Horizontal)
        return QRectF(kHandle / 2, (height() - kGroove) / 2.0, width() - kHandle, kGroove);
    return QRectF((width() - kGroove) / 2.0, kHandle / 2, kGroove, height() - kHandle);
}

QPointF Slider::handleCenter() const
{
    const QRectF g = grooveRect();
    const double span = maximum() - minimum();
    // sliderPosition follows the drag even when tracking is off and value() lags behind. With
    // 0..100 and a 140-pixel groove from 10, position 25 lies at 45; an empty range puts the
    // handle at the start.
    const double f = span > 0 ? double(sliderPosition() - minimum()) / span : 0.0;
    if (orientation() == Qt::Horizontal)
        return QPointF(g.left() + f * g.width(), g.center().y());
    return QPointF(g.center().x(), g.bottom() - f * g.height());
}

int Slider::valueAt(const QPoint &pos) const
{
    const QRectF g = grooveRect();
    // The lower bound of 1.0 avoids dividing by zero or a negative length when the widget is no
    // longer than the handle.
    double f = orientation() == Qt::Horizontal ? (pos.x() - g.left()) / qMax(1.0, g.width())
                                               : (g.bottom() - pos.y()) / qMax(1.0, g.height());
    f = qBound(0.0, f, 1.0);
    return minimum() + qRound(f * (maximum() - minimum()));
}

void Slider::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const auto &t = fluent_tokens::current();
    const QRectF g = grooveRect();
    const QPointF c = handleCenter();
    painter.setPen(Qt::NoPen);
    painter.setBrush(t.sliderTrack);
    painter.drawRoundedRect(g, kGroove / 2, kGroove / 2);
    QRectF filled = orientation() == Qt::Horizontal ? QRectF(g.left(), g.top(), c.x() - g.left(), g.height())
                                                    : QRectF(g.left(), c.y(), g.width(), g.bottom() - c.y());
    painter.setBrush(isEnabled() ? fluent_tokens::accent() : t.textDisabled);
    painter.drawRoundedRect(filled, kGroove / 2, kGroove / 2);
    drawHandle(painter, c, m_hover->value(), isSliderDown(), isEnabled());
}

void Slider::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    event->accept();
    // Must come before the position: QAbstractSlider emits sliderMoved only while the slider is
    // down.
    setSliderDown(true);                                   // sliderPressed
    setSliderPosition(valueAt(event->position().toPoint()));   // jumps there: sliderMoved
    update();
}

void Slider::mouseMoveEvent(QMouseEvent *event)
{
    // Without a drag, the move just updates the hover level, within 11 pixels of the handle's
    // centre.
    if (!isSliderDown()) {
        const bool over = QLineF(handleCenter(), event->position()).length() <= kHandle / 2 + 1;
        m_hover->setTarget(over ? 1.0 : 0.0);
        event->ignore();
        return;
    }
    event->accept();
    setSliderPosition(valueAt(event->position().toPoint()));
}

void Slider::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton || !isSliderDown()) {
        event->ignore();
        return;
    }
    event->accept();
    // With tracking off, this is also where QAbstractSlider takes the dragged position over as the
    // value.
    setSliderDown(false);   // sliderReleased
    update();
}

void Slider::enterEvent(QEnterEvent *event) { QSlider::enterEvent(event); }

void Slider::leaveEvent(QEvent *event)
{
    // With no button held, move events stop once the pointer is outside, so the hover level is
    // reset here.
    m_hover->setTarget(0.0);
    QSlider::leaveEvent(event);
}

// --- RangeSlider ------------------------------------------------------------------------------

RangeSlider::RangeSlider(Qt::Orientation orientation, QWidget *parent) : QWidget(parent), m_orientation(orientation)
{
    setMouseTracking(true);
    setSizePolicy(orientation == Qt::Horizontal ? QSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed)
                                                : QSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding));
}

void RangeSlider::setRange(int minimum, int maximum)
{
    m_minimum = minimum;
    m_maximum = qMax(minimum, maximum);
    // Pulls the present pair into the new range: 20..80 under 0..50 becomes 20..50.
    apply(m_start, m_end);
    // Needed even if the pair is unchanged, since the same values now lie elsewhere on the groove
    // and apply() returns early.
    update();
}

// Callers pass start <= end; clamping both to the same range keeps that order. An unchanged pair
// emits nothing, and the fields are stored before the signal so that slots read the new values.
void RangeSlider::apply(int start, int end)
{
    start = qBound(m_minimum, start, m_maximum);
    end = qBound(m_minimum, end, m_maximum);
    if (start == m_start && end == m_end)
        return;
    m_start = start;
    m_end = end;
    update();
    Q_EMIT rangeChanged(m_start, m_end);
}

void RangeSlider::setRangeStart(int value)
{
    value = qBound(m_minimum, value, m_maximum);
    // The end is pushed along when the start passes it: on 20..50, setRangeStart(70) gives 70..70.
    // setRangeEnd mirrors this.
    apply(value, qMax(value, m_end));
}

void RangeSlider::setRangeEnd(int value)
{
    value = qBound(m_minimum, value, m_maximum);
    apply(qMin(m_start, value), value);
}

void RangeSlider::setRangeValues(int start, int end)
{
    start = qBound(m_minimum, start, m_maximum);
    end = qBound(m_minimum, end, m_maximum);
    if (start > end)
        std::swap(start, end);
    apply(start, end);
}

QSize RangeSlider::sizeHint() const
{
    return m_orientation == Qt::Horizontal ? QSize(160, 24) : QSize(24, 160);
}

QSize RangeSlider::minimumSizeHint() const
{
    return m_orientation == Qt::Horizontal ? QSize(60, 24) : QSize(24, 60);
}

double RangeSlider::posOf(int value) const
{
    const double span = m_maximum - m_minimum;
    const double f = span > 0 ? double(value - m_minimum) / span : 0.0;
    const double length = (m_orientation == Qt::Horizontal ? width() : height()) - kHandle;
    // Vertical positions count from the bottom: at a height of 160 with 0..100, value 25 lies at
    // 160 - 10 - 35 = 115.
    return m_orientation == Qt::Horizontal ? kHandle / 2 + f * length : height() - kHandle / 2 - f * length;
}

QPointF RangeSlider::handleCenter(int value) const
{
    return m_orientation == Qt::Horizontal ? QPointF(posOf(value), height() / 2.0)
                                           : QPointF(width() / 2.0, posOf(value));
}

int RangeSlider::valueAt(const QPoint &pos) const
{
    const double length = qMax(1.0, (m_orientation == Qt::Horizontal ? width() : height()) - kHandle);
    double f = m_orientation == Qt::Horizontal ? (pos.x() - kHandle / 2) / length
                                               : (height() - kHandle / 2 - pos.y()) / length;
    f = qBound(0.0, f, 1.0);
    return m_minimum + qRound(f * (m_maximum - m_minimum));
}

RangeSlider::Handle RangeSlider::handleAt(const QPoint &pos) const
{
    const double ds = QLineF(handleCenter(m_start), pos).length();
    const double de = QLineF(handleCenter(m_end), pos).length();
    if (qMin(ds, de) > kHandle / 2 + 2)
        return Handle::None;
    if (qFuzzyCompare(ds, de)) {
        // Stacked handles: the side of the pointer decides.
        const double along = m_orientation == Qt::Horizontal ? pos.x() - handleCenter(m_start).x()
                                                             : handleCenter(m_start).y() - pos.y();
        return along < 0 ? Handle::Start : Handle::End;
    }
    return ds < de ? Handle::Start : Handle::End;
}

void RangeSlider::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const auto &t = fluent_tokens::current();
    const QPointF a = handleCenter(m_start);
    const QPointF b = handleCenter(m_end);
    QRectF groove;
    QRectF filled;
    if (m_orientation == Qt::Horizontal) {
        groove = QRectF(kHandle / 2, (height() - kGroove) / 2.0, width() - kHandle, kGroove);
        filled = QRectF(a.x(), groove.top(), b.x() - a.x(), kGroove);
    } else {
        groove = QRectF((width() - kGroove) / 2.0, kHandle / 2, kGroove, height() - kHandle);
        filled = QRectF(groove.left(), b.y(), kGroove, a.y() - b.y());
    }
    painter.setPen(Qt::NoPen);
    painter.setBrush(t.sliderTrack);
    painter.drawRoundedRect(groove, kGroove / 2, kGroove / 2);
    painter.setBrush(isEnabled() ? fluent_tokens::accent() : t.textDisabled);
    painter.drawRoundedRect(filled, kGroove / 2, kGroove / 2);
    drawHandle(painter, a, m_hoverHandle == Handle::Start ? 1.0 : 0.0, m_dragging == Handle::Start, isEnabled());
    // Painted last, so the end handle covers the start handle where they overlap.
    drawHandle(painter, b, m_hoverHandle == Handle::End ? 1.0 : 0.0, m_dragging == Handle::End, isEnabled());
}

void RangeSlider::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    const QPoint p = event->position().toPoint();
    Handle h = handleAt(p);
    if (h == Handle::None) {
        // A press on the groove takes the nearer handle there.
        const int v = valueAt(p);
        h = qAbs(v - m_start) <= qAbs(v - m_end) ? Handle::Start : Handle::End;
        // With stacked handles both distances are equal, so the direction of the press decides;
        // otherwise a press above them would pick the start handle, which cannot pass the end.
        if (m_start == m_end)
            h = v < m_start ? Handle::Start : Handle::End;
    }
    m_dragging = h;
    Q_EMIT sliderPressed();
    // With m_dragging set, the move handler brings the handle to the pointer at once, after
    // sliderPressed.
    mouseMoveEvent(event);
}

void RangeSlider::mouseMoveEvent(QMouseEvent *event)
{
    const QPoint p = event->position().toPoint();
    if (m_dragging == Handle::None) {
        const Handle h = handleAt(p);
        if (h != m_hoverHandle) {
            m_hoverHandle = h;
            update();
        }
        return;
    }
    const int v = valueAt(p);
    const int oldStart = m_start;
    const int oldEnd = m_end;
    // Unlike the setters, a drag stops at the other handle: on 20..50, dragging the start to 70
    // gives 50..50.
    if (m_dragging == Handle::Start)
        apply(qMin(v, m_end), m_end);   // the handles do not cross
    else
        apply(m_start, qMax(v, m_start));
    // Compared with the old pair because apply() reports nothing back; a drag held against a limit
    // emits no sliderMoved. When something did change, rangeChanged has already gone out.
    if (m_start != oldStart || m_end != oldEnd)
        Q_EMIT sliderMoved(m_dragging == Handle::Start ? m_start : m_end);
}

void RangeSlider::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton || m_dragging == Handle::None)
        return;
    m_dragging = Handle::None;
    update();
    Q_EMIT sliderReleased();
}

void RangeSlider::leaveEvent(QEvent *event)
{
    m_hoverHandle = Handle::None;
    update();
    QWidget::leaveEvent(event);
}
