#pragma once

#include "card_widget.h"

#include <QMap>
#include <QString>

class BodyLabel;
class CardGroupWidget;
class IconWidget;
class PrimaryPushButton;
class PushButton;
class QDoubleSpinBox;
class QHBoxLayout;
class SerialPortComboBox;

// The calibration page's owner name at the serial-port lock (the page's class name).
inline constexpr const char *CALIBRATION_OWNER_NAME = "CalibrationInterface";

// The sense resistor of a current range (1 "50 Ω", 2 "0.5 Ω", 3 "5 mΩ"); empty for any other id.
QString senseResistor(int rangeId);

// One current range's row of the settings card. It refers to the row's widgets, which the row
// widget owns.
struct CalibrationRow
{
    int range_id = 0;
    QString name;                      // translated short name: "Low", "Mid", "High"
    QDoubleSpinBox *gainSpin = nullptr;
    QDoubleSpinBox *offsetSpin = nullptr;   // in the row's unit: µA, or mA for High
    BodyLabel *unitLabel = nullptr;
    PushButton *setButton = nullptr;   // "Apply"
};

// The calibration settings card: the serial-port row, one row per current range with its gain
// and offset editors and an Apply button, the factory-reset row and a bottom bar with a hint and
// the operation buttons. Passive: the page listens to its widgets and enables them.
class CalibrationCard : public GroupHeaderCardWidget
{
    Q_OBJECT
public:
    explicit CalibrationCard(QWidget *parent = nullptr);

    // "Disconnect" with the link-close icon, or "Connect" with the link icon.
    void setConnected(bool connected);

    // The caption of a range row: resistor, " · ", the step per ADC count in `unit` (rounded to
    // 4 places, at most 6 significant digits), the unit and "/LSB", e.g. "50 Ω · 0.293 µA/LSB".
    static QString rangeCaption(int rangeId, const QString &unit);

    SerialPortComboBox *portComboBox;
    PrimaryPushButton *connectButton;
    PushButton *readButton;
    PrimaryPushButton *autoButton;
    PushButton *cancelButton;   // hidden until the page shows it
    PushButton *resetButton;
    QMap<int, CalibrationRow> rows;   // range ids 1, 2, 3
    QWidget *portWidget;
    CardGroupWidget *portItem;
    CardGroupWidget *resetItem;
    IconWidget *hintIcon;
    BodyLabel *hintLabel;
    QHBoxLayout *bottomLayout;

private:
    // The width that fits both connect-button texts (translated) with the icon.
    int connectButtonWidth();
    CalibrationRow addRangeGroup(int rangeId, const QString &name, const QString &title, const QString &unit,
                                 const IconSource &icon);
};
