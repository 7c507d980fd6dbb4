// The recording summary and the window statistics mapping of the level-of-detail reader.

#include "data_provider.h"
#include "recording_fixture.h"

#include <QTemporaryDir>
#include <QTest>

#include <cmath>
#include <limits>
#include <optional>
#include <random>

// Checks the reader's recording summary and window statistics against known numbers. Each test
// prepares a file, opens a LODDataLoader on it and compares the results with hand-made values,
// with the summary, or with straightforward_window, a plain pass over the records the loader
// itself returns for level 0. That helper checks the arithmetic but not the choice of records,
// which recordBeforeStartTakesPart pins separately. Two tests keep one loader alive while its file
// grows or is replaced, so that stale sums would show.
Q_DECLARE_METATYPE(std::optional<double>)

using fixture::l0;

namespace {

// Compared as an ordered list, so a map with its keys in another order fails just like one with a
// key missing.
const QStringList kKeys{"t_start", "t_end", "duration", "v_avg", "v_max", "c_avg", "c_max", "p_avg", "energy_mah"};

// The tolerance is relative: at the default 1e-9, values around 1000 may differ by about 1e-6. Two
// zeros are near, but 0 and 1e-12 are not, and a NaN on either side gives false, so an undefined
// result fails.
bool near(double a, double b, double rel = 1e-9)
{
    return std::abs(a - b) <= rel * std::max({1e-300, std::abs(a), std::abs(b)});
}

// The window statistics computed plainly from the records the window reads.
StatsMap straightforward_window(LODDataLoader &loader, double window)
{
    const double max_t = loader.get_max_timestamp();
    const double t_start = std::max(0.0, max_t - window);
    // The loader picks the records here, so a wrong choice of records could pass unnoticed through
    // this helper.
    const LevelChunk chunk = loader._read_chunk(0, t_start, max_t);
    double sv = 0, sc = 0, sp = 0;
    // Starting at minus infinity lets a negative maximum through; starting at 0 would hide it.
    double mv = -INFINITY, mc = -INFINITY;
    for (const RecordL0 &r : chunk.l0) {
        sv += r.v;
        sc += r.c;
        sp += double(r.v) * double(r.c) / 1000.0;
        mv = std::max(mv, double(r.v));
        mc = std::max(mc, double(r.c));
    }
    // An empty chunk makes the means 0 / 0, a NaN, which near() then rejects.
    const double n = double(chunk.l0.size());
    StatsMap m;
    m.insert("t_start", t_start);
    m.insert("t_end", max_t);
    m.insert("duration", max_t - t_start);
    m.insert("v_avg", sv / n);
    m.insert("v_max", mv);
    m.insert("c_avg", sc / n);
    m.insert("c_max", mc);
    m.insert("p_avg", sp / n);
    // Mean current times the length of the window, not the span of the records. The divisor turns
    // µA·s into mAh: 1000 µA × 3600 s / 3600000 = 1.
    m.insert("energy_mah", sc / n * (max_t - t_start) / 3600000.0);
    return m;
}

} // namespace

class TestDataProviderStats : public QObject
{
    Q_OBJECT

    static void verifyAllZero(const StatsMap &m)
    {
        // A failing QCOMPARE returns from this helper only; the failure is recorded, but the
        // calling test runs on.
        QCOMPARE(m.keys(), kKeys);
        // QCOMPARE on doubles allows a small relative difference, which shrinks to nothing against
        // 0, so even a tiny remainder fails.
        for (const auto &entry : m.entries())
            QCOMPARE(entry.second, 0.0);
    }

    static void verifyNear(const StatsMap &got, const StatsMap &want)
    {
        QCOMPARE(got.keys(), kKeys);
        for (const QString &key : kKeys) {
            // Seventeen significant digits are enough to tell any two different doubles apart in
            // the message.
            QVERIFY2(near(got.value(key), want.value(key)),
                     qPrintable(QString("%1: %2 vs %3").arg(key).arg(got.value(key), 0, 'g', 17)
                                    .arg(want.value(key), 0, 'g', 17)));
        }
    }

