/*
 * Builds message bars, sizes and paints them, and stacks them at the edges or corners of their
 * parent. A bar's life runs through one chain: showBar fits it, registers it with the shared
 * manager, shows it and starts a timer; fadeOut ends in close, and closeEvent unregisters it so
 * that the rest of its stack moves up. The manager's entry list is the shared state: its order is
 * the stacking order, and positions are worked out afresh from the present sizes of the bars and
 * the parent. For that reason a bar's size has to be settled before its slot is asked for.
 */
#include "info_bar.h"

#include "button.h"
#include "font.h"
#include "icon_widget.h"
#include "label.h"
#include "paint_util.h"
#include "theme_tokens.h"

#include <QCloseEvent>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QPainter>
#include <QPropertyAnimation>
#include <QTimer>
#include <QVBoxLayout>

namespace {

// Distance in pixels between a stack and the parent's edges; availableWidth takes it off twice, so
// changing it also changes how wide a bar may grow.
constexpr int kMargin = 24;
constexpr int kGap = 16;

// With no default label, a compiler that checks switches over enums can report a newly added
// level. INFORMATION leaves the switch and shares the final return with values outside the enum.
fluent_tokens::Level tokenLevel(InfoLevel level)
{
    switch (level) {
    case InfoLevel::SUCCESS: return fluent_tokens::Level::Success;
    case InfoLevel::WARNING: return fluent_tokens::Level::Warning;
    case InfoLevel::ERROR: return fluent_tokens::Level::Error;
    case InfoLevel::INFORMATION: break;
    }
    return fluent_tokens::Level::Information;
}

const InfoBarIcon &levelIcon(InfoLevel level)
{
    switch (level) {
    case InfoLevel::SUCCESS: return InfoBarIcon::SUCCESS;
    case InfoLevel::WARNING: return InfoBarIcon::WARNING;
    case InfoLevel::ERROR: return InfoBarIcon::ERROR;
    case InfoLevel::INFORMATION: break;
    }
    return InfoBarIcon::INFORMATION;
}

// NONE counts as not bottom, which has no effect because add returns before asking for such a bar.
bool isBottom(InfoBarPosition p)
{
    return p == InfoBarPosition::BOTTOM || p == InfoBarPosition::BOTTOM_LEFT || p == InfoBarPosition::BOTTOM_RIGHT;
}

}  // namespace

// --- manager ---------------------------------------------------------------------------------

InfoBarManager &InfoBarManager::instance()
{
    // Created on first use and kept on the heap without being deleted, so no destructor runs for
    // it during static teardown while bars might still refer to it.
    static InfoBarManager *manager = new InfoBarManager;
    return *manager;
}

// The entry is appended before slotPosition is called, because the slot is found by walking the
// entries up to this bar. A bar without a parent is not tracked at all.
void InfoBarManager::add(QWidget *bar, InfoBarPosition position)
{
    QWidget *parent = bar->parentWidget();
    if (!parent)
        return;
    m_entries.append(Entry{bar, position});
    // Removing first keeps a single filter per parent however many bars it receives. The filter
    // stays installed after the last bar goes; a resize then simply finds no bars to move.
    parent->removeEventFilter(this);
    parent->installEventFilter(this);
    // Covers a bar destroyed without a close. By the time this signal is sent the QPointer is
    // already null, so remove drops the entry through its null check and does not touch the dying
    // widget.
    connect(bar, &QObject::destroyed, this, [this, bar] { remove(bar); });
    // Slots depend on the width and height, so the size is fixed first. A bar placed at NONE is
    // fitted and remembered for refit, but its position is left alone.
    bar->adjustSize();
    if (position == InfoBarPosition::NONE)
        return;
    // Slide in from the nearer edge, then take the slot.
    const QPoint target = slotPosition(bar);
    // A bar bound for y = 24 at the top starts at y = 8 and moves down; one bound for y = 528 at
    // the bottom starts at y = 544 and moves up.
    const QPoint from = target + QPoint(0, isBottom(position) ? 16 : -16);
    bar->move(from);
    auto *anim = new QPropertyAnimation(bar, "pos", bar);
    anim->setDuration(fluent_tokens::slideMs);
    anim->setEasingCurve(QEasingCurve::OutCubic);
    anim->setStartValue(from);
    anim->setEndValue(target);
    anim->start(QAbstractAnimation::DeleteWhenStopped);
}

