#pragma once

#include "fluent_icon.h"

#include <QColor>
#include <QHash>
#include <QList>
#include <QWidget>

#include <functional>

class QStackedWidget;
class QHBoxLayout;
class QVBoxLayout;
class LevelAnimator;
class QVariantAnimation;

enum class NavigationItemPosition { TOP, SCROLL, BOTTOM };

// One entry of the navigation bar: icon above a short text; the selected entry shows its
// selected icon, a tinted background and an accent mark at its left edge.
class NavigationBarPushButton : public QWidget
{
    Q_OBJECT
public:
    NavigationBarPushButton(const IconSource &icon, const QString &text, bool selectable,
                            const IconSource &selectedIcon = IconSource(), QWidget *parent = nullptr);

    QString text() const { return m_text; }
    void setText(const QString &text);
    bool isSelectable() const { return m_selectable; }
    bool isSelected() const { return m_selected; }
    void setSelected(bool selected);
    void setIcon(const IconSource &icon);
    void setSelectedIcon(const IconSource &icon);
    void click();

    QSize sizeHint() const override { return QSize(64, 58); }

Q_SIGNALS:
    void clicked();

protected:
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    IconSource m_icon;
    IconSource m_selectedIcon;
    QString m_text;
    bool m_selectable;
    bool m_selected = false;
    bool m_pressed = false;
    LevelAnimator *m_hover;
    LevelAnimator *m_mark;
};

// The vertical navigation bar of MSFluentWindow: items at the top and at the bottom, each with
// a unique route key. Selecting a selectable item deselects the others; a non-selectable item
// only runs its action and leaves the selection as it is.
class NavigationBar : public QWidget
{
    Q_OBJECT
public:
    explicit NavigationBar(QWidget *parent = nullptr);

    // Adds an item; returns nullptr (and adds nothing) when the route key is empty or taken.
    NavigationBarPushButton *addItem(const QString &routeKey, const IconSource &icon, const QString &text,
                                     std::function<void()> onClick = {}, bool selectable = true,
                                     const IconSource &selectedIcon = IconSource(),
                                     NavigationItemPosition position = NavigationItemPosition::TOP);
    // The same without a selected icon, e.g. a non-selectable action item at the bottom.
    NavigationBarPushButton *addItem(const QString &routeKey, const IconSource &icon, const QString &text,
                                     std::function<void()> onClick, bool selectable,
                                     NavigationItemPosition position)
    {
        return addItem(routeKey, icon, text, std::move(onClick), selectable, IconSource(), position);
    }

    NavigationBarPushButton *widget(const QString &routeKey) const { return m_items.value(routeKey); }
    QStringList routeKeys() const { return m_order; }
    QString currentRouteKey() const { return m_current; }
    void setCurrentItem(const QString &routeKey);

Q_SIGNALS:
    void currentItemChanged(const QString &routeKey);

private:
    QVBoxLayout *m_topLayout;
    QVBoxLayout *m_bottomLayout;
    QHash<QString, NavigationBarPushButton *> m_items;
    QStringList m_order;
    QString m_current;
};

// The content layer right of the navigation bar (its own tint, a rounded top-left corner).
class StackedWidget;

// A window with a slim navigation bar on the left and stacked pages on the right. Pages are
// added with addSubInterface; a page's object name is its route key, and a page without one is
// refused. The first page added is the one shown. Background colours may be set per theme.
// The mica effect is a Windows 11 material; elsewhere the switch is stored and has no effect.
class MSFluentWindow : public QWidget
{
    Q_OBJECT
public:
    explicit MSFluentWindow(QWidget *parent = nullptr);
    ~MSFluentWindow() override;

    // Returns the new navigation item, or nullptr when the page has no object name (then the
    // page is not added) or its route key is already used.
    NavigationBarPushButton *addSubInterface(QWidget *page, const IconSource &icon, const QString &text,
                                             const IconSource &selectedIcon = IconSource(),
                                             NavigationItemPosition position = NavigationItemPosition::TOP);
    void switchTo(QWidget *page);
    QWidget *currentInterface() const;
    QList<QWidget *> interfaces() const;

    void setCustomBackgroundColor(const QColor &light, const QColor &dark);
    QColor backgroundColor() const;

    void setMicaEffectEnabled(bool enabled);
    bool isMicaEffectEnabled() const { return m_mica; }

    NavigationBar *navigationInterface;
    QStackedWidget *stackedWidget;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    QHBoxLayout *m_layout;
    QWidget *m_layer;
    QColor m_lightBackground;
    QColor m_darkBackground;
    bool m_mica = false;
};

// Covers its parent window while it is being built: the window's colour with an icon in the
// middle. finish() hides it (it is not destroyed).
class SplashScreen : public QWidget
{
    Q_OBJECT
public:
    SplashScreen(const IconSource &icon, QWidget *parent = nullptr, bool enableShadow = true);

    void setIcon(const IconSource &icon);
    void setIconSize(const QSize &size);
    QSize iconSize() const { return m_iconSize; }
    void finish();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    IconSource m_icon;
    QSize m_iconSize{96, 96};
    bool m_shadow;
};
