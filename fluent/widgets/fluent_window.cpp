/*
 * Shows a window whose slim left bar picks the page drawn on the right. A click on an entry makes
 * the bar select it and emit currentItemChanged; the window then looks for the page whose object
 * name equals that key and shows it. In the other direction, switchTo selects the entry by the
 * page's object name and then sets the page. That name is the only link between bar and stack, so
 * it must not change after addSubInterface. Colours are read from the theme at paint time, and a
 * splash screen can cover the window while it is filled.
 */
#include "fluent_window.h"

#include "animation.h"
#include "font.h"
#include "style_sheet_base.h"
#include "theme_tokens.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QStackedWidget>
#include <QVBoxLayout>

// --- navigation item ---------------------------------------------------------------------------

NavigationBarPushButton::NavigationBarPushButton(const IconSource &icon, const QString &text, bool selectable,
                                                 const IconSource &selectedIcon, QWidget *parent)
    : QWidget(parent),
      m_icon(icon),
      m_selectedIcon(selectedIcon),
      m_text(text),
      m_selectable(selectable),
      m_hover(new LevelAnimator(this, fluent_tokens::animationMs)),
      m_mark(new LevelAnimator(this, fluent_tokens::slideMs))
{
    // paintEvent uses fixed offsets inside this 64 x 58 box: the icon ends at y 30 and the text
    // band runs from 33 to 51. A new size needs new offsets there.
    setFixedSize(64, 58);
    // Makes Qt repaint on enter and leave, which also shows the m_pressed reset in leaveEvent,
    // where update() is not called.
    setAttribute(Qt::WA_Hover);
    setCursor(Qt::PointingHandCursor);
    ::setFont(this, 11);
    setToolTip(text);
}

void NavigationBarPushButton::setText(const QString &text)
{
    m_text = text;
    // The painted label is elided to the item's width, so the tooltip carries the full text.
    setToolTip(text);
    update();
}

void NavigationBarPushButton::setSelected(bool selected)
{
    // An action item never becomes selected, and setting the same state again does not disturb the
    // mark's animation.
    if (!m_selectable || m_selected == selected)
        return;
    m_selected = selected;
    // The selected state changes at once; only the accent mark moves gradually to its new level.
    m_mark->setTarget(selected ? 1.0 : 0.0);
    update();
}

void NavigationBarPushButton::setIcon(const IconSource &icon)
{
    m_icon = icon;
    update();
}

void NavigationBarPushButton::setSelectedIcon(const IconSource &icon)
{
    m_selectedIcon = icon;
    update();
}

// Takes the same path as a mouse click: the handler connected in NavigationBar::addItem selects
// the item if it is selectable, then runs its action.
void NavigationBarPushButton::click() { Q_EMIT clicked(); }

void NavigationBarPushButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing);
    const auto &t = fluent_tokens::current();
    const QRectF card = QRectF(rect()).adjusted(4, 0, -4, 0);
    // The later assignments win: pressed over selected, selected over hover.
    QColor fill = mixColor(QColor(0, 0, 0, 0), t.subtleFillHover, m_hover->value());
    if (m_selected)
        fill = isDarkTheme() ? QColor(255, 255, 255, 24) : QColor(0, 0, 0, 18);
    if (m_pressed)
        fill = t.subtleFillPressed;
    painter.setPen(Qt::NoPen);
    painter.setBrush(fill);
    painter.drawRoundedRect(card, 6, 6);

    // The accent mark grows from the middle of the left edge.
    const double mark = m_mark->value();
    if (mark > 0.01) {
        // The mark is centred at y 23, 6 px above the item's middle, so it sits beside the icon.
        // At full level it spans 15 to 31; at level 0.5 h is 8 and it spans 19 to 27.
        const double h = 16 * mark;
        painter.setBrush(fluent_tokens::accent());
        painter.drawRoundedRect(QRectF(card.left(), card.center().y() - h / 2 - 6, 3, h), 1.5, 1.5);
    }

    // A selected item without a selected icon keeps its normal one.
    const bool useSelected = m_selected && !m_selectedIcon.isNull();
    const double iconSize = 20;
    const double iconY = m_selected ? 9 : 10;
    const IconSource &icon = useSelected ? m_selectedIcon : m_icon;
    if (m_pressed)
        painter.setOpacity(0.7);
    icon.render(&painter, QRectF((width() - iconSize) / 2.0, iconY, iconSize, iconSize));
    // Reset before the text is drawn, or a pressed item's label would be dimmed too.
    painter.setOpacity(1.0);

    QFont f = font();
    if (m_selected)
        f.setWeight(QFont::DemiBold);
    painter.setFont(f);
    painter.setPen(m_selected ? t.textPrimary : t.textSecondary);
    // Measured with the font just set, since the DemiBold label of a selected item can be wider
    // and need eliding sooner.
    const QFontMetrics fm(f);
    painter.drawText(QRectF(2, 33, width() - 4, 18), Qt::AlignHCenter | Qt::AlignVCenter,
                     fm.elidedText(m_text, Qt::ElideRight, width() - 6));
}