// Drops the bar's entry along with entries whose widget is gone, then closes the gap with an
// animation. The parent and place are noted before the entry is deleted, and the relayout comes
// after, so that the bar no longer takes up a slot.
void InfoBarManager::remove(QWidget *bar)
{
    QWidget *parent = nullptr;
    InfoBarPosition position = InfoBarPosition::NONE;
    // Walking backwards keeps the indexes still to be visited valid after removeAt.
    for (int i = int(m_entries.size()) - 1; i >= 0; --i) {
        if (m_entries[i].bar.isNull() || m_entries[i].bar == bar) {
            if (m_entries[i].bar == bar) {
                parent = bar->parentWidget();
                position = m_entries[i].position;
            }
            m_entries.removeAt(i);
        }
    }
    if (parent && position != InfoBarPosition::NONE)
        relayout(parent, position, true);
}

QList<QWidget *> InfoBarManager::bars(QWidget *parent, InfoBarPosition position) const
{
    QList<QWidget *> result;
    for (const Entry &e : m_entries) {
        if (e.bar && e.bar->parentWidget() == parent && e.position == position)
            result.append(e.bar);
    }
    return result;
}

// Adds up the heights and gaps of the older bars of the same parent and place. In an 800 x 600
// parent with 300 x 48 bars at TOP_RIGHT, the first sits at (476, 24) and the second at (476, 88),
// since 48 + 16 = 64 is added. At BOTTOM_RIGHT the same pair gets y = 528 and y = 464. A bar that
// is untracked, parentless or placed at NONE keeps its present position.
QPoint InfoBarManager::slotPosition(QWidget *bar) const
{
    QWidget *parent = bar->parentWidget();
    InfoBarPosition position = InfoBarPosition::NONE;
    for (const Entry &e : m_entries) {
        if (e.bar == bar)
            position = e.position;
    }
    if (!parent)
        return bar->pos();
    const QList<QWidget *> stack = bars(parent, position);
    int offset = 0;
    for (QWidget *w : stack) {
        if (w == bar)
            break;
        offset += w->height() + kGap;
    }
    const QSize ps = parent->size();
    const QSize bs = bar->size();
    const int top = kMargin + offset;
    const int bottom = ps.height() - bs.height() - kMargin - offset;
    switch (position) {
    case InfoBarPosition::TOP: return QPoint((ps.width() - bs.width()) / 2, top);
    case InfoBarPosition::BOTTOM: return QPoint((ps.width() - bs.width()) / 2, bottom);
    case InfoBarPosition::TOP_LEFT: return QPoint(kMargin, top);
    case InfoBarPosition::TOP_RIGHT: return QPoint(ps.width() - bs.width() - kMargin, top);
    case InfoBarPosition::BOTTOM_LEFT: return QPoint(kMargin, bottom);
    case InfoBarPosition::BOTTOM_RIGHT: return QPoint(ps.width() - bs.width() - kMargin, bottom);
    case InfoBarPosition::NONE: break;
    }
    return bar->pos();
}

// Moves the stack only when the fitted size really differs, so a text change that leaves the size
// alone starts no animation. One entry is handled and the loop ends there.
void InfoBarManager::refit(QWidget *bar)
{
    for (const Entry &e : std::as_const(m_entries)) {
        if (e.bar != bar)
            continue;
        const QSize old = bar->size();
        // Nested layouts keep their size hints until the top one is activated again.
        if (QLayout *layout = bar->layout())
            layout->activate();
        bar->adjustSize();
        if (bar->size() != old && e.position != InfoBarPosition::NONE && bar->parentWidget())
            relayout(bar->parentWidget(), e.position, bar->isVisible());
        return;
    }
    // Not placed here: its layout places it.
    bar->updateGeometry();
}

// A parent 800 wide leaves 752. A parent narrower than 48 gives a negative result, which
// InfoBar::sizeHint absorbs by not going below its minimum width. No parent means no limit.
int InfoBarManager::availableWidth(const QWidget *parent)
{
    return parent ? parent->width() - 2 * kMargin : QWIDGETSIZE_MAX;
}

// Sends the bars of one stack to their current slots. Hidden bars are moved at once even when
// animation is asked for, as there is nothing to see.
void InfoBarManager::relayout(QWidget *parent, InfoBarPosition position, bool animate)
{
    for (QWidget *bar : bars(parent, position)) {
        const QPoint target = slotPosition(bar);
        if (!animate || !bar->isVisible()) {
            bar->move(target);
            continue;
        }
        // Starts from wherever the bar is now. Qt stops a running animation of the same property
        // on the same object when a new one starts, so a bar still sliding in turns towards its
        // new slot without a jump.
        auto *anim = new QPropertyAnimation(bar, "pos", bar);
        anim->setDuration(fluent_tokens::animationMs);
        anim->setEasingCurve(QEasingCurve::OutCubic);
        anim->setStartValue(bar->pos());
        anim->setEndValue(target);
        anim->start(QAbstractAnimation::DeleteWhenStopped);
    }
}

