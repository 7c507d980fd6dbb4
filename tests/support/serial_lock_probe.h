#pragma once

#include "serial_worker.h"

#include <QString>

// Whether the serial port lock is free: probes by taking it as "Probe" and giving it back.
// Header only; it needs the serial library, which the tests that use it link.
inline bool lockIsFree()
{
    const auto probe = serialWorker().open_serial(QStringLiteral("Probe"), QStringLiteral("ttyTEST0"));
    if (!probe.isGranted())
        return false;
    serialWorker().close_serial(QStringLiteral("Probe"));
    return true;
}
