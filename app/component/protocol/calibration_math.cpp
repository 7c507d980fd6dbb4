/*
 * Reduces a fixed-size batch of raw ADC samples to one zero estimate, turns such a zero into a
 * current offset, and checks or compares gain and offset values. estimate_zero validates the
 * samples, averages them in blocks, takes the median of the block means and rejects the batch if
 * the means scatter too much. That scatter is computed with a small big-integer type, so the noise
 * limit is compared with a correctly rounded result, not one that depends on summation order. The
 * zero it returns is in LSB, the unit calculate_offset expects. No state is kept between calls,
 * and rejected input is reported by ZeroCalibrationError or by a false result.
 */
#include "calibration_math.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// Minimal unsigned big integer (base 2^32), enough to evaluate the spread exactly.
class BigUInt
{
public:
    // Zero is the empty limb vector. Limbs are stored least significant first and the top limb is
    // never zero, which isZero and compare rely on.
    BigUInt() = default;
    // Peels off 32 bits per turn and stops once the rest is zero, so no leading zero limb is
    // stored. For example 2^32 + 5 becomes the limbs 5, 1.
    explicit BigUInt(unsigned __int128 v)
    {
        while (v != 0) {
            m_limbs.push_back(static_cast<std::uint32_t>(v));
            v >>= 32;
        }
    }

    bool isZero() const { return m_limbs.empty(); }

    friend BigUInt operator+(const BigUInt &a, const BigUInt &b)
    {
        BigUInt r;
        const std::size_t n = std::max(a.m_limbs.size(), b.m_limbs.size());
        r.m_limbs.resize(n);
        std::uint64_t carry = 0;
        for (std::size_t i = 0; i < n; ++i) {
            // The sum is formed in 64 bits, so two full limbs plus a carry cannot overflow it.
            // limb() supplies zeros beyond the end of the shorter operand.
            const std::uint64_t s = carry + a.limb(i) + b.limb(i);
            r.m_limbs[i] = static_cast<std::uint32_t>(s);
            carry = s >> 32;
        }
        if (carry)
            r.m_limbs.push_back(static_cast<std::uint32_t>(carry));
        return r;
    }

    // a - b for a >= b.
    friend BigUInt operator-(const BigUInt &a, const BigUInt &b)
    {
        BigUInt r;
        r.m_limbs.resize(a.m_limbs.size());
        std::int64_t borrow = 0;
        for (std::size_t i = 0; i < a.m_limbs.size(); ++i) {
            // Signed 64-bit arithmetic lets a negative digit show itself. For 2^32 - 1 the low
            // digit is 0 - 1 = -1, which becomes 4294967295 with a borrow that clears the upper
            // limb.
            std::int64_t d = static_cast<std::int64_t>(a.limb(i)) - static_cast<std::int64_t>(b.limb(i)) - borrow;
            borrow = d < 0 ? 1 : 0;
            if (d < 0)
                d += (std::int64_t{1} << 32);
            r.m_limbs[i] = static_cast<std::uint32_t>(d);
        }
        // Cancellation can leave zero limbs at the top. Without trimming, compare would take the
        // longer vector for the larger number.
        r.trim();
        return r;
    }

    friend BigUInt operator*(const BigUInt &a, const BigUInt &b)
    {
        BigUInt r;
        if (a.isZero() || b.isZero())
            return r;
        r.m_limbs.assign(a.m_limbs.size() + b.m_limbs.size(), 0);
        for (std::size_t i = 0; i < a.m_limbs.size(); ++i) {
            std::uint64_t carry = 0;
            for (std::size_t j = 0; j < b.m_limbs.size(); ++j) {
                // The largest possible value is (2^32 - 1)^2 + 2 * (2^32 - 1) = 2^64 - 1, so
                // product, old digit and carry just fit in 64 bits.
                const std::uint64_t t = static_cast<std::uint64_t>(a.m_limbs[i]) * b.m_limbs[j]
                    + r.m_limbs[i + j] + carry;
                r.m_limbs[i + j] = static_cast<std::uint32_t>(t);
                carry = t >> 32;
            }
            std::size_t k = i + b.m_limbs.size();
            // The carry of the row goes into the limbs above it. The result has room for the limbs
            // of both factors together, so k stays inside the vector.
            while (carry) {
                const std::uint64_t t = static_cast<std::uint64_t>(r.m_limbs[k]) + carry;
                r.m_limbs[k] = static_cast<std::uint32_t>(t);
                carry = t >> 32;
                ++k;
            }
        }
        r.trim();
        return r;
    }

