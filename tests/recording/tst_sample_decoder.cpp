/*
 * Checks a SampleDecoder by building raw frames, pushing them through process_packet and comparing
 * what reaches the sink with exact numbers. The sink is either a function that receives three
 * parallel arrays or a RowSink that hands out memory and is then told how much of it was filled.
 * Hand-computed cases pin the scales, the validity limits, the time base and the error handling.
 * Two randomised tests then hold the vector path, the table path and both kinds of sink to
 * identical bits. Calibration is set before the frames it applies to, and the first frame that
 * announces samples fixes time zero for its decoder.
 */
#include "sample_decoder.h"

#include "calibration_limits.h"
#include "calibration_math.h"
#include "calibration_protocol.h"
#include "frame_builder.h"
#include "exact_compare.h"
#include "log_capture.h"

#include <QTest>

#include <cmath>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <vector>

namespace {

// Index i in t, v and c belongs to one accepted sample, because a batch extends the three vectors
// by the same n. calls counts batches rather than samples, so a test can tell one delivery of 99
// samples from several smaller ones.
struct Output
{
    std::vector<double> t, v, c;
    int calls = 0;
};

// The returned function holds a reference to out, so the Output has to outlive the decoder that
// calls it; the tests declare it first and it is destroyed last. The batch is copied during the
// call, and no pointer into the decoder's memory is kept.
SampleDecoder::PushBatch collect(Output &out)
{
    return [&out](const double *t, const double *v, const double *c, std::size_t n) {
        ++out.calls;
        out.t.insert(out.t.end(), t, t + n);
        out.v.insert(out.v.end(), v, v + n);
        out.c.insert(out.c.end(), c, c + n);
    };
}

// The same timestamp and count go into the frame and beside it as arguments, so the two agree
// here. Tests that need a count at odds with the frame length call process_packet directly.
void feed(SampleDecoder &decoder, std::uint64_t timestamp_us, const std::vector<RawSample> &samples)
{
    const auto frame = build_frame(timestamp_us, samples);
    decoder.process_packet(frame, timestamp_us, static_cast<int>(samples.size()));
}

// Field order is range, voltage, current, reference. The values lie inside the accepted limits and
// give a difference of 2100 - 2048 = 52 counts, or 52 x 29.296875 = 1523.4375 uA before the
// divider current is taken off.
constexpr RawSample GOOD{2, 620, 2100, 2048};

// The conversion of one sample as the formula states it, step by step.
struct Reference
{
    // Indexed by range id, so slots 1 to 3 carry the calibration. Slot 0 is there to keep the
    // index direct and is not used for accepted samples, whose range starts at 1.
    float k[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    float b[4] = {0.0f, 0.0f, 0.0f, 0.0f};

    // Both ends of each limit are inclusive. Voltage and current have no lower check, which
    // suffices because the generated samples are never negative. Call this before convert, which
    // uses rng as an index into arrays of four.
    bool accepts(const RawSample &s) const
    {
        return s.rng >= 1 && s.rng <= 3 && s.ref_adc >= 1998 && s.ref_adc <= 2098 && s.v_adc <= 2730
               && s.c_adc <= 4096;
    }
    // Runs apply_calibrated_current on spans of length one, so grouping cannot influence the
    // reference result. The current drawn by the voltage divider is passed in microamperes:
    // 4.9951171875 V over 1,100,000 ohms is 4.541015625 uA.
    void convert(const RawSample &s, double &v, double &c) const
    {
        v = static_cast<double>(s.v_adc) * SampleDecoder::VOLT_FACTOR;
        const double divider = v / (SampleDecoder::VOLT_RES_HIGH + SampleDecoder::VOLT_RES_LOW) * 1000000.0;
        // Both counts become float before the subtraction, so a current below the reference gives
        // a negative difference: 2000 - 2048 is -48.
        const float delta = static_cast<float>(s.c_adc) - static_cast<float>(s.ref_adc);
        const float scale = SampleDecoder::FACTOR_LUT[s.rng];
        double out = 0.0;
        apply_calibrated_current(std::span<const float>(&delta, 1), std::span<const float>(&scale, 1),
                                 std::span<const float>(&k[s.rng], 1), std::span<const float>(&b[s.rng], 1),
                                 std::span<const double>(&divider, 1), std::span<double>(&out, 1));
        c = out;
    }
};

// Compares memory instead of using ==, since == treats 0.0 and -0.0 as equal and a NaN as
// different from itself. The calibrations with signed zeros and infinities can produce both. The
// size test comes first and keeps memcmp within the shorter vector.
bool same_bits(const std::vector<double> &a, const std::vector<double> &b)
{
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0;
}

} // namespace

// Lets RawSample travel through addColumn and QFETCH. The macro specialises a Qt template, so it
// has to stand at global scope, outside the unnamed namespace.
Q_DECLARE_METATYPE(RawSample)

class TestSampleDecoder : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void constants()
    {
        QCOMPARE(SampleDecoder::FRAME_META_SIZE, std::size_t(11));
        QCOMPARE(SampleDecoder::SAMPLE_SIZE, std::size_t(7));
        // This equals 33/4096, a fraction a double holds exactly. Products with ADC counts are
        // therefore exact too, which is why the voltages below can be compared without a
        // tolerance.
        QCOMPARE_EXACT(SampleDecoder::VOLT_FACTOR, 0.008056640625);
        QCOMPARE(SampleDecoder::MAX_VOLT_ADC, 2730);
        // The recorder's own scale table must stay equal to the protocol's nominal scales.
        for (int id = 0; id < 256; ++id) {
            const auto nominal = NOMINAL_SCALES_UA_PER_LSB.find(id);
            // An id without a nominal scale must hold 0 in the table, so the loop covers the
            // unused ids as well as the real ranges. The nominal value is narrowed to float first
            // because the table stores floats.
            const float expected = nominal ? static_cast<float>(*nominal) : 0.0f;
            QCOMPARE_EXACT(SampleDecoder::FACTOR_LUT[id], expected);
        }
        QCOMPARE_EXACT(SampleDecoder::FACTOR_LUT[2], 29.296875f);
    }

