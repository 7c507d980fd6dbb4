#pragma once

#include "fluent_icon.h"

#include <QFrame>
#include <QPointer>

class QLabel;
class WrapLabel;
class QPropertyAnimation;
class QTimer;
class TransparentToolButton;
class IconWidget;

enum class InfoLevel { INFORMATION, SUCCESS, WARNING, ERROR };

enum class InfoBarPosition { TOP, BOTTOM, TOP_LEFT, TOP_RIGHT, BOTTOM_LEFT, BOTTOM_RIGHT, NONE };

// Places transient bars (info bars, progress toasts) in a corner or edge of their parent,
// stacks several of the same place with a gap, slides new ones in and closes the gaps when one
// goes, and follows the parent's resizes. Kit-internal.
class InfoBarManager : public QObject
{
    Q_OBJECT
public:
    static InfoBarManager &instance();

    void add(QWidget *bar, InfoBarPosition position);
    void remove(QWidget *bar);
    // Bars of one parent and place, oldest first.
    QList<QWidget *> bars(QWidget *parent, InfoBarPosition position) const;
    QPoint slotPosition(QWidget *bar) const;
    // Fits a bar to its content again (after its text changed) and moves the bars of its place
    // to match. Bars placed by the manager are fitted again when their parent is resized.
    void refit(QWidget *bar);
    // The widest a bar placed in this parent may be: the parent's width less the margins at
    // both sides.
    static int availableWidth(const QWidget *parent);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    InfoBarManager() = default;
    struct Entry
    {
        QPointer<QWidget> bar;
        InfoBarPosition position;
    };
    void relayout(QWidget *parent, InfoBarPosition position, bool animate);
    QList<Entry> m_entries;
};

// A message bar: level icon, title, content, optional close button. It closes itself after its
// duration (never when the duration is negative) and deletes itself once closed. Contents are
// shown as plain text; a long title breaks onto more lines.
class InfoBar : public QFrame
{
    Q_OBJECT
public:
    InfoBar(InfoLevel level, const QString &title, const QString &content, QWidget *parent,
            int duration = 1000, InfoBarPosition position = InfoBarPosition::TOP_RIGHT,
            bool isClosable = true, Qt::Orientation orient = Qt::Horizontal);

    // Create, show and return a bar (owned by its parent; it deletes itself when closed).
    static InfoBar *info(const QString &title, const QString &content, QWidget *parent, int duration = 1000,
                         InfoBarPosition position = InfoBarPosition::TOP_RIGHT, bool isClosable = true,
                         Qt::Orientation orient = Qt::Horizontal);
    static InfoBar *success(const QString &title, const QString &content, QWidget *parent, int duration = 1000,
                            InfoBarPosition position = InfoBarPosition::TOP_RIGHT, bool isClosable = true,
                            Qt::Orientation orient = Qt::Horizontal);
    static InfoBar *warning(const QString &title, const QString &content, QWidget *parent, int duration = 1000,
                            InfoBarPosition position = InfoBarPosition::TOP_RIGHT, bool isClosable = true,
                            Qt::Orientation orient = Qt::Horizontal);
    static InfoBar *error(const QString &title, const QString &content, QWidget *parent, int duration = 1000,
                          InfoBarPosition position = InfoBarPosition::TOP_RIGHT, bool isClosable = true,
                          Qt::Orientation orient = Qt::Horizontal);

    InfoLevel level() const { return m_level; }
    QString title() const;
    QString content() const;
    int duration() const { return m_duration; }
    InfoBarPosition position() const { return m_position; }
    bool isClosable() const { return m_closable; }

    // Shows the bar at its place and starts its duration.
    void showBar();

    // As wide as its texts, at most as wide as its parent has room for (a long title then
    // breaks onto more lines).
    QSize sizeHint() const override;

Q_SIGNALS:
    void closedSig();

protected:
    void paintEvent(QPaintEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    void fadeOut();

    InfoLevel m_level;
    int m_duration;
    InfoBarPosition m_position;
    bool m_closable;
    IconWidget *m_icon;
    WrapLabel *m_title;
    QLabel *m_content;
    TransparentToolButton *m_closeButton = nullptr;
    bool m_closing = false;
};
