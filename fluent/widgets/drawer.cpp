/*
 * Slides a panel in and out along one edge of its parent by animating its geometry between an
 * expanded and a collapsed rectangle, both derived from the parent's size and depth(). m_expanded
 * is the state the rest hangs on: expand() and collapse() set it before animating, and the
 * animation's end handler and the event filter read it to decide whether to hide the panel.
 */
#include "drawer.h"

#include "theme_tokens.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QPropertyAnimation>
#include <QVBoxLayout>

namespace {
constexpr int kPadding = 16;
}

Drawer::Drawer(QWidget *content, QWidget *parent, DrawerPosition position)
    : QFrame(parent), m_content(content), m_position(position), m_animation(new QPropertyAnimation(this, "geometry", this))
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(kPadding + 4, kPadding, kPadding + 4, kPadding);
    if (content)
        layout->addWidget(content);
    m_animation->setDuration(fluent_tokens::slideMs);
    m_animation->setEasingCurve(QEasingCurve::OutCubic);
    // Checks the state rather than the direction of the slide, so the end of an expansion leaves
    // the panel visible.
    connect(m_animation, &QPropertyAnimation::finished, this, [this] {
        if (!m_expanded)
            hide();
    });
    if (parent)
        parent->installEventFilter(this);
    hide();
}

// Limited to the parent's extent along the slide: a hint of 300 in a parent 250 wide gives 250.
int Drawer::depth() const
{
    const QSize hint = sizeHint().expandedTo(minimumSizeHint());
    const bool vertical = m_position == DrawerPosition::TOP || m_position == DrawerPosition::BOTTOM;
    const int limit = parentWidget() ? (vertical ? parentWidget()->height() : parentWidget()->width()) : 10000;
    return qMin(vertical ? hint.height() : hint.width(), limit);
}

QRect Drawer::expandedGeometry() const
{
    const QWidget *p = parentWidget();
    const QSize ps = p ? p->size() : size();
    const int d = depth();
    switch (m_position) {
    case DrawerPosition::TOP: return QRect(0, 0, ps.width(), d);
    case DrawerPosition::BOTTOM: return QRect(0, ps.height() - d, ps.width(), d);
    case DrawerPosition::LEFT: return QRect(0, 0, d, ps.height());
    case DrawerPosition::RIGHT: break;
    }
    return QRect(ps.width() - d, 0, d, ps.height());
}

// Moves the expanded rectangle just past its edge. For RIGHT in an 800 by 600 parent with depth
// 300, x goes from 500 to 800.
QRect Drawer::collapsedGeometry() const
{
    QRect r = expandedGeometry();
    switch (m_position) {
    case DrawerPosition::TOP: r.moveTop(-r.height()); break;
    case DrawerPosition::BOTTOM: r.moveTop(r.top() + r.height()); break;
    case DrawerPosition::LEFT: r.moveLeft(-r.width()); break;
    case DrawerPosition::RIGHT: r.moveLeft(r.left() + r.width()); break;
    }
    return r;
}

void Drawer::animateTo(const QRect &target, bool hideAtEnd)
{
    m_animation->stop();
    // Nothing would be seen moving, so the target is applied at once. The end handler doesn't run
    // on this path, hence the explicit hide.
    if (!isVisible() || !parentWidget() || !parentWidget()->isVisible()) {
        setGeometry(target);
        if (hideAtEnd)
            hide();
        return;
    }
    // Starts from the present position, so collapsing halfway through an expansion doesn't jump.
    m_animation->setStartValue(geometry());
    m_animation->setEndValue(target);
    m_animation->start();
}

void Drawer::expand()
{
    const bool was = m_expanded;
    m_expanded = true;
    // A repeated call only slides to the current expanded rectangle, without a second signal or
    // filter.
    if (!was) {
        setGeometry(collapsedGeometry());
        show();
        raise();
        // Installed on the application, because presses outside the panel go to other widgets;
        // collapse() removes it again.
        if (qApp)
            qApp->installEventFilter(this);
    }
    animateTo(expandedGeometry(), false);
    if (!was)
        Q_EMIT expanded();
}

void Drawer::collapse()
{
    if (!m_expanded)
        return;
    m_expanded = false;
    if (qApp)
        qApp->removeEventFilter(this);
    animateTo(collapsedGeometry(), true);
    Q_EMIT collapsed();
}

bool Drawer::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == parentWidget() && event->type() == QEvent::Resize) {
        // Stopping a slide midway emits no finished(), so a panel that was collapsing must be
        // hidden here.
        m_animation->stop();
        setGeometry(m_expanded ? expandedGeometry() : collapsedGeometry());
        if (!m_expanded)
            hide();
    } else if (event->type() == QEvent::MouseButtonPress && m_expanded && m_hideOnClickOutside) {
        auto *w = qobject_cast<QWidget *>(watched);
        auto *me = static_cast<QMouseEvent *>(event);
        // Presses in other windows, such as dialogs, don't collapse the panel. The press isn't
        // consumed and still reaches its target.
        if (w && w->window() == window() && !rect().contains(mapFromGlobal(me->globalPosition().toPoint())))
            collapse();
    }
    return QFrame::eventFilter(watched, event);
}

void Drawer::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const auto &t = fluent_tokens::current();
    const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    painter.setPen(QPen(t.flyoutBorder, 1));
    painter.setBrush(t.flyoutBackground);
    // Rounded on the inner edge only.
    const double radius = 8;
    // Pushes the outer edge 9 pixels (radius + 1) beyond the widget, where its rounded corners and
    // border are clipped away.
    QRectF body = r;
    switch (m_position) {
    case DrawerPosition::TOP: body.adjust(0, -radius - 1, 0, 0); break;
    case DrawerPosition::BOTTOM: body.adjust(0, 0, 0, radius + 1); break;
    case DrawerPosition::LEFT: body.adjust(-radius - 1, 0, 0, 0); break;
    case DrawerPosition::RIGHT: body.adjust(0, 0, radius + 1, 0); break;
    }
    painter.drawRoundedRect(body, radius, radius);
}
