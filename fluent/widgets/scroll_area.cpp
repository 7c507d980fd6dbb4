/*
 * Turns wheel deltas into eased scroll bar movement and stacks widgets in a column whose height
 * follows from its width. The scroll areas pick an axis and hand the delta to a SmoothScroller;
 * its result decides whether the wheel event is accepted or left for the parent widget.
 * ExpandLayout measures and places with one routine, doLayout, so the height it reports matches
 * the geometry it later applies.
 */
#include "scroll_area.h"

#include "style_sheet_base.h"

#include <QScrollBar>
#include <QVariantAnimation>
#include <QWheelEvent>
#include <QWidget>

namespace {

constexpr int kScrollMs = 320;

void styleArea(QScrollArea *area)
{
    area->setFrameShape(QFrame::NoFrame);
    area->viewport()->setAutoFillBackground(false);
    area->setStyleSheet(QStringLiteral("QScrollArea{background: transparent; border: none}"));
}

}  // namespace

SmoothScroller::SmoothScroller(QAbstractScrollArea *area, Qt::Orientation orientation)
    : QObject(area), m_area(area), m_orientation(orientation), m_animation(new QVariantAnimation(this))
{
    m_animation->setDuration(kScrollMs);
    m_animation->setEasingCurve(QEasingCurve::OutCubic);
    connect(m_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant &v) {
        QScrollBar *bar = m_orientation == Qt::Vertical ? m_area->verticalScrollBar()
                                                        : m_area->horizontalScrollBar();
        bar->setValue(v.toInt());
    });
}

bool SmoothScroller::scrollBy(int angleDelta)
{
    QScrollBar *bar = m_orientation == Qt::Vertical ? m_area->verticalScrollBar() : m_area->horizontalScrollBar();
    // False means an empty range. At either end of a real range the result is still true, so the
    // event does not spill over to an outer area.
    if (bar->maximum() <= bar->minimum())
        return false;
    // Fast notches add up from the pending target, not from the bar's place in mid-glide: with the
    // bar at 240 on its way to 300, one more notch down aims at 400. When idle, the target is
    // taken afresh because the bar may have been moved by other means.
    if (m_animation->state() != QAbstractAnimation::Running)
        m_target = bar->value();
    // One wheel notch (120) moves about three lines of text; a positive delta (wheel turned
    // away from the user) scrolls towards the start. A fine step moves at least one pixel.
    int step = qRound(angleDelta / 120.0 * 100.0);
    if (step == 0 && angleDelta != 0)
        step = angleDelta > 0 ? 1 : -1;
    m_target = qBound(bar->minimum(), m_target - step, bar->maximum());
    m_animation->stop();
    m_animation->setStartValue(bar->value());
    m_animation->setEndValue(m_target);
    m_animation->start();
    return true;
}

ScrollArea::ScrollArea(QWidget *parent)
    : QScrollArea(parent),
      m_vertical(new SmoothScroller(this, Qt::Vertical)),
      m_horizontal(new SmoothScroller(this, Qt::Horizontal))
{
    styleArea(this);
}

void ScrollArea::wheelEvent(QWheelEvent *event)
{
    const QPoint delta = event->angleDelta();
    const bool sideways = (event->modifiers() & Qt::ShiftModifier) || qAbs(delta.x()) > qAbs(delta.y());
    // With Shift held, a plain wheel can still report its turn in y, so y is used when x is 0.
    const int d = sideways ? (delta.x() ? delta.x() : delta.y()) : delta.y();
    if ((sideways ? m_horizontal : m_vertical)->scrollBy(d))
        event->accept();
    else
        event->ignore();
}

SingleDirectionScrollArea::SingleDirectionScrollArea(QWidget *parent, Qt::Orientation orient)
    : QScrollArea(parent), m_orientation(orient), m_scroller(new SmoothScroller(this, orient))
{
    styleArea(this);
    if (orient == Qt::Vertical)
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    else
        setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
}

void SingleDirectionScrollArea::wheelEvent(QWheelEvent *event)
{
    const QPoint delta = event->angleDelta();
    // Either wheel axis drives the single scroller, so an ordinary wheel also moves a horizontal
    // area.
    const int d = delta.y() ? delta.y() : delta.x();
    if (m_scroller->scrollBy(d))
        event->accept();
    else
        event->ignore();
}

// --- ExpandLayout ----------------------------------------------------------------------------

ExpandLayout::ExpandLayout(QWidget *parent) : QLayout(parent) {}

ExpandLayout::~ExpandLayout()
{
    while (!m_items.isEmpty())
        delete m_items.takeFirst();
}

void ExpandLayout::addWidget(QWidget *widget) { QLayout::addWidget(widget); }

void ExpandLayout::addItem(QLayoutItem *item) { m_items.append(item); }

// value() gives null past the end, which is how Qt's layout code detects the last item.
QLayoutItem *ExpandLayout::itemAt(int index) const { return m_items.value(index); }

QLayoutItem *ExpandLayout::takeAt(int index)
{
    if (index < 0 || index >= m_items.size())
        return nullptr;
    return m_items.takeAt(index);
}

int ExpandLayout::count() const { return int(m_items.size()); }

// A fixed height wins, then the height for the given width, such as wrapped text, then the size
// hint raised to the minimum.
int ExpandLayout::itemHeight(QLayoutItem *item, int width)
{
    QWidget *w = item->widget();
    if (w && w->minimumHeight() == w->maximumHeight())
        return w->minimumHeight();
    if (item->hasHeightForWidth())
        return item->heightForWidth(width);
    return qMax(item->sizeHint().height(), item->minimumSize().height());
}

// Walks the items from the top and returns the total height; with apply false nothing moves. Two
// items of 50 with spacing 2 and no margins give 50 + 2 + 50 = 102.
int ExpandLayout::doLayout(const QRect &rect, bool apply) const
{
    const QMargins m = contentsMargins();
    const int x = rect.x() + m.left();
    int y = rect.y() + m.top();
    const int width = rect.width() - m.left() - m.right();
    bool first = true;
    for (QLayoutItem *item : m_items) {
        // Hidden widgets take neither height nor a gap.
        if (item->isEmpty())
            continue;
        if (!first)
            y += spacing();
        first = false;
        const int h = itemHeight(item, width);
        if (apply)
            item->setGeometry(QRect(x, y, width, h));
        y += h;
    }
    return y - rect.y() + m.bottom();
}

int ExpandLayout::heightForWidth(int width) const { return doLayout(QRect(0, 0, width, 0), false); }

QSize ExpandLayout::sizeHint() const
{
    int w = 0;
    for (QLayoutItem *item : m_items)
        w = qMax(w, item->sizeHint().width());
    const QMargins m = contentsMargins();
    w += m.left() + m.right();
    return QSize(w, heightForWidth(w));
}

QSize ExpandLayout::minimumSize() const
{
    int w = 0;
    for (QLayoutItem *item : m_items)
        w = qMax(w, item->minimumSize().width());
    const QMargins m = contentsMargins();
    w += m.left() + m.right();
    const QWidget *parent = parentWidget();
    // Measured at the parent's present width when that is larger: at the narrow minimum, wrapped
    // text would demand more height than it needs.
    const int refWidth = parent ? qMax(w, parent->width()) : w;
    return QSize(w, heightForWidth(refWidth));
}

void ExpandLayout::setGeometry(const QRect &rect)
{
    QLayout::setGeometry(rect);
    doLayout(rect, true);
}
