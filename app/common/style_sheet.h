#pragma once

#include "style_sheet_base.h"

#include <QList>
#include <QString>

// The pages' style sheets. Each member names a sheet of the resource bundle, one file per
// theme; apply(widget) sets it and re-sets the other theme's file on every theme change.
class StyleSheet final : public StyleSheetBase
{
public:
    static const StyleSheet SETTING_INTERFACE;
    static const StyleSheet FIRMWARE_INTERFACE;
    static const StyleSheet CALIBRATION_INTERFACE;
    static const StyleSheet WAVE_INTERFACE;

    // Every member in declaration order.
    static const QList<const StyleSheet *> &members();

    // The file name without extension, e.g. "wave_interface".
    const QString &value() const { return m_value; }

    // ":/app/qss/" + "light" or "dark" + "/" + value + ".qss"; AUTO means the store's
    // effective theme, so the folder is never "auto".
    QString path(Theme theme = Theme::AUTO) const override;
    std::unique_ptr<StyleSheetBase> clone() const override;

    bool operator==(const StyleSheet &other) const { return m_value == other.m_value; }

private:
    explicit StyleSheet(QString value) : m_value(std::move(value)) {}

    QString m_value;
};
