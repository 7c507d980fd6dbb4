/*
 * Implements a button that holds a list of items and shows them in a popup it owns. Changes of the
 * current item that listeners should hear about go through changeCurrent(), which emits the index
 * and text signals; insertItem(), removeItem() and clear() also write m_current directly, where
 * the same item merely moves or silence is wanted. The popup keeps no copy of the items but reads
 * them from the box as it paints, and it reports a chosen row through onPicked(), as the arrow
 * keys on the button itself do.
 */
#include "combo_box.h"

#include "animation.h"
#include "font.h"
#include "paint_util.h"
#include "style_sheet_base.h"
#include "theme_tokens.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPropertyAnimation>
#include <QScreen>

// The drop-down list: a rounded flyout of rows with an accent mark on the current one.
class ComboBoxMenu : public QWidget
{
public:
    explicit ComboBoxMenu(ComboBox *box)
        : QWidget(box, Qt::Popup | Qt::FramelessWindowHint | Qt::NoDropShadowWindowHint), m_box(box)
    {
        setAttribute(Qt::WA_TranslucentBackground);
        setMouseTracking(true);
        ::setFont(this, 14);
    }

    static constexpr int kRow = 34;
    static constexpr int kPad = 6;   // shadow room around the flyout

    void popup()
    {
        // Sized for at most 10 rows: 3 items give 3 * 34 + 8 + 12 = 122 pixels, where the 8 is
        // split above and below the rows inside the card and the 12 is shadow room.
        const int rows = qMin(m_box->count(), 10);
        const int w = qMax(m_box->width(), 120) + 2 * kPad;
        const int h = rows * kRow + 8 + 2 * kPad;
        // Lines up the card rather than the window: taking off kPad puts the card's left edge on
        // the button's and its top 2 pixels below the button.
        QPoint pos = m_box->mapToGlobal(QPoint(-kPad, m_box->height() + 2 - kPad));
        if (const QScreen *screen = m_box->screen()) {
            const QRect avail = screen->availableGeometry();
            // Flips the list above the button when it would run past the usable screen area;
            // adding kPad back keeps the same 2 pixel gap there.
            if (pos.y() + h > avail.bottom())
                pos.setY(m_box->mapToGlobal(QPoint(0, 0)).y() - h - 2 + kPad);
        }
        // Lets the Up and Down keys start from the current row.
        m_hoverRow = m_box->currentIndex();
        setGeometry(QRect(pos, QSize(w, h)));
        // Must come before show(), or the list would be visible at full strength ahead of the
        // fade.
        setWindowOpacity(0.0);
        show();
        auto *fade = new QPropertyAnimation(this, "windowOpacity", this);
        fade->setDuration(fluent_tokens::animationMs);
        fade->setStartValue(0.0);
        fade->setEndValue(1.0);
        fade->start(QAbstractAnimation::DeleteWhenStopped);
    }

protected:
    // Returns -1 off the rows. The separate test on y is needed because integer division truncates
    // toward zero: y = 5 gives (5 - 10) / 34 = 0, which would pass for the first row, while y = 44
    // gives row 1.
    int rowAt(const QPoint &p) const
    {
        const int row = (p.y() - kPad - 4) / kRow;
        if (p.y() < kPad + 4 || row < 0 || row >= m_box->count())
            return -1;
        return row;
    }

    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing);
        const auto &t = fluent_tokens::current();
        const QRectF card = QRectF(rect()).adjusted(kPad, kPad, -kPad, -kPad);
        fluent_paint::drawShadow(painter, card, 8, t.shadow, kPad);
        painter.setPen(QPen(t.flyoutBorder, 1));
        painter.setBrush(t.flyoutBackground);
        painter.drawRoundedRect(card.adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
        for (int i = 0; i < m_box->count(); ++i) {
            // Row tops must stay in step with rowAt(): kPad + 4 + i * kRow. Each row is drawn 2
            // pixels shorter than its step, which leaves a gap between fills.
            const QRectF row(card.left() + 4, card.top() + 4 + i * kRow, card.width() - 8, kRow - 2);
            if (row.bottom() > card.bottom())
                break;
            const bool current = i == m_box->currentIndex();
            if (i == m_hoverRow || current) {
                painter.setPen(Qt::NoPen);
                painter.setBrush(i == m_hoverRow ? t.subtleFillHover : t.subtleFillPressed);
                painter.drawRoundedRect(row, 5, 5);
            }
            if (current) {
                // The current row has been through the branch above, so the pen is already off for
                // this mark.
                painter.setBrush(fluent_tokens::accent());
                painter.drawRoundedRect(QRectF(row.left(), row.center().y() - 8, 3, 16), 1.5, 1.5);
            }
            double x = row.left() + 12;
            const IconSource icon = m_box->itemIcon(i);
            if (!icon.isNull()) {
                icon.render(&painter, QRectF(x, row.center().y() - 8, 16, 16));
                x += 26;
            }
            painter.setPen(t.textPrimary);
            painter.drawText(QRectF(x, row.top(), row.right() - x - 8, row.height()),
                             Qt::AlignLeft | Qt::AlignVCenter, m_box->itemText(i));
        }
    }

    void mouseMoveEvent(QMouseEvent *event) override
    {
        const int row = rowAt(event->position().toPoint());
        if (row != m_hoverRow) {
            m_hoverRow = row;
            update();
        }
    }

    void mouseReleaseEvent(QMouseEvent *event) override
    {
        const int row = rowAt(event->position().toPoint());
        if (row >= 0) {
            // Hidden before reporting, so slots run with the list closed. A release off the rows
            // leaves it open.
            hide();
            m_box->onPicked(row);
        }
    }

    void keyPressEvent(QKeyEvent *event) override
    {
        switch (event->key()) {
        // With no row marked (-1), Up gives max(0, -2) = 0 and Down also gives 0, so either key
        // starts at the first row.
        case Qt::Key_Up: m_hoverRow = qMax(0, m_hoverRow - 1); update(); return;
        case Qt::Key_Down: m_hoverRow = qMin(m_box->count() - 1, m_hoverRow + 1); update(); return;
        case Qt::Key_Return:
        case Qt::Key_Enter:
            hide();
            if (m_hoverRow >= 0)
                m_box->onPicked(m_hoverRow);
            return;
        case Qt::Key_Escape: hide(); return;
        default: QWidget::keyPressEvent(event);
        }
    }

