/*
 * Defines the fixed set of icons and builds their resource paths. An instance holds just its file
 * stem; the theme is applied when path() is called, so one object serves both drawings.
 */
#include "icon.h"

const Icon Icon::SETTINGS{QStringLiteral("Settings")};
const Icon Icon::SETTINGS_FILLED{QStringLiteral("SettingsFilled")};
const Icon Icon::WAVEFORM{QStringLiteral("Waveform")};
const Icon Icon::WAVEFORM_FILLED{QStringLiteral("WaveformFilled")};
const Icon Icon::FIRMWARE{QStringLiteral("Firmware")};
const Icon Icon::FIRMWARE_FILLED{QStringLiteral("FirmwareFilled")};
const Icon Icon::CALIBRATION{QStringLiteral("Calibration")};
const Icon Icon::LINK{QStringLiteral("Link")};
const Icon Icon::LINK_CLOSE{QStringLiteral("LinkClose")};
const Icon Icon::EXPAND{QStringLiteral("Expand")};
const Icon Icon::LIVE{QStringLiteral("Live")};

const QList<const Icon *> &Icon::members()
{
    // Holds addresses of the static members, not copies. A new icon must be listed here as well.
    static const QList<const Icon *> all{&SETTINGS,    &SETTINGS_FILLED, &WAVEFORM, &WAVEFORM_FILLED,
                                         &FIRMWARE,    &FIRMWARE_FILLED, &CALIBRATION, &LINK,
                                         &LINK_CLOSE,  &EXPAND,          &LIVE};
    return all;
}

QString Icon::path(Theme theme) const
{
    // LINK_CLOSE in the light theme gives ":/app/images/icons/LinkClose_black.svg".
    return QStringLiteral(":/app/images/icons/") + m_value + QLatin1Char('_') + getIconColor(theme)
        + QStringLiteral(".svg");
}

std::unique_ptr<FluentIconBase> Icon::clone() const
{
    // The constructor is private, so std::make_unique cannot call it.
    return std::unique_ptr<FluentIconBase>(new Icon(m_value));
}
