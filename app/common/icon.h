#pragma once

#include "fluent_icon.h"

#include <QList>
#include <QString>

// The program's own icons. Each member names a file stem in the resource bundle; the kit
// draws the "_black" drawing in the light theme and the "_white" one in the dark theme.
class Icon final : public FluentIconBase
{
public:
    static const Icon SETTINGS;
    static const Icon SETTINGS_FILLED;
    static const Icon WAVEFORM;
    static const Icon WAVEFORM_FILLED; // no drawing in the bundle; nothing shows it
    static const Icon FIRMWARE;
    static const Icon FIRMWARE_FILLED;
    static const Icon CALIBRATION;
    static const Icon LINK;
    static const Icon LINK_CLOSE;
    static const Icon EXPAND;
    static const Icon LIVE;

    // Every member in declaration order.
    static const QList<const Icon *> &members();

    // The file stem, e.g. "LinkClose".
    const QString &value() const { return m_value; }

    // ":/app/images/icons/" + value + "_" + getIconColor(theme) + ".svg".
    QString path(Theme theme = Theme::AUTO) const override;
    std::unique_ptr<FluentIconBase> clone() const override;

    bool operator==(const Icon &other) const { return m_value == other.m_value; }

private:
    explicit Icon(QString value) : m_value(std::move(value)) {}

    QString m_value;
};