void NavigationBarPushButton::enterEvent(QEnterEvent *event)
{
    m_hover->setTarget(1.0);
    QWidget::enterEvent(event);
}

void NavigationBarPushButton::leaveEvent(QEvent *event)
{
    m_hover->setTarget(0.0);
    // Drops an open press, so the item does not stay drawn as pressed once the mouse has left.
    m_pressed = false;
    QWidget::leaveEvent(event);
}

// The base handler is not called: it would ignore the event and pass the press on to the parent.
void NavigationBarPushButton::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton) {
        m_pressed = true;
        update();
    }
}

void NavigationBarPushButton::mouseReleaseEvent(QMouseEvent *event)
{
    // Only a left release that follows a left press on this item can count as a click.
    if (event->button() != Qt::LeftButton || !m_pressed)
        return;
    m_pressed = false;
    update();
    // Releasing outside the item cancels the click. m_pressed is already cleared, so slots of
    // clicked() find the item released.
    if (rect().contains(event->position().toPoint()))
        Q_EMIT clicked();
}

// --- navigation bar ----------------------------------------------------------------------------

NavigationBar::NavigationBar(QWidget *parent)
    : QWidget(parent), m_topLayout(new QVBoxLayout), m_bottomLayout(new QVBoxLayout)
{
    // The item width of 64 plus the 4 px margin on each side.
    setFixedWidth(72);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 6, 4, 8);
    layout->setSpacing(0);
    m_topLayout->setSpacing(4);
    m_bottomLayout->setSpacing(4);
    m_topLayout->setContentsMargins(0, 0, 0, 0);
    m_bottomLayout->setContentsMargins(0, 0, 0, 0);
    layout->addLayout(m_topLayout);
    // The stretch takes the spare height and so pushes the two groups to opposite ends.
    layout->addStretch(1);
    layout->addLayout(m_bottomLayout);
}

// Both key checks come before anything is created, so a refused call leaves the bar unchanged. Any
// position other than BOTTOM, SCROLL included, puts the item in the top group.
NavigationBarPushButton *NavigationBar::addItem(const QString &routeKey, const IconSource &icon, const QString &text,
                                                std::function<void()> onClick, bool selectable,
                                                const IconSource &selectedIcon, NavigationItemPosition position)
{
    if (routeKey.isEmpty()) {
        qWarning("NavigationBar: an item needs a non-empty route key");
        return nullptr;
    }
    if (m_items.contains(routeKey)) {
        qWarning("NavigationBar: route key \"%s\" is used already", qUtf8Printable(routeKey));
        return nullptr;
    }
    auto *item = new NavigationBarPushButton(icon, text, selectable, selectedIcon, this);
    m_items.insert(routeKey, item);
    m_order.append(routeKey);
    (position == NavigationItemPosition::BOTTOM ? m_bottomLayout : m_topLayout)->addWidget(item, 0, Qt::AlignHCenter);
    // Selection comes first, so slots of currentItemChanged have run by the time onClick is
    // called. Clicking the current item again sends no signal but still runs onClick.
    connect(item, &NavigationBarPushButton::clicked, this, [this, routeKey, item, onClick] {
        if (item->isSelectable())
            setCurrentItem(routeKey);
        if (onClick)
            onClick();
    });
    return item;
}

