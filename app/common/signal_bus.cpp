#include "signal_bus.h"

SignalBus &signalBus()
{
    static SignalBus *bus = new SignalBus; // lives until the process ends
    return *bus;
}