    void workedExample_data()
    {
        QTest::addColumn<double>("k");
        QTest::addColumn<double>("b");
        QTest::addColumn<double>("current");
        QTest::newRow("neutral") << 1.0 << 0.0 << 1518.896484375;
        // Gain and offset act on the measured current before the divider current is subtracted:
        // 1523.4375 x 1.02 - 3.5 = 1550.40625, less 4.541015625 gives 1545.865234375. Subtracting
        // first would give about 1545.774, so this row also pins the order of the steps.
        QTest::newRow("k 1.02, b -3.5") << 1.02 << -3.5 << 1545.865234375;
    }

    void workedExample()
    {
        QFETCH(double, k);
        QFETCH(double, b);
        QFETCH(double, current);
        Output out;
        SampleDecoder decoder(collect(out));
        // The arguments are gain and offset pairs for ranges 1, 2 and 3. GOOD uses range 2, so the
        // values under test go into the middle pair.
        decoder._set_calibration(CalibrationValues(1.0, 0.0, k, b, 1.0, 0.0));
        feed(decoder, 5'000'000, {GOOD});
        feed(decoder, 5'010'000, {GOOD, GOOD, GOOD, GOOD});
        QCOMPARE(out.calls, 2);
        QCOMPARE_EXACT(out.v.at(0), 4.9951171875);
        QCOMPARE_EXACT(out.c.at(0), current);
        QCOMPARE_EXACT(out.t.at(0), 0.0);
        // 10,000 us after the first frame, position 3.
        QCOMPARE_EXACT(out.t.at(4), 0.0103);
    }

