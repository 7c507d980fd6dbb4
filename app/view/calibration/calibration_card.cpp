/*
 * Builds the settings card once, in the constructor, and publishes its widgets so that another
 * object can connect to them and enable them. The range rows come from one shared builder that
 * creates the editors, adds them to the card as a group and returns pointers, which are stored
 * under the range id. After construction only the connect button is changed from here, to follow
 * the connection state. Gains are plain factors, while offsets and captions use the unit of their
 * row, so a caller has to convert the High row between mA and µA.
 */
#include "calibration_card.h"

#include "calibration_limits.h"
#include "clamping_spin_box.h"
#include "icon.h"
#include "serial_port_combo_box.h"

#include "button.h"
#include "icon_widget.h"
#include "label.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

#include <cmath>

QString senseResistor(int rangeId)
{
    switch (rangeId) {
    case 1:
        return QStringLiteral("50 Ω");
    case 2:
        return QStringLiteral("0.5 Ω");
    case 3:
        return QStringLiteral("5 mΩ");
    default:
        return {};
    }
}

CalibrationCard::CalibrationCard(QWidget *parent) : GroupHeaderCardWidget(parent)
{
    setTitle(tr("Calibration settings"));
    setBorderRadius(8);

    portComboBox = new SerialPortComboBox(this);
    connectButton = new PrimaryPushButton(tr("Connect"), this);
    readButton = new PushButton(tr("Read parameters"), this);
    autoButton = new PrimaryPushButton(tr("Automatic zero calibration"), this);
    cancelButton = new PushButton(tr("Cancel"), this);
    resetButton = new PushButton(tr("Restore factory calibration"), this);

    portComboBox->setFixedWidth(240);
    // The button needs its icon before connectButtonWidth() measures it; otherwise the fixed width
    // would leave no room for the icon.
    setConnected(false);
    connectButton->setFixedWidth(connectButtonWidth());
    readButton->setFixedWidth(130);
    autoButton->setFixedWidth(210);
    cancelButton->setFixedWidth(90);
    resetButton->setFixedWidth(210);
    // Hidden explicitly, so showing the card later does not bring the button up with it; the
    // bottom layout leaves no gap for a hidden widget.
    cancelButton->hide();

    portWidget = new QWidget(this);
    auto *portLayout = new QHBoxLayout(portWidget);
    portLayout->setContentsMargins(0, 0, 0, 0);
    portLayout->setSpacing(6);
    portLayout->addWidget(portComboBox);
    portLayout->addWidget(connectButton);
    portItem = addGroup(Icon::LINK, tr("Serial port"), tr("Click to rescan the available ports"), portWidget);

    rows.insert(1, addRangeGroup(1, tr("Low"), tr("Low range"), QStringLiteral("µA"), FluentIcon::SPEED_OFF));
    rows.insert(2, addRangeGroup(2, tr("Mid"), tr("Mid range"), QStringLiteral("µA"), FluentIcon::SPEED_MEDIUM));
    rows.insert(3, addRangeGroup(3, tr("High"), tr("High range"), QStringLiteral("mA"), FluentIcon::SPEED_HIGH));

    resetItem = addGroup(FluentIcon::SYNC, tr("Restore factory calibration"),
                         tr("Reset all ranges to gain 1 and offset 0"), resetButton);
    resetItem->setSeparatorVisible(true);

    hintIcon = new IconWidget(InfoBarIcon::INFORMATION, this);
    hintIcon->setFixedSize(16, 16);
    hintLabel = new BodyLabel(tr("Disconnect the load before calibrating 👉"), this);
    bottomLayout = new QHBoxLayout;
    bottomLayout->setSpacing(10);
    bottomLayout->setContentsMargins(24, 15, 24, 20);
    bottomLayout->addWidget(hintIcon, 0, Qt::AlignLeft);
    bottomLayout->addWidget(hintLabel, 0, Qt::AlignLeft);
    bottomLayout->addStretch(1);
    bottomLayout->addWidget(readButton, 0, Qt::AlignRight);
    bottomLayout->addWidget(autoButton, 0, Qt::AlignRight);
    bottomLayout->addWidget(cancelButton, 0, Qt::AlignRight);
    bottomLayout->setAlignment(Qt::AlignVCenter);
    // The layout was created without a parent; adding it here hands its ownership to the card's
    // main layout.
    vBoxLayout->addLayout(bottomLayout);
}

