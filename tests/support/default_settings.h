#pragma once

#include "config.h"
#include "resources.h"

#include <QApplication>
#include <QDir>

// The set-up of a test that drives whole pages or the main window: resources loaded, settings
// from the defaults (the working folder's AppData is kept between runs, so it is removed), no
// quit when the last window closes, and no version check at start-up. Header only; it needs Qt
// Widgets, the settings and the resources of its user.
inline void startFromDefaultSettings()
{
    initResources();
    QDir(QStringLiteral("AppData")).removeRecursively();
    cfg();
    QApplication::setQuitOnLastWindowClosed(false);
    qconfig().set(cfg().checkUpdateAtStartUp, false);
}
