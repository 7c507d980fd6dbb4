#pragma once

#include <QSlider>

class LevelAnimator;

// A slider in the kit's look. A press on the groove moves the handle there at once and starts a
// drag from that point: sliderPressed, then sliderMoved(value), then the drag, then
// sliderReleased. Values set from code emit none of these three signals.
class Slider : public QSlider
{
    Q_OBJECT
public:
    explicit Slider(QWidget *parent = nullptr) : Slider(Qt::Horizontal, parent) {}
    explicit Slider(Qt::Orientation orientation, QWidget *parent = nullptr);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

    // The value under a position in widget coordinates.
    int valueAt(const QPoint &pos) const;

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    QRectF grooveRect() const;
    QPointF handleCenter() const;

    LevelAnimator *m_hover;
};

// A slider with two handles that mark a range [rangeStart, rangeEnd] within [minimum, maximum].
// Values set from code are limited to [minimum, maximum]; a start above the end pushes the end
// along (and an end below the start pushes the start), so the range is always ordered.
// sliderMoved is emitted only while the user drags a handle; rangeChanged on every change.
class RangeSlider : public QWidget
{
    Q_OBJECT
public:
    explicit RangeSlider(QWidget *parent = nullptr) : RangeSlider(Qt::Horizontal, parent) {}
    explicit RangeSlider(Qt::Orientation orientation, QWidget *parent = nullptr);

    Qt::Orientation orientation() const { return m_orientation; }
    int minimum() const { return m_minimum; }
    int maximum() const { return m_maximum; }
    void setMinimum(int minimum) { setRange(minimum, qMax(minimum, m_maximum)); }
    void setMaximum(int maximum) { setRange(qMin(m_minimum, maximum), maximum); }
    void setRange(int minimum, int maximum);

    int rangeStart() const { return m_start; }
    int rangeEnd() const { return m_end; }
    void setRangeStart(int value);
    void setRangeEnd(int value);
    void setRangeValues(int start, int end);

    bool isSliderDown() const { return m_dragging != Handle::None; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

Q_SIGNALS:
    void rangeChanged(int start, int end);
    void sliderPressed();
    void sliderMoved(int value);   // the dragged handle's new value
    void sliderReleased();

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    enum class Handle { None, Start, End };
    double posOf(int value) const;
    int valueAt(const QPoint &pos) const;
    QPointF handleCenter(int value) const;
    Handle handleAt(const QPoint &pos) const;
    void apply(int start, int end);

    Qt::Orientation m_orientation;
    int m_minimum = 0;
    int m_maximum = 100;
    int m_start = 0;
    int m_end = 100;
    Handle m_dragging = Handle::None;
    Handle m_hoverHandle = Handle::None;
};
