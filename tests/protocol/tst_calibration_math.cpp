// The current formula and the zero-calibration mathematics, as one table per function.

#include "calibration_math.h"
#include "protocol_test_util.h"

#include <QtTest>

#include <cmath>
#include <functional>
#include <limits>

// Checks the current formula, the zero estimate, the offset, the user limits and the closeness
// test of calibration_math.h, mostly to the last bit. Each _data() slot fills a table, and the
// slot of the same name without the suffix runs once per row, reading its columns with QFETCH.
// Helpers in the unnamed namespace build sample sets with chosen block sums or differences, and
// exact() turns doubles into text for strict comparison. Rejections are compared by exception type
// and message through messageOf(). This declaration lets a vector of block sums serve as a column
// type.
Q_DECLARE_METATYPE(std::vector<qint64>)

namespace {

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
constexpr double Inf = std::numeric_limits<double>::infinity();

// 20 blocks of 1000 samples of range 1 whose block sums are the given values.
std::vector<RawCurrentSample> samplesWithBlockSums(const std::vector<qint64> &sums, int range = 1)
{
    std::vector<RawCurrentSample> out;
    for (qint64 sum : sums) {
        // Rounds down, not toward zero, so that extra stays within 0..999 for negative sums too.
        // For -2900 the base is -3 and extra is 100: 100 samples of -2 and 900 of -3 add up to
        // -2900.
        const qint64 base = qint64(std::floor(double(sum) / 1000.0));
        const qint64 extra = sum - base * 1000; // this many samples get base + 1
        for (int i = 0; i < 1000; ++i) {
            const int delta = int(base + (i < extra ? 1 : 0));
            // With the reference fixed at 2048, the current code minus the reference is exactly
            // delta.
            out.emplace_back(range, 2048 + delta, 2048);
        }
    }
    return out;
}

std::vector<RawCurrentSample> samplesWithDeltas(const std::function<int(int)> &deltaOf, int count = 20000)
{
    // All samples carry range 2, so a caller that expects range 1 gets the range error.
    std::vector<RawCurrentSample> out;
    for (int i = 0; i < count; ++i)
        out.emplace_back(2, 2048 + deltaOf(i), 2048);
    return out;
}

// Exact text of a double (17 significant digits): QCOMPARE on doubles is fuzzy, and these
// results must match to the last bit.
QString exact(double v)
{
    return QString::number(v, 'g', 17);
}

} // namespace

class TestCalibrationMath : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void currentFormula_data();
    void currentFormula();
    void currentFormulaArrayPrecision();
    void currentFormulaArrayLengthsMustMatch();
    void estimateZeroStatistics_data();
    void estimateZeroStatistics();
    void estimateZeroRejections_data();
    void estimateZeroRejections();
    void estimateZeroCodeWindows_data();
    void estimateZeroCodeWindows();
    void offset_data();
    void offset();
    void userRange_data();
    void userRange();
    void closeness_data();
    void closeness();
};

void TestCalibrationMath::currentFormula_data()
{
    QTest::addColumn<double>("delta");
    QTest::addColumn<double>("scale");
    QTest::addColumn<double>("k");
    QTest::addColumn<double>("b");
    QTest::addColumn<double>("divider");
    QTest::addColumn<double>("expected");
    // The formula is delta * scale * k + b - divider: 100 * 0.29296875 * 1 + 0.5 = 29.796875, and
    // the next row takes 10 off that.
    QTest::newRow("no divider") << 100.0 << 0.29296875 << 1.0 << 0.5 << 0.0 << 29.796875;
    QTest::newRow("divider 10") << 100.0 << 0.29296875 << 1.0 << 0.5 << 10.0 << 19.796875;
    QTest::newRow("k 1.1 b 0.1") << 3.0 << 0.29296875 << 1.1 << 0.1 << 0.0 << 1.066796875;
    QTest::newRow("negative delta, high range") << -7.0 << 2929.6875 << 0.75 << -12.5 << 1.0 << -15394.359375;
}

void TestCalibrationMath::currentFormula()
{
    QFETCH(double, delta);
    QFETCH(double, scale);
    QFETCH(double, k);
    QFETCH(double, b);
    QFETCH(double, divider);
    QFETCH(double, expected);
    QCOMPARE(exact(apply_calibrated_current(delta, scale, k, b, divider)), exact(expected));
    // Leaving out the divider argument must mean a divider current of 0.
    if (divider == 0.0)
        QCOMPARE(exact(apply_calibrated_current(delta, scale, k, b)), exact(expected));
    // The 64-bit array form gives the scalar results.
    const auto out = apply_calibrated_current(std::vector<double>{delta}, std::vector<double>{scale},
                                              std::vector<double>{k}, std::vector<double>{b},
                                              std::vector<double>{divider});
    QCOMPARE(exact(out.at(0)), exact(expected));
}

