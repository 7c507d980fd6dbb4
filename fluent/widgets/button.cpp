/*
 * Paints and sizes the push, tool and switch buttons itself instead of leaving their look to the
 * platform style. Input events change the pressed, checked or hover state, and a repaint then
 * picks one colour set for that state, draws the frame, and places icon and text on top. Push and
 * tool buttons share the three colour functions and take their hover strength from a level between
 * 0 and 1 that eases on enter and leave. Sizing and painting of push buttons rest on the same
 * width sums, so a change to one has to be carried into the other. The switch stands apart: it
 * draws its own track and knob, and its animated level is the knob position.
 */
#include "button.h"

#include "animation.h"
#include "font.h"
#include "paint_util.h"
#include "style_sheet_base.h"
#include "theme_tokens.h"

#include <QDesktopServices>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QTextBoundaryFinder>
#include <QToolTip>

namespace {

// Between a button's icon and its text.
constexpr int kIconTextGap = 8;

// The inverse theme: icons on accent fills use the variant drawn for the other theme.
Theme onAccentTheme() { return isDarkTheme() ? Theme::LIGHT : Theme::DARK; }

// Colours for one paint pass: the fill, the outline, the separately coloured bottom edge, and the
// text. Icons take no colour from here; they are dimmed through painter opacity.
struct ButtonColors
{
    QColor fill, border, bottom, text;
};

ButtonColors standardColors(const QAbstractButton *b, double hover)
{
    const auto &t = fluent_tokens::current();
    ButtonColors c;
    // Disabled is settled first, so neither the pressed state nor a leftover hover level can tint
    // a disabled button.
    if (!b->isEnabled())
        return {t.controlFillDisabled, t.controlBorder, t.controlBorder, t.textDisabled};
    // A pressed button ignores the hover level, so the pressed fill appears at once instead of
    // blending in.
    c.fill = b->isDown() ? t.controlFillPressed : mixColor(t.controlFill, t.controlFillHover, hover);
    c.border = t.controlBorder;
    c.bottom = b->isDown() ? t.controlBorder : t.controlBottomBorder;
    c.text = t.textPrimary;
    // Scales the alpha the theme already gave the text: opaque text drops to 0.62, text at 0.9 to
    // about 0.56.
    if (b->isDown())
        c.text.setAlphaF(c.text.alphaF() * 0.62);
    return c;
}

ButtonColors accentColors(const QAbstractButton *b, double hover)
{
    const bool dark = isDarkTheme();
    if (!b->isEnabled()) {
        return {dark ? QColor(255, 255, 255, 40) : QColor(0, 0, 0, 56), Qt::transparent, Qt::transparent,
                dark ? QColor(255, 255, 255, 128) : QColor(255, 255, 255)};
    }
    ButtonColors c;
    c.fill = b->isDown() ? fluent_tokens::accentPressed()
                         : mixColor(fluent_tokens::accent(), fluent_tokens::accentHover(), hover);
    c.border = QColor(255, 255, 255, dark ? 0 : 20);
    c.bottom = b->isDown() ? Qt::transparent : QColor(0, 0, 0, dark ? 60 : 70);
    c.text = fluent_tokens::current().textOnAccent;
    // Unlike the standard colours, this sets a fixed alpha and discards whatever alpha the accent
    // text colour had.
    if (b->isDown())
        c.text.setAlphaF(0.78);
    return c;
}

ButtonColors transparentColors(const QAbstractButton *b, double hover)
{
    const auto &t = fluent_tokens::current();
    // Starts from full transparency, so at hover level 0 nothing is filled and the parent's
    // background shows through.
    QColor fill = mixColor(QColor(0, 0, 0, 0), t.subtleFillHover, hover);
    if (b->isDown())
        fill = t.subtleFillPressed;
    QColor text = b->isEnabled() ? t.textPrimary : t.textDisabled;
    if (b->isDown())
        text.setAlphaF(text.alphaF() * 0.62);
    return {fill, Qt::transparent, Qt::transparent, text};
}

}  // namespace