    void validityBounds_data()
    {
        QTest::addColumn<int>("rng");
        QTest::addColumn<int>("v_adc");
        QTest::addColumn<int>("c_adc");
        QTest::addColumn<int>("ref_adc");
        QTest::addColumn<bool>("passes");

        // Each limit is probed on both sides while the other three fields keep the values of GOOD,
        // so a rejection can be traced to a single field.
        QTest::newRow("range 0") << 0 << 620 << 2100 << 2048 << false;
        QTest::newRow("range 1") << 1 << 620 << 2100 << 2048 << true;
        QTest::newRow("range 3") << 3 << 620 << 2100 << 2048 << true;
        QTest::newRow("range 4") << 4 << 620 << 2100 << 2048 << false;
        QTest::newRow("range 255") << 255 << 620 << 2100 << 2048 << false;
        QTest::newRow("ref 1997") << 2 << 620 << 2100 << 1997 << false;
        QTest::newRow("ref 1998") << 2 << 620 << 2100 << 1998 << true;
        QTest::newRow("ref 2098") << 2 << 620 << 2100 << 2098 << true;
        QTest::newRow("ref 2099") << 2 << 620 << 2100 << 2099 << false;
        QTest::newRow("ref 0") << 2 << 620 << 2100 << 0 << false;
        QTest::newRow("volt 0") << 2 << 0 << 2100 << 2048 << true;
        QTest::newRow("volt 2730") << 2 << 2730 << 2100 << 2048 << true;
        QTest::newRow("volt 2731") << 2 << 2731 << 2100 << 2048 << false;
        QTest::newRow("volt 65535") << 2 << 65535 << 2100 << 2048 << false;
        QTest::newRow("current 0") << 2 << 620 << 0 << 2048 << true;
        QTest::newRow("current 4096") << 2 << 620 << 4096 << 2048 << true;
        QTest::newRow("current 4097") << 2 << 620 << 4097 << 2048 << false;
        QTest::newRow("current 65535") << 2 << 620 << 65535 << 2048 << false;
    }

    void validityBounds()
    {
        QFETCH(int, rng);
        QFETCH(int, v_adc);
        QFETCH(int, c_adc);
        QFETCH(int, ref_adc);
        QFETCH(bool, passes);
        Output out;
        SampleDecoder decoder(collect(out));
        // The sample under test sits between two good ones.
        feed(decoder, 0, {GOOD, {rng, v_adc, c_adc, ref_adc}, GOOD});
        // The neighbours must survive whatever happens to the middle sample, which would expose a
        // rejection that drops the rest of the frame.
        QCOMPARE(out.t.size(), std::size_t(passes ? 3 : 2));
        // The last sample keeps position 2, hence 200 us, whether or not the one before it was
        // dropped.
        QCOMPARE_EXACT(out.t.back(), 0.0002);
        if (passes) {
            QCOMPARE_EXACT(out.t.at(1), 0.0001);
            QCOMPARE_EXACT(out.v.at(1), v_adc * 0.008056640625);
        }
    }

    void conversions_data()
    {
        QTest::addColumn<RawSample>("sample");
        QTest::addColumn<double>("volts");
        QTest::addColumn<double>("current");
        // At 0 V nothing is subtracted: the plain c_diff times the nominal scale.
        QTest::newRow("low, 0 V") << RawSample{1, 0, 2148, 2048} << 0.0 << 29.296875;
        // One count on range 3 is worth 2929.6875 uA, ten thousand times a count on range 1.
        QTest::newRow("high, 0 V") << RawSample{3, 0, 2049, 2048} << 0.0 << 2929.6875;
        // Below the reference: a negative current.
        QTest::newRow("negative") << RawSample{2, 0, 2000, 2048} << 0.0 << -1406.25;
        // Largest voltage: 21.99462890625 V draws 19.99511718750... uA through the divider.
        QTest::newRow("max volts") << RawSample{1, 2730, 2048, 2048} << 21.99462890625
                                   << 0.0 - 21.99462890625 / 1100000.0 * 1000000.0;
    }

    void conversions()
    {
        QFETCH(RawSample, sample);
        QFETCH(double, volts);
        QFETCH(double, current);
        Output out;
        SampleDecoder decoder(collect(out));
        // The stamp of 42 has no effect on the values, since it becomes this decoder's own time
        // zero.
        feed(decoder, 42, {sample});
        QCOMPARE(out.v.size(), std::size_t(1));
        QCOMPARE_EXACT(out.v[0], volts);
        QCOMPARE_EXACT(out.c[0], current);
    }