// Handles resizes of the parents that add put the filter on. The event is passed on, so the parent
// still processes its own resize.
bool InfoBarManager::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::Resize) {
        auto *parent = qobject_cast<QWidget *>(watched);
        // A bar's width follows the room its parent has.
        const QList<Entry> entries = m_entries;
        // The loop runs over a copy, since resizing a widget can run other code that changes
        // m_entries. The bars are all fitted before any is moved, because a bar's slot depends on
        // the heights of those ahead of it.
        for (const Entry &e : entries) {
            if (e.bar && e.bar->parentWidget() == parent && e.position != InfoBarPosition::NONE)
                e.bar->adjustSize();
        }
        // Moves without animation so that the stacks stay with the edges while the parent is being
        // dragged larger or smaller.
        for (InfoBarPosition p : {InfoBarPosition::TOP, InfoBarPosition::BOTTOM, InfoBarPosition::TOP_LEFT,
                                  InfoBarPosition::TOP_RIGHT, InfoBarPosition::BOTTOM_LEFT,
                                  InfoBarPosition::BOTTOM_RIGHT})
            relayout(parent, p, false);
    }
    return QObject::eventFilter(watched, event);
}

// --- InfoBar ---------------------------------------------------------------------------------

InfoBar::InfoBar(InfoLevel level, const QString &title, const QString &content, QWidget *parent, int duration,
                 InfoBarPosition position, bool isClosable, Qt::Orientation orient)
    : QFrame(parent),
      m_level(level),
      m_duration(duration),
      m_position(position),
      m_closable(isClosable),
      m_icon(new IconWidget(levelIcon(level), this)),
      m_title(new WrapLabel(title, this)),
      m_content(new QLabel(content, this))
{
    // Closing deletes the bar, so pointers to it, including those returned by the static creators,
    // must not be used after that; a QPointer notices the deletion.
    setAttribute(Qt::WA_DeleteOnClose);
    m_icon->setFixedSize(16, 16);
    for (QLabel *label : {static_cast<QLabel *>(m_title), m_content}) {
        label->setTextFormat(Qt::PlainText);
        label->setTextInteractionFlags(Qt::NoTextInteraction);
    }
    ::setFont(m_title, 14, QFont::DemiBold);
    ::setFont(m_content, 14);
    // In a horizontal bar, content of 60 characters stays on one line and 61 turns wrapping on; a
    // vertical bar always wraps its content.
    m_content->setWordWrap(orient == Qt::Vertical || content.size() > 60);
    m_content->setMaximumWidth(420);
    m_title->setMaximumWidth(420);
    // An empty text hides its label, so the layout gives it no room.
    m_title->setVisible(!title.isEmpty());
    m_content->setVisible(!content.isEmpty());

    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(16, 8, 8, 8);
    layout->setSpacing(0);
    const Qt::Alignment align = orient == Qt::Vertical ? Qt::AlignTop : Qt::AlignVCenter;
    layout->addWidget(m_icon, 0, align);
    layout->addSpacing(14);
    // The orientation affects only the texts: title above content or beside it. The icon and close
    // button stay in the outer row.
    auto *text = orient == Qt::Vertical ? static_cast<QBoxLayout *>(new QVBoxLayout)
                                        : static_cast<QBoxLayout *>(new QHBoxLayout);
    text->setContentsMargins(0, 0, 0, 0);
    text->setSpacing(orient == Qt::Vertical ? 4 : 12);
    text->addWidget(m_title, 0, align);
    text->addWidget(m_content, 1, align);
    layout->addLayout(text, 1);
    layout->addSpacing(12);
    // Without this branch m_closeButton stays null, so later code has to test it before use.
    if (isClosable) {
        m_closeButton = new TransparentToolButton(FluentIcon::CLOSE, this);
        m_closeButton->setFixedSize(32, 32);
        m_closeButton->setIconSize(QSize(12, 12));
        m_closeButton->setToolTip(tr("Close"));
        m_closeButton->setCursor(Qt::PointingHandCursor);
        layout->addWidget(m_closeButton, 0, align);
        connect(m_closeButton, &QAbstractButton::clicked, this, &QWidget::close);
    } else {
        layout->addSpacing(8);
    }
    setMinimumHeight(48);
    // The labels sit on a tinted background: keep their colours with the theme.
    const auto &t = fluent_tokens::current();
    for (QLabel *label : {static_cast<QLabel *>(m_title), m_content}) {
        QPalette pal = label->palette();
        pal.setColor(QPalette::WindowText, t.textPrimary);
        label->setPalette(pal);
    }
}

