/*
 * Runs calibration operations as request and response exchanges over a borrowed client, comparing
 * what the meter answers with what was asked. The automatic zero run first reads the stored
 * calibration and range mode, measures ranges 1 to 3 in turn, writes the three new offsets in one
 * CAL_SET and reads them back. It then puts the range mode back whether or not those steps failed.
 * Callbacks run synchronously inside the operation, while the atomic cancel flag may be set from
 * another thread.
 */
#include "calibration_session.h"

#include "calibration_math.h"
#include "serial_protocol_client.h"

#include <exception>
#include <optional>
#include <utility>

namespace {

constexpr CalibrationValues NEUTRAL_VALUES{1.0, 0.0, 1.0, 0.0, 1.0, 0.0};

// The values with the gain and offset of one range (1, 2 or 3) replaced.
CalibrationValues withPair(const CalibrationValues &values, std::int64_t range_id, double k, double b_ua)
{
    std::array<double, 6> f = values.fields();
    // Each range owns a gain and the offset after it, so range 2 gives 2 * (2 - 1) = 2 and
    // replaces f[2] and f[3]. Nothing checks bounds here: range_id must already be 1 to 3.
    const auto at = static_cast<std::size_t>(2 * (range_id - 1));
    f[at] = k;
    f[at + 1] = b_ua;
    return CalibrationValues(f[0], f[1], f[2], f[3], f[4], f[5]);
}

} // namespace

CalibrationSession::CalibrationSession(SerialProtocolClient &protocol, CalibrationSessionOptions options)
    : m_protocol(protocol),
      m_cancel_event(options.cancel_event ? std::move(options.cancel_event)
                                          : std::make_shared<std::atomic<bool>>(false)),
      m_progress(std::move(options.progress)),
      m_statistics_ready(std::move(options.statistics_ready)),
      m_stage_changed(std::move(options.stage_changed))
{
}

bool CalibrationSession::_cancelled() const
{
    return m_cancel_event->load();
}

void CalibrationSession::report_stage(std::string_view stage)
{
    if (m_stage_changed)
        m_stage_changed(std::string(stage));
}

// Mode 0 selects no single hardware range, so only the echoed mode is compared. For mode 2 the
// meter must report both mode 2 and hardware range 2.
void CalibrationSession::_set_range(int range_mode)
{
    const ControlFrame response =
        m_protocol.transact(Command::RANGE_SET, Bytes{static_cast<std::uint8_t>(range_mode)});
    const RangeReadback applied = decode_range_payload(response.payload());
    if (applied.range_mode() != range_mode)
        throw CalibrationProtocolError("range mode readback mismatch");
    if (range_mode != 0 && applied.hardware_range() != range_mode)
        throw CalibrationProtocolError("hardware range readback mismatch");
}

CalibrationReadback CalibrationSession::read_parameters()
{
    const ControlFrame response = m_protocol.transact(Command::CAL_GET);
    return decode_calibration_payload(response.payload());
}

CalibrationReadback CalibrationSession::set_range_values(std::int64_t range_id, double k, double b_ua)
{
    const std::optional<double> scale = NOMINAL_SCALES_UA_PER_LSB.find(range_id);
    if (!scale || !validate_user_range(k, b_ua, *scale))
        throw ZeroCalibrationError("invalid manual calibration values");

    // CAL_SET carries all six values, so the other two pairs must be read first to be sent back
    // unchanged.
    const CalibrationReadback current = read_parameters();
    const CalibrationValues requested = withPair(current.values(), range_id, k, b_ua);
    const ControlFrame response = m_protocol.transact(Command::CAL_SET, pack_calibration_payload(requested));
    CalibrationReadback saved = decode_calibration_payload(response.payload());
    // Values travel as single-precision floats: a gain of 1.1 returns as about 1.10000002, which
    // an exact comparison would reject.
    if (!values_close(saved.values(), requested))
        throw CalibrationProtocolError("manual calibration readback mismatch");
    return saved;
}

CalibrationReadback CalibrationSession::reset_factory()
{
    const ControlFrame response = m_protocol.transact(Command::CAL_RESET, pack_reset_payload());
    CalibrationReadback saved = decode_calibration_payload(response.payload());
    if (!values_close(saved.values(), NEUTRAL_VALUES))
        throw CalibrationProtocolError("factory reset readback mismatch");
    return saved;
}