    void eachSampleUsesItsRange()
    {
        Output out;
        SampleDecoder decoder(collect(out));
        decoder._set_calibration(CalibrationValues(2.0, 1.0, 0.5, -2.0, 1.5, 100.0));
        // Neighbouring samples switch range, so a gain or offset carried over from the previous
        // sample would show. At 0 V the divider takes nothing: the first gives 2929.6875 x 1.5 +
        // 100 = 4494.53125, and the second, with ten counts on range 1, gives 2.9296875 x 2 + 1 =
        // 6.859375.
        feed(decoder, 0, {{3, 0, 2049, 2048}, {1, 0, 2058, 2048}, {2, 0, 2050, 2048}, {1, 0, 2049, 2048}});
        const std::vector<double> expected{2929.6875 * 1.5 + 100.0, 2.9296875 * 2.0 + 1.0,
                                           58.59375 * 0.5 - 2.0, 0.29296875 * 2.0 + 1.0};
        QCOMPARE(out.c, expected);
    }

    void calibrationTables()
    {
        Output out;
        SampleDecoder decoder(collect(out));
        // A new decoder starts neutral for the whole table, so samples decoded before calibration
        // keep their nominal current.
        for (int id = 0; id < 256; ++id) {
            QCOMPARE_EXACT(decoder.multiplier_lut()[id], 1.0f);
            QCOMPARE_EXACT(decoder.offset_lut()[id], 0.0f);
        }
        decoder._set_calibration(CalibrationValues(1.1, -0.25, 1.02, -3.5, 0.9, 12.0));
        QCOMPARE_EXACT(decoder.multiplier_lut()[1], 1.1f);
        QCOMPARE_EXACT(decoder.multiplier_lut()[2], 1.02f); // rounded to float32
        QCOMPARE_EXACT(decoder.multiplier_lut()[3], 0.9f);
        QCOMPARE_EXACT(decoder.offset_lut()[1], -0.25f);
        QCOMPARE_EXACT(decoder.offset_lut()[2], -3.5f);
        QCOMPARE_EXACT(decoder.offset_lut()[3], 12.0f);
        // Entries next to the three ranges must stay neutral when a calibration is written.
        QCOMPARE_EXACT(decoder.multiplier_lut()[0], 1.0f);
        QCOMPARE_EXACT(decoder.multiplier_lut()[4], 1.0f);
        // Setting neutral values again has to overwrite the earlier ones completely; nothing may
        // accumulate from one call to the next.
        decoder._set_calibration(CalibrationValues(1.0, 0.0, 1.0, 0.0, 1.0, 0.0));
        for (int id = 0; id < 256; ++id) {
            QCOMPARE_EXACT(decoder.multiplier_lut()[id], 1.0f);
            QCOMPARE_EXACT(decoder.offset_lut()[id], 0.0f);
        }
    }