// --- PushButton ------------------------------------------------------------------------------

PushButton::PushButton(QWidget *parent) : PushButton(Kind::Standard, IconSource(), QString(), parent) {}

PushButton::PushButton(const QString &text, QWidget *parent)
    : PushButton(Kind::Standard, IconSource(), text, parent)
{
}

PushButton::PushButton(const IconSource &icon, const QString &text, QWidget *parent)
    : PushButton(Kind::Standard, icon, text, parent)
{
}

// The other constructors end up here. The kind has to be stored before init() runs, because init()
// chooses the cursor from it.
PushButton::PushButton(Kind kind, const IconSource &icon, const QString &text, QWidget *parent)
    : QPushButton(text, parent), m_kind(kind), m_icon(icon)
{
    init();
}

void PushButton::init()
{
    // Must exist before the first paint, enter or leave event, since those handlers use the
    // pointer without a null check.
    m_hover = new LevelAnimator(this, fluent_tokens::animationMs);
    ::setFont(this, 14);
    setIconSize(QSize(16, 16));
    setAttribute(Qt::WA_Hover);
    setCursor(m_kind == Kind::Hyperlink ? Qt::PointingHandCursor : Qt::ArrowCursor);
}

void PushButton::setIcon(const IconSource &icon)
{
    m_icon = icon;
    // The icon adds to the preferred width, so the layout has to ask again; a repaint alone would
    // leave the old size in place.
    updateGeometry();
    update();
}

QSize PushButton::sizeHint() const
{
    const QFontMetrics fm(font());
    // Uses the full text(), not shownText(). With a 60 px text and a 16 px icon the width is 60 +
    // 26 + 16 + 8 = 110, or 120 for a pill. Short or empty texts are held at 32 px, pills at 64.
    const int w = fm.horizontalAdvance(text()) + widthBesideText(!text().isEmpty());
    return QSize(qMax(w, m_pill ? 64 : 32), fluent_tokens::controlHeight);
}

// Everything in the preferred width except the text itself: side padding, icon, and the gap when a
// text follows. shownText() subtracts the same sum, so the two must stay in step.
int PushButton::widthBesideText(bool withText) const
{
    int w = m_pill ? 36 : 26;
    if (!m_icon.isNull())
        w += iconSize().width() + (withText ? kIconTextGap : 0);
    return w;
}

QSize PushButton::minimumSizeHint() const
{
    // A compactable button may shrink to its icon plus 12 px a side, 40 px for a 16 px icon.
    // Without an icon it keeps its full width, as nothing would be left to show.
    if (m_compactable && !m_icon.isNull())
        return QSize(iconSize().width() + 24, fluent_tokens::controlHeight);
    return sizeHint();
}

void PushButton::setCompactable(bool on)
{
    m_compactable = on;
    // Preferred: the layout may shrink the button down to its icon when space is short.
    setSizePolicy(on ? QSizePolicy::Preferred : QSizePolicy::Minimum, QSizePolicy::Fixed);
    updateGeometry();
    update();
}

bool PushButton::isCompact() const
{
    // Compares with the full-text hint, which does not depend on the current width. Basing the
    // hint on shownText() would make the two call each other without end.
    return m_compactable && !m_icon.isNull() && width() < sizeHint().width();
}

QString PushButton::shownText() const
{
    if (!isCompact())
        return text();
    // The room the full-width layout leaves for the text.
    const QFontMetrics fm(font());
    // With a 16 px icon, 50 px are taken: a 90 px wide button leaves 40 for text, while one at its
    // 40 px minimum gets -10 and shows the icon alone.
    const int room = width() - widthBesideText(true);
    if (room <= 0)
        return QString();
    const QString elided = fm.elidedText(text(), Qt::ElideRight, room);
    // At least two characters before the ellipsis ("…", or "..." in a font without it), or
    // nothing: a lone letter and the ellipsis tell the buttons of a bar apart no better
    // than their icons do.
    QStringView kept(elided);
    if (kept.endsWith(QChar(0x2026)))
        kept.chop(1);
    else if (kept.endsWith(QLatin1String("...")))
        kept.chop(3);
    // Counts user-visible characters rather than code units, so a letter with a combining accent
    // counts once. "A…" leaves one character and yields an empty string; "Sa…" leaves two and is
    // kept. toNextBoundary() returns -1 at the end, which stops the loop.
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, kept.toString());
    int characters = 0;
    while (characters < 2 && graphemes.toNextBoundary() > 0)
        ++characters;
    return characters >= 2 ? elided : QString();
}

