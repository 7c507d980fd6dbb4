/*
 * Turns raw mouse events on the plot into selection, zoom, analysis and wheel signals, without
 * changing the plot itself. The event filter follows one pressed button at a time and builds drag
 * events from it, and mouseDragEvent() converts their pixels to axis coordinates. A left drag
 * selects a range to zoom to, a right drag a range to analyse. Selection signals go out throughout
 * the drag, and the request follows on release if the range is wide enough. Mouse events still
 * reach the plot afterwards, but wheel events do not.
 */
#include "interaction_view_box.h"

#include "logger.h"
#include "plot_format.h"

#include "qcp.h"

#include <QMouseEvent>
#include <QWheelEvent>

#include <algorithm>

namespace {
// In seconds, so 0.1 ms; a selection must be wider than this to count.
constexpr double MIN_SELECTION_WIDTH_S = 0.0001;
constexpr double DRAG_START_DISTANCE_PX = 5.0;
const QString MODE_ZOOM = QStringLiteral("zoom");
const QString MODE_ANALYSIS = QStringLiteral("analysis");
const QString MODE_NONE = QStringLiteral("none");
} // namespace

InteractionViewBox::InteractionViewBox(QObject *parent)
    : QObject(parent)
{
}

void InteractionViewBox::attach(QCustomPlot *plot)
{
    // The filter leaves the previous plot first, so that events of just one plot are handled;
    // passing null only detaches.
    if (m_plot)
        m_plot->removeEventFilter(this);
    m_plot = plot;
    if (m_plot)
        m_plot->installEventFilter(this);
}

QPointF InteractionViewBox::mapSceneToView(const QPointF &scenePos) const
{
    if (!m_plot || !m_plot->xAxis || !m_plot->yAxis)
        return scenePos;
    return QPointF(m_plot->xAxis->pixelToCoord(scenePos.x()), m_plot->yAxis->pixelToCoord(scenePos.y()));
}

void InteractionViewBox::mouseDragEvent(const MouseDragEvent &ev)
{
    if (ev.isStart) {
        // Kept in axis coordinates, so the start stays at the same time even if the axis range
        // changes during the drag.
        m_dragStartPt = mapSceneToView(ev.buttonDownScenePos);
        if (ev.button == Qt::LeftButton) {
            m_dragMode = MODE_ZOOM;
        } else if (ev.button == Qt::RightButton) {
            m_dragMode = MODE_ANALYSIS;
        } else {
            // With the mode empty, the later moves and the release of this drag stop at the check
            // below and emit nothing.
            m_dragMode.reset();
            return;
        }
    }
    if (!m_dragMode || !m_dragStartPt)
        return;

    const double startX = m_dragStartPt->x();
    const double currentX = mapSceneToView(ev.scenePos).x();
    // Sorted, so dragging from 5 s back to 2 s gives the same range, 2 to 5, as dragging forwards.
    const double xStart = std::min(startX, currentX);
    const double xEnd = std::max(startX, currentX);
    // Copied because m_dragMode is reset below, before the mode is used for the last time.
    const QString mode = *m_dragMode;
    Q_EMIT sigSelectionChanged(xStart, xEnd, mode);

    if (!ev.isFinish)
        return;
    m_dragMode.reset();
    // A drag from 2.0 s to 2.00005 s is too narrow: it makes no request and only clears the
    // selection.
    if (xEnd - xStart > MIN_SELECTION_WIDTH_S) {
        if (mode == MODE_ZOOM) {
            Q_EMIT sigZoomRequest(xStart, xEnd);
            Q_EMIT sigSelectionChanged(0.0, 0.0, MODE_NONE);
            logger.info(QStringLiteral("Zoom requested: ") + plot_format::fixed(xStart, 3) + QStringLiteral("s to ")
                        + plot_format::fixed(xEnd, 3) + QStringLiteral("s"));
        } else {
            // Unlike a zoom, an analysis does not clear the selection here, so the last range
            // announced still stands.
            Q_EMIT sigAnalysisRequest(xStart, xEnd, ev.screenPos);
            logger.info(QStringLiteral("Analysis requested: ") + plot_format::fixed(xStart, 3)
                        + QStringLiteral("s to ") + plot_format::fixed(xEnd, 3) + QStringLiteral("s"));
        }
    } else {
        Q_EMIT sigSelectionChanged(0.0, 0.0, MODE_NONE);
    }
}

void InteractionViewBox::wheelEvent(int delta)
{
    // Only the direction is passed on, not the distance: 120 and 240 both give true, -120 gives
    // false.
    Q_EMIT sigWheelRequest(delta > 0);
}

bool InteractionViewBox::eventFilter(QObject *watched, QEvent *event)
{
    if (watched != m_plot || !m_plot)
        return QObject::eventFilter(watched, event);

    switch (event->type()) {
    case QEvent::MouseButtonPress: {
        auto *me = static_cast<QMouseEvent *>(event);
        // A drag belongs to the view only when its button went down on the plot area.
        if (m_pressButton == Qt::NoButton && m_plot->axisRect()
            && m_plot->axisRect()->rect().contains(me->position().toPoint())) {
            m_pressButton = me->button();
            m_pressPos = me->position();
            m_dragging = false;
        }
        break;
    }
    case QEvent::MouseMove: {
        auto *me = static_cast<QMouseEvent *>(event);
        // The held buttons are checked as well, so that moves do not continue a drag whose release
        // never arrived here.
        if (m_pressButton != Qt::NoButton && (me->buttons() & m_pressButton)) {
            // A drag starts only once the mouse has moved a few pixels from where the
            // button went down: a click with a little hand jitter stays a click.
            if (!m_dragging && (me->position() - m_pressPos).manhattanLength() < DRAG_START_DISTANCE_PX)
                break;
            MouseDragEvent ev;
            // True for the first move past the threshold only; that event still carries the
            // original press position, so the pixels moved until then belong to the selection.
            ev.isStart = !m_dragging;
            ev.button = m_pressButton;
            ev.buttonDownScenePos = m_pressPos;
            ev.scenePos = me->position();
            ev.screenPos = me->globalPosition();
            m_dragging = true;
            mouseDragEvent(ev);
        }
        break;
    }
    case QEvent::MouseButtonRelease: {
        auto *me = static_cast<QMouseEvent *>(event);
        if (me->button() == m_pressButton) {
            // Without a drag the release was a plain click, and no signal is emitted for it.
            if (m_dragging) {
                MouseDragEvent ev;
                ev.isFinish = true;
                ev.button = m_pressButton;
                ev.buttonDownScenePos = m_pressPos;
                ev.scenePos = me->position();
                ev.screenPos = me->globalPosition();
                mouseDragEvent(ev);
            }
            m_pressButton = Qt::NoButton;
            m_dragging = false;
        }
        break;
    }
    case QEvent::Wheel: {
        auto *we = static_cast<QWheelEvent *>(event);
        we->accept();
        wheelEvent(we->angleDelta().y());
        return true; // the plot never zooms or scrolls on the wheel
    }
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}
