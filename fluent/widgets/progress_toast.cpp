/*
 * Builds, sizes, paints and closes a progress toast. The child widgets sit in one row, while the
 * card, its shadow and the progress track are painted by hand, the fill following a value from 0.0
 * to 1.0 that the animator holds. create() sizes the toast and passes it to the InfoBarManager
 * before showing it. Progress calls move the label and the animator's target together; an outcome
 * call then sets the state that picks the fill colour and starts one delayed fade. That fade, the
 * close button and a direct close() all end in closeEvent(), which takes the toast off the
 * manager.
 */
#include "progress_toast.h"

#include "animation.h"
#include "button.h"
#include "font.h"
#include "icon_widget.h"
#include "label.h"
#include "paint_util.h"
#include "theme_tokens.h"

#include <QCloseEvent>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPropertyAnimation>
#include <QTimer>
#include <QVBoxLayout>

namespace {
// Room on each side of the card for its shadow. The minimum sizes, the layout margins and
// paintEvent() all build on it, so they stay in step: the narrowest toast is 352 wide with a 340
// card inside.
constexpr int kShadow = 6;
constexpr int kMinWidth = 340 + 2 * kShadow;
constexpr int kMinHeight = 70 + 2 * kShadow;
constexpr int kMaxWidth = 600;   // beyond this a title breaks onto more lines

fluent_tokens::Level tokenLevel(InfoLevel level)
{
    // INFORMATION leaves the switch and shares the final return with any value outside the enum.
    switch (level) {
    case InfoLevel::SUCCESS: return fluent_tokens::Level::Success;
    case InfoLevel::WARNING: return fluent_tokens::Level::Warning;
    case InfoLevel::ERROR: return fluent_tokens::Level::Error;
    case InfoLevel::INFORMATION: break;
    }
    return fluent_tokens::Level::Information;
}
}  // namespace

ProgressToast::ProgressToast(const IconSource &icon, const QString &title, bool isClosable, InfoLevel level,
                             InfoBarPosition position, QWidget *parent)
    : QFrame(parent),
      m_level(level),
      m_position(position),
      m_icon(new IconWidget(icon, this)),
      m_title(new WrapLabel(title, this)),
      m_percent(new QLabel(QStringLiteral("0%"), this)),
      m_bar(new LevelAnimator(this, fluent_tokens::slideMs)),
      m_row(new QHBoxLayout)
{
    setAttribute(Qt::WA_DeleteOnClose);
    setMinimumHeight(kMinHeight);
    m_icon->setFixedSize(18, 18);
    m_title->setTextFormat(Qt::PlainText);
    m_percent->setTextFormat(Qt::PlainText);
    ::setFont(m_title, 14, QFont::DemiBold);
    ::setFont(m_percent, 12);
    m_percent->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    // Reserves the width of the widest text, measured after the font is set, so the title does not
    // shift as the number gains digits.
    m_percent->setMinimumWidth(m_percent->fontMetrics().horizontalAdvance(QStringLiteral("100%")) + 2);

    auto *outer = new QVBoxLayout(this);
    // The bottom margin of 24 leaves space for the painted track, which takes up the strip from 22
    // to 19 pixels above the widget's lower edge. Change it together with the track rectangle in
    // paintEvent().
    outer->setContentsMargins(kShadow + 16, kShadow + 12, kShadow + 12, kShadow + 18);
    QHBoxLayout *row = m_row;
    row->setSpacing(12);
    row->addWidget(m_icon, 0, Qt::AlignVCenter);
    row->addWidget(m_title, 1, Qt::AlignVCenter);
    row->addWidget(m_percent, 0, Qt::AlignVCenter);
    if (isClosable) {
        m_closeButton = new TransparentToolButton(FluentIcon::CLOSE, this);
        m_closeButton->setFixedSize(28, 28);
        m_closeButton->setIconSize(QSize(11, 11));
        m_closeButton->setToolTip(tr("Close"));
        row->addWidget(m_closeButton, 0, Qt::AlignVCenter);
        connect(m_closeButton, &QAbstractButton::clicked, this, &QWidget::close);
    }
    outer->addLayout(row);
    outer->addSpacing(12);   // keeps a title of more lines off the progress bar
    outer->addStretch(1);
    for (QLabel *label : {static_cast<QLabel *>(m_title), m_percent}) {
        QPalette pal = label->palette();
        pal.setColor(QPalette::WindowText, label == m_title ? fluent_tokens::current().textPrimary
                                                            : fluent_tokens::current().textSecondary);
        label->setPalette(pal);
    }
    // The title's line count can change with its width, so its resizes are watched to realign the
    // row.
    m_title->installEventFilter(this);
}

bool ProgressToast::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_title && event->type() == QEvent::Resize)
        alignRow();
    return QFrame::eventFilter(watched, event);
}

void ProgressToast::alignRow()
{
    // Beside a title on one line the icon, the percentage and the close button are centred on
    // it; beside a title of more lines they keep to the top, by its first line.
    const bool atTop = m_title->lineCount() > 1;
    // Changing an alignment invalidates the layout, which may resize the title again; acting only
    // on a real change stops that from repeating. The flag starts as false to match the centred
    // alignment set in the constructor.
    if (atTop == m_rowAtTop)
        return;
    m_rowAtTop = atTop;
    const Qt::Alignment align = atTop ? Qt::AlignTop : Qt::AlignVCenter;
    for (QWidget *widget : {static_cast<QWidget *>(m_icon), static_cast<QWidget *>(m_title),
                            static_cast<QWidget *>(m_percent), static_cast<QWidget *>(m_closeButton)}) {
        // The close button is null when the toast is not closable.
        if (widget)
            m_row->setAlignment(widget, align);
    }
}

