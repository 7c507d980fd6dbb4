// The CSV number writer against the C library's "%.*f" in the C locale.

#include "fixed_format.h"

#include <QTest>

#include <bit>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <limits>
#include <random>
#include <string>

// Formats the same double with write_fixed and with snprintf and requires identical text, for 0 to
// 6 decimals. One test walks through chosen edge values, the other through seeded random ones, and
// both go through the helpers mine and reference.
class TestFixedFormat : public QObject
{
    Q_OBJECT

    static std::string mine(double v, int decimals)
    {
        // The largest double has 309 digits before the point, so sign, point and 17 decimals still
        // fit.
        char buf[400];
        // write_fixed returns the end of its text, so no terminator is needed.
        return std::string(buf, write_fixed(buf, buf + sizeof buf, v, decimals));
    }
    static std::string reference(double v, int decimals)
    {
        char buf[400];
        const int n = std::snprintf(buf, sizeof buf, "%.*f", decimals, v);
        return std::string(buf, std::size_t(n));
    }

private Q_SLOTS:
    // snprintf takes its decimal mark from the locale, and a comma would make every comparison
    // with decimals fail.
    void initTestCase() { std::setlocale(LC_ALL, "C"); }

    void chosenValues_data()
    {
        QTest::addColumn<double>("value");
        const double nan = std::numeric_limits<double>::quiet_NaN();
        const double inf = std::numeric_limits<double>::infinity();
        // Includes exact ties (0.125 at two decimals), near ties on either side (0.005 lies just
        // above, its float just below) and carries that add a digit (9.9999995 at five decimals
        // becomes 10.00000).
        const double list[] = {0.0, -0.0, 1.0, -1.0, 0.5, 0.125, 0.375, -0.125, 2.5e-7, 5e-7, 1.5e-6,
                               0.00005, 0.000049999, 3.3, double(3.3f), 1234.5, 0.015625, 0.005,
                               double(0.005f), 9.9999995, 99.995, 0.99999949999, 1e15, 1.8e13,
                               1.8446744073709552e13, 4503599627370495.5, 9007199254740993.0, 1e19,
                               1e20, double(3.4e38f), 1.7976931348623157e308, 4.9e-324, 2.2250738585072014e-308,
                               inf, -inf, nan, 123456789.123456789, -98765.4321};
        for (double v : list)
            QTest::newRow(reference(v, 17).c_str()) << v;
    }
    void chosenValues()
    {
        QFETCH(double, value);
        for (int d = 0; d <= 6; ++d)
            QCOMPARE(mine(value, d), reference(value, d));
    }

    // Random bit patterns over every magnitude, random floats widened, and exact ties.
    void randomValues()
    {
        std::mt19937_64 rng(2024);
        for (int i = 0; i < 300000; ++i) {
            double v;
            // Since 4 and 7 share no factor, each kind of value meets each number of decimals
            // within 28 rounds.
            switch (i % 4) {
            case 0: v = std::bit_cast<double>(rng()); break;
            case 1: v = double(std::bit_cast<float>(std::uint32_t(rng()))); break;
            // A whole number divided by a power of two up to 2^23 ends in exact binary fractions,
            // such as 1/8.
            case 2: v = std::ldexp(double(rng() % 2000001) - 1000000.0, -int(rng() % 24)); break;
            default: v = std::uniform_real_distribution<double>(-1e7, 1e7)(rng); break;
            }
            const int d = i % 7;
            if (mine(v, d) != reference(v, d))
                QFAIL(qPrintable(QString("%1 with %2 decimals: %3 vs %4")
                                     .arg(reference(v, 17).c_str()).arg(d)
                                     .arg(mine(v, d).c_str(), reference(v, d).c_str())));
        }
    }
};

QTEST_GUILESS_MAIN(TestFixedFormat)
#include "tst_fixed_format.moc"