    // Splits the shift into whole limbs and a remainder: 40 bits become one zero limb at the
    // bottom plus a shift by 8.
    BigUInt shiftedLeft(unsigned bits) const
    {
        BigUInt r;
        if (isZero())
            return r;
        const unsigned limbs = bits / 32;
        const unsigned rest = bits % 32;
        r.m_limbs.assign(limbs, 0);
        std::uint32_t carry = 0;
        for (std::uint32_t v : m_limbs) {
            // A remainder of 0 is handled apart because shifting a 32-bit value right by 32 is
            // undefined.
            r.m_limbs.push_back(rest ? ((v << rest) | carry) : v);
            carry = rest ? (v >> (32 - rest)) : 0;
        }
        if (carry)
            r.m_limbs.push_back(carry);
        return r;
    }

    // Returns -1, 0 or 1. More limbs means a larger number because neither operand has leading
    // zeros; with equal lengths the highest differing limb decides.
    friend int compare(const BigUInt &a, const BigUInt &b)
    {
        if (a.m_limbs.size() != b.m_limbs.size())
            return a.m_limbs.size() < b.m_limbs.size() ? -1 : 1;
        for (std::size_t i = a.m_limbs.size(); i-- > 0;) {
            if (a.m_limbs[i] != b.m_limbs[i])
                return a.m_limbs[i] < b.m_limbs[i] ? -1 : 1;
        }
        return 0;
    }

    // Nearest double of the value times 2^exp (approximate: used only as a first guess).
    double toDouble(int exp) const
    {
        double v = 0.0;
        for (std::size_t i = m_limbs.size(); i-- > 0;)
            v = v * 4294967296.0 + m_limbs[i];
        return std::ldexp(v, exp);
    }

private:
    std::uint64_t limb(std::size_t i) const { return i < m_limbs.size() ? m_limbs[i] : 0; }
    void trim()
    {
        while (!m_limbs.empty() && m_limbs.back() == 0)
            m_limbs.pop_back();
    }

    std::vector<std::uint32_t> m_limbs;
};

// value = num * 2^exp with num a non-negative big integer.
struct Scaled
{
    BigUInt num;
    int exp;
};

// Compares a * 2^ea with b * 2^eb.
int compareScaled(const Scaled &a, const Scaled &b)
{
    // The operand with the larger exponent is shifted left to the smaller one, so no bits are
    // lost. Comparing 3 * 2^4 with 40 * 2^0 compares 48 with 40 and gives 1.
    if (a.exp >= b.exp)
        return compare(a.num.shiftedLeft(static_cast<unsigned>(a.exp - b.exp)), b.num);
    return compare(a.num, b.num.shiftedLeft(static_cast<unsigned>(b.exp - a.exp)));
}

// Square of the midpoint between the positive double y and its neighbour towards +inf
// (up) or towards 0 (down), as an exact scaled integer.
Scaled midpointSquare(double y, bool up)
{
    const double other = std::nextafter(y, up ? std::numeric_limits<double>::infinity() : 0.0);
    // Both are multiples of the smaller one's ulp; write y + other = M * 2^e exactly.
    int e = 0;
    const double lo = std::min(y, other);
    const double hi = std::max(y, other);
    // frexp puts lo in [0.5, 1) * 2^e, so its ulp is 2^(e - 53). Taking the smaller neighbour
    // matters at a power of two, where the spacing below is half the spacing above.
    std::frexp(lo, &e);
    const int unitExp = e - 53 - 1; // half an ulp of lo, so the midpoint is an integer multiple
    const auto toUnits = [unitExp](double v) {
        return static_cast<unsigned __int128>(std::ldexp(v, -unitExp));
    };
    // midpoint = (lo + hi) / 2 = (units(lo) + units(hi)) / 2 * 2^unitExp; units are even.
    const unsigned __int128 mid = (toUnits(lo) + toUnits(hi)) / 2;
    const BigUInt m(mid);
    // Squaring doubles the exponent. For y = 1 upwards, the units are 2^53 and 2^53 + 2 at
    // exponent -53, so the midpoint is 2^53 + 1 units, or 1 + 2^-53.
    return Scaled{m * m, 2 * unitExp};
}

