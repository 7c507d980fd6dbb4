#pragma once

#include <QObject>
#include <QPointF>
#include <QString>

#include <optional>

class QCustomPlot;
class QCPAxisRect;

// One event of a mouse drag inside the view, as the view box sees it.
struct MouseDragEvent
{
    bool isStart = false;  // the first movement with the button held that reaches 5 px
                           // (Manhattan length) from where it went down
    bool isFinish = false; // the release
    Qt::MouseButton button = Qt::NoButton; // the button that started the drag
    QPointF buttonDownScenePos;            // where that button went down (widget pixels)
    QPointF scenePos;                      // current position (widget pixels)
    QPointF screenPos;                     // current position in global screen coordinates
};

// The view box of the voltage plot. It never pans or zooms the view itself: a left drag
// marks a zoom range, a right drag an analysis range, and the wheel asks for a step; all of
// it leaves as signals for the plot widget and the waveform page to act on. A press that
// moves less than 5 px before its release is a click and starts no drag.
class InteractionViewBox : public QObject
{
    Q_OBJECT
public:
    explicit InteractionViewBox(QObject *parent = nullptr);

    // Watches the mouse on `plot` and maps pixels through its main axis rect.
    void attach(QCustomPlot *plot);

    void mouseDragEvent(const MouseDragEvent &ev);
    void wheelEvent(int delta);

    // Widget pixels to the view's data coordinates (time, volts).
    QPointF mapSceneToView(const QPointF &scenePos) const;

    std::optional<QPointF> drag_start_pt() const { return m_dragStartPt; }
    std::optional<QString> drag_mode() const { return m_dragMode; }

Q_SIGNALS:
    void sigSelectionChanged(double x_start, double x_end, const QString &mode);
    void sigAnalysisRequest(double x_start, double x_end, const QPointF &screen_pos);
    void sigZoomRequest(double x_start, double x_end);
    void sigWheelRequest(bool positive);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QCustomPlot *m_plot = nullptr;
    std::optional<QPointF> m_dragStartPt;
    std::optional<QString> m_dragMode;

    // Raw mouse state turned into drag events.
    Qt::MouseButton m_pressButton = Qt::NoButton;
    QPointF m_pressPos;
    bool m_dragging = false;
};