bool PushButton::event(QEvent *event)
{
    // A shortened button offers its full text as the tooltip, unless a tooltip was set; that one
    // goes through the base class as usual.
    if (event->type() == QEvent::ToolTip && isCompact() && toolTip().isEmpty()) {
        QToolTip::showText(static_cast<QHelpEvent *>(event)->globalPos(), text(), this);
        return true;
    }
    return QPushButton::event(event);
}

void PushButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing);
    const double hover = m_hover->value();
    ButtonColors c;
    bool onAccent = false;
    // Tested before the kinds, so a checked button gets accent colours whatever its kind.
    if (m_kind == Kind::Primary || (isCheckable() && isChecked())) {
        c = accentColors(this, hover);
        onAccent = true;
    } else if (m_kind == Kind::Transparent || m_kind == Kind::Hyperlink) {
        c = transparentColors(this, hover);
        if (m_kind == Kind::Hyperlink && isEnabled())
            c.text = isDown() ? fluent_tokens::accentPressed() : fluent_tokens::accent();
    } else {
        c = standardColors(this, hover);
    }
    const QRectF r = rect();
    const double radius = m_pill ? r.height() / 2.0 : fluent_tokens::controlRadius;
    fluent_paint::drawControl(painter, r, radius, c.fill, c.border, c.bottom);

    const QFontMetrics fm(font());
    const QString shown = shownText();
    const int textW = fm.horizontalAdvance(shown);
    const QSize is = iconSize();
    const bool hasIcon = !m_icon.isNull();
    // No gap when the text is hidden; otherwise the lone icon would sit 4 px left of centre.
    const int gap = hasIcon && !shown.isEmpty() ? kIconTextGap : 0;
    const int contentW = textW + (hasIcon ? is.width() + gap : 0);
    // Centres icon, gap and text as one block. At 110 px with a 60 px text and a 16 px icon the
    // content is 84 wide, so the icon starts at 13 and the text at 37.
    double x = (r.width() - contentW) / 2.0;
    if (hasIcon) {
        const QRectF ir(x, (r.height() - is.height()) / 2.0, is.width(), is.height());
        // Keeps the icon's opacity from reaching the text, whose dimming is already in its colour.
        painter.save();
        if (!isEnabled())
            painter.setOpacity(onAccent ? 0.9 : 0.36);
        else if (isDown())
            painter.setOpacity(0.63);
        m_icon.render(&painter, ir, onAccent ? onAccentTheme() : Theme::AUTO);
        painter.restore();
        x += is.width() + gap;
    }
    painter.setPen(c.text);
    painter.setFont(font());
    // The 2 spare pixels cover glyph widths that exceed the rounded advance, and the height less 1
    // raises the text by half a pixel.
    painter.drawText(QRectF(x, 0, textW + 2, r.height() - 1), Qt::AlignLeft | Qt::AlignVCenter, shown);
}

void PushButton::enterEvent(QEnterEvent *event)
{
    m_hover->setTarget(1.0);
    QPushButton::enterEvent(event);
}

void PushButton::leaveEvent(QEvent *event)
{
    m_hover->setTarget(0.0);
    QPushButton::leaveEvent(event);
}

PillPushButton::PillPushButton(const QString &text, QWidget *parent) : PushButton(text, parent)
{
    // Setting this after the base constructor is enough, as the flag is read when the button is
    // measured or painted, not during construction.
    m_pill = true;
}

PillPushButton::PillPushButton(const IconSource &icon, const QString &text, QWidget *parent)
    : PushButton(icon, text, parent)
{
    m_pill = true;
}

