/*
 * Builds the card where the user picks the image source, the custom file and the serial port and
 * starts the flash. It shows the stored source and path at construction but connects no signals:
 * the page handles the buttons and the source selector, writes the settings and then calls
 * updateCustomPathDisplay to refresh the path row.
 */
#include "select_card.h"

#include "button.h"
#include "combo_box.h"
#include "config.h"
#include "icon_widget.h"
#include "label.h"
#include "serial_port_combo_box.h"

#include <QHBoxLayout>
#include <QLocale>
#include <QVBoxLayout>

namespace {

// The interface locale as the card sees it: the operating system's when the language follows
// it, otherwise the chosen language's.
QLocale interfaceLocale()
{
    const Language language = cfg().languageValue();
    return language == Language::AUTO ? QLocale::system() : languageLocale(language);
}

} // namespace

SelectCard::SelectCard(QWidget *parent)
    : GroupHeaderCardWidget(parent),
      chooseButton(new PushButton(tr("Choose"), this)),
      chooseComboBox(new ComboBox(this)),
      portComboBox(new SerialPortComboBox),
      hintIcon(new IconWidget(InfoBarIcon::INFORMATION, this)),
      hintLabel(new BodyLabel(tr("Press the button to start flashing the firmware 👉"), this)),
      flashButton(new PrimaryPushButton(FluentIcon::PLAY_SOLID, tr("Flash firmware"), this)),
      bottomLayout(new QHBoxLayout)
{
    setTitle(tr("firmware settings"));
    setBorderRadius(8);

    chooseButton->setFixedWidth(80);
    chooseComboBox->setFixedWidth(CHOOSER_WIDTH);
    if (interfaceLocale().language() == QLocale::Chinese)
        chooseComboBox->setFixedWidth(CHOOSER_WIDTH_CHINESE);

    // The order of the entries is part of the stored setting: firmwareMode holds the index, 0 for
    // the official image and 1 for the custom file, so swapping them would turn saved choices
    // round.
    chooseComboBox->addItem(tr("Use official firmware downloaded by default"));
    chooseComboBox->addItem(tr("Use a custom firmware"));
    chooseComboBox->setCurrentIndex(cfg().firmwareMode.value().toInt());

    portComboBox->setFixedWidth(240);
    hintIcon->setFixedSize(16, 16);

    bottomLayout->setSpacing(10);
    bottomLayout->setContentsMargins(24, 15, 24, 20);
    bottomLayout->addWidget(hintIcon, 0, Qt::AlignLeft);
    bottomLayout->addWidget(hintLabel, 0, Qt::AlignLeft);
    bottomLayout->addStretch(1);
    // The port selector was created without a parent; it gets one when bottomLayout is nested in
    // the card's layout below.
    bottomLayout->addWidget(portComboBox, 0, Qt::AlignRight);
    bottomLayout->addWidget(flashButton, 0, Qt::AlignRight);
    bottomLayout->setAlignment(Qt::AlignVCenter);

    customPathItem = addGroup(QStringLiteral(":/app/images/icons/File.svg"), tr("Set the custom firmware path"),
                              QString(ConfigKeys::NO_FIRMWARE), chooseButton);
    chooseItem = addGroup(QStringLiteral(":/app/images/icons/Choose.svg"), tr("Select firmware"),
                          tr("Choose the official firmware downloaded by default or use a custom firmware"),
                          chooseComboBox);
    chooseItem->setSeparatorVisible(true);

    vBoxLayout->addLayout(bottomLayout);
    // Needs customPathItem, so it comes after addGroup; it replaces the placeholder when a path is
    // stored.
    updateCustomPathDisplay();
}

void SelectCard::updateCustomPathDisplay()
{
    // The setting is read afresh on each call, so a caller has to store the new path first.
    const QString path = cfg().customFirmwarePath.value().toString();
    if (customPathItem)
        customPathItem->setContent(path.isEmpty() ? QString(ConfigKeys::NO_FIRMWARE) : path);
}