void TestCalibrationMath::currentFormulaArrayPrecision()
{
    // The recording path: float32 delta, scale, gain and offset, float64 divider current.
    const std::vector<float> delta{3.0f, 100.0f, 3.0f};
    // This scale is exact in float32, while 1.1f and 0.1f below are not; those two make the
    // float32 result differ from the 64-bit one.
    const std::vector<float> scale{0.29296875f, 0.29296875f, 0.29296875f};
    const std::vector<float> k{1.1f, 1.0f, 1.1f};
    const std::vector<float> b{0.1f, 0.5f, 0.1f};
    const std::vector<double> divider{0.0, 10.0, 0.25};
    const std::vector<double> out = apply_calibrated_current(delta, scale, k, b, divider);
    QCOMPARE(out.size(), std::size_t(3));
    QCOMPARE(exact(out[0]), exact(1.06679689884185791015625)); // the float32 result, widened
    // 1.066796875 is what the same inputs give in 64 bits, as in the row "k 1.1 b 0.1". Getting it
    // here would mean the float32 steps had been widened too early.
    QVERIFY(out[0] != 1.066796875);
    // 29.796875 fits float32 exactly, so here both precisions agree: 29.796875 - 10 = 19.796875.
    QCOMPARE(exact(out[1]), exact(19.796875));
    QCOMPARE(exact(out[2]), exact(1.06679689884185791015625 - 0.25)); // last step in 64 bits

    // The span form writes into caller storage.
    std::vector<double> into(3);
    // The output span covers three existing elements; the vector has to be sized first, since a
    // span cannot grow it.
    apply_calibrated_current(std::span<const float>(delta), std::span<const float>(scale), std::span<const float>(k),
                             std::span<const float>(b), std::span<const double>(divider), std::span<double>(into));
    QCOMPARE(into, out);
}

void TestCalibrationMath::currentFormulaArrayLengthsMustMatch()
{
    // A single scale is not stretched over two deltas; the array form demands equal lengths and
    // throws otherwise.
    QVERIFY_THROWS_EXCEPTION(std::invalid_argument,
                             apply_calibrated_current(std::vector<float>{1, 2}, std::vector<float>{1},
                                                      std::vector<float>{1, 1}, std::vector<float>{0, 0},
                                                      std::vector<double>{0, 0}));
}