// The correctly rounded population standard deviation of the values.
double populationStandardDeviation(const std::vector<double> &values)
{
    // Write every value as M_i * 2^minExp with integer M_i (exact).
    int minExp = std::numeric_limits<int>::max();
    for (double v : values) {
        // Zeros add nothing to the sums, and the exponent frexp reports for them would distort
        // minExp. They still count in n, which is taken from values.size().
        if (v == 0.0)
            continue;
        int e = 0;
        std::frexp(v, &e);
        minExp = std::min(minExp, e - 53);
    }
    if (minExp == std::numeric_limits<int>::max())
        return 0.0; // all zero
    BigUInt sumPos, sumNeg, sumSquares;
    for (double v : values) {
        if (v == 0.0)
            continue;
        int e = 0;
        const double f = std::frexp(std::fabs(v), &e);
        const auto mantissa = static_cast<std::uint64_t>(std::ldexp(f, 53)); // exact
        // The shift cannot be negative, since minExp is the smallest e - 53 of the nonzero values.
        // For 1 and 3, minExp is -52 and the magnitudes are 2^52 and 3 * 2^52.
        const BigUInt magnitude = BigUInt(mantissa).shiftedLeft(static_cast<unsigned>(e - 53 - minExp));
        (v > 0 ? sumPos : sumNeg) = (v > 0 ? sumPos : sumNeg) + magnitude;
        sumSquares = sumSquares + magnitude * magnitude;
    }
    const BigUInt n(static_cast<unsigned __int128>(values.size()));
    // BigUInt has no sign, so positive and negative values were summed apart and the smaller sum
    // is taken from the larger. The lost sign does not matter because the result is squared.
    const BigUInt sumAbs = compare(sumPos, sumNeg) >= 0 ? sumPos - sumNeg : sumNeg - sumPos;
    // variance = (n * sum(M^2) - (sum M)^2) / n^2 * 2^(2 minExp); the numerator is >= 0.
    const BigUInt numerator = n * sumSquares - sumAbs * sumAbs;
    // Equal values end here, which also keeps the guess below from being the root of zero;
    // midpointSquare needs a positive y.
    if (numerator.isZero())
        return 0.0;
    const BigUInt denominator = n * n;
    const int scaleExp = 2 * minExp;
    // variance = numerator * 2^scaleExp / denominator. Compare t^2 with it through
    // t^2 * denominator against numerator * 2^scaleExp.
    const Scaled target{numerator, scaleExp};
    const auto cmpSquare = [&](const Scaled &square) {
        return compareScaled(Scaled{square.num * denominator, square.exp}, target);
    };
    // The floating-point root is only a starting point. The loop moves it one double at a time
    // until the exact variance lies between the squares of its two rounding midpoints.
    double y = std::sqrt(numerator.toDouble(scaleExp) / denominator.toDouble(0));
    for (int guard = 0; guard < 64; ++guard) {
        const int below = cmpSquare(midpointSquare(y, false)); // lower midpoint^2 vs variance
        const int above = cmpSquare(midpointSquare(y, true));  // upper midpoint^2 vs variance
        // The variance is below the lower midpoint squared, so y is too large and the next smaller
        // double is tried.
        if (below > 0) {
            y = std::nextafter(y, 0.0);
            continue;
        }
        if (above < 0) {
            y = std::nextafter(y, std::numeric_limits<double>::infinity());
            continue;
        }
        // Exactly on a midpoint: ties to even.
        const auto isOdd = [](double v) {
            // Scaling the fraction by 2^53 gives the full integer mantissa, whose lowest bit tells
            // odd from even.
            int e = 0;
            const double f = std::frexp(v, &e);
            return (static_cast<std::uint64_t>(std::ldexp(f, 53)) & 1u) != 0;
        };
        if (below == 0 && isOdd(y))
            y = std::nextafter(y, 0.0);
        else if (above == 0 && isOdd(y))
            y = std::nextafter(y, std::numeric_limits<double>::infinity());
        break;
    }
    return y;
}

// The tolerance is relative for large values and absolute for small ones. At 1e-05, values near
// 1000 may differ by about 0.01, while 0 and 0.000005 are still close.
bool isClose(double a, double b, double tolerance)
{
    // This comes first so that equal infinities match; the finiteness test after it would refuse
    // them.
    if (a == b)
        return true;
    if (!std::isfinite(a) || !std::isfinite(b))
        return false;
    const double bound = std::max(tolerance * std::max(std::fabs(a), std::fabs(b)), tolerance);
    return std::fabs(a - b) <= bound;
}

} // namespace

