#pragma once

#include "recording_format.h"

#include <QString>

// The capture of one recording. For now it holds the static housekeeping of the recordings
// folder, which needs no recorder object, port or thread.
class DataRecorder
{
public:
    // True when BASE_DIR holds at least one entry named "record_*.bin" (case-sensitive),
    // level files included; false also when the folder does not exist.
    static bool is_data_present();

    // Deletes every "record_*.bin" entry of folder last modified more than max_days × 86400 s
    // before the call, logging one info line per deleted file and one warning per file that
    // cannot be handled. Does nothing when folder does not exist; raises nothing.
    static void clean_stale_records(const QString &folder = QString::fromLatin1(BASE_DIR),
                                    int max_days = 3);
};
