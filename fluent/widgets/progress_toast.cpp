/*
 * Shows a card with an icon, a title, a percentage and a thin progress track, then fades it out
 * once the work has an outcome. Labels sit in a layout, while card, shadow and track are painted
 * around them, so layout margins and paint geometry must agree. Progress calls feed m_bar, whose
 * value paintEvent turns into the filled width. Either outcome sets m_state, which picks the
 * colour, and starts one delayed fade that ends in close().
 */
#include "progress_toast.h"

#include "animation.h"
#include "button.h"
#include "font.h"
#include "icon_widget.h"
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
// Width of the strip kept free around the card for its shadow; the layout margins, sizeHint and
// paintEvent all count on it.
constexpr int kShadow = 6;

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
}  // namespace

ProgressToast::ProgressToast(const IconSource &icon, const QString &title, bool isClosable, InfoLevel level,
                             InfoBarPosition position, QWidget *parent)
    : QFrame(parent),
      m_level(level),
      m_position(position),
      m_icon(new IconWidget(icon, this)),
      m_title(new QLabel(title, this)),
      m_percent(new QLabel(QStringLiteral("0%"), this)),
      m_bar(new LevelAnimator(this, fluent_tokens::slideMs))
{
    setAttribute(Qt::WA_DeleteOnClose);
    m_icon->setFixedSize(18, 18);
    m_title->setTextFormat(Qt::PlainText);
    m_percent->setTextFormat(Qt::PlainText);
    ::setFont(m_title, 14, QFont::DemiBold);
    ::setFont(m_percent, 12);
    m_percent->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    // Reserves room for the widest text so that the title does not shift as the digits grow. The
    // font has to be set before this, as the width is measured with it.
    m_percent->setMinimumWidth(m_percent->fontMetrics().horizontalAdvance(QStringLiteral("100%")) + 2);

    auto *outer = new QVBoxLayout(this);
    // The bottom margin leaves 18 pixels inside the card: the track starts 16 above the card's
    // edge, so 2 pixels remain between it and the row.
    outer->setContentsMargins(kShadow + 16, kShadow + 12, kShadow + 12, kShadow + 18);
    auto *row = new QHBoxLayout;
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
    outer->addStretch(1);
    for (QLabel *label : {m_title, m_percent}) {
        QPalette pal = label->palette();
        pal.setColor(QPalette::WindowText, label == m_title ? fluent_tokens::current().textPrimary
                                                            : fluent_tokens::current().textSecondary);
        label->setPalette(pal);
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
    return toast;
}

QSize ProgressToast::sizeHint() const
{
    const QSize base = QFrame::sizeHint();
    // The floor is 352 by 82 with the shadow strip, which leaves a card of at least 340 by 70.
    return QSize(qMax(base.width(), 340 + 2 * kShadow), qMax(base.height(), 70 + 2 * kShadow));
}

void ProgressToast::setValue(int value)
{
    value = qBound(0, value, 100);
    if (value == m_value)
        return;
    m_value = value;
    m_percent->setText(QString::number(value) + QLatin1Char('%'));
    // Dividing by 100.0 keeps the fraction: 45 becomes 0.45.
    m_bar->setTarget(value / 100.0);
}

QString ProgressToast::title() const { return m_title->text(); }
void ProgressToast::setTitle(const QString &title) { m_title->setText(title); }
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
    // The bar stays where the work stopped, so no new target asks for a repaint and the colour
    // change needs its own.
    update();
    finishAfter(duration);
}

void ProgressToast::finishAfter(int duration)
{
    // The first outcome's timer stands: a later success() or error() can still change the state
    // and colour but does not restart or extend the wait.
    if (m_finishing)
        return;
    m_finishing = true;
    // With this as context, the callback is dropped if the toast is destroyed first, for example
    // through its close button. A negative duration counts as 0.
    QTimer::singleShot(qMax(0, duration), this, [this] {
        // Window opacity applies to top-level windows, so a child widget fades through an effect,
        // which the widget then owns.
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
    painter.drawRoundedRect(card.adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);

    // Progress track along the bottom of the card.
    const QRectF track(card.left() + 16, card.bottom() - 16, card.width() - 32, 3);
    painter.setPen(Qt::NoPen);
    painter.setBrush(t.separator);
    painter.drawRoundedRect(track, 1.5, 1.5);
    QColor fill = fluent_tokens::accent();
    // An outcome overrides the level's colour, and a level other than INFORMATION overrides the
    // accent.
    if (m_state == State::Succeeded)
        fill = fluent_tokens::levelColor(fluent_tokens::Level::Success);
    else if (m_state == State::Failed)
        fill = fluent_tokens::levelColor(fluent_tokens::Level::Error);
    else if (m_level != InfoLevel::INFORMATION)
        fill = fluent_tokens::levelColor(tokenLevel(m_level));
    // A failure at 0 still shows a mark: 2% of a 308-pixel track is about 6 pixels.
    const double f = m_state == State::Failed ? qMax(m_bar->value(), 0.02) : m_bar->value();
    painter.setBrush(fill);
    painter.drawRoundedRect(QRectF(track.left(), track.top(), track.width() * f, track.height()), 1.5, 1.5);
}