    // Eleven records at t = 0 … 10 with distinct voltages and currents.
    static QString elevenRecords(const QTemporaryDir &dir)
    {
        const QString path = dir.filePath("eleven.bin");
        // Voltages from 3.0 to 5.5 and currents cycling through 10, 110, 210 and 310 are exact in
        // float, so the tests can redo the sums in double without a conversion error.
        std::vector<RecordL0> records;
        for (int i = 0; i <= 10; ++i)
            records.push_back(l0(i, float(3 + 0.25 * i), float(100 * (i % 4) + 10)));
        fixture::write_records(path, records);
        return path;
    }

private Q_SLOTS:
    // Qt Test calls this slot first and then runs noData once per row; QFETCH finds each column by
    // the name given here.
    void noData_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("exists");
        QTest::newRow("missing file") << QByteArray() << false;
        QTest::newRow("empty file") << QByteArray() << true;
        QTest::newRow("shorter than a record") << QByteArray(10, 'x') << true;
        // Voltage and current are 5, so the zeros expected later show that a newest time of 0
        // counts as no data, whatever the record holds.
        const RecordL0 zero = l0(0.0, 5, 5);
        QTest::newRow("only a record at time zero")
            << QByteArray(reinterpret_cast<const char *>(&zero), sizeof zero) << true;
    }
    void noData()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(bool, exists);
        QTemporaryDir dir;
        const QString path = dir.filePath("record_1.bin");
        // The "missing file" row skips the write, so the loader is also built on a path that does
        // not exist.
        if (exists)
            fixture::write_raw(path, bytes);
        LODDataLoader loader(path);
        QCOMPARE(loader.get_global_stats(), RecordingSummary{});
        verifyAllZero(loader.get_stats_for_window());
        verifyAllZero(loader.get_stats_for_window(60.0));
    }

    // Which path a window takes; the whole-recording path multiplies the means for power,
    // the window path averages the power of every record.
    void paths_data()
    {
        QTest::addColumn<std::optional<double>>("window");
        QTest::addColumn<bool>("whole");
        QTest::addColumn<double>("t_start");
        QTest::newRow("absent") << std::optional<double>() << true << 0.0;
        QTest::newRow("zero") << std::optional<double>(0.0) << true << 0.0;
        QTest::newRow("negative") << std::optional<double>(-3.0) << true << 0.0;
        // The limit is inclusive: a window as long as the newest time already takes the
        // whole-recording path.
        QTest::newRow("equal to the newest time") << std::optional<double>(10.0) << true << 0.0;
        QTest::newRow("longer than the recording") << std::optional<double>(600.0) << true << 0.0;
        // Comparisons with a NaN are false, so a bare "window >= newest time" would send this row
        // down the window path.
        QTest::newRow("not a number") << std::optional<double>(std::nan("")) << true << 0.0;
        QTest::newRow("one second less") << std::optional<double>(9.0) << false << 1.0;
        QTest::newRow("between records") << std::optional<double>(8.5) << false << 1.5;
        QTest::newRow("last second") << std::optional<double>(1.0) << false << 9.0;
    }
    void paths()
    {
        QFETCH(std::optional<double>, window);
        QFETCH(bool, whole);
        QFETCH(double, t_start);
        QTemporaryDir dir;
        LODDataLoader loader(elevenRecords(dir));
        const StatsMap m = loader.get_stats_for_window(window);
        QCOMPARE(m.keys(), kKeys);
        QCOMPARE(m.value("t_start"), t_start);
        QCOMPARE(m.value("t_end"), 10.0);
        QCOMPARE(m.value("duration"), 10.0 - t_start);
        if (whole) {
            // The summary serves as the reference for the whole-recording path, which ties the two
            // calls to each other.
            const RecordingSummary s = loader.get_global_stats();
            QCOMPARE(s.max_t, 10.0);
            QCOMPARE(m.value("v_avg"), s.v_avg);
            QCOMPARE(m.value("v_max"), s.v_peak);
            QCOMPARE(m.value("c_avg"), s.c_avg);
            QCOMPARE(m.value("c_max"), s.c_peak);
            QCOMPARE(m.value("p_avg"), s.v_avg * s.c_avg / 1000.0);
            QCOMPARE(m.value("energy_mah"), s.c_avg * 10.0 / 3600000.0);
        } else {
            verifyNear(m, straightforward_window(loader, *window));
            // Makes sure the data can tell the two paths apart. For the 8.5 s window the mean of
            // the products is 0.69625, while the product of the means is 4.375 × 160 / 1000 = 0.7.
            QVERIFY(!near(m.value("p_avg"), m.value("v_avg") * m.value("c_avg") / 1000.0, 1e-6));
        }
    }

    // The record just before the window's start takes part; duration stays the window.
    void recordBeforeStartTakesPart()
    {
        QTemporaryDir dir;
        LODDataLoader loader(elevenRecords(dir));
        const StatsMap m = loader.get_stats_for_window(8.5); // t_start 1.5: records 1 … 10
        double sv = 0, sc = 0;
        // These sums give means of 4.375 and 160; without record 1 they would be 4.5 and about
        // 165.6.
        for (int i = 1; i <= 10; ++i) {
            sv += 3 + 0.25 * i;
            sc += 100 * (i % 4) + 10;
        }
        QVERIFY(near(m.value("v_avg"), sv / 10));
        QVERIFY(near(m.value("c_avg"), sc / 10));
        QCOMPARE(m.value("v_max"), 5.5);
        QCOMPARE(m.value("duration"), 8.5);
        // The energy uses the 8.5 s asked for, although records 1 to 10 span 9 s.
        QVERIFY(near(m.value("energy_mah"), sc / 10 * 8.5 / 3600000.0));
    }

    void allEqualSamples()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("flat.bin");
        std::vector<RecordL0> records;
        // The times reach 49.99 s, so the 10 s window below is shorter than the recording and
        // takes the window path.
        for (int i = 0; i < 5000; ++i)
            records.push_back(l0(i * 0.01, 3.3f, 250.5f));
        fixture::write_records(path, records);
        LODDataLoader loader(path);
        const StatsMap m = loader.get_stats_for_window(10.0);
        // Adding a few thousand equal floats is exact in double, so the mean comes back as the
        // sample itself and must match the maximum.
        QCOMPARE(m.value("v_avg"), m.value("v_max"));
        QCOMPARE(m.value("c_avg"), m.value("c_max"));
        // 3.3f is not 3.3: the gap of about 1.4e-8 relative would break the 1e-12 tolerance, so
        // the expected value is widened from the float.
        QVERIFY(near(m.value("p_avg"), double(3.3f) * double(250.5f) / 1000.0, 1e-12));
    }

    // Constant 5 V and 1000 µA up to 3600 s: 5 mW on both paths, 1 mAh over the whole.
    void constantHour()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("hour.bin");
        std::vector<RecordL0> records;
        // Dividing by 10.0 makes the last time exactly 3600.0, where adding up steps of 0.1 would
        // drift.
        for (int i = 0; i <= 36000; ++i)
            records.push_back(l0(i / 10.0, 5.0f, 1000.0f));
        fixture::write_records(path, records);
        LODDataLoader loader(path);
        const StatsMap whole = loader.get_stats_for_window();
        QCOMPARE(whole.value("t_end"), 3600.0);
        QCOMPARE(whole.value("p_avg"), 5.0);
        QCOMPARE(whole.value("energy_mah"), 1.0);
        const StatsMap last = loader.get_stats_for_window(600.0);
        QCOMPARE(last.value("p_avg"), 5.0);
        QCOMPARE(last.value("t_start"), 3000.0);
        // A sixth of the hour, so about 0.1667 mAh.
        QVERIFY(near(last.value("energy_mah"), 1000.0 * 600 / 3600000.0, 1e-12));
    }

    // The summary takes every record of the render: the newest records (a peak at the
    // very end) are no longer dropped by the reduction.
    void summaryKeepsNewestRecords()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("peak.bin");
        std::vector<RecordL0> records;
        for (int i = 0; i < 2999; ++i)
            records.push_back(l0(i * 1e-4, 1.0f, 10.0f));
        // Only the last record carries the peak; without it the summary would report 1 and 10
        // instead of 9 and 900.
        records.back().v = 9.0f;
        records.back().c = 900.0f;
        fixture::write_records(path, records);
        LODDataLoader loader(path);
        const RecordingSummary s = loader.get_global_stats();
        QCOMPARE(s.v_peak, 9.0);
        QCOMPARE(s.c_peak, 900.0);
        QCOMPARE(s.max_t, 2998 * 1e-4);
    }

    // With a pyramid the summary reads the level the whole window chooses.
    void summaryFromLevels()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("record_5.bin");
        {
            // The scope ends the writer before the loader opens the file.
            fixture::Recording rec(path);
            for (int i = 0; i < 300000; ++i)
                rec.add(i * 1e-4, float(3 + (i % 7) * 0.5), float(i % 1000));
            rec.finish();
        }
        LODDataLoader loader(path);
        const RecordingSummary s = loader.get_global_stats();
        const RenderData r = loader.get_render_data(0, s.max_t, 1000);
        // The comparison with level 1 below has a meaning only if the whole span is drawn from
        // aggregated records.
        QVERIFY(r.is_aggregated);
        const LevelChunk records = loader._read_chunk(1, 0, s.max_t);
        // 300,000 samples in 3000 records, 100 samples to a record on average. The count is also
        // the divisor of the means below.
        QCOMPARE(records.size(), std::size_t(3000));
        double sv = 0, sc = 0;
        for (const RecordLN &rec : records.ln) {
            sv += rec.v_avg;
            sc += rec.c_avg;
        }
        QVERIFY(near(s.v_avg, sv / 3000, 1e-12));
        QVERIFY(near(s.c_avg, sc / 3000, 1e-12));
        // The peaks must be those of the raw samples, 3 + 6 × 0.5 and 999; a maximum taken over
        // averages of differing samples would fall short.
        QCOMPARE(s.v_peak, 6.0);
        QCOMPARE(s.c_peak, 999.0);
        QCOMPARE(s.max_t, 299999 * 1e-4);
    }

    // The card's windows on a recording that grows (batches, some with a torn record at
    // the end), always equal to a straightforward pass over the same records.
    void growingRecordingMatchesStraightforward()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("record_8.bin");
        fixture::write_raw(path, QByteArray());
        // Opened on the empty file and kept for the whole test, so whatever the loader remembers
        // has to follow the growth.
        LODDataLoader loader(path);
        std::mt19937_64 rng(99);
        std::uniform_real_distribution<float> v(3.0f, 5.2f), c(-20.0f, 5000.0f);
        const double dt = 0.002; // 600 s = 300,000 records
        std::size_t written = 0;
        QByteArray pending;
        int window_calls = 0;
        // 420,000 records make 840 s, so the 600 s window is still tested well after it first fits
        // at 300,000.
        while (written < 420000) {
            const std::size_t batch = std::uniform_int_distribution<std::size_t>(1, 9000)(rng);
            QByteArray bytes = pending;
            // A record counts as written even if its last bytes are held back; they open the next
            // batch.
            for (std::size_t k = 0; k < batch; ++k, ++written) {
                const RecordL0 r = l0(double(written) * dt, v(rng), c(rng));
                bytes.append(reinterpret_cast<const char *>(&r), sizeof r);
            }
            // Leave part of the last record for the next batch now and then.
            const int cut = (batch % 3 == 0) ? int(std::uniform_int_distribution<int>(1, 15)(rng)) : 0;
            // The order matters: the tail is saved before it is chopped off. With a cut of 0
            // nothing is held back.
            pending = bytes.right(cut);
            bytes.chop(cut);
            fixture::append_bytes(path, bytes.constData(), std::size_t(bytes.size()));
            // The 600 s window comes round again after the short ones, so a start that jumps back
            // is covered too.
            for (double window : {600.0, 60.0, 1.0, 0.5, 600.0}) {
                const double max_t = loader.get_max_timestamp();
                // Windows this long take the whole-recording path, whose power is a product of
                // means and would not match the plain pass.
                if (window >= max_t)
                    continue;
                verifyNear(loader.get_stats_for_window(window), straightforward_window(loader, window));
                ++window_calls;
            }
        }
        // Guards against a run that passes because nearly every window was skipped.
        QVERIFY(window_calls > 200);
    }

    // A recording deleted and written anew under the same name is summed afresh.
    void replacedFileIsSummedAfresh()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("record_4.bin");
        // Both versions have the same length and the same times and differ only in voltage, so
        // neither size nor timestamps give the replacement away.
        auto write = [&](float v) {
            std::vector<RecordL0> records;
            for (int i = 0; i < 200000; ++i)
                records.push_back(l0(i * 1e-3, v + float(i % 5), 100.0f));
            QFile::remove(path);
            fixture::write_records(path, records);
        };
        write(1.0f);
        LODDataLoader loader(path);
        verifyNear(loader.get_stats_for_window(100.0), straightforward_window(loader, 100.0));
        write(2.0f);
        const StatsMap m = loader.get_stats_for_window(100.0);
        verifyNear(m, straightforward_window(loader, 100.0));
        // The new peak is 2 + 4 = 6; sums left over from the first content would give 1 + 4 = 5.
        QCOMPARE(m.value("v_max"), 6.0);
    }
};

// Runs the tests without a GUI application. The .moc include has to follow because the Q_OBJECT
// class is defined in this source file.
QTEST_GUILESS_MAIN(TestDataProviderStats)
#include "tst_data_provider_stats.moc"