void NavigationBar::setCurrentItem(const QString &routeKey)
{
    NavigationBarPushButton *target = m_items.value(routeKey);
    // value() gives a null pointer for an unknown key, so unknown, non-selectable and already
    // current keys all end here without a signal.
    if (!target || !target->isSelectable() || routeKey == m_current)
        return;
    for (auto it = m_items.cbegin(); it != m_items.cend(); ++it)
        it.value()->setSelected(it.key() == routeKey);
    // Stored before the signal, so a slot that reads currentRouteKey() gets the new key and one
    // that sets the same key again returns at the check above.
    m_current = routeKey;
    Q_EMIT currentItemChanged(routeKey);
}

// --- window ------------------------------------------------------------------------------------

namespace {

// Paints the tint and border behind the pages; the stacked widget lies on top of it without a
// background of its own.
class ContentLayer : public QWidget
{
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const auto &t = fluent_tokens::current();
        const double r = fluent_tokens::layerRadius;
        QPainterPath path;
        // Reaches past the right and bottom edges so that only the top-left corner looks round.
        // With r = 8 and a width of 100 the rect ends at 109 and its right-hand curve starts at
        // 101, outside the widget. The 0.5 offset puts the 1 px border on whole pixels.
        const QRectF b = QRectF(rect()).adjusted(0.5, 0.5, r + 1, r + 1);
        path.addRoundedRect(b, r, r);
        painter.setPen(QPen(t.layerBorder, 1));
        painter.setBrush(t.layerBackground);
        painter.drawPath(path);
    }
};

}  // namespace

// The stacked widget is created without a parent and gets one when it is added to the layer's
// layout.
MSFluentWindow::MSFluentWindow(QWidget *parent)
    : QWidget(parent),
      navigationInterface(new NavigationBar(this)),
      stackedWidget(new QStackedWidget),
      m_layout(new QHBoxLayout(this)),
      m_layer(new ContentLayer(this)),
      m_lightBackground(fluent_tokens::light().windowBackground),
      m_darkBackground(fluent_tokens::dark().windowBackground)
{
    StyleSheetManager::instance().updateStyleSheets();   // palette and plain widgets follow the theme
    ::setFont(this, 14);
    m_layout->setContentsMargins(0, 8, 0, 0);
    m_layout->setSpacing(0);
    m_layout->addWidget(navigationInterface);
    m_layout->addWidget(m_layer, 1);
    auto *layerLayout = new QVBoxLayout(m_layer);
    // Leaves the layer's 1 px border uncovered at the left and top.
    layerLayout->setContentsMargins(1, 1, 0, 0);
    layerLayout->addWidget(stackedWidget);
    stackedWidget->setAutoFillBackground(false);
    // Turns a selection in the bar into a page change by comparing object names. If no page has
    // that name, the shown page stays.
    connect(navigationInterface, &NavigationBar::currentItemChanged, this, [this](const QString &key) {
        for (int i = 0; i < stackedWidget->count(); ++i) {
            if (stackedWidget->widget(i)->objectName() == key) {
                stackedWidget->setCurrentIndex(i);
                return;
            }
        }
    });
    // backgroundColor() picks the colour by theme at paint time, so a repaint is all a theme
    // change needs.
    connect(&StyleSheetManager::instance(), &StyleSheetManager::themeRefreshed, this,
            [this] { update(); });
}

MSFluentWindow::~MSFluentWindow() = default;

