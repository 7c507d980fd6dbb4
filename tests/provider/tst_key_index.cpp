// The cached binary search over a file's key column against std::lower_bound, on files
// that grow, are replaced, or hold keys that repeat or do not ascend.

#include "key_index.h"
#include "recording_fixture.h"

#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <random>

// Runs KeyIndex::lower_bound on mapped record files and compares the position with
// std::lower_bound over the same records in memory, or with a position known from the keys. The
// index outlives the mappings: a test changes the file, opens a new MappedRecords and asks the
// same index again, so keys cached from earlier content would give a wrong answer. Further tests
// cover the cache bound, level records and keys out of order.
class TestKeyIndex : public QObject
{
    Q_OBJECT

    static std::size_t expected(const std::vector<RecordL0> &r, double value)
    {
        // The position of the first record whose time is not below value, or the number of records
        // if there is none.
        return std::size_t(std::lower_bound(r.begin(), r.end(), value,
                                            [](const RecordL0 &a, double v) { return a.t < v; })
                           - r.begin());
    }

private Q_SLOTS:
    void growingFile()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("k.bin");
        fixture::write_raw(path, {});
        std::mt19937_64 rng(8);
        std::vector<RecordL0> records;
        KeyIndex index;
        double t = 0;
        for (int round = 0; round < 40; ++round) {
            std::vector<RecordL0> more;
            const std::size_t n = std::uniform_int_distribution<std::size_t>(0, 40000)(rng);
            for (std::size_t i = 0; i < n; ++i) {
                // With repeated keys the answer must be the first of the equal ones.
                t += (rng() % 5 == 0) ? 0.0 : 0.5; // repeated keys now and then
                more.push_back({t, 0, 0});
            }
            records.insert(records.end(), more.begin(), more.end());
            fixture::write_records(path, more, true);
            // Mapped anew each round to take in the appended records, while the index carries
            // over.
            MappedRecords file;
            QVERIFY(file.open(path, sizeof(RecordL0)));
            QCOMPARE(file.count(), records.size());
            for (int q = 0; q < 50; ++q) {
                // Reaching 5 beyond both ends also asks for the answers 0 and the record count.
                const double value = std::uniform_real_distribution<double>(-5, t + 5)(rng);
                // Every third probe is an existing key, to hit exact matches and repeats. The
                // check for empty avoids a remainder by zero when the first rounds add nothing.
                const double probe = (q % 3 == 0 && !records.empty()) ? records[rng() % records.size()].t : value;
                std::size_t got = 99;
                QVERIFY(index.lower_bound(file, probe, got));
                QCOMPARE(got, expected(records, probe));
            }
        }
        // Shows that keys were really kept, so the rounds did test the cache.
        QVERIFY(index.cached() > 0);
    }

    // Many different searches on a large file: the kept keys stay within their bound and
    // the answers stay right after the cache has started over.
    void cacheIsBounded()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("b.bin");
        std::vector<RecordL0> records(std::size_t(1) << 20);
        for (std::size_t i = 0; i < records.size(); ++i)
            records[i] = {double(i), 0, 0};
        fixture::write_records(path, records, false);
        MappedRecords file;
        QVERIFY(file.open(path, sizeof(RecordL0)));
        // A binary search over 2^20 records reads about 20 keys, so a bound of 64 is soon reached.
        KeyIndex index(64);
        std::mt19937_64 rng(3);
        std::size_t largest = 0;
        for (int q = 0; q < 20000; ++q) {
            const double value = double(rng() % records.size()) + 0.5;
            std::size_t got = 0;
            QVERIFY(index.lower_bound(file, value, got));
            // Keys equal their positions, so a search for 41.5 must give 42.
            QCOMPARE(got, std::size_t(value) + 1);
            largest = std::max(largest, index.cached());
        }
        QVERIFY(largest <= 64);
        // Without this lower limit an index that cached next to nothing would pass too.
        QVERIFY(largest > 32);
    }

    void replacedFileStartsOver()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("r.bin");
        std::vector<RecordL0> a, b;
        for (int i = 0; i < 100000; ++i) {
            a.push_back({double(i), 0, 0});
            b.push_back({double(2 * i), 0, 0});
        }
        fixture::write_records(path, a);
        KeyIndex index;
        std::size_t got = 0;
        {
            // The scope releases the first mapping before the file is written again.
            MappedRecords file;
            QVERIFY(file.open(path, sizeof(RecordL0)));
            QVERIFY(index.lower_bound(file, 77777.5, got));
            QCOMPARE(got, std::size_t(77778));
        }
        // Now shorter and with doubled keys: 77777.5 belongs at 38889, where the old keys gave
        // 77778.
        fixture::write_records(path, std::vector<RecordL0>(b.begin(), b.begin() + 50000));
        MappedRecords file;
        QVERIFY(file.open(path, sizeof(RecordL0)));
        QVERIFY(index.lower_bound(file, 77777.5, got));
        QCOMPARE(got, expected(std::vector<RecordL0>(b.begin(), b.begin() + 50000), 77777.5));
    }

    // The same file rewritten in place with other keys and a greater length.
    void rewrittenInPlaceStartsOver()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("w.bin");
        std::vector<RecordL0> a, b;
        for (int i = 0; i < 100000; ++i)
            a.push_back({double(i), 0, 0});
        for (int i = 0; i < 150000; ++i)
            b.push_back({double(3 * i), 0, 0});
        fixture::write_records(path, a);
        KeyIndex index;
        std::size_t got = 0;
        {
            MappedRecords file;
            QVERIFY(file.open(path, sizeof(RecordL0)));
            QVERIFY(index.lower_bound(file, 60000.5, got));
        }
        // ReadWrite does not truncate, so the file stays the same one and merely looks grown,
        // though its old keys have changed as well.
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadWrite));
        f.write(reinterpret_cast<const char *>(b.data()), qint64(b.size() * sizeof(RecordL0)));
        f.close();
        MappedRecords file;
        QVERIFY(file.open(path, sizeof(RecordL0)));
        QVERIFY(index.lower_bound(file, 60000.5, got));
        // The first multiple of 3 above 60000.5 is at 20001; the old keys would give 60001.
        QCOMPARE(got, expected(b, 60000.5));
    }

    void levelRecordsAndUnorderedKeys()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("l.bin");
        std::mt19937_64 rng(1);
        std::vector<RecordLN> records;
        // Random keys have no defined lower bound, so the loop below asks only for success and a
        // position within the file.
        for (int i = 0; i < 9000; ++i)
            records.push_back({double(rng() % 1000), 0, 0, 0, 0, 0, 0, 0});
        fixture::write_records(path, records);
        MappedRecords file;
        QVERIFY(file.open(path, sizeof(RecordLN)));
        KeyIndex index;
        for (double v : {-1.0, 0.0, 500.0, 999.0, 1e9}) {
            // Starts far above 9000, so a result left unset fails the range check.
            std::size_t got = 12345678;
            QVERIFY(index.lower_bound(file, v, got));
            QVERIFY(got <= records.size());
        }
        double last = 0;
        QVERIFY(KeyIndex::read_key(file, records.size() - 1, last));
        // For level records the key is t_start.
        QCOMPARE(last, records.back().t_start);
        // The record count is one past the last valid position, and read_key must refuse it.
        QVERIFY(!KeyIndex::read_key(file, records.size(), last));
    }
};

QTEST_GUILESS_MAIN(TestKeyIndex)
#include "tst_key_index.moc"
