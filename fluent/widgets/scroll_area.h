#pragma once

#include <QLayout>
#include <QList>
#include <QScrollArea>

class QVariantAnimation;

// Eases a scroll bar toward a target value: each wheel step moves the target, and the bar
// glides there in a short, decelerating animation. Kit-internal.
class SmoothScroller : public QObject
{
    Q_OBJECT
public:
    SmoothScroller(QAbstractScrollArea *area, Qt::Orientation orientation);

    // Handles a wheel delta in eighths of a degree; returns false when the bar cannot move.
    bool scrollBy(int angleDelta);

private:
    QAbstractScrollArea *m_area;
    Qt::Orientation m_orientation;
    QVariantAnimation *m_animation;
    int m_target = 0;
};

// A scroll area with smooth wheel scrolling in both directions (Shift + wheel scrolls sideways),
// a transparent frame and slim scroll bars.
class ScrollArea : public QScrollArea
{
    Q_OBJECT
public:
    explicit ScrollArea(QWidget *parent = nullptr);

    // Viewport margins are protected in Qt; the kit's pages set them.
    using QScrollArea::setViewportMargins;

protected:
    void wheelEvent(QWheelEvent *event) override;

private:
    SmoothScroller *m_vertical;
    SmoothScroller *m_horizontal;
};

// A scroll area that scrolls smoothly in one direction only (vertical by default).
class SingleDirectionScrollArea : public QScrollArea
{
    Q_OBJECT
public:
    explicit SingleDirectionScrollArea(QWidget *parent = nullptr, Qt::Orientation orient = Qt::Vertical);

    Qt::Orientation orientation() const { return m_orientation; }
    using QScrollArea::setViewportMargins;

protected:
    void wheelEvent(QWheelEvent *event) override;

private:
    Qt::Orientation m_orientation;
    SmoothScroller *m_scroller;
};

// Stacks its widgets top to bottom at the full width, each at its size-hint height (or its
// fixed height), and asks its widget for exactly the height they need, so that a scroll area
// with a resizable widget scrolls over them.
class ExpandLayout : public QLayout
{
    Q_OBJECT
public:
    explicit ExpandLayout(QWidget *parent = nullptr);
    ~ExpandLayout() override;

    void addWidget(QWidget *widget);

    void addItem(QLayoutItem *item) override;
    QLayoutItem *itemAt(int index) const override;
    QLayoutItem *takeAt(int index) override;
    int count() const override;
    QSize sizeHint() const override;
    QSize minimumSize() const override;
    Qt::Orientations expandingDirections() const override { return Qt::Vertical; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    void setGeometry(const QRect &rect) override;

private:
    int doLayout(const QRect &rect, bool apply) const;
    static int itemHeight(QLayoutItem *item, int width);

    QList<QLayoutItem *> m_items;
};
