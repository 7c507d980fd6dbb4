#pragma once

#include "card_widget.h"

class CardGroupWidget;
class ComboBox;
class IconWidget;
class BodyLabel;
class PrimaryPushButton;
class PushButton;
class QHBoxLayout;
class SerialPortComboBox;

// The firmware source card of the firmware page: the custom image path with its "Choose"
// button, the choice between the official image and the custom file (index = the stored
// firmwareMode), and the bottom bar with the serial-port selector and the "Flash firmware"
// button. The card keeps no state: the source and the custom path live in the configuration,
// and the page connects the controls (after both cards exist, so building writes nothing).
class SelectCard : public GroupHeaderCardWidget
{
    Q_OBJECT

public:
    // Width of the source selector for a Chinese interface locale, and for every other one.
    static constexpr int CHOOSER_WIDTH_CHINESE = 200;
    static constexpr int CHOOSER_WIDTH = 320;

    explicit SelectCard(QWidget *parent = nullptr);

    // Shows the stored custom path, in full, or "NULL" (untranslated) when none is stored.
    void updateCustomPathDisplay();

    PushButton *chooseButton;
    ComboBox *chooseComboBox;
    SerialPortComboBox *portComboBox;
    IconWidget *hintIcon;
    BodyLabel *hintLabel;
    PrimaryPushButton *flashButton;
    QHBoxLayout *bottomLayout;
    CardGroupWidget *customPathItem = nullptr;
    CardGroupWidget *chooseItem = nullptr;
};