void TestCalibrationMath::estimateZeroStatistics_data()
{
    QTest::addColumn<std::vector<qint64>>("blockSums");
    // The expected zero is the median of the 20 block means, not their average. In "mixed sums 1"
    // the two middle means are -0.132 and -0.004, which gives -0.068, while the mean of all is
    // -0.20585.
    QTest::addColumn<double>("zero");
    QTest::addColumn<double>("mean");
    QTest::addColumn<double>("spread");
    // Extremes of the single samples, not of the block means: a block sum of -3768 is built from
    // samples of -4 and -3, so the minimum is -4.
    QTest::addColumn<qint64>("minimum");
    QTest::addColumn<qint64>("maximum");

    // Pads head up to n entries in total rather than adding n. The nested calls therefore give ten
    // blocks of the first value followed by ten of the second.
    const auto repeat = [](std::vector<qint64> head, std::size_t n, qint64 value) {
        while (head.size() < n)
            head.push_back(value);
        return head;
    };
    QTest::newRow("all 3") << repeat({}, 20, 3000) << 3.0 << 3.0 << 0.0 << qint64(3) << qint64(3);
    // Block means of 2 and 4 each lie 1 from the mean 3, so dividing by 20 gives a spread of
    // exactly 1.0. Dividing by 19 would give about 1.026.
    QTest::newRow("halves 2 and 4: population spread")
        << repeat(repeat({}, 10, 2000), 20, 4000) << 3.0 << 3.0 << 1.0 << qint64(2) << qint64(4);
    // The noise limit is inclusive: a spread equal to MAX_NOISE_LSB passes. The divisor matters
    // here as well, since dividing by 19 would give about 5.13 and a rejection.
    QTest::newRow("halves -5 and 5: spread exactly at the limit")
        << repeat(repeat({}, 10, -5000), 20, 5000) << 0.0 << 0.0 << 5.0 << qint64(-5) << qint64(5);
    // The automatic zero limit is inclusive on both sides, as this row and the next show.
    QTest::newRow("zero exactly 16") << repeat({}, 20, 16000) << 16.0 << 16.0 << 0.0 << qint64(16) << qint64(16);
    QTest::newRow("zero exactly -16") << repeat({}, 20, -16000) << -16.0 << -16.0 << 0.0 << qint64(-16) << qint64(-16);
    // Correctly rounded population standard deviation of the 20 block means
    // (reference values from exact rational arithmetic).
    QTest::newRow("mixed sums 1")
        << std::vector<qint64>{-2900, 662, 2942, 2572, 2256, -3484, -1911, -3035, 58, 2233,
                               -318, -132, 1337, -891, 2461, -2281, -3232, -4, -3768, 3318}
        << -0.068 << -0.20585 << 2.3234044692003155 << qint64(-4) << qint64(4);
    // The expected zero is the average of the middle means 0.963 and 0.97 in doubles, which lands
    // just below 0.9665. Rounding the literal to 0.9665 would fail the exact comparison.
    QTest::newRow("mixed sums 2 (naive two-pass is off by one ulp)")
        << std::vector<qint64>{3831, 3070, 3764, 2955, -3537, -3250, -3305, -1043, 2844, -2615,
                               2029, 2627, 1486, 2994, -1476, -1940, 963, -2262, 970, -3708}
        << 0.9664999999999999 << 0.21985 << 2.6917592811208064 << qint64(-4) << qint64(4);
    QTest::newRow("mixed sums 6 (naive two-pass is off by one ulp)")
        << std::vector<qint64>{2499, 700, 2733, -3340, -27, 2244, -1857, -3699, -3997, -2808,
                               1429, 804, -148, 3909, 2223, 2019, -944, -1384, 2308, -3821}
        << 0.33649999999999997 << -0.05785 << 2.4603188263922218 << qint64(-4) << qint64(4);
}

void TestCalibrationMath::estimateZeroStatistics()
{
    QFETCH(std::vector<qint64>, blockSums);
    QFETCH(double, zero);
    QFETCH(double, mean);
    QFETCH(double, spread);
    QFETCH(qint64, minimum);
    QFETCH(qint64, maximum);
    // The range passed here must match the default range of samplesWithBlockSums().
    const ZeroStatistics stats = estimate_zero(samplesWithBlockSums(blockSums), 1);
    QCOMPARE(stats.sample_count(), qint64(20000));
    QCOMPARE(exact(stats.zero_lsb()), exact(zero));
    QCOMPARE(exact(stats.mean_lsb()), exact(mean));
    QCOMPARE(exact(stats.standard_deviation_lsb()), exact(spread));
    QCOMPARE(stats.minimum_lsb(), minimum);
    QCOMPARE(stats.maximum_lsb(), maximum);
}

void TestCalibrationMath::estimateZeroRejections_data()
{
    QTest::addColumn<int>("expectedRange");
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("pattern"); // see estimateZeroRejections()
    QTest::addColumn<QString>("error");

    // A wrong count and an unknown range share one message, so the row with both faults cannot
    // tell which is checked first.
    const QString invalid = "invalid sample count or range";
    QTest::newRow("19999 samples") << 2 << 19999 << 0 << invalid;
    QTest::newRow("20001 samples") << 2 << 20001 << 0 << invalid;
    QTest::newRow("no samples") << 2 << 0 << 0 << invalid;
    QTest::newRow("range 0") << 0 << 20000 << 0 << invalid;
    QTest::newRow("range 4") << 4 << 20000 << 0 << invalid;
    QTest::newRow("range 4 and wrong count") << 4 << 5 << 0 << invalid;
    // The samples are of range 2, a valid range but not the expected one.
    QTest::newRow("other range") << 1 << 20000 << 0 << QString("unexpected range");
    QTest::newRow("other range with bad codes") << 2 << 20000 << 1 << QString("unexpected range");
    // Sample 7 breaks both code windows at once; the reference is reported, so it is checked
    // before the current.
    QTest::newRow("bad reference and bad current") << 2 << 20000 << 2 << QString("reference ADC is out of range");
    // Samples are checked one after another: the bad current in sample 2 is reported before the
    // bad reference in sample 4 is reached. Checking all references first would change the
    // message.
    QTest::newRow("earlier bad current wins over later bad reference") << 2 << 20000 << 3 << QString("current ADC is out of range");
    // Means 0 to 19 have a population spread of about 5.77, above the limit of 5, while their
    // median 9.5 is within the zero limit. Noise alone causes this rejection.
    QTest::newRow("block means 0..19: noise") << 2 << 20000 << 4 << QString("sample noise is too high");
    // Means 100 to 119 have the same spread of 5.77 but a median of 109.5, so both limits are
    // broken and the order of the checks decides.
    QTest::newRow("noise reported before zero") << 2 << 20000 << 5 << QString("sample noise is too high");
    QTest::newRow("zero 16.001") << 2 << 20000 << 6 << QString("zero offset is too large");
    QTest::newRow("zero -17") << 2 << 20000 << 7 << QString("zero offset is too large");
}

