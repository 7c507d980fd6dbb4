#pragma once

#include "fluent_icon.h"

#include <QPushButton>
#include <QToolButton>
#include <QUrl>

class LevelAnimator;

// Push buttons of the kit: a rounded control with a soft border and hover/press fades.
// Icons are themed (FluentIconBase) and re-resolved at every paint.
class PushButton : public QPushButton
{
    Q_OBJECT
public:
    explicit PushButton(QWidget *parent = nullptr);
    explicit PushButton(const QString &text, QWidget *parent = nullptr);
    PushButton(const IconSource &icon, const QString &text, QWidget *parent = nullptr);

    void setIcon(const IconSource &icon);
    const IconSource &fluentIcon() const { return m_icon; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

    // A compactable button (one with an icon) may be given less width than its text needs,
    // down to its icon (the minimum size hint; a bar in a narrow window). It then shows its
    // icon and as much of its text as fits, cut at the end with "…", as long as two
    // characters and the "…" fit; narrower still, its icon only. While its text is not shown
    // whole, the full text is its tool tip (unless a tool tip is set). Off by default; size
    // hints and the drawing at full width are those of any button.
    void setCompactable(bool on);
    bool isCompactable() const { return m_compactable; }
    // Whether the text is not shown whole now (cut or left out).
    bool isCompact() const;
    // The text as drawn now: the whole text, the text cut with "…", or empty (icon only).
    QString shownText() const;

protected:
    enum class Kind { Standard, Primary, Transparent, Hyperlink };
    bool event(QEvent *event) override;
    PushButton(Kind kind, const IconSource &icon, const QString &text, QWidget *parent);

    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;

    Kind m_kind = Kind::Standard;
    bool m_pill = false;
    bool m_compactable = false;

private:
    void init();
    // The width a button takes besides its text: margins, and the icon with its gap to the
    // text when there is one.
    int widthBesideText(bool withText) const;

    IconSource m_icon;
    LevelAnimator *m_hover = nullptr;
};

// The accent-coloured button for the main action of a view.
class PrimaryPushButton : public PushButton
{
    Q_OBJECT
public:
    explicit PrimaryPushButton(QWidget *parent = nullptr) : PrimaryPushButton(QString(), parent) {}
    explicit PrimaryPushButton(const QString &text, QWidget *parent = nullptr)
        : PushButton(Kind::Primary, IconSource(), text, parent) {}
    PrimaryPushButton(const IconSource &icon, const QString &text, QWidget *parent = nullptr)
        : PushButton(Kind::Primary, icon, text, parent) {}
};

// A pill-shaped button; accent-filled while checked when made checkable.
class PillPushButton : public PushButton
{
    Q_OBJECT
public:
    explicit PillPushButton(QWidget *parent = nullptr) : PillPushButton(QString(), parent) {}
    explicit PillPushButton(const QString &text, QWidget *parent = nullptr);
    PillPushButton(const IconSource &icon, const QString &text, QWidget *parent = nullptr);
};

// A borderless button that shows its fill only on hover.
class TransparentPushButton : public PushButton
{
    Q_OBJECT
public:
    explicit TransparentPushButton(const QString &text, QWidget *parent = nullptr)
        : PushButton(Kind::Transparent, IconSource(), text, parent) {}
    TransparentPushButton(const IconSource &icon, const QString &text, QWidget *parent = nullptr)
        : PushButton(Kind::Transparent, icon, text, parent) {}
};

// A link-styled button that opens its URL in the system browser when clicked.
class HyperlinkButton : public PushButton
{
    Q_OBJECT
public:
    HyperlinkButton(const QUrl &url, const QString &text, QWidget *parent = nullptr);
    QUrl url() const { return m_url; }
    void setUrl(const QUrl &url) { m_url = url; }

private:
    QUrl m_url;
};

// Square icon buttons.
class ToolButton : public QToolButton
{
    Q_OBJECT
public:
    explicit ToolButton(QWidget *parent = nullptr) : ToolButton(IconSource(), parent) {}
    explicit ToolButton(const IconSource &icon, QWidget *parent = nullptr);

    void setIcon(const IconSource &icon);
    const IconSource &fluentIcon() const { return m_icon; }

    QSize sizeHint() const override;

protected:
    enum class Kind { Standard, Transparent, Toggle };
    ToolButton(Kind kind, const IconSource &icon, QWidget *parent);

    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    Kind m_kind = Kind::Standard;
    IconSource m_icon;
    LevelAnimator *m_hover = nullptr;
};

class TransparentToolButton : public ToolButton
{
    Q_OBJECT
public:
    explicit TransparentToolButton(QWidget *parent = nullptr) : TransparentToolButton(IconSource(), parent) {}
    explicit TransparentToolButton(const IconSource &icon, QWidget *parent = nullptr)
        : ToolButton(Kind::Transparent, icon, parent) {}
};

// A checkable tool button: accent-filled while checked.
class ToggleToolButton : public ToolButton
{
    Q_OBJECT
public:
    explicit ToggleToolButton(QWidget *parent = nullptr) : ToggleToolButton(IconSource(), parent) {}
    explicit ToggleToolButton(const IconSource &icon, QWidget *parent = nullptr);
};

// An on/off switch with its state text ("On"/"Off", translated by the kit) beside it.
class SwitchButton : public QWidget
{
    Q_OBJECT
public:
    explicit SwitchButton(QWidget *parent = nullptr);

    bool isChecked() const { return m_checked; }
    void setChecked(bool checked);   // emits checkedChanged when the state changes
    void toggle() { setChecked(!m_checked); }

    QString text() const;
    void setOnText(const QString &text);
    void setOffText(const QString &text);

    QSize sizeHint() const override;

Q_SIGNALS:
    void checkedChanged(bool checked);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    bool m_checked = false;
    bool m_pressed = false;
    bool m_hover = false;
    QString m_onText;
    QString m_offText;
    LevelAnimator *m_knob;
};