void CalibrationCard::setConnected(bool connected)
{
    if (connected) {
        connectButton->setText(tr("Disconnect"));
        connectButton->setIcon(Icon::LINK_CLOSE);
    } else {
        connectButton->setText(tr("Connect"));
        connectButton->setIcon(Icon::LINK);
    }
}

int CalibrationCard::connectButtonWidth()
{
    // Tries both texts on the real button, so that font, padding and icon count, and then puts the
    // current text back. With hints of 96 and 118 pixels it returns 118, and the button keeps its
    // size when the text changes.
    const QString current = connectButton->text();
    int widest = 0;
    for (const QString &text : {tr("Connect"), tr("Disconnect")}) {
        connectButton->setText(text);
        widest = qMax(widest, connectButton->sizeHint().width());
    }
    connectButton->setText(current);
    return widest;
}

QString CalibrationCard::rangeCaption(int rangeId, const QString &unit)
{
    // The nominal scales are in µA, so only "mA" divides by 1000; any other unit text is taken as
    // µA. A scale of 12.3456 µA shown in mA gives 0.0123456, which becomes 123.456, then 123, then
    // 0.0123.
    const double step = NOMINAL_SCALES_UA_PER_LSB.at(rangeId) / (unit == QLatin1String("mA") ? 1000.0 : 1.0);
    const double rounded = std::round(step * 10000.0) / 10000.0;
    return senseResistor(rangeId) + QStringLiteral(" · ") + QString::number(rounded, 'g', 6) + QLatin1Char(' ')
           + unit + QStringLiteral("/LSB");
}

CalibrationRow CalibrationCard::addRangeGroup(int rangeId, const QString &name, const QString &title,
                                              const QString &unit, const IconSource &icon)
{
    auto *rowWidget = new QWidget(this);
    auto *layout = new QHBoxLayout(rowWidget);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);

    auto *gainSpin = new ClampingSpinBox(rowWidget);
    gainSpin->setDecimals(6);
    // The decimals are set first because the spin box rounds its limits to the decimals in force,
    // which are two by default.
    gainSpin->setRange(MIN_GAIN, MAX_GAIN);
    gainSpin->setSingleStep(0.0001);
    gainSpin->setValue(1.0);
    gainSpin->setFixedWidth(105);

    auto *offsetSpin = new ClampingSpinBox(rowWidget);
    offsetSpin->setDecimals(2);
    // The limits are in the row's unit: 1000000 in the High row means 1000000 mA, or 1000000000
    // µA.
    offsetSpin->setRange(-1000000.0, 1000000.0);
    offsetSpin->setSingleStep(0.01);
    offsetSpin->setValue(0.0);
    offsetSpin->setFixedWidth(120);

    auto *unitLabel = new BodyLabel(unit, rowWidget);
    unitLabel->setFixedWidth(26);
    auto *setButton = new PushButton(tr("Apply"), rowWidget);
    setButton->setFixedWidth(84);

    layout->addWidget(new BodyLabel(tr("Gain"), rowWidget));
    layout->addWidget(gainSpin);
    layout->addSpacing(6);
    layout->addWidget(new BodyLabel(tr("Offset"), rowWidget));
    layout->addWidget(offsetSpin);
    layout->addWidget(unitLabel);
    layout->addSpacing(4);
    layout->addWidget(setButton);

    addGroup(icon, title, rangeCaption(rangeId, unit), rowWidget);
    return CalibrationRow{rangeId, name, gainSpin, offsetSpin, unitLabel, setButton};
}
