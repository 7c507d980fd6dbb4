#pragma once

#include <QObject>

// Application-wide signals between the main window and the settings page.
class SignalBus : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

Q_SIGNALS:
    void checkUpdateSig();
    void micaEnableChanged(bool enabled);
};

// The one bus, created at first use and kept for the whole run.
SignalBus &signalBus();
