#pragma once

#include "fluent_icon.h"

#include <QFrame>
#include <QList>

class BodyLabel;
class CaptionLabel;
class HorizontalSeparator;
class IconWidget;
class LevelAnimator;
class QHBoxLayout;
class QVBoxLayout;

// A rounded card on the content layer. A card that a style sheet targets (for instance a page
// sheet giving it a background and border) is drawn by the sheet instead.
class SimpleCardWidget : public QFrame
{
    Q_OBJECT
public:
    explicit SimpleCardWidget(QWidget *parent = nullptr);

    int borderRadius() const { return m_radius; }
    void setBorderRadius(int radius);

protected:
    void paintEvent(QPaintEvent *event) override;
    virtual QColor backgroundColor() const;

    int m_radius = 8;
};

// A card that reacts to the pointer (hover and press shades) and emits clicked().
class CardWidget : public SimpleCardWidget
{
    Q_OBJECT
public:
    explicit CardWidget(QWidget *parent = nullptr);

    void setClickEnabled(bool enabled) { m_clickEnabled = enabled; }
    bool isClickEnabled() const { return m_clickEnabled; }

Q_SIGNALS:
    void clicked();

protected:
    QColor backgroundColor() const override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    LevelAnimator *m_hover;
    bool m_pressed = false;
    bool m_clickEnabled = true;
};

// One row of a GroupHeaderCardWidget: icon, title, content line and one widget at the right,
// with a separator line below it (hidden until a further group follows or it is shown).
class CardGroupWidget : public QWidget
{
    Q_OBJECT
public:
    CardGroupWidget(const IconSource &icon, const QString &title, const QString &content,
                    QWidget *parent = nullptr);

    QString title() const;
    void setTitle(const QString &title);
    QString content() const;
    void setContent(const QString &content);   // shown as plain text (paths, device texts)
    void setIcon(const IconSource &icon);
    void setIconSize(const QSize &size);
    void addWidget(QWidget *widget, int stretch = 0);

    void setSeparatorVisible(bool visible);
    bool isSeparatorVisible() const;

    IconWidget *iconWidget;
    BodyLabel *titleLabel;
    CaptionLabel *contentLabel;
    QHBoxLayout *hBoxLayout;

private:
    HorizontalSeparator *m_separator;
};

// A card with a title header over a column of groups.
class GroupHeaderCardWidget : public SimpleCardWidget
{
    Q_OBJECT
public:
    explicit GroupHeaderCardWidget(QWidget *parent = nullptr);
    GroupHeaderCardWidget(const QString &title, QWidget *parent = nullptr);

    QString title() const;
    void setTitle(const QString &title);

    // Adds a group and shows the separator under the group before it; returns the new group.
    CardGroupWidget *addGroup(const IconSource &icon, const QString &title, const QString &content,
                              QWidget *widget, int stretch = 0);
    int groupCount() const { return int(m_groups.size()); }
    const QList<CardGroupWidget *> &groups() const { return m_groups; }

    QWidget *headerView;
    BodyLabel *titleLabel;
    QVBoxLayout *vBoxLayout;     // header, groups, then whatever the user appends
    QVBoxLayout *groupLayout;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QList<CardGroupWidget *> m_groups;
};