private:
    ComboBox *m_box;
    int m_hoverRow = -1;
};

ComboBox::ComboBox(QWidget *parent) : QPushButton(parent), m_hover(new LevelAnimator(this, fluent_tokens::animationMs))
{
    ::setFont(this, 14);
    setAttribute(Qt::WA_Hover);
    connect(this, &QPushButton::clicked, this, [this] {
        if (isPopupVisible())
            hidePopup();
        else
            showPopup();
    });
}

// The popup needs no delete here, since it is created as a child of the box.
ComboBox::~ComboBox() = default;

void ComboBox::addItem(const QString &text, const IconSource &icon, const QVariant &userData)
{
    insertItem(count(), text, icon, userData);
}

void ComboBox::addItems(const QStringList &texts)
{
    for (const QString &t : texts)
        addItem(t);
}

// Clamps the index instead of rejecting it, so 99 in a box of 3 appends at 3. Inserting at or
// before the current item shifts m_current without a signal, because the selection itself is
// unchanged.
void ComboBox::insertItem(int index, const QString &text, const IconSource &icon, const QVariant &userData)
{
    index = qBound(0, index, count());
    m_items.insert(index, Item{text, icon, userData});
    if (m_current >= index && m_current >= 0)
        ++m_current;   // the same item stays current
    // Only the first item of an empty box is selected automatically; a box that has items but was
    // set to -1 stays unselected.
    if (m_current < 0 && count() == 1)
        changeCurrent(0);
    updateGeometry();
    update();
}

void ComboBox::removeItem(int index)
{
    if (index < 0 || index >= count())
        return;
    m_items.removeAt(index);
    if (index == m_current) {
        // Reset first, because the successor often has the same index and changeCurrent() would
        // then return early. Removing item 1 of 3 selects min(1, 1) = 1, the item that moved up.
        m_current = -1;
        changeCurrent(count() ? qMin(index, count() - 1) : -1);
    } else if (index < m_current) {
        --m_current;
    }
    update();
}

void ComboBox::clear()
{
    hidePopup();
    m_items.clear();
    // Written directly to bypass changeCurrent() and its signals. m_everSelected is kept, so a box
    // that once had a selection shows nothing rather than the placeholder.
    m_current = -1;
    update();
}

QString ComboBox::currentText() const { return itemText(m_current); }
QVariant ComboBox::currentData() const { return itemData(m_current); }

void ComboBox::setCurrentIndex(int index)
{
    // -1 is accepted and deselects; other values out of range are ignored.
    if (index < -1 || index >= count())
        return;
    changeCurrent(index);
}

void ComboBox::setCurrentText(const QString &text)
{
    const int i = findText(text);
    if (i >= 0)
        setCurrentIndex(i);
}

void ComboBox::changeCurrent(int index)
{
    if (index == m_current)
        return;
    // Read before m_current moves, so that switching between two items with equal text emits only
    // the index signal.
    const QString oldText = currentText();
    m_current = index;
    if (index >= 0)
        m_everSelected = true;
    update();
    Q_EMIT currentIndexChanged(index);
    if (currentText() != oldText)
        Q_EMIT currentTextChanged(currentText());
}

QString ComboBox::itemText(int index) const
{
    // The range check is what lets currentText() pass -1 when nothing is current.
    return index >= 0 && index < count() ? m_items.at(index).text : QString();
}