InfoBar *InfoBar::info(const QString &title, const QString &content, QWidget *parent, int duration,
                       InfoBarPosition position, bool isClosable, Qt::Orientation orient)
{
    auto *bar = new InfoBar(InfoLevel::INFORMATION, title, content, parent, duration, position, isClosable, orient);
    bar->showBar();
    return bar;
}

InfoBar *InfoBar::success(const QString &title, const QString &content, QWidget *parent, int duration,
                          InfoBarPosition position, bool isClosable, Qt::Orientation orient)
{
    auto *bar = new InfoBar(InfoLevel::SUCCESS, title, content, parent, duration, position, isClosable, orient);
    bar->showBar();
    return bar;
}

InfoBar *InfoBar::warning(const QString &title, const QString &content, QWidget *parent, int duration,
                          InfoBarPosition position, bool isClosable, Qt::Orientation orient)
{
    auto *bar = new InfoBar(InfoLevel::WARNING, title, content, parent, duration, position, isClosable, orient);
    bar->showBar();
    return bar;
}

InfoBar *InfoBar::error(const QString &title, const QString &content, QWidget *parent, int duration,
                        InfoBarPosition position, bool isClosable, Qt::Orientation orient)
{
    auto *bar = new InfoBar(InfoLevel::ERROR, title, content, parent, duration, position, isClosable, orient);
    bar->showBar();
    return bar;
}

// Narrows the hint to the room the parent has. If the texts want 900 and the parent is 800 wide,
// the width becomes 752 and the height is asked for again, because the title may now need more
// lines. When the minimum width exceeds the room, the minimum wins. A bar at NONE or without a
// parent keeps its natural size.
QSize InfoBar::sizeHint() const
{
    const QSize base = QFrame::sizeHint();
    if (m_position == InfoBarPosition::NONE || !parentWidget())
        return base;
    const int room = InfoBarManager::availableWidth(parentWidget());
    const int width = qMin(base.width(), qMax(minimumSizeHint().width(), room));
    if (width == base.width())
        return base;
    return QSize(width, layout()->totalHeightForWidth(width));
}

QString InfoBar::title() const { return m_title->text(); }
QString InfoBar::content() const { return m_content->text(); }

// Registering comes before show, so the bar first appears at its starting point and not at the
// parent's origin; raise puts it above its siblings.
void InfoBar::showBar()
{
    adjustSize();
    if (parentWidget())
        InfoBarManager::instance().add(this, m_position);
    show();
    raise();
    // A duration of 0 begins the fade as soon as the event loop runs again. Because the bar is the
    // timer's context object, the call is dropped if the bar is deleted first.
    if (m_duration >= 0)
        QTimer::singleShot(m_duration, this, &InfoBar::fadeOut);
}

void InfoBar::fadeOut()
{
    // The timer can still fire between the close and the deferred deletion; fading then would be
    // pointless.
    if (m_closing)
        return;
    auto *effect = new QGraphicsOpacityEffect(this);
    effect->setOpacity(1.0);
    // The widget takes ownership of the effect. The end of the animation calls close, so a timed
    // bar leaves by the same path as a click on the close button.
    setGraphicsEffect(effect);
    auto *anim = new QPropertyAnimation(effect, "opacity", this);
    anim->setDuration(fluent_tokens::animationMs);
    anim->setStartValue(1.0);
    anim->setEndValue(0.0);
    connect(anim, &QPropertyAnimation::finished, this, &QWidget::close);
    anim->start(QAbstractAnimation::DeleteWhenStopped);
}

// The entry is removed before closedSig is sent, so a listener that opens another bar finds this
// one's slot already free.
void InfoBar::closeEvent(QCloseEvent *event)
{
    m_closing = true;
    InfoBarManager::instance().remove(this);
    Q_EMIT closedSig();
    event->accept();
}

void InfoBar::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const auto &t = fluent_tokens::current();
    const QColor bg = fluent_tokens::levelBackground(tokenLevel(m_level));
    painter.setPen(QPen(t.cardBorder, 1));
    painter.setBrush(bg);
    // The half-pixel inset centres the 1 px border on pixel centres and keeps it from being cut
    // off at the widget's edge.
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 6, 6);
}