ProgressToast *ProgressToast::create(const IconSource &icon, const QString &title, bool isClosable, InfoLevel level,
                                     InfoBarPosition position, QWidget *parent)
{
    auto *toast = new ProgressToast(icon, title, isClosable, level, position, parent);
    toast->adjustSize();
    if (parent)
        InfoBarManager::instance().add(toast, position);
    toast->show();
    toast->raise();
    // The toast deletes itself on closing, so a caller that keeps this pointer must not use it
    // after closedSig.
    return toast;
}

QSize ProgressToast::sizeHint() const
{
    const QSize base = QFrame::sizeHint();
    int maxWidth = kMaxWidth;
    if (m_position != InfoBarPosition::NONE && parentWidget())
        maxWidth = qMin(maxWidth, InfoBarManager::availableWidth(parentWidget()));
    // The minimum width wins over the limit. With a natural width of 800 and 500 available the
    // result is 500, and the height is recomputed for the wrapped title; with only 300 available
    // it stays at 352.
    const int width = qMin(qMax(base.width(), kMinWidth), qMax(maxWidth, kMinWidth));
    const int height = width < base.width() ? layout()->totalHeightForWidth(width) : base.height();
    return QSize(width, qMax(height, kMinHeight));
}

void ProgressToast::setValue(int value)
{
    // An input of 140 becomes 100 and moves the bar to 1.0, yet the toast stays in its current
    // state: reaching 100 here neither recolours nor closes it.
    value = qBound(0, value, 100);
    if (value == m_value)
        return;
    m_value = value;
    m_percent->setText(QString::number(value) + QLatin1Char('%'));
    m_bar->setTarget(value / 100.0);
}

QString ProgressToast::title() const { return m_title->text(); }
void ProgressToast::setTitle(const QString &title)
{
    m_title->setText(title);
    InfoBarManager::instance().refit(this);
}
void ProgressToast::setIcon(const IconSource &icon) { m_icon->setIcon(icon); }

void ProgressToast::success(int duration)
{
    m_state = State::Succeeded;
    m_value = 100;
    m_percent->setText(QStringLiteral("100%"));
    m_bar->setTarget(1.0);
    finishAfter(duration);
}

void ProgressToast::error(int duration)
{
    m_state = State::Failed;
    // The bar keeps its length on failure, so no new target is set and the colour change needs its
    // own repaint request.
    update();
    finishAfter(duration);
}

void ProgressToast::finishAfter(int duration)
{
    // The first outcome fixes the closing time. An error() after success() still changes the state
    // and colour, but its duration is ignored.
    if (m_finishing)
        return;
    m_finishing = true;
    // A negative duration counts as zero, and even then the fade starts from the event loop, after
    // the caller has returned. With the toast as context object, the callback is dropped if the
    // toast is destroyed first. The fade adds its own time: success(2000) closes after about 2180
    // ms.
    QTimer::singleShot(qMax(0, duration), this, [this] {
        auto *effect = new QGraphicsOpacityEffect(this);
        setGraphicsEffect(effect);
        auto *anim = new QPropertyAnimation(effect, "opacity", this);
        anim->setDuration(fluent_tokens::animationMs);
        anim->setStartValue(1.0);
        anim->setEndValue(0.0);
        connect(anim, &QPropertyAnimation::finished, this, &QWidget::close);
        anim->start(QAbstractAnimation::DeleteWhenStopped);
    });
}

void ProgressToast::closeEvent(QCloseEvent *event)
{
    InfoBarManager::instance().remove(this);
    // Deletion on close is deferred to the event loop, so directly connected slots can still read
    // the toast.
    Q_EMIT closedSig();
    event->accept();
}

void ProgressToast::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const auto &t = fluent_tokens::current();
    const QRectF card = QRectF(rect()).adjusted(kShadow, kShadow, -kShadow, -kShadow);
    fluent_paint::drawShadow(painter, card, 8, t.shadow, kShadow);
    painter.setPen(QPen(t.flyoutBorder, 1));
    painter.setBrush(t.flyoutBackground);
    // The half-pixel inset centres the 1 px border on whole pixels.
    painter.drawRoundedRect(card.adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);

    // Progress track along the bottom of the card.
    const QRectF track(card.left() + 16, card.bottom() - 16, card.width() - 32, 3);
    painter.setPen(Qt::NoPen);
    painter.setBrush(t.separator);
    painter.drawRoundedRect(track, 1.5, 1.5);
    // An outcome takes precedence over the level given at creation; a running toast at information
    // level keeps the accent colour.
    QColor fill = fluent_tokens::accent();
    if (m_state == State::Succeeded)
        fill = fluent_tokens::levelColor(fluent_tokens::Level::Success);
    else if (m_state == State::Failed)
        fill = fluent_tokens::levelColor(fluent_tokens::Level::Error);
    else if (m_level != InfoLevel::INFORMATION)
        fill = fluent_tokens::levelColor(tokenLevel(m_level));
    // A failure at 0 % still shows a mark: on the narrowest toast the track is 308 wide, so 2 %
    // gives about 6 pixels.
    const double f = m_state == State::Failed ? qMax(m_bar->value(), 0.02) : m_bar->value();
    painter.setBrush(fill);
    painter.drawRoundedRect(QRectF(track.left(), track.top(), track.width() * f, track.height()), 1.5, 1.5);
}