void TestCalibrationMath::estimateZeroRejections()
{
    QFETCH(int, expectedRange);
    QFETCH(int, count);
    QFETCH(int, pattern);
    QFETCH(QString, error);
    std::vector<RawCurrentSample> samples;
    switch (pattern) {
    case 0: samples = samplesWithDeltas([](int) { return 1; }, count); break;
    case 1:
        samples = samplesWithDeltas([](int) { return 1; });
        // Range, current and reference are all wrong in this one sample, so the message shows that
        // the range is checked first.
        samples[7] = RawCurrentSample(3, 5000, 10);
        break;
    case 2:
        samples = samplesWithDeltas([](int) { return 1; });
        samples[7] = RawCurrentSample(2, 5000, 10);
        break;
    case 3:
        samples = samplesWithDeltas([](int) { return 1; });
        samples[2] = RawCurrentSample(2, 15, 2048);
        samples[4] = RawCurrentSample(2, 2048, 2099);
        break;
    case 4: samples = samplesWithDeltas([](int i) { return i / 1000; }); break;
    case 5: samples = samplesWithDeltas([](int i) { return 100 + i / 1000; }); break;
    // Blocks 0 to 9 have mean 16, block 10 has 16.99 and the rest 17. The median is (16 + 16.99) /
    // 2 = 16.495, above the limit of 16, with a spread far below the noise limit.
    case 6: samples = samplesWithDeltas([](int i) { return i < 10010 ? 16 : 17; }); break;
    case 7: samples = samplesWithDeltas([](int) { return -17; }); break;
    }
    // messageOf() returns a marker text when nothing or another exception type is thrown, so this
    // checks the type along with the message.
    QCOMPARE(messageOf<ZeroCalibrationError>([&] { estimate_zero(samples, expectedRange); }), error);
}

void TestCalibrationMath::estimateZeroCodeWindows_data()
{
    QTest::addColumn<int>("cur");
    QTest::addColumn<int>("ref");
    QTest::addColumn<QString>("error");
    // An empty error means the sample must be accepted. The rows take each window edge and the
    // first code beyond it, which fixes both windows as inclusive.
    QTest::newRow("ref 1998") << 2048 << 1998 << QString();
    QTest::newRow("ref 2098") << 2048 << 2098 << QString();
    QTest::newRow("ref 1997") << 2048 << 1997 << QString("reference ADC is out of range");
    QTest::newRow("ref 2099") << 2048 << 2099 << QString("reference ADC is out of range");
    QTest::newRow("cur 16") << 16 << 2048 << QString();
    QTest::newRow("cur 4079") << 4079 << 2048 << QString();
    QTest::newRow("cur 15") << 15 << 2048 << QString("current ADC is out of range");
    QTest::newRow("cur 4080") << 4080 << 2048 << QString("current ADC is out of range");
}

void TestCalibrationMath::estimateZeroCodeWindows()
{
    QFETCH(int, cur);
    QFETCH(int, ref);
    QFETCH(QString, error);
    std::vector<RawCurrentSample> samples = samplesWithDeltas([](int) { return 0; });
    // The sample falls into block 12 and moves only that block's mean. Even a current code of 4079
    // shifts it by just 2.031, a spread of about 0.44, so the noise check still passes.
    samples[12345] = RawCurrentSample(2, cur, ref); // one edge sample among normal ones
    if (error.isEmpty()) {
        const ZeroStatistics stats = estimate_zero(samples, 2);
        // The median ignores the one shifted block and stays at 0; an average over all samples
        // would not.
        QCOMPARE(exact(stats.zero_lsb()), exact(0.0));
        // The odd sample still counts for the extremes: a current code of 16 gives 16 - 2048 =
        // -2032 as minimum, and the other samples keep the maximum at 0.
        QCOMPARE(stats.minimum_lsb(), std::min<qint64>(0, cur - ref));
        QCOMPARE(stats.maximum_lsb(), std::max<qint64>(0, cur - ref));
    } else {
        QCOMPARE(messageOf<ZeroCalibrationError>([&] { estimate_zero(samples, 2); }), error);
    }
}