QVariant ComboBox::itemData(int index) const
{
    return index >= 0 && index < count() ? m_items.at(index).data : QVariant();
}

IconSource ComboBox::itemIcon(int index) const
{
    return index >= 0 && index < count() ? m_items.at(index).icon : IconSource();
}

void ComboBox::setItemText(int index, const QString &text)
{
    if (index < 0 || index >= count())
        return;
    m_items[index].text = text;
    update();
}

void ComboBox::setItemData(int index, const QVariant &data)
{
    if (index >= 0 && index < count())
        m_items[index].data = data;
}

// Returns the first exact, case-sensitive match, so later duplicates can't be reached by text.
int ComboBox::findText(const QString &text) const
{
    for (int i = 0; i < count(); ++i) {
        if (m_items.at(i).text == text)
            return i;
    }
    return -1;
}

int ComboBox::findData(const QVariant &data) const
{
    for (int i = 0; i < count(); ++i) {
        if (m_items.at(i).data == data)
            return i;
    }
    return -1;
}

void ComboBox::setPlaceholderText(const QString &text)
{
    m_placeholder = text;
    update();
}

QString ComboBox::displayText() const
{
    if (m_current >= 0)
        return currentText();
    return m_everSelected ? QString() : m_placeholder;
}

bool ComboBox::isPopupVisible() const { return m_menu && m_menu->isVisible(); }

void ComboBox::showPopup()
{
    // An empty box doesn't open. The popup is built on first use and then kept for later openings.
    if (count() == 0)
        return;
    if (!m_menu)
        m_menu = new ComboBoxMenu(this);
    m_menu->popup();
}

void ComboBox::hidePopup()
{
    if (m_menu)
        m_menu->hide();
}

// Emits activated() even when the picked row was already current, after any change signals.
void ComboBox::onPicked(int index)
{
    changeCurrent(index);
    Q_EMIT activated(index);
}

// Takes the widest of the placeholder and the items, capped at 420, plus 12 on the left and 40 for
// the arrow side. A 100 pixel text with an icon gives 100 + 26 + 52 = 178.
QSize ComboBox::sizeHint() const
{
    const QFontMetrics fm(font());
    int textW = fm.horizontalAdvance(m_placeholder);
    for (const Item &item : m_items)
        textW = qMax(textW, fm.horizontalAdvance(item.text) + (item.icon.isNull() ? 0 : 26));
    return QSize(qMin(textW, 420) + 12 + 40, fluent_tokens::controlHeight);
}

QSize ComboBox::minimumSizeHint() const { return QSize(80, fluent_tokens::controlHeight); }

void ComboBox::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing);
    const auto &t = fluent_tokens::current();
    QColor fill = isDown() ? t.controlFillPressed : mixColor(t.controlFill, t.controlFillHover, m_hover->value());
    if (!isEnabled())
        fill = t.controlFillDisabled;
    fluent_paint::drawControl(painter, rect(), fluent_tokens::controlRadius, fill, t.controlBorder,
                              isEnabled() && !isDown() ? t.controlBottomBorder : t.controlBorder);

    double x = 12;
    const IconSource icon = itemIcon(m_current);
    if (!icon.isNull()) {
        icon.render(&painter, QRectF(x, (height() - 16) / 2.0, 16, 16));
        x += 26;
    }
    const bool placeholder = m_current < 0;
    QColor textColor = placeholder ? t.textSecondary : t.textPrimary;
    if (!isEnabled())
        textColor = t.textDisabled;
    painter.setPen(textColor);
    // Stops 34 pixels short of the right edge, which leaves 8 before the arrow that starts at
    // width() - 26.
    const QRectF textRect(x, 0, width() - x - 34, height() - 1);
    painter.drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter,
                     fontMetrics().elidedText(displayText(), Qt::ElideRight, int(textRect.width())));
    // Set after the text is drawn, so it dims the arrow alone; disabled text has its own colour.
    if (!isEnabled())
        painter.setOpacity(0.36);
    FluentIcon::CHEVRON_DOWN.render(&painter, QRectF(width() - 26, (height() - 12) / 2.0 + (isDown() ? 1 : 0), 12, 12));
}

void ComboBox::enterEvent(QEnterEvent *event)
{
    m_hover->setTarget(1.0);
    QPushButton::enterEvent(event);
}

void ComboBox::leaveEvent(QEvent *event)
{
    m_hover->setTarget(0.0);
    QPushButton::leaveEvent(event);
}

// Up and Down on the button step the selection as if picked from the list, without opening it. At
// either end the key goes on to QPushButton; with nothing current, Down picks item 0.
void ComboBox::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Up && m_current > 0) {
        onPicked(m_current - 1);
        return;
    }
    if (event->key() == Qt::Key_Down && m_current + 1 < count()) {
        onPicked(m_current + 1);
        return;
    }
    QPushButton::keyPressEvent(event);
}
