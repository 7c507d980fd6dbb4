#pragma once

// The current formula shared by recording and calibration, and the zero-calibration
// mathematics. Pure functions, plain C++, no Qt.

#include "calibration_limits.h"
#include "calibration_protocol.h"

#include <concepts>
#include <cstddef>
#include <span>
#include <stdexcept>
#include <vector>

// current_ua = ((delta * scale) * k + b) - divider, left to right, each step rounded.
// Scalar form: every step in 64-bit floats.
inline double apply_calibrated_current(double delta_lsb, double nominal_scale_ua_per_lsb, double k,
                                       double b_ua, double divider_current_ua = 0.0)
{
    const double p = delta_lsb * nominal_scale_ua_per_lsb;
    const double q = p * k;
    const double r = q + b_ua;
    return r - divider_current_ua;
}

// Array form, element by element. Each step is done in the wider floating-point type of
// its two operands: with float32 delta, scale, k and b and a float64 divider current (the
// recording path), p, q and r are float32 and only the last step and the result are 64-bit.
// All inputs and `out` must have the same length (std::invalid_argument otherwise).
template <std::floating_point D, std::floating_point S, std::floating_point K,
          std::floating_point B, std::floating_point V, std::floating_point R>
void apply_calibrated_current(std::span<const D> delta_lsb, std::span<const S> nominal_scale_ua_per_lsb,
                              std::span<const K> k, std::span<const B> b_ua,
                              std::span<const V> divider_current_ua, std::span<R> out)
{
    const std::size_t n = delta_lsb.size();
    if (nominal_scale_ua_per_lsb.size() != n || k.size() != n || b_ua.size() != n
        || divider_current_ua.size() != n || out.size() != n)
        throw std::invalid_argument("arrays must have equal length");
    for (std::size_t i = 0; i < n; ++i) {
        const auto p = delta_lsb[i] * nominal_scale_ua_per_lsb[i];
        const auto q = p * k[i];
        const auto r = q + b_ua[i];
        out[i] = static_cast<R>(r - divider_current_ua[i]);
    }
}

// Array form returning a new vector of the result type ((D*S)*K+B)-V.
template <std::floating_point D, std::floating_point S, std::floating_point K,
          std::floating_point B, std::floating_point V>
auto apply_calibrated_current(const std::vector<D> &delta_lsb, const std::vector<S> &nominal_scale_ua_per_lsb,
                              const std::vector<K> &k, const std::vector<B> &b_ua,
                              const std::vector<V> &divider_current_ua)
{
    using R = decltype(((D{} * S{}) * K{} + B{}) - V{});
    std::vector<R> out(delta_lsb.size());
    apply_calibrated_current(std::span<const D>(delta_lsb), std::span<const S>(nominal_scale_ua_per_lsb),
                             std::span<const K>(k), std::span<const B>(b_ua),
                             std::span<const V>(divider_current_ua), std::span<R>(out));
    return out;
}

// The zero of one range from exactly ZERO_SAMPLE_COUNT samples of that range: median of the
// block means, with noise and plausibility limits. Throws ZeroCalibrationError:
// "invalid sample count or range", "unexpected range", "reference ADC is out of range",
// "current ADC is out of range", "sample noise is too high", "zero offset is too large".
ZeroStatistics estimate_zero(std::span<const RawCurrentSample> samples, std::int64_t expected_range);

// The offset b (uA) that zeroes a range at zero_lsb with gain k: (-k * scale) * zero.
// Throws ZeroCalibrationError: "non-finite calibration value", "invalid calibration scale",
// "zero offset is too large".
double calculate_offset(double k, double nominal_scale_ua_per_lsb, double zero_lsb);

// The manual gain/offset boundary: finite values, k in [MIN_GAIN, MAX_GAIN], scale > 0 and
// |-b / (k * scale)| <= MANUAL_ZERO_LIMIT_LSB. Never throws.
bool validate_user_range(double k, double b_ua, double nominal_scale_ua_per_lsb);

// Field-by-field closeness of two calibrations: a == b, or both finite and
// |a - b| <= max(tolerance * max(|a|, |b|), tolerance). A NaN is close to nothing.
// (Named without a leading underscore: such names are reserved at global scope.)
bool values_close(const CalibrationValues &left, const CalibrationValues &right,
                  double tolerance = 1e-05);
