#pragma once

#include <QFrame>
#include <QPointer>

class QPropertyAnimation;

enum class DrawerPosition { TOP, BOTTOM, LEFT, RIGHT };

// A panel that slides in over its parent from one edge and holds one content widget. It spans
// the parent's whole edge and follows the parent's resizes; its depth is the content's size
// hint. A press outside it collapses it unless that is switched off.
class Drawer : public QFrame
{
    Q_OBJECT
public:
    Drawer(QWidget *content, QWidget *parent, DrawerPosition position = DrawerPosition::RIGHT);

    QWidget *content() const { return m_content; }
    DrawerPosition position() const { return m_position; }

    void expand();
    void collapse();
    bool isExpanded() const { return m_expanded; }

    void setHideOnClickOutside(bool hide) { m_hideOnClickOutside = hide; }
    bool hideOnClickOutside() const { return m_hideOnClickOutside; }

    // The geometry the drawer takes when expanded and when collapsed (outside the parent).
    QRect expandedGeometry() const;
    QRect collapsedGeometry() const;

Q_SIGNALS:
    void expanded();
    void collapsed();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    int depth() const;
    void animateTo(const QRect &target, bool hideAtEnd);

    QWidget *m_content;
    DrawerPosition m_position;
    bool m_expanded = false;
    bool m_hideOnClickOutside = true;
    QPropertyAnimation *m_animation;
};
