#pragma once

// Shared vocabulary of the calibration path: limits and nominal scales, the raw-sample
// and zero-statistics records, and the calibration error types. Plain C++, no Qt.
//
// Units: LSB is one ADC step of (current code - reference code); gains are dimensionless;
// offsets are in microamperes. Range ids: 1 Low, 2 Mid, 3 High.

#include <array>
#include <cstdint>
#include <exception>
#include <utility>
#include <optional>
#include <stdexcept>
#include <string>

// ---------------------------------------------------------------------------------------
// Limits

inline constexpr std::int64_t ZERO_SAMPLE_COUNT = 20000;
inline constexpr std::int64_t ZERO_BLOCK_SIZE = 1000;
inline constexpr double AUTO_ZERO_LIMIT_LSB = 16.0;
inline constexpr double MANUAL_ZERO_LIMIT_LSB = 32.0;
inline constexpr double MAX_NOISE_LSB = 5.0;
inline constexpr int MIN_REFERENCE_ADC = 1998;
inline constexpr int MAX_REFERENCE_ADC = 2098;
inline constexpr int MIN_CURRENT_ADC = 16;
inline constexpr int MAX_CURRENT_ADC = 4079;
inline constexpr double MIN_GAIN = 0.75;
inline constexpr double MAX_GAIN = 1.25;
inline constexpr double WRITE_TIMEOUT = 1.0; // seconds

// Nominal microamperes per LSB of ranges 1 to 3 (1.46484375e-5 V / sense resistance
// * 1e6). Entries exist for ids 1, 2, 3 only.
class NominalScaleTable
{
public:
    constexpr bool contains(std::int64_t range_id) const { return range_id >= 1 && range_id <= 3; }
    // The scale of a range, or nothing for any other id.
    constexpr std::optional<double> find(std::int64_t range_id) const
    {
        if (!contains(range_id))
            return std::nullopt;
        return m_values[static_cast<std::size_t>(range_id - 1)];
    }
    // The scale of a range; throws std::out_of_range for any other id.
    double at(std::int64_t range_id) const
    {
        if (!contains(range_id))
            throw std::out_of_range("no nominal scale for range " + std::to_string(range_id));
        return m_values[static_cast<std::size_t>(range_id - 1)];
    }

private:
    std::array<double, 3> m_values{0.29296875, 29.296875, 2929.6875};
};

inline constexpr NominalScaleTable NOMINAL_SCALES_UA_PER_LSB{};

// ---------------------------------------------------------------------------------------
// Records (immutable values)

// One raw current sample of a zero calibration (the voltage code is not kept).
class RawCurrentSample
{
public:
    constexpr RawCurrentSample(int range_id, int cur_adc, int ref_adc)
        : m_range_id(range_id), m_cur_adc(cur_adc), m_ref_adc(ref_adc)
    {
    }
    constexpr int range_id() const { return m_range_id; }
    constexpr int cur_adc() const { return m_cur_adc; }
    constexpr int ref_adc() const { return m_ref_adc; }
    constexpr bool operator==(const RawCurrentSample &) const = default;

private:
    int m_range_id;
    int m_cur_adc;
    int m_ref_adc;
};

// The zero estimate of one range.
class ZeroStatistics
{
public:
    // An empty record (no samples), so that the record can travel in containers and
    // queued signals that need a default value.
    constexpr ZeroStatistics() = default;
    constexpr ZeroStatistics(std::int64_t sample_count, double zero_lsb, double mean_lsb,
                             double standard_deviation_lsb, std::int64_t minimum_lsb,
                             std::int64_t maximum_lsb)
        : m_sample_count(sample_count), m_zero_lsb(zero_lsb), m_mean_lsb(mean_lsb),
          m_standard_deviation_lsb(standard_deviation_lsb), m_minimum_lsb(minimum_lsb),
          m_maximum_lsb(maximum_lsb)
    {
    }
    constexpr std::int64_t sample_count() const { return m_sample_count; }
    constexpr double zero_lsb() const { return m_zero_lsb; }
    constexpr double mean_lsb() const { return m_mean_lsb; }
    constexpr double standard_deviation_lsb() const { return m_standard_deviation_lsb; }
    constexpr std::int64_t minimum_lsb() const { return m_minimum_lsb; }
    constexpr std::int64_t maximum_lsb() const { return m_maximum_lsb; }
    constexpr bool operator==(const ZeroStatistics &) const = default;

private:
    std::int64_t m_sample_count = 0;
    double m_zero_lsb = 0.0;
    double m_mean_lsb = 0.0;
    double m_standard_deviation_lsb = 0.0;
    std::int64_t m_minimum_lsb = 0;
    std::int64_t m_maximum_lsb = 0;
};

// ---------------------------------------------------------------------------------------
// Errors. what() is the fixed English message.

// A numeric safety boundary failed (samples or calibration values). Not a protocol error.
class ZeroCalibrationError : public std::invalid_argument
{
public:
    using std::invalid_argument::invalid_argument;
};

// The exchange with the meter failed. Base of the four below.
class CalibrationProtocolError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

class CalibrationTimeout : public CalibrationProtocolError
{
public:
    using CalibrationProtocolError::CalibrationProtocolError;
};

class CalibrationCancelled : public CalibrationProtocolError
{
public:
    using CalibrationProtocolError::CalibrationProtocolError;
};

// The calibration write to the meter had begun when the operation failed: the meter may
// hold the new values. The message is fixed; cause() is the failure behind it (empty when
// none was given).
class CalibrationPossiblyCommitted : public CalibrationProtocolError
{
public:
    static constexpr const char *MESSAGE = "calibration may be saved; reconnect and read parameters";

    explicit CalibrationPossiblyCommitted(std::exception_ptr cause = nullptr)
        : CalibrationProtocolError(MESSAGE), m_cause(std::move(cause))
    {
    }
    const std::exception_ptr &cause() const { return m_cause; }

private:
    std::exception_ptr m_cause;
};

// The meter answered with a known status other than OK.
// Message: "device returned status <status>".
class DeviceStatusError : public CalibrationProtocolError
{
public:
    explicit DeviceStatusError(int status)
        : CalibrationProtocolError("device returned status " + std::to_string(status)),
          m_status(status)
    {
    }
    int status() const { return m_status; }

private:
    int m_status;
};
