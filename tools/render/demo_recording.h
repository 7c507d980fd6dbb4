#pragma once

#include <QString>

// The level-0 file of the pictures' demonstration recording (60 s at 10 kHz: a device idling
// near 150 uA with a 25 mA radio burst every 2 s, on a 5 V bus that dips under load), written
// once per run into a temporary folder with the recording library's own writers.
QString demoRecordingPath();