void TestCalibrationMath::offset_data()
{
    QTest::addColumn<double>("k");
    QTest::addColumn<double>("scale");
    QTest::addColumn<double>("zero");
    QTest::addColumn<double>("expected");
    QTest::addColumn<QString>("error");
    // The offset is -k * scale * zero, here -(1 * 0.29296875 * 3) = -0.87890625. Added as b in the
    // current formula, it brings a difference equal to the zero to 0 uA.
    QTest::newRow("zero 3 on range 1") << 1.0 << 0.29296875 << 3.0 << -0.87890625 << QString();
    QTest::newRow("k 0.75") << 0.75 << 29.296875 << 2.0 << -43.9453125 << QString();
    QTest::newRow("k 1.25") << 1.25 << 2929.6875 << -1.0 << 3662.109375 << QString();
    QTest::newRow("zero 16") << 1.0 << 0.29296875 << 16.0 << -4.6875 << QString();
    QTest::newRow("zero -16") << 1.0 << 0.29296875 << -16.0 << 4.6875 << QString();
    // In rows with an error, the expected value 0.0 is only a filler that offset() doesn't
    // compare.
    QTest::newRow("zero 16.0001") << 1.0 << 0.29296875 << 16.0001 << 0.0 << QString("zero offset is too large");
    QTest::newRow("k 0.7499") << 0.7499 << 0.29296875 << 1.0 << 0.0 << QString("invalid calibration scale");
    QTest::newRow("k 1.2501") << 1.2501 << 0.29296875 << 1.0 << 0.0 << QString("invalid calibration scale");
    QTest::newRow("scale 0") << 1.0 << 0.0 << 1.0 << 0.0 << QString("invalid calibration scale");
    QTest::newRow("scale negative") << 1.0 << -0.29296875 << 1.0 << 0.0 << QString("invalid calibration scale");
    // k is out of range as well, but the finiteness of all inputs is checked before their limits.
    QTest::newRow("NaN zero with bad k") << 2.0 << 0.29296875 << NaN << 0.0 << QString("non-finite calibration value");
    QTest::newRow("infinite k") << Inf << 0.29296875 << 1.0 << 0.0 << QString("non-finite calibration value");
    QTest::newRow("NaN scale") << 1.0 << NaN << 1.0 << 0.0 << QString("non-finite calibration value");
    // Both k and the zero are beyond their limits; the gain and scale check comes before the zero
    // check.
    QTest::newRow("bad k before big zero") << 0.5 << 0.29296875 << 100.0 << 0.0 << QString("invalid calibration scale");
}

void TestCalibrationMath::offset()
{
    QFETCH(double, k);
    QFETCH(double, scale);
    QFETCH(double, zero);
    QFETCH(double, expected);
    QFETCH(QString, error);
    if (error.isEmpty())
        QCOMPARE(exact(calculate_offset(k, scale, zero)), exact(expected));
    else
        QCOMPARE(messageOf<ZeroCalibrationError>([&] { calculate_offset(k, scale, zero); }), error);
}

void TestCalibrationMath::userRange_data()
{
    QTest::addColumn<double>("k");
    QTest::addColumn<double>("b");
    QTest::addColumn<double>("scale");
    QTest::addColumn<bool>("ok");
    // The offset limit is 32 LSB times the scale: 32 * 0.29296875 = 9.375 on range 1, 937.5 on
    // range 2 and 93750 on range 3. The edges are accepted.
    QTest::newRow("+9.375 on range 1") << 1.0 << 9.375 << 0.29296875 << true;
    QTest::newRow("-9.375 on range 1") << 1.0 << -9.375 << 0.29296875 << true;
    QTest::newRow("9.38 on range 1") << 1.0 << 9.38 << 0.29296875 << false;
    QTest::newRow("937.5 on range 2") << 1.0 << 937.5 << 29.296875 << true;
    QTest::newRow("-93750 on range 3") << 1.0 << -93750.0 << 2929.6875 << true;
    QTest::newRow("-93751 on range 3") << 1.0 << -93751.0 << 2929.6875 << false;
    QTest::newRow("k 0.75 edge") << 0.75 << 0.0 << 0.29296875 << true;
    QTest::newRow("k 1.25 edge") << 1.25 << 0.0 << 0.29296875 << true;
    QTest::newRow("k 0.7499") << 0.7499 << 0.0 << 0.29296875 << false;
    QTest::newRow("k 1.2501") << 1.2501 << 0.0 << 0.29296875 << false;
    // Non-finite input gives false here, whereas calculate_offset() throws for it.
    QTest::newRow("infinite offset") << 1.0 << Inf << 0.29296875 << false;
    QTest::newRow("NaN gain") << NaN << 0.0 << 0.29296875 << false;
    QTest::newRow("scale 0") << 1.0 << 0.0 << 0.0 << false;
}

