// Calibration limits, nominal scales, records and the error hierarchy.

#include "calibration_limits.h"

#include <QtTest>

#include <type_traits>

// Pins the numbers, record types and exceptions of calibration_limits.h to fixed expectations, so
// a change to one of them shows up as a failed test. Constants and nominal scales are compared
// with literals by exact equality, the records partly at compile time. errorHierarchy() runs once
// for each row of errorHierarchy_data(), throws the exception the row selects and notes which
// handlers catch it. The slots share no state, and QTEST_APPLESS_MAIN runs them without an
// application object.
class TestCalibrationLimits : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void limits();
    void nominalScales();
    void records();
    void errorHierarchy_data();
    void errorHierarchy();
    void deviceStatusError();
};

void TestCalibrationLimits::limits()
{
    QCOMPARE(ZERO_SAMPLE_COUNT, 20000);
    QCOMPARE(ZERO_BLOCK_SIZE, 1000);
    // Leaves no partial block: 20000 samples make exactly 20 blocks of 1000.
    QCOMPARE(ZERO_SAMPLE_COUNT % ZERO_BLOCK_SIZE, 0);
    // Doubles go through QVERIFY with ==, because QCOMPARE on doubles accepts small differences.
    QVERIFY(AUTO_ZERO_LIMIT_LSB == 16.0);
    QVERIFY(MANUAL_ZERO_LIMIT_LSB == 32.0);
    QVERIFY(MAX_NOISE_LSB == 5.0);
    QCOMPARE(MIN_REFERENCE_ADC, 1998);
    QCOMPARE(MAX_REFERENCE_ADC, 2098);
    QCOMPARE(MIN_CURRENT_ADC, 16);
    QCOMPARE(MAX_CURRENT_ADC, 4079);
    QVERIFY(MIN_GAIN == 0.75);
    QVERIFY(MAX_GAIN == 1.25);
    QVERIFY(WRITE_TIMEOUT == 1.0);
}

void TestCalibrationLimits::nominalScales()
{
    // Exactly 1.46484375e-5 V over the sense resistance, in microamperes.
    const double resistances[] = {50.0, 0.5, 0.005};
    const double literals[] = {0.29296875, 29.296875, 2929.6875};
    for (int id = 1; id <= 3; ++id) {
        QVERIFY(NOMINAL_SCALES_UA_PER_LSB.contains(id));
        QVERIFY(*NOMINAL_SCALES_UA_PER_LSB.find(id) == literals[id - 1]);
        QVERIFY(NOMINAL_SCALES_UA_PER_LSB.at(id) == literals[id - 1]);
        // For id 1 this is 1.46484375e-5 / 50 * 1e6 = 0.29296875. The comparison is exact, so even
        // the order of the operations matters.
        QVERIFY(1.46484375e-5 / resistances[id - 1] * 1e6 == literals[id - 1]);
    }
    // Ids outside 1..3 have no scale: find() reports that with an empty optional, at() with an
    // exception.
    for (int id : {0, 4, -1, 256}) {
        QVERIFY(!NOMINAL_SCALES_UA_PER_LSB.contains(id));
        QVERIFY(!NOMINAL_SCALES_UA_PER_LSB.find(id).has_value());
        QVERIFY_THROWS_EXCEPTION(std::out_of_range, NOMINAL_SCALES_UA_PER_LSB.at(id));
    }
}

void TestCalibrationLimits::records()
{
    // constexpr lets the static_asserts below compare at compile time, so the constructor and both
    // comparisons must stay constexpr.
    constexpr RawCurrentSample a(1, 2050, 2048);
    static_assert(a == RawCurrentSample(1, 2050, 2048));
    static_assert(a != RawCurrentSample(1, 2050, 2047));
    static_assert(a != RawCurrentSample(2, 2050, 2048));
    // Fields are read through accessors only; nothing can assign to them.
    static_assert(!std::is_assignable_v<decltype((a.range_id())), int>);
    QCOMPARE(a.range_id(), 1);
    QCOMPARE(a.cur_adc(), 2050);
    QCOMPARE(a.ref_adc(), 2048);

    const ZeroStatistics s(20000, 3.0, 3.5, 1.0, -2, 7);
    QCOMPARE(s.sample_count(), 20000);
    QVERIFY(s.zero_lsb() == 3.0 && s.mean_lsb() == 3.5 && s.standard_deviation_lsb() == 1.0);
    QCOMPARE(s.minimum_lsb(), -2);
    QCOMPARE(s.maximum_lsb(), 7);
    QVERIFY(s == ZeroStatistics(20000, 3.0, 3.5, 1.0, -2, 7));
    QVERIFY(!(s == ZeroStatistics(20000, 3.0, 3.5, 1.0, -2, 8)));
}

void TestCalibrationLimits::errorHierarchy_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("message");
    QTest::addColumn<bool>("protocol"); // caught as CalibrationProtocolError
    // The number selects the throw in errorHierarchy(). Kinds 2 and 3 don't receive the message,
    // so their text here must match what the classes build themselves.
    QTest::newRow("timeout") << 0 << "CAL_GET timed out" << true;
    QTest::newRow("cancelled") << 1 << "calibration cancelled" << true;
    QTest::newRow("possibly committed") << 2 << "calibration may be saved; reconnect and read parameters" << true;
    QTest::newRow("device status") << 3 << "device returned status 6" << true;
    QTest::newRow("plain protocol") << 4 << "invalid control response" << true;
    QTest::newRow("zero calibration") << 5 << "zero offset is too large" << false;
}

void TestCalibrationLimits::errorHierarchy()
{
    QFETCH(int, kind);
    QFETCH(QString, message);
    QFETCH(bool, protocol);
    const std::string text = message.toStdString();
    const auto raise = [&] {
        switch (kind) {
        case 0: throw CalibrationTimeout(text);
        case 1: throw CalibrationCancelled(text);
        case 2: throw CalibrationPossiblyCommitted();
        case 3: throw DeviceStatusError(6);
        case 4: throw CalibrationProtocolError(text);
        default: throw ZeroCalibrationError(text);
        }
    };
    bool caughtAsProtocol = false;
    QString seen;
    try {
        // Two levels test two base classes: the inner handler catches by CalibrationProtocolError,
        // the outer ones by standard base. Protocol errors must arrive as std::runtime_error,
        // ZeroCalibrationError as std::invalid_argument without passing the inner handler.
        try {
            raise();
        } catch (const CalibrationProtocolError &e) {
            caughtAsProtocol = true;
            seen = e.what();
            // A bare throw passes on the original object; throwing e would copy only its
            // CalibrationProtocolError part.
            throw;
        }
    } catch (const std::runtime_error &e) {
        QVERIFY(protocol);
        seen = e.what();
    } catch (const std::invalid_argument &e) {
        QVERIFY(!protocol);
        seen = e.what();
    }
    QCOMPARE(caughtAsProtocol, protocol);
    QCOMPARE(seen, message);
}

void TestCalibrationLimits::deviceStatusError()
{
    for (int status : {1, 6, 7}) {
        const DeviceStatusError e(status);
        QCOMPARE(e.status(), status);
        QCOMPARE(QString(e.what()), QString("device returned status %1").arg(status));
    }
}

QTEST_APPLESS_MAIN(TestCalibrationLimits)
#include "tst_calibration_limits.moc"