AutoZeroResult CalibrationSession::run_auto_zero()
{
    // Preparation: nothing has changed yet, so an error here simply propagates.
    const CalibrationReadback initial = read_parameters();
    const CalibrationValues initial_values = initial.values();
    const ControlFrame rangeResponse = m_protocol.transact(Command::RANGE_GET);
    const int original_range = decode_range_payload(rangeResponse.payload()).range_mode();

    std::map<int, ZeroStatistics> statistics_by_range;
    std::exception_ptr primary_error;
    std::optional<CalibrationReadback> final_result;
    bool commit_started = false;

    // Measuring, commit and verify: the first error is kept.
    try {
        const std::map<int, double> gains{
            {1, initial_values.low_k()}, {2, initial_values.mid_k()}, {3, initial_values.high_k()}};
        std::map<int, double> offsets;
        for (int r = 1; r <= 3; ++r) {
            report_stage(std::string(STAGE_RANGE_PREFIX) + std::to_string(r));
            if (_cancelled())
                throw CalibrationCancelled("calibration cancelled");
            _set_range(r);
            m_protocol.clear_adc();
            // Half a second of frames is dropped so that samples from before the range switch stay
            // out of this estimate. The cancel flag is not polled during this wait;
            // collect_samples sees it on its first pass.
            m_protocol.discard_adc_for(0.5);

            CollectOptions collect;
            collect.range_id = r;
            collect.cancelled = [this] { return _cancelled(); };
            if (m_progress)
                collect.progress = [this, r](std::int64_t count) { m_progress(r, static_cast<int>(count)); };
            const std::vector<RawCurrentSample> samples = m_protocol.collect_samples(collect);

            const ZeroStatistics result = estimate_zero(samples, r);
            statistics_by_range.insert_or_assign(r, result);
            if (m_statistics_ready)
                m_statistics_ready(r, result);
            // The offset is worked out with the stored gain, and that same gain is written back
            // below, so the pair stays matched.
            offsets[r] = calculate_offset(gains.at(r), NOMINAL_SCALES_UA_PER_LSB.at(r), result.zero_lsb());
        }
        // Last check of the cancel flag: once the commit starts, write and verify run on even if
        // it is set.
        if (_cancelled())
            throw CalibrationCancelled("calibration cancelled");

        const CalibrationValues requested(initial_values.low_k(), offsets.at(1), initial_values.mid_k(),
                                          offsets.at(2), initial_values.high_k(), offsets.at(3));
        report_stage(STAGE_COMMIT);
        // Set before sending, because a timeout or bad response cannot show whether the meter has
        // already stored the values.
        commit_started = true;
        const ControlFrame response = m_protocol.transact(Command::CAL_SET, pack_calibration_payload(requested));
        const CalibrationReadback saved = decode_calibration_payload(response.payload());
        if (!values_close(saved.values(), requested))
            throw CalibrationProtocolError("saved calibration response mismatch");

        report_stage(STAGE_VERIFY);
        final_result = read_parameters();
        if (!values_close(final_result->values(), requested))
            throw CalibrationProtocolError("calibration readback mismatch");
    } catch (...) {
        // Held instead of rethrown so that the range mode is restored first.
        primary_error = std::current_exception();
    }

    // Restore: always, once the range mode is known.
    std::exception_ptr restore_error;
    try {
        report_stage(STAGE_RESTORE);
        _set_range(original_range);
    } catch (...) {
        restore_error = std::current_exception();
    }

    // Before the commit, a measuring error takes precedence over a restore error, so a cancelled
    // run still reports its cancellation. After it, the restore error becomes the reported cause.
    if (restore_error) {
        if (commit_started)
            throw CalibrationPossiblyCommitted(restore_error);
        std::rethrow_exception(primary_error ? primary_error : restore_error);
    }
    if (primary_error) {
        if (commit_started)
            throw CalibrationPossiblyCommitted(primary_error);
        std::rethrow_exception(primary_error);
    }
    // With no error held, the try block reached its end, so final_result has a value.
    return AutoZeroResult{*final_result, std::move(statistics_by_range)};
}
