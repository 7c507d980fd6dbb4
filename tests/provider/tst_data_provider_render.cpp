// Windowed reads, level choice and the reduction to the screen of the level-of-detail
// reader, including files whose length is not a whole number of records.

#include "data_provider.h"
#include "recording_fixture.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>
#include <limits>

#include <sys/stat.h>

using fixture::l0;
using fixture::ln;

// Exercises the reader's windowed reads, level choice and screen reduction on small hand-written
// files, so expected answers can be written as literals or worked out from record numbers. Each
// test writes its records through the fixture helpers, opens a loader on the path and compares the
// render data with those values. Several tests also go through the chunk read and the separate
// resampling step, which must agree with the direct render. Tests that need level files use a
// temporary folder of their own, because level files are found by name beside the recording. The
// member folder is shared by the rest, and none of them writes level files there.
class TestDataProviderRender : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;

    // Level-0 file without level files; key i+1 for record i, v = 10 × key, c = −key.
    QString fiveRecords()
    {
        // The folder holds no level file for this name, so long windows stay on level 0 too: 2.5
        // to 100 at 1000 px has a density of 975, which would otherwise ask for level 1.
        const QString path = m_dir.filePath("five.bin");
        std::vector<RecordL0> records;
        for (int k = 1; k <= 5; ++k)
            records.push_back(l0(k, float(10 * k), float(-k)));
        fixture::write_records(path, records);
        return path;
    }

    static QList<double> times(const RenderData &r) { return {r.t.begin(), r.t.end()}; }

    // The seven columns are parallel arrays read with one index. Callers run this before indexing,
    // so a column of the wrong length is reported as such.
    static void verifyShape(const RenderData &r)
    {
        QCOMPARE(r.v_min.size(), r.t.size());
        QCOMPARE(r.v_max.size(), r.t.size());
        QCOMPARE(r.v_avg.size(), r.t.size());
        QCOMPARE(r.c_min.size(), r.t.size());
        QCOMPARE(r.c_max.size(), r.t.size());
        QCOMPARE(r.c_avg.size(), r.t.size());
    }

    // Checks a level-0 reduction of records with t = v = i and c = −i (i = 0 … n−1) into
    // `width` buckets: consecutive, covering all n records, sizes differing by at most one.
    static void verifyBuckets(const RenderData &r, std::size_t n, std::size_t width)
    {
        verifyShape(r);
        QCOMPARE(r.size(), width);
        QVERIFY(r.is_aggregated);
        QCOMPARE(r.t.front(), 0.0);
        const std::size_t small = n / width;
        for (std::size_t b = 0; b < width; ++b) {
            // A bucket carries the key of its first record, and here key equals record number, so
            // t[b] is also the bucket's first index. The next bucket's key is this one's end and
            // the last bucket ends at n; together with the first key being 0, this shows that no
            // record is skipped or used twice.
            const std::size_t lo = std::size_t(r.t[b]);
            const std::size_t hi = b + 1 < width ? std::size_t(r.t[b + 1]) : n;
            QVERIFY(hi > lo);
            const std::size_t size = hi - lo;
            QVERIFY2(size == small || size == small + 1, qPrintable(QString("bucket %1 size %2").arg(b).arg(size)));
            QCOMPARE(r.v_min[b], float(lo));
            QCOMPARE(r.v_max[b], float(hi - 1));
            // The mean of consecutive whole numbers is the middle of the first and last. With 3
            // records in one bucket, lo = 0 and hi = 3 give (0 + 2) / 2 = 1.
            QCOMPARE(r.v_avg[b], float((double(lo) + double(hi - 1)) / 2.0));
            // Currents are the negated record numbers, so the minimum comes from the last record
            // and the maximum from the first. A reduction that mixed up voltage and current, or
            // minimum and maximum, would fail here.
            QCOMPARE(r.c_min[b], -float(hi - 1));
            QCOMPARE(r.c_max[b], -float(lo));
            QCOMPARE(r.c_avg[b], float(-(double(lo) + double(hi - 1)) / 2.0));
        }
    }

    // Writes n records whose key and voltage are the record number and whose current is its
    // negative. Floats hold whole numbers exactly up to 2^24, far above the largest count used
    // here (200003), so verifyBuckets can compare without a tolerance.
    QString countingFile(const QString &name, std::size_t n)
    {
        const QString path = m_dir.filePath(name);
        std::vector<RecordL0> records(n);
        for (std::size_t i = 0; i < n; ++i)
            records[i] = l0(double(i), float(i), -float(i));
        fixture::write_records(path, records);
        return path;
    }

