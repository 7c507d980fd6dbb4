#include "pixel_map.h"

#include "qcp.h"

#include <QTest>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

namespace {

bool sameBits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

} // namespace

// The plot's inline arithmetic gives exactly the numbers of the calls it stands for, so its
// drawing sets the pixels it set with them.
class TestPixelMap : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // The inline mapping of a linear axis equals QCPAxis::coordToPixel bit for bit.
    void axisMapMatchesAxis_data()
    {
        QTest::addColumn<double>("lower");
        QTest::addColumn<double>("upper");
        QTest::addColumn<QSize>("size");
        QTest::newRow("live window") << 3590.123 << 3600.123 << QSize(1920 + 130, 896 + 60);
        QTest::newRow("first seconds") << 0.0 << 10.0 << QSize(1000, 420);
        QTest::newRow("current range") << -412.5 << 4537.5 << QSize(777, 333);
        QTest::newRow("tiny span") << 1.0 << 1.0 + 1e-9 << QSize(640, 480);
        QTest::newRow("hours") << 0.0 << 86400.0 * 3 << QSize(3000, 1200);
    }
    void axisMapMatchesAxis()
    {
        QFETCH(double, lower);
        QFETCH(double, upper);
        QFETCH(QSize, size);
        QCustomPlot plot;
        plot.resize(size);
        plot.yAxis2->setVisible(true);
        for (QCPAxis *axis : {plot.xAxis, plot.yAxis, plot.yAxis2})
            axis->setRange(lower, upper);
        plot.replot(QCustomPlot::rpImmediateRefresh); // lays the axis rect out
        std::mt19937_64 random(7);
        std::uniform_real_distribution<double> inside(lower, upper);
        std::vector<double> values = {lower, upper, 0.0, -0.0, (lower + upper) / 2, lower - 1e6, upper + 1e6, 1e300,
                                      -1e300};
        for (int i = 0; i < 2000; ++i)
            values.push_back(inside(random));
        for (QCPAxis *axis : {plot.xAxis, plot.yAxis, plot.yAxis2}) {
            pixel_map::AxisMap map;
            QVERIFY(pixel_map::axis_map(*axis, map));
            for (double v : values)
                QVERIFY2(sameBits(map(v), axis->coordToPixel(v)),
                         qPrintable(QStringLiteral("%1: %2 against %3").arg(v, 0, 'g', 17).arg(map(v), 0, 'g', 17)
                                        .arg(axis->coordToPixel(v), 0, 'g', 17)));
        }
        // Axes that are not linear or run backwards are left to the axis.
        pixel_map::AxisMap map;
        plot.xAxis->setRangeReversed(true);
        QVERIFY(!pixel_map::axis_map(*plot.xAxis, map));
        plot.yAxis->setScaleType(QCPAxis::stLogarithmic);
        QVERIFY(!pixel_map::axis_map(*plot.yAxis, map));
    }

    // Rounding, floor and ceiling equal the library's on halves, on the doubles next to
    // them, on negative values, far outside the fast range and on random values.
    void roundingMatchesLibrary()
    {
        std::vector<double> values = {0.0, -0.0, 0.5, -0.5, 1.5, -1.5, 2.5, -2.5, 0.49999999999999994,
                                      -0.49999999999999994, 1e9, -1e9, 1e9 - 0.5, 2147483000.5, -2147483000.5, 1e-300};
        for (double half = -1000.5; half <= 1000.5; half += 1.0) {
            values.push_back(half);
            values.push_back(std::nextafter(half, 1e9));
            values.push_back(std::nextafter(half, -1e9));
            values.push_back(half + 0.5);
            values.push_back(std::nextafter(half + 0.5, -1e9));
        }
        std::mt19937_64 random(11);
        std::uniform_real_distribution<double> wide(-5000.0, 5000.0);
        for (int i = 0; i < 20000; ++i)
            values.push_back(wide(random));
        for (double v : values) {
            QCOMPARE(pixel_map::round_int(v), int(std::lround(v)));
            QCOMPARE(pixel_map::floor_int(v), int(std::floor(v)));
            const float f = float(v);
            QCOMPARE(pixel_map::ceil_int(f), int(std::ceil(f)));
            QCOMPARE(pixel_map::ceil_int(f - 0.5f), int(std::ceil(f - 0.5f)));
        }
    }
};

QTEST_MAIN(TestPixelMap)
#include "tst_pixel_map.moc"
