/*
 * Builds card surfaces: a plain rounded card, a clickable one with hover and press feedback, and a
 * titled card holding a column of rows. The plain card paints itself from theme colours unless a
 * style sheet takes over, and the other two cards build on it. A row is an ordinary widget without
 * a background of its own, laid out as icon, two lines of text and optional trailing widgets. The
 * titled card creates the rows, keeps them in order and switches on their separators as more are
 * added.
 */
#include "card_widget.h"

#include "animation.h"
#include "font.h"
#include "icon_widget.h"
#include "label.h"
#include "theme_tokens.h"

#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QStyleOption>
#include <QVBoxLayout>

SimpleCardWidget::SimpleCardWidget(QWidget *parent) : QFrame(parent) {}

void SimpleCardWidget::setBorderRadius(int radius)
{
    m_radius = radius;
    update();
}

QColor SimpleCardWidget::backgroundColor() const { return fluent_tokens::current().cardBackground; }

void SimpleCardWidget::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    // Qt sets this attribute on a widget that a style sheet applies to. Drawing PE_Widget then
    // lets the sheet's background and border appear; the theme colours and m_radius are not used
    // in that case.
    if (testAttribute(Qt::WA_StyleSheetTarget)) {
        QStyleOption opt;
        opt.initFrom(this);
        style()->drawPrimitive(QStyle::PE_Widget, &opt, &painter, this);
        return;
    }
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(fluent_tokens::current().cardBorder, 1.0));
    painter.setBrush(backgroundColor());
    // The half pixel inset puts the 1 pixel outline on pixel centres, so it stays sharp and inside
    // the widget.
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), m_radius, m_radius);
}

CardWidget::CardWidget(QWidget *parent)
    : SimpleCardWidget(parent), m_hover(new LevelAnimator(this, fluent_tokens::animationMs))
{
    setAttribute(Qt::WA_Hover);
}

// The order matters: a card with clicks disabled ignores press and hover, though both are still
// tracked, and a press wins over the hover fade.
QColor CardWidget::backgroundColor() const
{
    const auto &t = fluent_tokens::current();
    if (!m_clickEnabled)
        return t.cardBackground;
    if (m_pressed)
        return t.cardBackgroundPressed;
    return mixColor(t.cardBackground, t.cardBackgroundHover, m_hover->value());
}

void CardWidget::enterEvent(QEnterEvent *event)
{
    m_hover->setTarget(1.0);
    SimpleCardWidget::enterEvent(event);
}

void CardWidget::leaveEvent(QEvent *event)
{
    m_hover->setTarget(0.0);
    SimpleCardWidget::leaveEvent(event);
}

void CardWidget::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton) {
        m_pressed = true;
        update();
    }
    SimpleCardWidget::mousePressEvent(event);
}

// A click needs a left press and release on the card with the pointer still inside. m_pressed is
// cleared before the signal, so receivers find the card at rest, and no member is used after it.
void CardWidget::mouseReleaseEvent(QMouseEvent *event)
{
    SimpleCardWidget::mouseReleaseEvent(event);
    if (event->button() != Qt::LeftButton || !m_pressed)
        return;
    m_pressed = false;
    update();
    if (m_clickEnabled && rect().contains(event->position().toPoint()))
        Q_EMIT clicked();
}

// --- groups ----------------------------------------------------------------------------------

CardGroupWidget::CardGroupWidget(const IconSource &icon, const QString &title, const QString &content,
                                 QWidget *parent)
    : QWidget(parent),
      iconWidget(new IconWidget(icon, this)),
      titleLabel(new BodyLabel(title, this)),
      contentLabel(new CaptionLabel(content, this)),
      hBoxLayout(new QHBoxLayout),
      m_separator(new HorizontalSeparator(this))
{
    iconWidget->setFixedSize(18, 18);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);

    auto *textLayout = new QVBoxLayout;
    textLayout->setContentsMargins(0, 0, 0, 0);
    textLayout->setSpacing(1);
    // Equal stretches above and below centre the texts vertically, also when the content line is
    // hidden and the title stands alone.
    textLayout->addStretch(1);
    textLayout->addWidget(titleLabel);
    textLayout->addWidget(contentLabel);
    textLayout->addStretch(1);

    hBoxLayout->setContentsMargins(24, 10, 24, 10);
    hBoxLayout->setSpacing(0);
    hBoxLayout->addWidget(iconWidget, 0, Qt::AlignVCenter);
    hBoxLayout->addSpacing(18);
    // The stretch gives spare width to the texts, which pushes widgets added later by addWidget()
    // to the right edge.
    hBoxLayout->addLayout(textLayout, 1);
    hBoxLayout->addSpacing(12);

    // hBoxLayout was created without a parent; adding it here hands it to the outer layout, which
    // then owns it.
    outer->addLayout(hBoxLayout, 1);
    outer->addWidget(m_separator);
    // Hidden at first, since a single or last row has no line below it. A hidden widget takes no
    // space in the layout.
    m_separator->hide();
    setMinimumHeight(70);
}