ZeroStatistics estimate_zero(std::span<const RawCurrentSample> samples, std::int64_t expected_range)
{
    // The exact count is what lets the block loop below index deltas without further bounds
    // checks.
    if (expected_range < 1 || expected_range > 3
        || static_cast<std::int64_t>(samples.size()) != ZERO_SAMPLE_COUNT)
        throw ZeroCalibrationError("invalid sample count or range");
    std::vector<std::int64_t> deltas;
    deltas.reserve(samples.size());
    for (const RawCurrentSample &s : samples) {
        if (s.range_id() != expected_range)
            throw ZeroCalibrationError("unexpected range");
        if (s.ref_adc() < MIN_REFERENCE_ADC || s.ref_adc() > MAX_REFERENCE_ADC)
            throw ZeroCalibrationError("reference ADC is out of range");
        if (s.cur_adc() < MIN_CURRENT_ADC || s.cur_adc() > MAX_CURRENT_ADC)
            throw ZeroCalibrationError("current ADC is out of range");
        // The limits above keep each difference between 16 - 2098 = -2082 and 4079 - 1998 = 2081,
        // so the integer sums stay far from overflow.
        deltas.push_back(static_cast<std::int64_t>(s.cur_adc()) - s.ref_adc());
    }

    std::vector<double> blockMeans;
    for (std::int64_t start = 0; start < ZERO_SAMPLE_COUNT; start += ZERO_BLOCK_SIZE) {
        std::int64_t sum = 0;
        for (std::int64_t i = start; i < start + ZERO_BLOCK_SIZE; ++i)
            sum += deltas[static_cast<std::size_t>(i)];
        // The integer sum is exact in a double; one division rounds once.
        blockMeans.push_back(static_cast<double>(sum) / static_cast<double>(ZERO_BLOCK_SIZE));
    }

    std::vector<double> sorted = blockMeans;
    std::sort(sorted.begin(), sorted.end());
    const std::size_t half = sorted.size() / 2;
    // With 20000 samples in blocks of 1000 there are 20 means, and the zero is the average of the
    // sorted entries 9 and 10.
    const double zero = (sorted.size() % 2 == 0) ? (sorted[half - 1] + sorted[half]) / 2.0 : sorted[half];

    // This measures scatter between block means, not between single samples. With 19 blocks at 2
    // and one at 22, the median stays 2 and the spread is about 4.36, so the batch still passes
    // the noise limit of 5.
    const double spread = populationStandardDeviation(blockMeans);
    // Noise is tested before the offset, so a batch that fails both limits reports the noise.
    if (spread > MAX_NOISE_LSB)
        throw ZeroCalibrationError("sample noise is too high");
    if (std::fabs(zero) > AUTO_ZERO_LIMIT_LSB)
        throw ZeroCalibrationError("zero offset is too large");

    // Mean, minimum and maximum describe the single samples, whereas zero and spread come from the
    // block means.
    std::int64_t total = 0;
    std::int64_t minimum = deltas.front();
    std::int64_t maximum = deltas.front();
    for (std::int64_t d : deltas) {
        total += d;
        minimum = std::min(minimum, d);
        maximum = std::max(maximum, d);
    }
    const double mean = static_cast<double>(total) / static_cast<double>(deltas.size());
    return ZeroStatistics(static_cast<std::int64_t>(deltas.size()), zero, mean, spread, minimum, maximum);
}

double calculate_offset(double k, double nominal_scale_ua_per_lsb, double zero_lsb)
{
    // NaN makes every ordered comparison false, so it would pass the range tests below if it were
    // not refused here.
    if (!std::isfinite(k) || !std::isfinite(nominal_scale_ua_per_lsb) || !std::isfinite(zero_lsb))
        throw ZeroCalibrationError("non-finite calibration value");
    if (k < MIN_GAIN || k > MAX_GAIN || nominal_scale_ua_per_lsb <= 0.0)
        throw ZeroCalibrationError("invalid calibration scale");
    if (std::fabs(zero_lsb) > AUTO_ZERO_LIMIT_LSB)
        throw ZeroCalibrationError("zero offset is too large");
    // The offset cancels the current that the gain and scale produce at the zero. With k = 1,
    // scale 0.29296875 and a zero of 4 LSB, it is -1.171875 uA.
    return (-k * nominal_scale_ua_per_lsb) * zero_lsb;
}

bool validate_user_range(double k, double b_ua, double nominal_scale_ua_per_lsb)
{
    if (!std::isfinite(k) || !std::isfinite(b_ua) || !std::isfinite(nominal_scale_ua_per_lsb))
        return false;
    if (k < MIN_GAIN || k > MAX_GAIN || nominal_scale_ua_per_lsb <= 0.0)
        return false;
    // Solves the calculate_offset formula for the zero. With k = 1, scale 29.296875 and b = -937.5
    // the zero is 32 LSB, just accepted here although calculate_offset stops at 16. The divisor is
    // positive after the checks above.
    const double zero = (-b_ua) / (k * nominal_scale_ua_per_lsb);
    return std::fabs(zero) <= MANUAL_ZERO_LIMIT_LSB;
}

bool values_close(const CalibrationValues &left, const CalibrationValues &right, double tolerance)
{
    const auto &a = left.fields();
    const auto &b = right.fields();
    // Fields are compared by position and the first pair outside the tolerance decides the result.
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (!isClose(a[i], b[i], tolerance))
            return false;
    }
    return true;
}
