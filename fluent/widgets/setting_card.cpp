/*
 * Builds settings rows and the titled groups that hold them. The base card puts icon and texts on
 * the left and ends its row with a stretch; derived cards append their control after it, which
 * pushes the control to the right edge. Cards bound to a configuration item work both ways: user
 * input is written through qconfig(), and the item's valueChanged signal brings the control up to
 * date. A group stacks its cards in an ExpandLayout and works out its own height after each
 * addition.
 */
#include "setting_card.h"

#include "button.h"
#include "combo_box.h"
#include "font.h"
#include "icon_widget.h"
#include "label.h"
#include "qconfig.h"
#include "scroll_area.h"
#include "theme_tokens.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

SettingCard::SettingCard(const IconSource &icon, const QString &title, const QString &content, QWidget *parent)
    : QFrame(parent),
      iconLabel(new IconWidget(icon, this)),
      titleLabel(new BodyLabel(title, this)),
      contentLabel(new CaptionLabel(content, this)),
      hBoxLayout(new QHBoxLayout(this)),
      vBoxLayout(new QVBoxLayout)
{
    // The fixed height, 50 with a title alone or 70 with content, is also what ExpandLayout uses
    // to stack the card; setContent repeats the rule.
    setFixedHeight(content.isEmpty() ? 50 : 70);
    iconLabel->setFixedSize(16, 16);
    contentLabel->setVisible(!content.isEmpty());

    hBoxLayout->setSpacing(0);
    hBoxLayout->setContentsMargins(16, 0, 0, 0);
    hBoxLayout->setAlignment(Qt::AlignVCenter);
    vBoxLayout->setSpacing(0);
    vBoxLayout->setContentsMargins(0, 0, 0, 0);
    vBoxLayout->setAlignment(Qt::AlignVCenter);

    hBoxLayout->addWidget(iconLabel, 0, Qt::AlignLeft);
    hBoxLayout->addSpacing(16);
    hBoxLayout->addLayout(vBoxLayout);
    vBoxLayout->addWidget(titleLabel, 0, Qt::AlignLeft);
    vBoxLayout->addWidget(contentLabel, 0, Qt::AlignLeft);
    hBoxLayout->addSpacing(16);
    // Has to stay the last item here: what derived constructors append lands to its right.
    hBoxLayout->addStretch(1);
}

void SettingCard::setTitle(const QString &title) { titleLabel->setText(title); }

void SettingCard::setContent(const QString &content)
{
    contentLabel->setText(content);
    contentLabel->setVisible(!content.isEmpty());
    setFixedHeight(content.isEmpty() ? 50 : 70);
}

void SettingCard::setIconSize(int width, int height) { iconLabel->setFixedSize(width, height); }

void SettingCard::paintEvent(QPaintEvent *)
{
    // Always the kit's card: a page sheet such as "QWidget{background:transparent}" on the
    // scrolled content must not wipe the cards it holds.
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const auto &t = fluent_tokens::current();
    painter.setPen(QPen(t.cardBorder, 1));
    painter.setBrush(t.cardBackground);
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 6, 6);
}

// --- SwitchSettingCard -------------------------------------------------------------------------

SwitchSettingCard::SwitchSettingCard(const IconSource &icon, const QString &title, const QString &content,
                                     ConfigItem *configItem, QWidget *parent)
    : SettingCard(icon, title, content, parent), switchButton(new SwitchButton(this)), m_item(configItem)
{
    // Set before the signal is connected, so showing the stored value neither writes it back nor
    // emits checkedChanged.
    if (m_item)
        switchButton->setChecked(m_item->value().toBool());
    hBoxLayout->addWidget(switchButton, 0, Qt::AlignRight);
    hBoxLayout->addSpacing(16);
    // The store is written before listeners are told. Without an item the card is a plain switch
    // that just reports its state.
    connect(switchButton, &SwitchButton::checkedChanged, this, [this](bool checked) {
        if (m_item)
            qconfig().set(*m_item, checked);
        Q_EMIT checkedChanged(checked);
    });
    if (m_item) {
        // Follows changes made elsewhere. A user's own toggle that comes back this way finds the
        // switch already in that state, so the round trip ends here.
        connect(m_item, &ConfigItem::valueChanged, this, [this](const QVariant &v) { setValue(v.toBool()); });
    }
}

bool SwitchSettingCard::isChecked() const { return switchButton->isChecked(); }

void SwitchSettingCard::setValue(bool checked)
{
    // Showing a value emits checkedChanged only when the state changes.
    switchButton->setChecked(checked);
}

// --- ComboBoxSettingCard -----------------------------------------------------------------------