HyperlinkButton::HyperlinkButton(const QUrl &url, const QString &text, QWidget *parent)
    : PushButton(Kind::Hyperlink, IconSource(), text, parent), m_url(url)
{
    connect(this, &QPushButton::clicked, this, [this] {
        // Checked at click time; with an empty or invalid address the click still emits clicked
        // but opens nothing.
        if (m_url.isValid() && !m_url.isEmpty())
            QDesktopServices::openUrl(m_url);
    });
}

// --- ToolButton ------------------------------------------------------------------------------

ToolButton::ToolButton(const IconSource &icon, QWidget *parent) : ToolButton(Kind::Standard, icon, parent) {}

ToolButton::ToolButton(Kind kind, const IconSource &icon, QWidget *parent)
    : QToolButton(parent), m_kind(kind), m_icon(icon)
{
    m_hover = new LevelAnimator(this, fluent_tokens::animationMs);
    setIconSize(QSize(16, 16));
    setAttribute(Qt::WA_Hover);
}

void ToolButton::setIcon(const IconSource &icon)
{
    m_icon = icon;
    // No updateGeometry() here: the size hint depends on iconSize(), not on which icon is held.
    update();
}

QSize ToolButton::sizeHint() const { return QSize(qMax(32, iconSize().width() + 16), qMax(32, iconSize().height() + 16)); }

void ToolButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const double hover = m_hover->value();
    ButtonColors c;
    bool onAccent = false;
    // Only the toggle kind turns accent when checked, whereas a push button does so for any
    // checkable kind.
    if (m_kind == Kind::Toggle && isChecked()) {
        c = accentColors(this, hover);
        onAccent = true;
    } else if (m_kind == Kind::Transparent) {
        c = transparentColors(this, hover);
    } else {
        c = standardColors(this, hover);
    }
    fluent_paint::drawControl(painter, rect(), fluent_tokens::controlRadius, c.fill, c.border, c.bottom);
    const QSize is = iconSize();
    const QRectF ir((width() - is.width()) / 2.0, (height() - is.height()) / 2.0, is.width(), is.height());
    // The icon is the last thing drawn, so the opacity needs no save and restore; drawing added
    // after it would be dimmed too.
    if (!isEnabled())
        painter.setOpacity(0.36);
    else if (isDown())
        painter.setOpacity(0.63);
    m_icon.render(&painter, ir, onAccent ? onAccentTheme() : Theme::AUTO);
}

void ToolButton::enterEvent(QEnterEvent *event)
{
    m_hover->setTarget(1.0);
    QToolButton::enterEvent(event);
}

void ToolButton::leaveEvent(QEvent *event)
{
    m_hover->setTarget(0.0);
    QToolButton::leaveEvent(event);
}

ToggleToolButton::ToggleToolButton(const IconSource &icon, QWidget *parent) : ToolButton(Kind::Toggle, icon, parent)
{
    setCheckable(true);
}

// --- SwitchButton ----------------------------------------------------------------------------

SwitchButton::SwitchButton(QWidget *parent)
    : QWidget(parent), m_onText(tr("On")), m_offText(tr("Off")), m_knob(new LevelAnimator(this, fluent_tokens::animationMs))
{
    ::setFont(this, 14);
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_Hover);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void SwitchButton::setChecked(bool checked)
{
    // Stops here when nothing changes, so checkedChanged reports real changes only. A slot that
    // sets the same value back cannot start a loop.
    if (checked == m_checked)
        return;
    m_checked = checked;
    m_knob->setTarget(checked ? 1.0 : 0.0);
    updateGeometry();
    update();
    Q_EMIT checkedChanged(checked);
}

QString SwitchButton::text() const { return m_checked ? m_onText : m_offText; }

void SwitchButton::setOnText(const QString &text)
{
    m_onText = text;
    updateGeometry();
    update();
}

void SwitchButton::setOffText(const QString &text)
{
    m_offText = text;
    updateGeometry();
    update();
}