void TestCalibrationMath::userRange()
{
    QFETCH(double, k);
    QFETCH(double, b);
    QFETCH(double, scale);
    QFETCH(bool, ok);
    QCOMPARE(validate_user_range(k, b, scale), ok);
}

void TestCalibrationMath::closeness_data()
{
    QTest::addColumn<int>("field");
    QTest::addColumn<double>("left");
    QTest::addColumn<double>("right");
    QTest::addColumn<bool>("close");
    // Near zero an absolute tolerance of 1e-5 applies, because a purely relative one would shrink
    // to almost nothing.
    QTest::newRow("offsets 0 and 1e-5") << 1 << 0.0 << 1e-05 << true;
    QTest::newRow("offsets 0 and 1.1e-5") << 3 << 0.0 << 1.1e-05 << false;
    QTest::newRow("gains 1 and 1.00001") << 0 << 1.0 << 1.00001 << true;
    QTest::newRow("gains 1 and 1.0000102") << 4 << 1.0 << 1.0000102 << false;
    // For big values the tolerance is relative: 1e-5 of 93750 is about 0.94, so a difference of
    // 0.9 passes and the 1.0 of the next row does not.
    QTest::newRow("relative on big values") << 5 << 93750.0 << 93750.9 << true;
    QTest::newRow("relative on big values, beyond") << 5 << 93750.0 << 93751.0 << false;
    QTest::newRow("+0 and -0") << 1 << 0.0 << -0.0 << true;
    // Rounding to float32 changes a value of this size by a relative error below 1e-7, well inside
    // the tolerance, so values stored as float32 still count as close.
    QTest::newRow("value and its float32") << 2 << 0.9990123 << double(float(0.9990123)) << true;
    QTest::newRow("offset and its float32") << 3 << -4.2871 << double(float(-4.2871)) << true;
    // Equal infinities need a test for equality first, because their difference is NaN and fails
    // any comparison with a tolerance.
    QTest::newRow("inf and inf") << 0 << Inf << Inf << true;
    QTest::newRow("inf and -inf") << 0 << Inf << -Inf << false;
    // A relative tolerance taken from infinity would itself be infinite and accept any partner, so
    // infinities need separate handling.
    QTest::newRow("inf and big") << 0 << Inf << 1e308 << false;
    QTest::newRow("NaN and NaN") << 0 << NaN << NaN << false;
    QTest::newRow("NaN and 1") << 5 << NaN << 1.0 << false;
}

void TestCalibrationMath::closeness()
{
    QFETCH(int, field);
    QFETCH(double, left);
    QFETCH(double, right);
    QFETCH(bool, close);
    // Both sets start out equal, with gains at the even positions and offsets at the odd ones.
    // Only the row's field differs, so it alone decides the result.
    std::array<double, 6> a{1, 0, 1, 0, 1, 0};
    std::array<double, 6> b = a;
    a[std::size_t(field)] = left;
    b[std::size_t(field)] = right;
    const CalibrationValues l(a[0], a[1], a[2], a[3], a[4], a[5]);
    const CalibrationValues r(b[0], b[1], b[2], b[3], b[4], b[5]);
    QCOMPARE(values_close(l, r), close);
    // The result must not depend on the order of the arguments, so the tolerance cannot be taken
    // from the left value alone.
    QCOMPARE(values_close(r, l), close);
    // A set is close to itself, even with an infinite field, unless a field is NaN.
    QCOMPARE(values_close(l, l), !std::isnan(left));
}

QTEST_APPLESS_MAIN(TestCalibrationMath)
#include "tst_calibration_math.moc"