ComboBoxSettingCard::ComboBoxSettingCard(OptionsConfigItem *configItem, const IconSource &icon, const QString &title,
                                         const QString &content, const QStringList &texts, QWidget *parent)
    : SettingCard(icon, title, content, parent), comboBox(new ComboBox(this)), m_item(configItem)
{
    hBoxLayout->addWidget(comboBox, 0, Qt::AlignRight);
    hBoxLayout->addSpacing(16);
    const QVariantList options = m_item ? m_item->options() : QVariantList();
    // Text i carries option i as its data. With three texts and two options, the third entry gets
    // an invalid QVariant, and choosing it is ignored by the index check below.
    for (int i = 0; i < texts.size(); ++i)
        comboBox->addItem(texts.at(i), IconSource(), i < options.size() ? options.at(i) : QVariant());
    if (m_item)
        showValue(m_item->value());
    connect(comboBox, &ComboBox::activated, this, [this](int index) {
        if (m_item && index >= 0 && index < m_item->options().size())
            qconfig().set(*m_item, m_item->options().at(index));
    });
    if (m_item)
        connect(m_item, &ConfigItem::valueChanged, this, &ComboBoxSettingCard::showValue);
}

void ComboBoxSettingCard::showValue(const QVariant &)
{
    // The signal's argument is not used; the item itself says which option is current. An index of
    // -1 or one beyond the texts leaves the present selection alone.
    const qsizetype i = m_item ? m_item->currentIndex() : -1;
    if (i >= 0 && i < comboBox->count())
        comboBox->setCurrentIndex(int(i));
}

// --- HyperlinkCard / PushSettingCard ------------------------------------------------------------

HyperlinkCard::HyperlinkCard(const QUrl &url, const QString &text, const IconSource &icon, const QString &title,
                             const QString &content, QWidget *parent)
    : SettingCard(icon, title, content, parent), linkButton(new HyperlinkButton(url, text, this))
{
    hBoxLayout->addWidget(linkButton, 0, Qt::AlignRight);
    hBoxLayout->addSpacing(16);
}

// The button is created without a parent because the card's base is not constructed yet at that
// point; the delegated constructor adopts it.
PushSettingCard::PushSettingCard(const QString &text, const IconSource &icon, const QString &title,
                                 const QString &content, QWidget *parent)
    : PushSettingCard(new PushButton(text), icon, title, content, parent)
{
}

PushSettingCard::PushSettingCard(PushButton *pushButton, const IconSource &icon, const QString &title,
                                 const QString &content, QWidget *parent)
    : SettingCard(icon, title, content, parent), button(pushButton)
{
    button->setParent(this);
    hBoxLayout->addWidget(button, 0, Qt::AlignRight);
    hBoxLayout->addSpacing(16);
    connect(button, &QAbstractButton::clicked, this, [this] { Q_EMIT clicked(); });
}

PrimaryPushSettingCard::PrimaryPushSettingCard(const QString &text, const IconSource &icon, const QString &title,
                                               const QString &content, QWidget *parent)
    : PushSettingCard(new PrimaryPushButton(text), icon, title, content, parent)
{
}

// --- SettingCardGroup ---------------------------------------------------------------------------

SettingCardGroup::SettingCardGroup(const QString &title, QWidget *parent)
    : QWidget(parent),
      titleLabel(new SubtitleLabel(title, this)),
      vBoxLayout(new QVBoxLayout(this)),
      cardLayout(new ExpandLayout)
{
    vBoxLayout->setContentsMargins(0, 0, 0, 0);
    vBoxLayout->setAlignment(Qt::AlignTop);
    vBoxLayout->setSpacing(0);
    cardLayout->setContentsMargins(0, 0, 0, 0);
    cardLayout->setSpacing(2);
    vBoxLayout->addWidget(titleLabel);
    // The 12 here is counted again in adjustHeight; the two must change together.
    vBoxLayout->addSpacing(12);
    vBoxLayout->addLayout(cardLayout, 1);
    ::setFont(titleLabel, 20, QFont::DemiBold);
}

void SettingCardGroup::addSettingCard(QWidget *card)
{
    card->setParent(this);
    cardLayout->addWidget(card);
    // Has to follow addWidget, since the height is measured from the layout's items.
    adjustHeight();
}

// Adds up card stack, title and gap. Three visible cards of 50, 70 and 50 with spacing 2 take 174;
// with a title hint of 28 and the gap of 12 the group becomes 214 high.
void SettingCardGroup::adjustHeight()
{
    const int h = cardLayout->heightForWidth(width()) + titleLabel->sizeHint().height() + 12;
    setMinimumHeight(h);
    // The minimum guards the height inside a parent layout, while resize applies it at once where
    // no layout does.
    resize(width(), h);
}
