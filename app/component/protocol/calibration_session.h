#pragma once

// High-level calibration operations; suitable for QThread or CLI use.
//
// CalibrationSession runs one of the meter's four calibration operations over an already
// open request/response client: read the stored calibration, write the gain and offset of
// one current range, reset the factory calibration, or the automatic zero calibration of
// the three ranges (sample, estimate, commit, verify, restore the range mode). It neither
// opens nor closes the port, logs nothing and translates nothing: its errors carry fixed
// English messages. Plain C++, no Qt.

#include "calibration_limits.h"
#include "calibration_protocol.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>

class SerialProtocolClient;

// A cancel request shared between the thread that asks and the session that polls it.
using CancelFlag = std::shared_ptr<std::atomic<bool>>;

// The result of run_auto_zero: the verified readback and the zero statistics of ranges
// 1, 2, 3 (keyed by range id).
struct AutoZeroResult
{
    CalibrationReadback readback;
    std::map<int, ZeroStatistics> statistics;
};

// Everything but the client is optional; an empty callback is never called.
struct CalibrationSessionOptions
{
    // Set by another thread to ask for cancellation; the session only reads it. Empty: the
    // session makes its own flag that nothing sets.
    CancelFlag cancel_event = {};
    // (range id, samples of that range collected so far), during run_auto_zero.
    std::function<void(int, int)> progress = {};
    // (range id, statistics) once per range of run_auto_zero, as soon as it is estimated.
    std::function<void(int, const ZeroStatistics &)> statistics_ready = {};
    // The stage run_auto_zero enters: "range:1", "range:2", "range:3", "commit", "verify",
    // "restore".
    std::function<void(const std::string &)> stage_changed = {};
};

class CalibrationSession
{
public:
    // Operation names, as the page hands them to the worker.
    static constexpr std::string_view READ_PARAMETERS = "read_parameters";
    static constexpr std::string_view SET_RANGE_VALUES = "set_range_values";
    static constexpr std::string_view RESET_FACTORY = "reset_factory";
    static constexpr std::string_view RUN_AUTO_ZERO = "run_auto_zero";

    // Stage names of run_auto_zero ("range:" + id for the three ranges).
    static constexpr std::string_view STAGE_RANGE_PREFIX = "range:";
    static constexpr std::string_view STAGE_COMMIT = "commit";
    static constexpr std::string_view STAGE_VERIFY = "verify";
    static constexpr std::string_view STAGE_RESTORE = "restore";

    // `protocol` is borrowed and must outlive the session.
    explicit CalibrationSession(SerialProtocolClient &protocol, CalibrationSessionOptions options = {});

    // CAL_GET: the calibration stored in the meter.
    CalibrationReadback read_parameters();

    // CAL_GET, then CAL_SET with the pair of `range_id` replaced by (k, b_ua) and the other
    // two pairs as read; returns the meter's echo. Values refused by validate_user_range or
    // a range id other than 1..3: ZeroCalibrationError "invalid manual calibration values"
    // before any traffic. An echo not close to the request: CalibrationProtocolError
    // "manual calibration readback mismatch".
    CalibrationReadback set_range_values(std::int64_t range_id, double k, double b_ua);

    // CAL_RESET with the guard; the echo must be close to the neutral values, else
    // CalibrationProtocolError "factory reset readback mismatch".
    CalibrationReadback reset_factory();

    // The automatic zero calibration of ranges 1, 2, 3 with commit, verify and restore.
    // Once the commit has begun every failure ends as CalibrationPossiblyCommitted (its
    // cause is the failure); before it the first failure propagates unchanged, after the
    // meter's range mode has been put back.
    AutoZeroResult run_auto_zero();

private:
    bool _cancelled() const;
    void _set_range(int range_mode);
    void report_stage(std::string_view stage);

    SerialProtocolClient &m_protocol;
    CancelFlag m_cancel_event;
    std::function<void(int, int)> m_progress;
    std::function<void(int, const ZeroStatistics &)> m_statistics_ready;
    std::function<void(const std::string &)> m_stage_changed;
};