    // Follows one decoder through its life, so the steps depend on their order: the time zero
    // fixed by the second frame is what the later times are measured from.
    void timeBase()
    {
        Output out;
        SampleDecoder decoder(collect(out));
        QVERIFY(!decoder.base_timestamp_us());

        // A frame announcing no samples is ignored and fixes no time zero.
        decoder.process_packet(build_frame(1'000, {}), 1'000, 0);
        QVERIFY(!decoder.base_timestamp_us());

        // A first frame with every sample rejected still becomes time zero.
        feed(decoder, 2'000'000, {{0, 0, 0, 0}, {4, 0, 0, 0}});
        QCOMPARE(out.calls, 0);
        QCOMPARE(*decoder.base_timestamp_us(), std::uint64_t(2'000'000));

        feed(decoder, 2'500'000, {GOOD});
        QCOMPARE_EXACT(out.t.back(), 0.5);

        // A frame stamped before the first one gives negative times, not a wrap-around.
        feed(decoder, 1'999'000, {GOOD, GOOD});
        QCOMPARE_EXACT(out.t.at(1), -0.001);
        QCOMPARE_EXACT(out.t.at(2), -0.0009);
        QCOMPARE(*decoder.base_timestamp_us(), std::uint64_t(2'000'000));
    }

    // Time comes from a sample's position in the frame, not from its position in the output. After
    // sample 3 is dropped, output index 3 holds sample 4 at 400 us and the last index, 98, holds
    // sample 99 at 9,900 us.
    void rejectedSampleLeavesAHole()
    {
        Output out;
        SampleDecoder decoder(collect(out));
        std::vector<RawSample> samples(100, GOOD);
        samples[3].ref_adc = 2099;
        feed(decoder, 7, samples);
        QCOMPARE(out.calls, 1);
        QCOMPARE(out.t.size(), std::size_t(99));
        QCOMPARE_EXACT(out.t[2], 0.0002);
        QCOMPARE_EXACT(out.t[3], 0.0004); // sample 4
        QCOMPARE_EXACT(out.t[98], 0.0099);
    }

    // Every path of the decoder (groups of samples, the per-sample tail, the table path
    // alone) gives the formula's values bit for bit, at every frame length, with rejected
    // samples anywhere and calibrations with signs, signed zeros and extremes.
    void pathsMatchTheFormula_data()
    {
        QTest::addColumn<QList<float>>("calibration"); // k1 b1 k2 b2 k3 b3
        const float inf = std::numeric_limits<float>::infinity();
        QTest::newRow("neutral") << QList<float>{1.0f, 0.0f, 1.0f, 0.0f, 1.0f, 0.0f};
        QTest::newRow("typical") << QList<float>{1.013f, -0.37f, 0.987f, 2.5f, 1.0021f, -31.25f};
        // A zero product plus a zero offset has a sign that depends on both operands, so these
        // rows catch a path that takes a shortcut around adding zero.
        QTest::newRow("negative gain, signed zero") << QList<float>{-1.0f, -0.0f, -0.5f, -0.0f, -3.0e-7f, 0.0f};
        // On range 2 an infinite gain meets an offset of minus infinity, which gives NaN for zero
        // or positive differences. The offset 1.0e-45f is subnormal, so a path that flushes such
        // values to zero could differ.
        QTest::newRow("extremes") << QList<float>{3.0e38f, 1.0e-45f, inf, -inf, 1.0e-30f, 3.0e38f};
    }

    void pathsMatchTheFormula()
    {
        QFETCH(QList<float>, calibration);
        Reference ref;
        // The list holds gain and offset in turn, so range 2 reads entries 2 and 3.
        for (int id = 1; id <= 3; ++id) {
            ref.k[id] = calibration[2 * (id - 1)];
            ref.b[id] = calibration[2 * (id - 1) + 1];
        }
        const CalibrationValues values(ref.k[1], ref.b[1], ref.k[2], ref.b[2], ref.k[3], ref.b[3]);
        Output fast, table;
        SampleDecoder fast_decoder(collect(fast)), table_decoder(collect(table));
        fast_decoder._set_calibration(values);
        table_decoder._set_calibration(values);
        // Forces the table path on this decoder; the other keeps its default setting. Both get the
        // same frames.
        table_decoder.set_vector_path(false);
        Output expected;
        std::uint32_t seed = 7;
        // A fixed seed makes a failure repeatable. The low eight bits are dropped because they
        // cycle quickly in this kind of generator, which leaves 24 bits, so the casts to int
        // cannot overflow.
        auto next = [&] {
            seed = seed * 1664525u + 1013904223u;
            return seed >> 8;
        };
        std::uint64_t stamp = 5'000'000;
        for (int round = 0; round < 3; ++round) {
            for (int count = 1; count <= 100; ++count) {
                std::vector<RawSample> samples;
                for (int i = 0; i < count; ++i) {
                    // The starting point is a valid sample: 1 + next() % 3 gives ranges 1 to 3,
                    // and 1998 + next() % 101 gives 1998 to 2098. Braced initialisers are
                    // evaluated from left to right, so the draws have a fixed order.
                    RawSample s{int(1 + next() % 3), int(next() % 2731), int(next() % 4097), int(1998 + next() % 101)};
                    switch (next() % 24) { // about one in four rejected, by each bound and just inside it
                    case 0: s.rng = int(next() % 2 ? 0 : 4 + next() % 252); break;
                    case 1: s.ref_adc = int(next() % 2 ? 1997 : 2099 + next() % 60000); break;
                    case 2: s.v_adc = int(2731 + next() % 60000); break;
                    case 3: s.c_adc = int(4097 + next() % 60000); break;
                    case 4: s.ref_adc = s.c_adc = 2048; break; // zero difference
                    case 5: s.v_adc = 0; s.c_adc = 4096; s.ref_adc = 1998; break;
                    case 6: s.v_adc = 2730; s.c_adc = 0; s.ref_adc = 2098; break;
                    default: break;
                    }
                    samples.push_back(s);
                }
                feed(fast_decoder, stamp, samples);
                feed(table_decoder, stamp, samples);
                for (int i = 0; i < count; ++i) {
                    if (!ref.accepts(samples[i]))
                        continue;
                    double v = 0.0, c = 0.0;
                    ref.convert(samples[i], v, c);
                    // Whole microseconds are added first, exactly, and divided once, so there is a
                    // single rounding. Sample 3 of the second frame is at 10,007 + 300 = 10,307
                    // us, or 0.010307 s.
                    expected.t.push_back((static_cast<double>(stamp - 5'000'000) + i * 100.0) / 1000000.0);
                    expected.v.push_back(v);
                    expected.c.push_back(c);
                }
                stamp += 10'007; // frames overlap in time or leave gaps; times stay exact
            }
        }
        // Guards against a test that passes with little to compare. Three rounds of lengths 1 to
        // 100 feed 15,150 samples, and more than 10,000 of them must be accepted.
        QVERIFY(expected.t.size() > 10000);
        for (const Output *out : {&fast, &table}) {
            QVERIFY(same_bits(out->t, expected.t));
            QVERIFY(same_bits(out->v, expected.v));
            QVERIFY(same_bits(out->c, expected.c));
        }
    }

    // A RowSink gets, on either path, the very samples the push_batch sink gets: level-0
    // rows encoded as the level-0 batch encodes them (their volts unrounded) and the
    // unrounded currents, at every frame
    // length (up to the largest a frame can announce), rejected samples anywhere, frames
    // with no sample left, and the same calibrations.
    void rowSinkMatchesArrays_data() { pathsMatchTheFormula_data(); }
    void rowSinkMatchesArrays()
    {
        QFETCH(QList<float>, calibration);
        const CalibrationValues values(calibration[0], calibration[1], calibration[2], calibration[3],
                                       calibration[4], calibration[5]);
        // Stores frames back to back. size marks the end of what has been committed, and room is
        // the capacity promised for the frame in progress.
        struct Sink final : SampleDecoder::RowSink
        {
            std::vector<RecordL0> rows;
            std::vector<double> c;
            std::size_t size = 0, room = 0, frames = 0;
            // Growing the vectors may move them, so the returned pointers hold until the next
            // call. Space starts at size, which lets a new frame overwrite whatever the previous
            // one left uncommitted.
            Space space_for(std::size_t count) override
            {
                room = count;
                c.resize(size + count);
                rows.resize(size + count);
                return {rows.data() + size, c.data() + size};
            }
            void take_frame(std::size_t n) override
            {
                // A count of zero fails here, so a frame with all its samples rejected must not be
                // reported at all.
                QVERIFY(n >= 1 && n <= room);
                size += n;
                ++frames;
            }
        };
        for (const bool vector : {true, false}) {
            Output arrays;
            Sink sink;
            SampleDecoder by_arrays(collect(arrays)), by_rows(sink);
            for (SampleDecoder *decoder : {&by_arrays, &by_rows}) {
                decoder->_set_calibration(values);
                decoder->set_vector_path(vector);
            }
            std::uint32_t seed = 11;
            auto next = [&] {
                seed = seed * 1664525u + 1013904223u;
                return seed >> 8;
            };
            std::uint64_t stamp = 1'000'000;
            for (int round = 0; round < 2; ++round) {
                for (int count = 1; count <= 255; ++count) {
                    std::vector<RawSample> samples;
                    // A value of 16 rejects the whole frame, as next() % 16 is below 16. Otherwise
                    // 0 to 4 in 16 are rejected: a count of 5 gives none, a count of 4 about a
                    // quarter.
                    const unsigned rejected_in_16 = count % 17 == 0 ? 16 : count % 5; // some frames all rejected
                    for (int i = 0; i < count; ++i) {
                        RawSample s{int(1 + next() % 3), int(next() % 2731), int(next() % 4097), int(1998 + next() % 101)};
                        if (next() % 16 < rejected_in_16) {
                            switch (next() % 4) {
                            case 0: s.rng = int(next() % 2 ? 0 : 4 + next() % 252); break;
                            case 1: s.ref_adc = int(next() % 2 ? 1997 : 2099 + next() % 60000); break;
                            case 2: s.v_adc = int(2731 + next() % 60000); break;
                            default: s.c_adc = int(4097 + next() % 60000); break;
                            }
                        }
                        samples.push_back(s);
                    }
                    feed(by_arrays, stamp, samples);
                    feed(by_rows, stamp, samples);
                    // Long frames run into the following one: in a frame of 254 samples the last
                    // lies 25,300 us after the first, while the next stamp comes after 25,003 us.
                    stamp += 25'003;
                }
            }
            // Both sinks must skip the same empty frames. Lengths divisible by 17 alone give 30 of
            // them among the 510 fed.
            QCOMPARE(sink.frames, std::size_t(arrays.calls));
            QVERIFY(arrays.t.size() > 10000);
            // Cuts off the tail that was requested for the last frame but not committed, so the
            // sizes can match.
            sink.c.resize(sink.size);
            QVERIFY(same_bits(sink.c, arrays.c));
            // The rows: as the level-0 batch encodes the arrays, and holding the volts unrounded.
            std::vector<double> row_t, row_v;
            for (std::size_t i = 0; i < sink.size; ++i) {
                row_t.push_back(sink.rows[i].t);
                // Widening the float back gives the original double, because a voltage is n x 33 /
                // 4096 with n at most 2730. The numerator reaches 90,090, well within the 24 bits
                // of a float.
                row_v.push_back(static_cast<double>(sink.rows[i].v));
            }
            QVERIFY(same_bits(row_t, arrays.t));
            QVERIFY(same_bits(row_v, arrays.v));
            std::vector<RecordL0> expected(arrays.t.size());
            for (std::size_t i = 0; i < expected.size(); ++i)
                expected[i] = {arrays.t[i], static_cast<float>(arrays.v[i]), static_cast<float>(arrays.c[i])};
            // Comes after the checks on times and volts, which have already shown that the sink
            // committed as many rows as expected holds. Without that, memcmp could read past the
            // rows.
            QVERIFY(std::memcmp(sink.rows.data(), expected.data(), expected.size() * sizeof(RecordL0)) == 0);
        }
    }

    // A failure must stay inside process_packet: it is logged, and the decoder goes on to accept
    // the next frame.
    void failuresAreParseErrors()
    {
        LogCapture log;
        Output out;
        bool throwing = true;
        SampleDecoder decoder([&](const double *t, const double *v, const double *c, std::size_t n) {
            if (throwing)
                throw std::runtime_error("disk on fire");
            // Builds a new collector for each batch, which loses nothing because the count and the
            // data live in out.
            collect(out)(t, v, c, n);
        });
        // A frame shorter than 11 + 7 x count: rejected without reading past its end.
        const auto whole = build_frame(100, {GOOD, GOOD, GOOD});
        const std::vector<std::uint8_t> frame(whole.begin(), whole.end() - 1); // exactly sized
        decoder.process_packet(frame, 100, 3);
        // Three samples need 11 + 3 x 7 = 32 bytes and 200 need 1,411, while the frame has 31. One
        // call misses by a single byte, the other by far.
        decoder.process_packet(frame, 100, 200);
        // An error of the sink.
        feed(decoder, 100, {GOOD});
        throwing = false;
        feed(decoder, 200, {GOOD});
        QCOMPARE(out.calls, 1);
        QCOMPARE_EXACT(out.t.at(0), 0.0001); // the short frame still set time zero

        const QStringList lines = log.levelled();
        // One line for each of the two short frames and one for the sink's exception; the last
        // frame succeeds and adds none.
        QCOMPARE(lines.size(), 3);
        QVERIFY2(lines[0].startsWith(QStringLiteral("ERROR Parse error: frame of 31 bytes")), qPrintable(lines[0]));
        QVERIFY2(lines[1].startsWith(QStringLiteral("ERROR Parse error: ")), qPrintable(lines[1]));
        QCOMPARE(lines[2], QStringLiteral("ERROR Parse error: disk on fire"));
    }
};

QTEST_GUILESS_MAIN(TestSampleDecoder)
#include "tst_sample_decoder.moc"
