/*
 * Defines the pages' style sheets and builds a resource path from the theme and the stored file
 * name.
 */
#include "style_sheet.h"

const StyleSheet StyleSheet::SETTING_INTERFACE{QStringLiteral("setting_interface")};
const StyleSheet StyleSheet::FIRMWARE_INTERFACE{QStringLiteral("firmware_interface")};
const StyleSheet StyleSheet::CALIBRATION_INTERFACE{QStringLiteral("calibration_interface")};
const StyleSheet StyleSheet::WAVE_INTERFACE{QStringLiteral("wave_interface")};

const QList<const StyleSheet *> &StyleSheet::members()
{
    // Points at the static members themselves; a new sheet must be added here too.
    static const QList<const StyleSheet *> all{&SETTING_INTERFACE, &FIRMWARE_INTERFACE,
                                               &CALIBRATION_INTERFACE, &WAVE_INTERFACE};
    return all;
}

QString StyleSheet::path(Theme theme) const
{
    // Resolved on each call, so the same object follows a theme change. WAVE_INTERFACE in the dark
    // theme gives ":/app/qss/dark/wave_interface.qss".
    if (theme == Theme::AUTO)
        theme = qconfig().theme();
    return QStringLiteral(":/app/qss/") + themeValue(theme).toLower() + QLatin1Char('/') + m_value
        + QStringLiteral(".qss");
}

std::unique_ptr<StyleSheetBase> StyleSheet::clone() const
{
    return std::unique_ptr<StyleSheetBase>(new StyleSheet(m_value));
}