QString CardGroupWidget::title() const { return titleLabel->text(); }
void CardGroupWidget::setTitle(const QString &title) { titleLabel->setText(title); }
QString CardGroupWidget::content() const { return contentLabel->text(); }

// Empty content hides its label, so that the line takes no height and the title moves to the
// middle.
void CardGroupWidget::setContent(const QString &content)
{
    contentLabel->setText(content);
    contentLabel->setVisible(!content.isEmpty());
}

void CardGroupWidget::setIcon(const IconSource &icon) { iconWidget->setIcon(icon); }
void CardGroupWidget::setIconSize(const QSize &size) { iconWidget->setFixedSize(size); }

// A null widget is ignored; addGroup() relies on this and passes its argument on unchecked.
void CardGroupWidget::addWidget(QWidget *widget, int stretch)
{
    if (widget)
        hBoxLayout->addWidget(widget, stretch, Qt::AlignRight | Qt::AlignVCenter);
}

void CardGroupWidget::setSeparatorVisible(bool visible) { m_separator->setVisible(visible); }
// Asks isHidden() and not isVisible(), because the latter is also false while a parent has not
// been shown yet.
bool CardGroupWidget::isSeparatorVisible() const { return !m_separator->isHidden(); }

GroupHeaderCardWidget::GroupHeaderCardWidget(QWidget *parent) : GroupHeaderCardWidget(QString(), parent) {}

// titleLabel is created as a child of headerView, so headerView must be initialised first; that
// order follows the member declarations, not this list.
GroupHeaderCardWidget::GroupHeaderCardWidget(const QString &title, QWidget *parent)
    : SimpleCardWidget(parent),
      headerView(new QWidget(this)),
      titleLabel(new BodyLabel(title, headerView)),
      vBoxLayout(new QVBoxLayout(this)),
      groupLayout(new QVBoxLayout)
{
    ::setFont(titleLabel, 15, QFont::DemiBold);
    headerView->setFixedHeight(50);
    auto *headerLayout = new QHBoxLayout(headerView);
    headerLayout->setContentsMargins(24, 0, 24, 0);
    headerLayout->addWidget(titleLabel, 0, Qt::AlignVCenter);

    vBoxLayout->setContentsMargins(0, 0, 0, 0);
    vBoxLayout->setSpacing(0);
    groupLayout->setContentsMargins(0, 0, 0, 0);
    groupLayout->setSpacing(0);
    vBoxLayout->addWidget(headerView);
    vBoxLayout->addLayout(groupLayout);
}

QString GroupHeaderCardWidget::title() const { return titleLabel->text(); }
void GroupHeaderCardWidget::setTitle(const QString &title) { titleLabel->setText(title); }

// Adding a row turns on the separator of the row before it, so lines appear between rows and not
// below the last: with three rows, under the first and second. The returned row is a child of this
// card, which deletes it.
CardGroupWidget *GroupHeaderCardWidget::addGroup(const IconSource &icon, const QString &title,
                                                 const QString &content, QWidget *widget, int stretch)
{
    auto *group = new CardGroupWidget(icon, title, content, this);
    group->addWidget(widget, stretch);
    if (!m_groups.isEmpty())
        m_groups.last()->setSeparatorVisible(true);
    groupLayout->addWidget(group);
    m_groups.append(group);
    return group;
}

// The base class paints first, or its background would cover the line; its painter has ended by
// the time this one starts on the same widget. The line is drawn with a style sheet in effect too.
void GroupHeaderCardWidget::paintEvent(QPaintEvent *event)
{
    SimpleCardWidget::paintEvent(event);
    // The header's bottom line.
    QPainter painter(this);
    painter.setPen(QPen(fluent_tokens::current().separator, 1));
    // bottom() is the last row inside the header: at y 0 with height 50 it is 49, and the line
    // runs at 49.5.
    const int y = headerView->geometry().bottom();
    painter.drawLine(QPointF(1, y + 0.5), QPointF(width() - 1, y + 0.5));
}
