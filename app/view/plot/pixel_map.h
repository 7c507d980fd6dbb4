#pragma once

#include <cmath>
#include <cstdlib>

class QCPAxis;

// The arithmetic of the plot's own drawing (envelopes and mean curves), inline and without
// library calls, giving exactly the numbers of the calls it stands for.
namespace pixel_map {

// An axis's coordinate-to-pixel mapping for a linear, not reversed axis: the same
// operations in the same order as QCPAxis::coordToPixel, so the same doubles.
struct AxisMap
{
    double lower = 0.0;
    double size = 1.0;   // upper - lower
    double extent = 0.0; // the axis rect's width (horizontal) or height (vertical)
    double base = 0.0;   // its left (horizontal) or bottom (vertical)
    bool horizontal = true;

    double operator()(double value) const
    {
        return horizontal ? (value - lower) / size * extent + base : base - (value - lower) / size * extent;
    }
};

// The axis's mapping; false where it is not linear or is reversed (the caller then keeps
// calling the axis).
bool axis_map(const QCPAxis &axis, AxisMap &out);

// Values far inside the int range are rounded here; others go to the library.
inline constexpr double FAST_LIMIT = 1e9;

// std::lround (halves away from zero), as an int.
inline int round_int(double v)
{
    if (!(std::abs(v) < FAST_LIMIT))
        return int(std::lround(v));
    const int i = int(v); // toward zero
    const double fraction = v - double(i); // exact
    return fraction >= 0.5 ? i + 1 : (fraction <= -0.5 ? i - 1 : i);
}

// std::floor, as an int.
inline int floor_int(double v)
{
    if (!(std::abs(v) < FAST_LIMIT))
        return int(std::floor(v));
    const int i = int(v);
    return double(i) > v ? i - 1 : i;
}

// std::ceil of a float, as an int.
inline int ceil_int(float v)
{
    if (!(std::abs(v) < 1e7f))
        return int(std::ceil(v));
    const int i = int(v);
    return float(i) < v ? i + 1 : i;
}

} // namespace pixel_map
