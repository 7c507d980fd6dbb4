#pragma once

#include "level_writer.h"

#include <chrono>
#include <cstddef>

// When the level records waiting in a batched level chain go to their files along with a
// level-0 batch write: when at least MIN_INTERVAL has passed since the last level write (the
// waveform page reads the files about that often), or when half of
// LevelWriter::MAX_PENDING_RECORDS wait in one level. At the meter's rate (a level-0 batch
// about every 0.1 s) every batch writes its level records; a faster stream (a backlog, a
// replay) has them gathered into fewer, larger writes. The files end the same either way.
//
// The clock is a parameter, so that the cadence can be tested without waiting.
class LevelWriteCadence
{
public:
    using Clock = std::chrono::steady_clock;

    static constexpr std::chrono::milliseconds MIN_INTERVAL{20};
    static constexpr std::size_t PENDING_TRIGGER = LevelWriter::MAX_PENDING_RECORDS / 2;

    // True when the level records should be written with the batch written at `now`;
    // `pending_in_chain` is the chain's LevelWriter::pending_in_chain().
    bool due(Clock::time_point now, std::size_t pending_in_chain) const
    {
        return !m_written_once || now - m_last_write >= MIN_INTERVAL || pending_in_chain >= PENDING_TRIGGER;
    }

    // A level write was tried at `now` (whether or not it succeeded: a failing file is
    // tried again at the cadence, not at every batch).
    void written(Clock::time_point now)
    {
        m_last_write = now;
        m_written_once = true;
    }

private:
    Clock::time_point m_last_write{};
    bool m_written_once = false;
};
