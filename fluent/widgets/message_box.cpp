/*
 * The dialog covers its owner's window with a translucent mask and centres a card holding the
 * texts and buttons. The constructor builds the card and fixes its width, exec() sizes the dialog
 * to the owner or screen, and the resulting resize places the card. Showing fades in the card
 * alone, while the mask and shadow are painted by the dialog beneath it. One answer hook is shared
 * by all boxes and is read when exec() starts.
 */
#include "message_box.h"

#include "button.h"
#include "font.h"
#include "label.h"
#include "paint_util.h"
#include "theme_tokens.h"

#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QPainter>
#include <QPropertyAnimation>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>

namespace {

// The function-local static is built on first use, so it does not depend on initialisation order
// between source files. Returning a reference lets the setter replace it.
MessageBox::AnswerHook &answerHook()
{
    static MessageBox::AnswerHook hook;
    return hook;
}

// The card in the middle of the dimmed window: white body and a grey footer with the buttons.
class MessageCard : public QWidget
{
public:
    using QWidget::QWidget;
    // Set by MessageBox once the footer exists; while null, only the card body is painted.
    QWidget *footer = nullptr;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const auto &t = fluent_tokens::current();
        // The half-pixel inset puts the 1 px border on whole pixels.
        const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        painter.setPen(QPen(t.flyoutBorder, 1));
        painter.setBrush(t.dialogBackground);
        painter.drawRoundedRect(r, 8, 8);
        if (footer) {
            painter.save();
            // Clipping a full rounded rectangle to the footer's rows gives a straight top edge and
            // rounded bottom corners. It sits 1 px inside the border, so its radius is 7 instead
            // of 8.
            painter.setClipRect(QRectF(0, footer->y(), width(), footer->height()));
            painter.setPen(Qt::NoPen);
            painter.setBrush(t.dialogFooter);
            painter.drawRoundedRect(r.adjusted(1, 1, -1, -1), 7, 7);
            painter.restore();
            painter.setPen(QPen(t.separator, 1));
            painter.drawLine(QPointF(1, footer->y() + 0.5), QPointF(width() - 1, footer->y() + 0.5));
        }
    }
};

}  // namespace

// The parent's top-level window becomes the owner, so the mask covers the whole window even if a
// nested widget was passed.
MessageBox::MessageBox(const QString &title, const QString &content, QWidget *parent)
    : QDialog(parent ? parent->window() : nullptr, Qt::FramelessWindowHint | Qt::Dialog)
{
    // Without a translucent background the mask could not let the owner's window show through.
    setAttribute(Qt::WA_TranslucentBackground);
    setModal(true);
    setWindowTitle(title);

    auto *card = new MessageCard(this);
    m_card = card;
    m_title = new QLabel(title, card);
    m_title->setTextFormat(Qt::PlainText);
    m_title->setWordWrap(true);
    ::setFont(m_title, 20, QFont::DemiBold);
    m_content = new BodyLabel(content, card);
    m_content->setWordWrap(true);
    m_content->setTextInteractionFlags(Qt::TextSelectableByMouse);

    yesButton = new PrimaryPushButton(tr("OK"), card);
    cancelButton = new PushButton(tr("Cancel"), card);
    yesButton->setDefault(true);
    yesButton->setAutoDefault(true);
    connect(yesButton, &QAbstractButton::clicked, this, &QDialog::accept);
    connect(cancelButton, &QAbstractButton::clicked, this, &QDialog::reject);

    auto *footer = new QWidget(card);
    card->footer = footer;
    footer->setFixedHeight(81);
    auto *buttons = new QHBoxLayout(footer);
    buttons->setContentsMargins(24, 24, 24, 24);
    buttons->setSpacing(12);
    // Equal stretch factors share the footer's width between the buttons.
    buttons->addWidget(yesButton, 1);
    buttons->addWidget(cancelButton, 1);

    auto *body = new QVBoxLayout(card);
    body->setContentsMargins(0, 0, 0, 0);
    body->setSpacing(0);
    auto *text = new QVBoxLayout;
    text->setContentsMargins(24, 24, 24, 24);
    text->setSpacing(12);
    text->addWidget(m_title);
    text->addWidget(m_content);
    body->addLayout(text, 1);
    body->addWidget(footer);

    // The title is a plain QLabel, not one of the kit's self-colouring labels, so its text colour
    // is set here.
    QPalette pal = m_title->palette();
    pal.setColor(QPalette::WindowText, fluent_tokens::current().textPrimary);
    m_title->setPalette(pal);

    card->setMinimumWidth(360);
    card->setMaximumWidth(520);
    // The wider of the two texts decides the card's width, and 48 adds the 24 px margins on both
    // sides. A 600 px line is capped at 472, giving a 520 px card in which the text wraps.
    const int contentW = qBound(240, m_content->fontMetrics().horizontalAdvance(content), 472);
    const int titleW = qBound(240, m_title->fontMetrics().horizontalAdvance(title), 472);
    card->setFixedWidth(qMax(contentW, titleW) + 48);
    card->adjustSize();
}

QString MessageBox::title() const { return m_title->text(); }
QString MessageBox::content() const { return m_content->text(); }

// An empty function clears the hook.
void MessageBox::setAnswerHook(AnswerHook hook) { answerHook() = std::move(hook); }
bool MessageBox::hasAnswerHook() { return bool(answerHook()); }

int MessageBox::exec()
{
    if (QWidget *owner = parentWidget())
        setGeometry(owner->geometry());
    else if (const QScreen *screen = this->screen())
        setGeometry(screen->availableGeometry());
    if (answerHook()) {
        // The copy keeps the callable alive if the shared hook is replaced or cleared before or
        // while it runs.
        AnswerHook hook = answerHook();
        // The zero timer is queued now but fires only once QDialog::exec() below runs its event
        // loop. With this box as context, the call is dropped if the box is destroyed first.
        QTimer::singleShot(0, this, [this, hook] {
            if (hook(*this))
                yesButton->click();
            else
                cancelButton->click();
        });
    }
    return QDialog::exec();
}

void MessageBox::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    auto *effect = new QGraphicsOpacityEffect(m_card);
    // The card takes ownership of the effect and deletes any previous one.
    m_card->setGraphicsEffect(effect);
    auto *anim = new QPropertyAnimation(effect, "opacity", m_card);
    anim->setDuration(fluent_tokens::animationMs);
    anim->setStartValue(0.0);
    anim->setEndValue(1.0);
    // Removing the effect deletes it and returns the card to direct painting instead of going
    // through an offscreen image.
    connect(anim, &QPropertyAnimation::finished, m_card, [this] { m_card->setGraphicsEffect(nullptr); });
    anim->start(QAbstractAnimation::DeleteWhenStopped);
}

void MessageBox::resizeEvent(QResizeEvent *event)
{
    QDialog::resizeEvent(event);
    // The card's size must be settled before it is centred: a 520 px card in a 1000 px window
    // lands at x = 240.
    m_card->adjustSize();
    m_card->move((width() - m_card->width()) / 2, (height() - m_card->height()) / 2);
}

void MessageBox::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillRect(rect(), fluent_tokens::current().mask);
    // Child widgets paint after their parent, so the card covers the inner part of the shadow. The
    // radius 8 matches the card's corners.
    fluent_paint::drawShadow(painter, QRectF(m_card->geometry()), 8, fluent_tokens::current().shadow, 14);
}