private Q_SLOTS:
    void initTestCase() { QVERIFY(m_dir.isValid()); }

    void window_data()
    {
        // The rows pin down the window rule: start at the last record before t_min, stop before
        // the first key that is not below t_max, but read to the end once t_max reaches the newest
        // key. For 2.0 to 4.0 the first key not below t_min is 2, so the window starts one earlier
        // at 1 and stops before 4, giving 1, 2, 3.
        QTest::addColumn<double>("t_min");
        QTest::addColumn<double>("t_max");
        QTest::addColumn<int>("pixel_width");
        QTest::addColumn<QList<double>>("expected");
        const double nan = std::numeric_limits<double>::quiet_NaN();
        const double inf = std::numeric_limits<double>::infinity();

        QTest::newRow("t_max equal to t_min") << 2.0 << 2.0 << 1000 << QList<double>{};
        QTest::newRow("t_max below t_min") << 3.0 << 2.0 << 1000 << QList<double>{};
        // A window that begins past the newest key is empty, although a record before t_min
        // exists. At exactly the newest key (the 5.0 to 6.0 row) the answer is 4 and 5.
        QTest::newRow("t_min after the newest record") << 5.5 << 9.0 << 1000 << QList<double>{};
        QTest::newRow("t_max at the first key") << 0.0 << 1.0 << 1000 << QList<double>{};
        QTest::newRow("t_max before the first key") << -5.0 << 0.5 << 1000 << QList<double>{};
        // Key 3 is the first not below 2.2 and also the first not below 2.8. Stepping back one
        // leaves key 2 alone, so a plot zoomed in between two samples still has a point to draw
        // from.
        QTest::newRow("between two records: the earlier alone") << 2.2 << 2.8 << 1000 << QList<double>{2};
        QTest::newRow("t_max on a key that is not the newest") << 2.0 << 4.0 << 1000 << QList<double>{1, 2, 3};
        QTest::newRow("t_max at the newest key") << 2.0 << 5.0 << 1000 << QList<double>{1, 2, 3, 4, 5};
        QTest::newRow("t_max after the newest key") << 2.5 << 100.0 << 1000 << QList<double>{2, 3, 4, 5};
        QTest::newRow("t_min before the first key") << -1.0 << 3.5 << 1000 << QList<double>{1, 2, 3};
        QTest::newRow("t_min on the newest key") << 5.0 << 6.0 << 1000 << QList<double>{4, 5};
        // Four records lie before 4.5 and twice the width is 4, so the limit itself still counts
        // as raw.
        QTest::newRow("exactly twice the width stays raw") << 0.0 << 4.5 << 2 << QList<double>{1, 2, 3, 4};
        QTest::newRow("pixel_width zero") << 0.0 << 9.0 << 0 << QList<double>{};
        QTest::newRow("pixel_width negative") << 0.0 << 9.0 << -3 << QList<double>{};
        QTest::newRow("t_min not a number") << nan << 9.0 << 1000 << QList<double>{};
        QTest::newRow("t_max not a number") << 0.0 << nan << 1000 << QList<double>{};
        QTest::newRow("t_max infinite") << 0.0 << inf << 1000 << QList<double>{};
        // An infinite bound gives an empty answer even where a finite one beyond the data, such as
        // -1.0 or 100.0, is accepted.
        QTest::newRow("t_min minus infinity") << -inf << 3.0 << 1000 << QList<double>{};
        // Twice this width does not fit into an int, so the comparison of the record count with
        // twice the width has to be made in a wider type.
        QTest::newRow("widest pixel_width") << 0.0 << 9.0 << std::numeric_limits<int>::max()
                                            << QList<double>{1, 2, 3, 4, 5};
    }
    void window()
    {
        QFETCH(double, t_min);
        QFETCH(double, t_max);
        QFETCH(int, pixel_width);
        QFETCH(QList<double>, expected);
        const QString path = fiveRecords();
        LODDataLoader loader(path);
        const RenderData r = loader.get_render_data(t_min, t_max, pixel_width);
        verifyShape(r);
        QCOMPARE(times(r), expected);
        // Holds for the empty answers as well: nothing returned means nothing aggregated.
        QCOMPARE(r.is_aggregated, false);
        for (std::size_t i = 0; i < r.size(); ++i) {
            QCOMPARE(r.v_min[i], float(10 * r.t[i]));
            QCOMPARE(r.v_max[i], r.v_min[i]);
            QCOMPARE(r.v_avg[i], r.v_min[i]);
            QCOMPARE(r.c_min[i], float(-r.t[i]));
            QCOMPARE(r.c_max[i], r.c_min[i]);
            QCOMPARE(r.c_avg[i], r.c_min[i]);
        }
        // The copying read returns the same records.
        const LevelChunk chunk = loader._read_chunk(0, t_min, t_max);
        // The chunk read takes no pixel width, so rows that are empty because of their width have
        // no counterpart to compare with. Rows with unusable bounds are left out too, but the call
        // above is still made for them and has to return.
        if (std::isfinite(t_min) && std::isfinite(t_max) && t_max > t_min && pixel_width > 0) {
            QCOMPARE(chunk.size(), r.size());
            for (std::size_t i = 0; i < chunk.size(); ++i)
                QCOMPARE(chunk.l0[i].t, r.t[i]);
        }
    }

    // More than twice pixel_width records: every record goes into exactly pixel_width
    // buckets (the newest are no longer dropped).
    void reduction_data()
    {
        QTest::addColumn<int>("records");
        QTest::addColumn<int>("pixel_width");
        // 2001 records over 1000 buckets are 2 each with 1 left over, so 999 buckets hold 2
        // records and one holds 3.
        QTest::newRow("2 x width + 1: last bucket holds the newest") << 2001 << 1000;
        QTest::newRow("3 x width - 1") << 2999 << 1000;
        QTest::newRow("10 x width + 7") << 10007 << 1000;
        QTest::newRow("one pixel") << 3 << 1;
        // 12345 = 777 × 15 + 690, so 690 buckets hold 16 records and 87 hold 15. The spare records
        // have to be spread out, not piled into the last bucket.
        QTest::newRow("odd sizes") << 12345 << 777;
        QTest::newRow("many records, narrow plot") << 200003 << 2000;
    }
    void reduction()
    {
        QFETCH(int, records);
        QFETCH(int, pixel_width);
        const QString path = countingFile("count.bin", std::size_t(records));
        LODDataLoader loader(path);
        // The end lies far beyond the newest key, so the whole file is read. The density would
        // call for a high level, but without level files the read stays on level 0.
        const RenderData r = loader.get_render_data(0.0, 1e12, pixel_width);
        verifyBuckets(r, std::size_t(records), std::size_t(pixel_width));
        QCOMPARE(r.v_max.back(), float(records - 1));
        // The copy-then-reduce path gives the same answer.
        const RenderData again = loader._resample_to_screen(loader._read_chunk(0, 0.0, 1e12), 0, pixel_width);
        // Both routes have to cut the buckets at the same records, so times, means and minima are
        // compared exactly.
        QCOMPARE(again.t, r.t);
        QCOMPARE(again.v_avg, r.v_avg);
        QCOMPARE(again.c_min, r.c_min);
    }

    // The upper limit of the raw case: 2000 records at 1000 px come back one by one up to the
    // newest key, while the 2001 records of the reduction test are put into buckets.
    void exactlyTwiceWidthIsRaw()
    {
        const QString path = countingFile("twice.bin", 2000);
        LODDataLoader loader(path);
        const RenderData r = loader.get_render_data(0.0, 1e12, 1000);
        QCOMPARE(r.size(), std::size_t(2000));
        QVERIFY(!r.is_aggregated);
        QCOMPARE(r.t.back(), 1999.0);
    }

    // Level choice: each level file holds records at keys 0 and 1e12 whose v_min tells the
    // level (level 0: v = −1); -1 expected means an empty answer.
    void levelChoice_data()
    {
        // Density is samples per pixel at 10 kHz, divided by 100 for each level climbed while it
        // is above 100. For 1e5 s at 1000 px it is 1e6, then 1e4, then 100, which stops at level
        // 2. A density of exactly 100 does not climb, hence the pairs of rows on either side of
        // each step.
        QTest::addColumn<QList<int>>("registered");
        QTest::addColumn<double>("t_max");
        QTest::addColumn<int>("pixel_width");
        QTest::addColumn<int>("expected_level");
        const QList<int> all{1, 2, 3};
        QTest::newRow("10 s at 1000 px: density exactly 100, level 0") << all << 10.0 << 1000 << 0;
        QTest::newRow("just over 10 s: level 1") << all << 10.001 << 1000 << 1;
        QTest::newRow("1000 s: level 1") << all << 1000.0 << 1000 << 1;
        QTest::newRow("just over 1000 s: level 2") << all << 1000.1 << 1000 << 2;
        QTest::newRow("100000 s: level 2") << all << 1e5 << 1000 << 2;
        QTest::newRow("1e7 s: level 3") << all << 1e7 << 1000 << 3;
        QTest::newRow("never above the highest registered") << all << 1e10 << 1000 << 3;
        QTest::newRow("20 s at 2000 px: level 0") << all << 20.0 << 2000 << 0;
        QTest::newRow("21 s at 2000 px: level 1") << all << 21.0 << 2000 << 1;
        // The density asks for level 2. With that file absent the reader goes down to level 1, not
        // up to level 3, so the answer is finer than needed and never coarser.
        QTest::newRow("level 2 missing: level 1 answers instead") << QList<int>{1, 3} << 1e5 << 1000 << 1;
        QTest::newRow("level 2 missing: level 1 still answers") << QList<int>{1, 3} << 500.0 << 1000 << 1;
        QTest::newRow("no level files: always level 0") << QList<int>{} << 1e9 << 1000 << 0;
        QTest::newRow("only deep unused level: down to level 0") << QList<int>{7} << 1e3 << 1000 << 0;
        // The only level file carries the largest int as its number, so the step down from
        // whatever level the density asks for has to end at level 0. Both records fall into this
        // window, and two records at one pixel are still returned raw.
        QTest::newRow("huge level number, long window: level 0") << QList<int>{2147483647} << 1e300 << 1 << 0;
    }
    void levelChoice()
    {
        QFETCH(QList<int>, registered);
        QFETCH(double, t_max);
        QFETCH(int, pixel_width);
        QFETCH(int, expected_level);
        QTemporaryDir dir;
        const QString path = dir.filePath("record_1.bin");
        // The second key lies beyond t_max in all rows but the 1e300 one, so those windows hold
        // just the record at key 0, whose values name the level that was read.
        fixture::write_records(path, std::vector<RecordL0>{l0(0, -1, -1), l0(1e12, -1, -1)});
        for (int level : registered) {
            const float mark = float(10 * level);
            fixture::write_records(fixture::level_path(path, level),
                                   std::vector<RecordLN>{ln(0, 0, mark, mark + 1, mark + 2, 0, 0, 0),
                                                         ln(1e12, 1e12, 0, 0, 0, 0, 0, 0)});
        }
        LODDataLoader loader(path);
        const RenderData r = loader.get_render_data(0.0, t_max, pixel_width);
        if (expected_level < 0) {
            QVERIFY(r.empty());
            QVERIFY(!r.is_aggregated);
            return;
        }
        QVERIFY(!r.empty());
        QCOMPARE(r.t.front(), 0.0);
        if (expected_level == 0) {
            QCOMPARE(r.v_min.front(), -1.0f);
            QVERIFY(!r.is_aggregated);
        } else {
            // Level 2, for example, has to show 20, 21 and 22 as minimum, maximum and mean, so
            // swapped columns are noticed as well as a wrong level.
            const float mark = float(10 * expected_level);
            QCOMPARE(r.v_min.front(), mark);
            QCOMPARE(r.v_max.front(), mark + 1);
            QCOMPARE(r.v_avg.front(), mark + 2);
            // Level records already summarise many samples, so they count as aggregated even when
            // returned one for one. At level 0 the flag is set only when the reader itself forms
            // buckets.
            QVERIFY(r.is_aggregated);
        }
    }

    // Level records: as they are up to twice the width, else min of minima, max of
    // maxima and mean of means per bucket.
    void levelReduction()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("record_2.bin");
        fixture::write_records(path, std::vector<RecordL0>{l0(0, 0, 0)});
        std::vector<RecordLN> records;
        // Every column follows its own formula in i, so a value taken from the wrong column or
        // record shows up. Record 3 has v_avg 5 + 3 = 8 and c_min -3.
        for (int i = 0; i < 7; ++i)
            records.push_back(ln(100.0 * i, 100.0 * i + 99, float(i), float(10 + i), float(5 + i),
                                 float(-i), float(20 + i), float(2 * i)));
        fixture::write_records(fixture::level_path(path, 1), records);
        LODDataLoader loader(path);

        const RenderData raw = loader.get_render_data(0.0, 700.0, 4); // 7 ≤ 8: as they are
        QCOMPARE(raw.size(), std::size_t(7));
        QVERIFY(raw.is_aggregated);
        QCOMPARE(raw.t[3], 300.0);
        QCOMPARE(raw.v_avg[3], 8.0f);
        QCOMPARE(raw.c_min[3], -3.0f);

        // Seven records over three buckets start at records 0, 2 and 4, hence the times 0, 200 and
        // 400. The last bucket holds records 4 to 6: lowest v_min 4, highest v_max 10 + 6 = 16,
        // lowest c_min -6 and highest c_max 20 + 6 = 26.
        const RenderData r = loader.get_render_data(0.0, 700.0, 3); // 7 > 6: buckets 2, 2, 3
        QCOMPARE(r.size(), std::size_t(3));
        QVERIFY(r.is_aggregated);
        QCOMPARE(times(r), (QList<double>{0, 200, 400}));
        QCOMPARE(r.v_min[2], 4.0f);
        QCOMPARE(r.v_max[2], 16.0f);
        QCOMPARE(r.v_avg[2], 10.0f); // mean of 9, 10, 11
        QCOMPARE(r.c_min[2], -6.0f);
        QCOMPARE(r.c_max[2], 26.0f);
        QCOMPARE(r.c_avg[2], 10.0f); // mean of 8, 10, 12
        QCOMPARE(r.v_avg[0], 5.5f);
    }

    // A trailing partial record (an append in progress) is ignored, the whole records read.
    void tornLength_data()
    {
        // The tails stay shorter than one record of their file. 15 bytes are one short of a
        // level-0 record, and 39 bytes still do not make a fourth level-1 record.
        QTest::addColumn<int>("level");
        QTest::addColumn<int>("extra_bytes");
        QTest::newRow("level 0 plus 7 bytes") << 0 << 7;
        QTest::newRow("level 0 plus 15 bytes") << 0 << 15;
        QTest::newRow("level 1 plus 13 bytes") << 1 << 13;
        QTest::newRow("level 1 plus 39 bytes") << 1 << 39;
    }
    void tornLength()
    {
        QFETCH(int, level);
        QFETCH(int, extra_bytes);
        QTemporaryDir dir;
        const QString path = dir.filePath("record_3.bin");
        std::vector<RecordL0> base{l0(0, 1, 1), l0(1, 2, 2), l0(2, 3, 3), l0(3, 4, 4), l0(4, 5, 5)};
        fixture::write_records(path, base);
        std::vector<RecordLN> levelRecords{ln(0, 1, 1, 2, 3, 4, 5, 6), ln(1000, 1001, 1, 2, 3, 4, 5, 6),
                                           ln(2000, 2001, 1, 2, 3, 4, 5, 6)};
        const QString l1 = fixture::level_path(path, 1);
        fixture::write_records(l1, levelRecords);
        // A double made of 0x7f bytes is a huge finite number. If the 15-byte tail were taken for
        // a record, the newest timestamp would jump far above 4.0.
        const QByteArray garbage(extra_bytes, char(0x7f));
        fixture::append_bytes(level == 0 ? path : l1, garbage.constData(), std::size_t(garbage.size()));

        LODDataLoader loader(path);
        // The newest time is taken from the level-0 file, also in the rows that damage level 1,
        // whose own keys reach 2000.
        QCOMPARE(loader.get_max_timestamp(), 4.0);
        if (level == 0) {
            const RenderData r = loader.get_render_data(0.0, 5.0, 1000);
            QCOMPARE(times(r), (QList<double>{0, 1, 2, 3, 4}));
            QCOMPARE(r.v_avg.back(), 5.0f);
            QCOMPARE(loader._read_chunk(0, 0.0, 5.0).size(), std::size_t(5));
        } else {
            // 3000 s at 1000 px is a density of 30000, which leads to level 1, the highest file
            // present. The 5 s window of the other branch has a density of 50 and stays on level
            // 0, although the level-1 file exists there too.
            const RenderData r = loader.get_render_data(0.0, 3000.0, 1000);
            QCOMPARE(times(r), (QList<double>{0, 1000, 2000}));
            QCOMPARE(loader._read_chunk(1, 0.0, 3000.0).size(), std::size_t(3));
        }
    }

    void maxTimestamp_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<double>("expected");
        // Builds the file content as raw record bytes, so that a torn tail can be added in the
        // table rows below.
        auto recs = [](std::initializer_list<double> keys) {
            QByteArray out;
            for (double k : keys) {
                const RecordL0 r = l0(k, 1, 1);
                out.append(reinterpret_cast<const char *>(&r), sizeof r);
            }
            return out;
        };
        QTest::newRow("empty") << QByteArray() << 0.0;
        QTest::newRow("15 bytes") << QByteArray(15, 'x') << 0.0;
        QTest::newRow("one record") << recs({2.5}) << 2.5;
        QTest::newRow("three records") << recs({1, 2, 7.25}) << 7.25;
        // The file is 40 bytes long. Taking the last 16 bytes would start in the middle of the
        // second record; the length has to be rounded down to 32 first, which gives 3.5.
        QTest::newRow("two records and a torn one") << recs({1, 3.5}) + QByteArray(8, char(0x40)) << 3.5;
    }
    void maxTimestamp()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(double, expected);
        QTemporaryDir dir;
        const QString path = dir.filePath("m.bin");
        fixture::write_raw(path, bytes);
        const LODDataLoader loader(path);
        QCOMPARE(loader.get_max_timestamp(), expected);
    }

    // A path without readable records is no error for the caller: the newest time is 0.0 and reads
    // come back empty, whether the path is absent, a folder, a pipe or an empty string.
    void missingOrUnreadable()
    {
        const LODDataLoader missing(m_dir.filePath("nothing-here.bin"));
        QCOMPARE(missing.get_max_timestamp(), 0.0);
        LODDataLoader loader(m_dir.filePath("nothing-here.bin"));
        QVERIFY(loader.get_render_data(0, 10).empty());
        QVERIFY(loader._read_chunk(0, 0, 10).empty());
        QVERIFY(loader._read_chunk(4, 0, 10).empty()); // unregistered level
        // On POSIX systems a folder can be opened for reading and fails only when read, so a
        // successful open does not yet prove that there are records.
        LODDataLoader folder(m_dir.path()); // a folder, not a file
        QCOMPARE(folder.get_max_timestamp(), 0.0);
        QVERIFY(folder.get_render_data(0, 10).empty());
        // A named pipe must not block the reader waiting for a writer.
        const QString pipe = m_dir.filePath("record_3.bin");
        QCOMPARE(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
        LODDataLoader fifo(pipe);
        QCOMPARE(fifo.get_max_timestamp(), 0.0);
        QVERIFY(fifo.get_render_data(0, 10).empty());
        // The fallback of -1.0 tells a missing entry from a real 0.0, so this also checks that the
        // statistics contain t_end when nothing could be read.
        QCOMPARE(fifo.get_stats_for_window(1.0).value(QStringLiteral("t_end"), -1.0), 0.0);
        QVERIFY(!fifo.export_to_csv(m_dir.filePath("fifo.csv")));
        QVERIFY(!fifo.save_to_bin(m_dir.filePath("fifo_copy.bin")));
        // A refused save must not leave an empty or partial target behind that could pass for a
        // recording.
        QVERIFY(!QFileInfo::exists(m_dir.filePath("fifo_copy.bin")));
        // The braces matter: with QString() in their place the line would declare a function
        // instead of creating a loader. The explicit close() further down runs with no file ever
        // opened.
        LODDataLoader empty(QString{});
        QCOMPARE(empty.get_max_timestamp(), 0.0);
        QVERIFY(empty.get_render_data(0, 10).empty());
        empty.close();
    }

    // A level file created after construction is used only after a refresh that is due.
    void levelFileAfterConstruction()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("record_9.bin");
        fixture::write_records(path, std::vector<RecordL0>{l0(0, 1, 1), l0(50, 2, 2), l0(100, 3, 3)});
        double now = 0;
        // The loader reads time through this function, so the test moves the clock by assigning to
        // now and never sleeps. The variable is captured by reference and has to outlive the
        // loader.
        LODDataLoader loader(path, [&] { return now; });
        loader.refresh();
        fixture::write_records(fixture::level_path(path, 1), std::vector<RecordLN>{ln(0, 99, 7, 8, 9, 7, 8, 9)});
        RenderData r = loader.get_render_data(0, 100, 1000);
        // 100 s at 1000 px is a density of 1000 and asks for level 1, but the loader has not yet
        // noticed the new file and answers with the three level-0 records.
        QCOMPARE(r.size(), std::size_t(3));
        QVERIFY(!r.is_aggregated);
        now = 1.0;
        loader.refresh();
        // One second after the last scan is too soon for another, so this refresh leaves the known
        // levels as they are. At two seconds the folder is scanned again and the single level-1
        // record is returned.
        QVERIFY(!loader.get_render_data(0, 100, 1000).is_aggregated);
        now = 2.0;
        loader.refresh();
        r = loader.get_render_data(0, 100, 1000);
        QCOMPARE(r.size(), std::size_t(1));
        QVERIFY(r.is_aggregated);
        QCOMPARE(r.v_max.front(), 8.0f);
    }

    // Keys that do not ascend: positions are used as found, reads stay inside the file.
    void unorderedKeysStayInside()
    {
        // Searching by key assumes ascending order, so which records come back here is not
        // checked, only that there are at most five and that each one is intact. Voltage equals
        // key in every record, which exposes a point put together from two records or read from
        // outside the file.
        QTemporaryDir dir;
        const QString path = dir.filePath("u.bin");
        fixture::write_records(path, std::vector<RecordL0>{l0(5, 5, 5), l0(1, 1, 1), l0(4, 4, 4), l0(2, 2, 2),
                                                           l0(3, 3, 3)});
        LODDataLoader loader(path);
        for (double a = -1; a < 7; a += 0.5) {
            // Starting b above a keeps every window non-empty in time, so the search really runs
            // instead of ending at the check for reversed bounds.
            for (double b = a + 0.25; b < 8; b += 0.75) {
                const RenderData r = loader.get_render_data(a, b, 1000);
                QVERIFY(r.size() <= 5);
                for (std::size_t i = 0; i < r.size(); ++i)
                    QCOMPARE(r.v_avg[i], float(r.t[i]));
            }
        }
    }
};

// Runs the tests under a QCoreApplication, so no display is needed. The moc include below it is
// required because the Q_OBJECT class is defined in a source file, not in a header.
QTEST_GUILESS_MAIN(TestDataProviderRender)
#include "tst_data_provider_render.moc"