QSize SwitchButton::sizeHint() const
{
    const QFontMetrics fm(font());
    // Reserves room for the wider of the two texts, so flipping the switch does not change its
    // width.
    const int textW = qMax(fm.horizontalAdvance(m_onText), fm.horizontalAdvance(m_offText));
    // Text, 12 px gap, 40 px track and 2 px right margin; paintEvent() places the track at width()
    // - 42 to match.
    return QSize(textW + 12 + 40 + 2, 32);
}

void SwitchButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const auto &t = fluent_tokens::current();
    const bool dark = isDarkTheme();
    const double k = m_knob->value();   // 0 = off, 1 = on

    // Text on the left, indicator on the right.
    const QRectF track(width() - 42, (height() - 20) / 2.0, 40, 20);
    painter.setPen(isEnabled() ? t.textPrimary : t.textDisabled);
    painter.drawText(QRectF(0, 0, track.left() - 12, height()), Qt::AlignRight | Qt::AlignVCenter, text());

    const QColor offBorder = isEnabled() ? (dark ? QColor(255, 255, 255, 155) : QColor(0, 0, 0, 155)) : t.textDisabled;
    const QColor offFill = m_hover ? t.subtleFillHover : QColor(0, 0, 0, 0);
    QColor onFill = isEnabled() ? (m_hover ? fluent_tokens::accentHover() : fluent_tokens::accent())
                                : t.textDisabled;
    const QColor fill = mixColor(offFill, onFill, k);
    // The outline belongs to the off look and is dropped once the knob is halfway across.
    painter.setPen(k < 0.5 ? QPen(offBorder, 1.0) : QPen(Qt::NoPen));
    painter.setBrush(fill);
    painter.drawRoundedRect(track.adjusted(0.5, 0.5, -0.5, -0.5), 10, 10);

    // The knob is 12 px at rest and 14 when hovered or pressed; pressing also stretches it to 17
    // px wide.
    const double knobBase = m_pressed ? 14 : (m_hover ? 14 : 12);
    const double knobW = m_pressed ? 17 : knobBase;
    const double cx = track.left() + 10 + k * 20;
    const QColor knobColor = mixColor(offBorder, dark ? QColor(0, 0, 0) : QColor(255, 255, 255), k);
    painter.setPen(Qt::NoPen);
    painter.setBrush(knobColor);
    // Keeps the knob 3 px inside the track. Pressed while off, it would start at 10 - 8.5 = 1.5
    // and is moved to 3; pressed while on, 21.5 becomes 20. The stretch therefore shows towards
    // the middle.
    const double left = qBound(track.left() + 3.0, cx - knobW / 2.0, track.right() - 3.0 - knobW);
    painter.drawRoundedRect(QRectF(left, track.center().y() - knobBase / 2.0, knobW, knobBase),
                            knobBase / 2.0, knobBase / 2.0);
}

void SwitchButton::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton) {
        m_pressed = true;
        update();
    }
    QWidget::mousePressEvent(event);
}

void SwitchButton::mouseReleaseEvent(QMouseEvent *event)
{
    // Toggles only when the press began here and the release is still inside, so dragging off
    // cancels. The flag is cleared before toggle(), so slots run with the press already over.
    if (event->button() == Qt::LeftButton && m_pressed) {
        m_pressed = false;
        if (rect().contains(event->position().toPoint()))
            toggle();
        update();
    }
    QWidget::mouseReleaseEvent(event);
}

void SwitchButton::enterEvent(QEnterEvent *event)
{
    // A plain flag here, not an animator as in the buttons above, so hover colours switch at once
    // and need an explicit update().
    m_hover = true;
    update();
    QWidget::enterEvent(event);
}

void SwitchButton::leaveEvent(QEvent *event)
{
    m_hover = false;
    update();
    QWidget::leaveEvent(event);
}

void SwitchButton::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Space || event->key() == Qt::Key_Return) {
        toggle();
        // Returns without the base class, which would ignore the event and pass the key on to the
        // parent widget.
        return;
    }
    QWidget::keyPressEvent(event);
}