NavigationBarPushButton *MSFluentWindow::addSubInterface(QWidget *page, const IconSource &icon, const QString &text,
                                                         const IconSource &selectedIcon,
                                                         NavigationItemPosition position)
{
    if (!page)
        return nullptr;
    const QString key = page->objectName();
    if (key.isEmpty()) {
        qWarning("MSFluentWindow: the page \"%s\" needs an object name (its route key)",
                 page->metaObject()->className());
        return nullptr;
    }
    // With this check and the one for an empty key passed, addItem has no reason left to refuse,
    // so page and item are added together.
    if (navigationInterface->widget(key)) {
        qWarning("MSFluentWindow: route key \"%s\" is used already", qUtf8Printable(key));
        return nullptr;
    }
    // The stack becomes the page's parent and owns it from here on.
    stackedWidget->addWidget(page);
    // No click action is passed: the page change runs through currentItemChanged.
    NavigationBarPushButton *item =
        navigationInterface->addItem(key, icon, text, {}, true, selectedIcon, position);
    // Selects the first page's navigation item, which the stack does not do by itself.
    if (stackedWidget->count() == 1)
        switchTo(page);
    return item;
}

void MSFluentWindow::switchTo(QWidget *page)
{
    if (!page || stackedWidget->indexOf(page) < 0)
        return;
    navigationInterface->setCurrentItem(page->objectName());
    // Needed when the page's key is already current: setCurrentItem then sends no signal and the
    // stack would stay where it is.
    stackedWidget->setCurrentWidget(page);
}

QWidget *MSFluentWindow::currentInterface() const { return stackedWidget->currentWidget(); }

QList<QWidget *> MSFluentWindow::interfaces() const
{
    QList<QWidget *> pages;
    for (int i = 0; i < stackedWidget->count(); ++i)
        pages.append(stackedWidget->widget(i));
    return pages;
}

void MSFluentWindow::setCustomBackgroundColor(const QColor &light, const QColor &dark)
{
    m_lightBackground = light;
    m_darkBackground = dark;
    update();
}

QColor MSFluentWindow::backgroundColor() const { return isDarkTheme() ? m_darkBackground : m_lightBackground; }

void MSFluentWindow::setMicaEffectEnabled(bool enabled)
{
    // The mica material exists only on Windows 11; elsewhere the switch is remembered only.
    m_mica = enabled;
    update();
}

void MSFluentWindow::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), backgroundColor());
}

void MSFluentWindow::resizeEvent(QResizeEvent *event) { QWidget::resizeEvent(event); }

// --- splash screen -------------------------------------------------------------------------------

SplashScreen::SplashScreen(const IconSource &icon, QWidget *parent, bool enableShadow)
    : QWidget(parent), m_icon(icon), m_shadow(enableShadow)
{
    if (parent) {
        // The splash is in no layout of its parent, so it watches the parent's resize events to
        // keep covering it.
        parent->installEventFilter(this);
        resize(parent->size());
    }
    setAttribute(Qt::WA_StyledBackground, false);
}

void SplashScreen::setIcon(const IconSource &icon)
{
    m_icon = icon;
    update();
}

void SplashScreen::setIconSize(const QSize &size)
{
    m_iconSize = size;
    update();
}

// The event filter stays installed, so the hidden splash keeps the parent's size and can be shown
// again.
void SplashScreen::finish() { hide(); }

bool SplashScreen::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == parentWidget() && event->type() == QEvent::Resize)
        resize(parentWidget()->size());
    return QWidget::eventFilter(watched, event);
}

void SplashScreen::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
    QColor bg = fluent_tokens::current().windowBackground;
    // The cast gives null for any other parent or none, and the theme's window colour stays.
    if (auto *window = qobject_cast<MSFluentWindow *>(parentWidget()))
        bg = window->backgroundColor();
    painter.fillRect(rect(), bg);
    const QRectF iconRect((width() - m_iconSize.width()) / 2.0, (height() - m_iconSize.height()) / 2.0,
                          m_iconSize.width(), m_iconSize.height());
    if (m_shadow) {
        painter.setPen(Qt::NoPen);
        // Eight nearly transparent rounded rects, from the widest to the narrowest, build a soft
        // shadow: the outer rim gets one layer, the area next to the icon all eight. The offset of
        // 4 moves it down, so at i = 8 it reaches 4 px above and 12 px below the icon.
        for (int i = 8; i > 0; --i) {
            painter.setBrush(QColor(0, 0, 0, 3));
            painter.drawRoundedRect(iconRect.adjusted(-i, -i + 4, i, i + 4), 16 + i, 16 + i);
        }
    }
    m_icon.render(&painter, iconRect);
}
