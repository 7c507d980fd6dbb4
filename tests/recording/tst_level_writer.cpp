#include "level_writer.h"
#include "level_write_cadence.h"

#include "exact_compare.h"
#include "log_capture.h"
#include "recording_reader.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <cerrno>
#include <chrono>
#include <cmath>
#include <numeric>
#include <climits>
#include <functional>

#include <unistd.h>

using namespace testrec;

namespace {

constexpr std::int64_t STAMP = 1700000000;

QString level_file(const QString &dir, int level)
{
    return QDir(dir).filePath(QStringLiteral("record_%1.L%2.bin").arg(STAMP).arg(level));
}

std::vector<LNRow> rows_of(const QString &dir, int level)
{
    const auto bytes = file_bytes(level_file(dir, level));
    return bytes ? parse_ln(*bytes) : std::vector<LNRow>{};
}

QString fd_path(int fd)
{
    char buf[PATH_MAX];
    const ssize_t n = ::readlink(QByteArray("/proc/self/fd/" + QByteArray::number(fd)).constData(), buf, sizeof buf);
    return n > 0 ? QFileInfo(QString::fromLocal8Bit(buf, n)).fileName() : QString();
}

// Pushes samples first..first+n-1 with t = i ms, v = 1 + i/1000, c = i.
void push_range(LevelWriter &writer, int first, int n)
{
    for (int i = first; i < first + n; ++i)
        writer.push(i / 1000.0, 1.0 + i / 1000.0, 1.0 + i / 1000.0, 1.0 + i / 1000.0, i, i, i);
}

// The same samples as push_range, taken all at once (all taken even when a write fails).
void push_samples_range(LevelWriter &writer, int first, int n)
{
    std::vector<double> t, v, c;
    for (int i = first; i < first + n; ++i) {
        t.push_back(i / 1000.0);
        v.push_back(1.0 + i / 1000.0);
        c.push_back(i);
    }
    writer.push_samples(t.data(), v.data(), c.data(), t.size());
}

// Records the file name of every write and fails those the predicate picks.
struct WatchingDisk
{
    std::function<bool(const QString &)> fail = [](const QString &) { return false; };
    QStringList writes;

    long operator()(int fd, const char *data, std::size_t size)
    {
        const QString name = fd_path(fd);
        writes << name;
        if (fail(name)) {
            errno = EIO;
            return -1;
        }
        return RecordFile::system_write(fd, data, size);
    }
};

} // namespace

class TestLevelWriter : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void hundredthInputWritesTheRecord()
    {
        QTemporaryDir dir;
        LogCapture log;
        LevelWriter writer(dir.path(), STAMP, 1);
        QCOMPARE(writer.filepath(), level_file(dir.path(), 1));
        QVERIFY(QFileInfo::exists(level_file(dir.path(), 1)));
        push_range(writer, 0, 99);
        QCOMPARE(writer.count(), 99);
        QCOMPARE(QFileInfo(level_file(dir.path(), 1)).size(), 0);
        QVERIFY(!QFileInfo::exists(level_file(dir.path(), 2)));

        push_range(writer, 99, 1);
        QCOMPARE(writer.count(), 0);
        const auto l1 = rows_of(dir.path(), 1);
        QCOMPARE(l1.size(), std::size_t(1));
        QCOMPARE_EXACT(l1[0].t_start, 0.0);
        QCOMPARE_EXACT(l1[0].t_end, 0.099);
        QCOMPARE_EXACT(l1[0].values[0], 1.0f);
        QCOMPARE_EXACT(l1[0].values[1], static_cast<float>(1.099));
        QCOMPARE_EXACT(l1[0].values[5], static_cast<float>(4950.0 / 100.0));
        // Level 2 exists, holding the record in its block, not yet in its file.
        QVERIFY(writer.next_writer());
        QCOMPARE(writer.next_writer()->count(), 1);
        QCOMPARE(QFileInfo(level_file(dir.path(), 2)).size(), 0);

        QCOMPARE(log.levelled(),
                 QStringList({QStringLiteral("INFO [Pyramid] Level 1 created: ") + level_file(dir.path(), 1),
                              QStringLiteral("INFO [Pyramid] Level 2 created: ") + level_file(dir.path(), 2)}));
    }

    void partialRecordAtClose()
    {
        QTemporaryDir dir;
        {
            LevelWriter empty(dir.path(), STAMP, 1);
            empty.close();
            QCOMPARE(QFileInfo(level_file(dir.path(), 1)).size(), 0);
        }
        LevelWriter writer(dir.path(), STAMP, 1);
        push_range(writer, 0, 99);
        writer.close();
        const auto l1 = rows_of(dir.path(), 1);
        QCOMPARE(l1.size(), std::size_t(1));
        QCOMPARE_EXACT(l1[0].t_end, 0.098);
        QVERIFY(!QFileInfo::exists(level_file(dir.path(), 2)));
    }

    void sameValueRoundsOnce()
    {
        QTemporaryDir dir;
        LevelWriter writer(dir.path(), STAMP, 1);
        const double v = 3.3000000001;
        for (int i = 0; i < 100; ++i)
            writer.push(i, v, v, v, -v, -v, -v);
        writer.close();
        const auto l1 = rows_of(dir.path(), 1);
        QCOMPARE(l1.size(), std::size_t(1));
        QCOMPARE_EXACT(l1[0].values[0], static_cast<float>(v));
        QCOMPARE_EXACT(l1[0].values[1], static_cast<float>(v));
        QCOMPARE_EXACT(l1[0].values[3], static_cast<float>(-v));
        QCOMPARE_EXACT(l1[0].values[4], static_cast<float>(-v));
    }

    void closesDeepestFirst()
    {
        QTemporaryDir dir;
        WatchingDisk disk;
        LevelWriter writer(dir.path(), STAMP, 1, std::ref(disk));
        push_range(writer, 0, 10000 + 150);
        disk.writes.clear();
        writer.close();
        const QString base = QStringLiteral("record_%1.L").arg(STAMP);
        QCOMPARE(disk.writes, QStringList({base + QStringLiteral("3.bin"), base + QStringLiteral("2.bin"),
                                           base + QStringLiteral("1.bin")}));
        QCOMPARE(rows_of(dir.path(), 3).size(), std::size_t(1));
        QCOMPARE(rows_of(dir.path(), 2).size(), std::size_t(2)); // one full, one partial
        QCOMPARE(rows_of(dir.path(), 1).size(), std::size_t(102));
    }

    void levelFiveIsTheLast()
    {
        QTemporaryDir dir;
        LogCapture log;
        {
            LevelWriter writer(dir.path(), STAMP, 4);
            push_range(writer, 0, 10000); // 100 level-4 records: one full level-5 record
            QVERIFY(writer.next_writer());
            QCOMPARE(writer.next_writer()->level_index(), 5);
            QVERIFY(!writer.next_writer()->next_writer());
            writer.close();
        }
        {
            LevelWriter writer(dir.path(), STAMP + 1, 5);
            push_range(writer, 0, 250);
            writer.close();
        }
        const QString warning = QStringLiteral(
            "WARNING [Pyramid] MAX_LEVELS (5) reached! Data beyond this depth is handled but not aggregated further.");
        QCOMPARE(log.levelled().count(warning), 3);
        QVERIFY(log.levelled().last().startsWith(QStringLiteral("WARNING"))); // close logs nothing
        QCOMPARE(rows_of(dir.path(), 5).size(), std::size_t(1));
        QCOMPARE(QDir(dir.path()).entryList({QStringLiteral("*.L6.bin")}, QDir::Files).size(), 0);
        QCOMPARE(QFileInfo(QDir(dir.path()).filePath(QStringLiteral("record_%1.L5.bin").arg(STAMP + 1))).size(),
                 qint64(3 * 40));
    }

    // A record that cannot be written stays pending as it was built: the inputs that
    // follow start a new block, and the next completed block writes both, in order.
    void failedWriteKeepsBlocksApart()
    {
        QTemporaryDir dir;
        WatchingDisk disk;
        bool failing = true;
        disk.fail = [&](const QString &) { return failing; };
        LevelWriter writer(dir.path(), STAMP, 1, std::ref(disk));
        push_range(writer, 0, 99);
        QVERIFY_THROWS_EXCEPTION(RecordFileError, push_range(writer, 99, 1));
        QCOMPARE(writer.count(), 0);
        QCOMPARE(writer.pending_records(), std::size_t(1));
        QVERIFY(!writer.next_writer());
        push_range(writer, 100, 50); // the disk is still failing, nothing is tried meanwhile
        QCOMPARE(writer.count(), 50);
        failing = false;
        push_range(writer, 150, 50);
        QCOMPARE(writer.pending_records(), std::size_t(0));
        writer.close();
        const auto l1 = rows_of(dir.path(), 1);
        QCOMPARE(l1.size(), std::size_t(2));
        QCOMPARE_EXACT(l1[0].t_start, 0.0);
        QCOMPARE_EXACT(l1[0].t_end, 0.099);
        QCOMPARE_EXACT(l1[1].t_start, 0.1);
        QCOMPARE_EXACT(l1[1].t_end, 0.199);
        const auto l2 = rows_of(dir.path(), 2);
        QCOMPARE(l2.size(), std::size_t(1));
        QCOMPARE_EXACT(l2[0].t_end, 0.1);
    }

    // The next level's file cannot be created (a folder is in the way): the record stays
    // written once at this level, and reaches the next level once the file can be created.
    void nextLevelCreatedLater()
    {
        QTemporaryDir dir;
        LogCapture log;
        QVERIFY(QDir(dir.path()).mkdir(QFileInfo(level_file(dir.path(), 2)).fileName()));
        LevelWriter writer(dir.path(), STAMP, 1);
        push_range(writer, 0, 99);
        try {
            push_range(writer, 99, 1);
            QFAIL("creating level 2 must fail");
        } catch (const RecordFileError &error) {
            QVERIFY2(QString::fromLatin1(error.what()).startsWith(QStringLiteral("[Errno 21] ")), error.what());
        }
        QCOMPARE(rows_of(dir.path(), 1).size(), std::size_t(1));
        QCOMPARE(writer.pending_records(), std::size_t(1));
        QVERIFY(QDir(dir.path()).rmdir(QFileInfo(level_file(dir.path(), 2)).fileName()));
        push_range(writer, 100, 100);
        writer.close();
        QCOMPARE(rows_of(dir.path(), 1).size(), std::size_t(2));
        const auto l2 = rows_of(dir.path(), 2);
        QCOMPARE(l2.size(), std::size_t(1));
        QCOMPARE_EXACT(l2[0].t_start, 0.0);
        QCOMPARE_EXACT(l2[0].t_end, 0.1);
        QCOMPARE(log.messages().filter(QStringLiteral("Level 2 created")).size(), 1);
    }

    // Level 2 cannot be created: level 1 still writes every record it finishes, written
    // at once or in batches; only handing them up waits, and they go up once it can.
    void blockedUpperLevelSparesThisLevel_data()
    {
        QTest::addColumn<bool>("batched");
        QTest::newRow("written at once") << false;
        QTest::newRow("batched") << true;
    }
    void blockedUpperLevelSparesThisLevel()
    {
        QFETCH(bool, batched);
        QTemporaryDir dir;
        LogCapture log;
        const QString blocked = QFileInfo(level_file(dir.path(), 2)).fileName();
        QVERIFY(QDir(dir.path()).mkdir(blocked));
        LevelWriter writer(dir.path(), STAMP, 1);
        writer.set_batched(batched);
        for (int first = 0; first < 100000; first += 1000) {
            try {
                push_samples_range(writer, first, 1000);
                if (batched)
                    writer.write_pending();
            } catch (const RecordFileError &) {
            }
        }
        QCOMPARE(rows_of(dir.path(), 1).size(), std::size_t(1000));
        QCOMPARE(writer.unwritten_records(), std::size_t(0));
        QCOMPARE(writer.pending_records(), std::size_t(1000));
        QCOMPARE(writer.pending_in_chain(), LevelWriter::MAX_PENDING_RECORDS);
        QVERIFY(QDir(dir.path()).rmdir(blocked));
        push_range(writer, 100000, 50);
        writer.close();
        const auto l1 = rows_of(dir.path(), 1);
        QCOMPARE(l1.size(), std::size_t(1001)); // 1000 full, one partial
        QCOMPARE_EXACT(l1[999].t_start, 99.9);
        QCOMPARE(rows_of(dir.path(), 2).size(), std::size_t(10));
        QCOMPARE(rows_of(dir.path(), 3).size(), std::size_t(1));
    }

    // Batched writing gives the same files, byte for byte, as writing every record at once,
    // with one write per level file per batch.
    void batchedFilesAreIdentical()
    {
        QTemporaryDir once, batched;
        WatchingDisk disk;
        {
            LevelWriter a(once.path(), STAMP, 1);
            LevelWriter b(batched.path(), STAMP, 1, std::ref(disk));
            b.set_batched(true);
            for (int first = 0; first < 1234567; first += 1000) {
                push_range(a, first, 1000);
                push_range(b, first, 1000);
                QCOMPARE(QFileInfo(level_file(batched.path(), 1)).size() % qint64(ITEM_SIZE_LN), 0);
                b.write_pending();
            }
            a.close();
            b.close();
        }
        for (int level = 1; level <= MAX_LEVELS; ++level) {
            QFile fa(level_file(once.path(), level)), fb(level_file(batched.path(), level));
            QCOMPARE(fa.exists(), fb.exists());
            if (!fa.exists())
                continue;
            QVERIFY(fa.open(QIODevice::ReadOnly) && fb.open(QIODevice::ReadOnly));
            QVERIFY2(fa.readAll() == fb.readAll(), qPrintable(QString("level %1").arg(level)));
        }
        QVERIFY(QFileInfo::exists(level_file(batched.path(), 3)));
        // One write per batch for level 1 (1235), fewer for the levels above, plus the
        // partial records at close.
        const int l1_writes = int(disk.writes.filter(QStringLiteral(".L1.bin")).size());
        QVERIFY2(l1_writes <= 1235 + 1, qPrintable(QString::number(l1_writes)));
    }

    // push_samples and push_rows reduce whole blocks several at a time: every record (and
    // what goes up the chain) is the one push() gives sample by sample, in every call size
    // and position, with sums whose value depends on the order (cancellation), signed zeros
    // and NaN.
    void pushSamplesMatchesPush_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<int>("lead"); // samples pushed one by one first
        QTest::addColumn<QList<int>>("calls");
        for (int kind = 0; kind < 3; ++kind) {
            const char *name = kind == 0 ? "meter values" : kind == 1 ? "cancellation" : "zeros and NaN";
            QTest::newRow(qPrintable(QString("%1, batches").arg(name))) << kind << 0 << QList<int>{1000};
            QTest::newRow(qPrintable(QString("%1, odd calls").arg(name)))
                << kind << 37 << QList<int>{199, 200, 201, 399, 400, 401, 1, 99, 100, 763};
            QTest::newRow(qPrintable(QString("%1, all at once").arg(name))) << kind << 99 << QList<int>{23456};
        }
    }
    void pushSamplesMatchesPush()
    {
        QFETCH(int, kind);
        QFETCH(int, lead);
        QFETCH(QList<int>, calls);
        std::uint32_t seed = 99;
        auto next = [&] {
            seed = seed * 1664525u + 1013904223u;
            return seed >> 8;
        };
        double big_v = 0.0, big_c = 0.0;
        auto value = [&](int i, double &big) -> double {
            switch (kind) {
            case 0: return 4.8 + (next() % 4000) * 0.001;
            case 1:
                // Per block a large value first and its negative last: the sum left is what the
                // small values in between added after rounding, which depends on their order.
                if (i % LEVEL_RATIO == 0)
                    return big = 1e16 * (1 + next() % 7);
                return i % LEVEL_RATIO == LEVEL_RATIO - 1 ? -big : double(next() % 8);
            default: {
                const unsigned r = next() % 16;
                return r == 0 ? std::nan("") : r < 6 ? 0.0 : r < 11 ? -0.0 : (next() % 5) - 2.0;
            }
            }
        };
        std::vector<double> t, v, c;
        const int total = lead + int(std::accumulate(calls.begin(), calls.end(), 0LL)) * 2;
        for (int i = 0; i < total; ++i) {
            t.push_back(i * 1e-4);
            v.push_back(static_cast<float>(value(i, big_v))); // volts exact in float32, as push_rows needs
            c.push_back(value(i, big_c));
        }
        std::vector<RecordL0> rows;
        for (int i = 0; i < total; ++i)
            rows.push_back({t[i], static_cast<float>(v[i]), static_cast<float>(c[i])});
        QTemporaryDir one_by_one, at_once, by_rows;
        {
            LevelWriter a(one_by_one.path(), STAMP, 1);
            LevelWriter b(at_once.path(), STAMP, 1);
            LevelWriter r(by_rows.path(), STAMP, 1);
            for (int i = 0; i < total; ++i)
                a.push(t[i], v[i], v[i], v[i], c[i], c[i], c[i]);
            int at = 0;
            for (; at < lead; ++at) {
                b.push_samples(&t[at], &v[at], &c[at], 1);
                r.push_rows(&rows[at], &c[at], 1);
            }
            for (int round = 0; round < 2; ++round) {
                for (int n : calls) {
                    b.push_samples(&t[at], &v[at], &c[at], std::size_t(n));
                    r.push_rows(&rows[at], &c[at], std::size_t(n));
                    at += n;
                }
            }
            QCOMPARE(at, total);
            a.close();
            b.close();
            r.close();
        }
        QVERIFY(QFileInfo::exists(level_file(at_once.path(), 2)));
        for (const QTemporaryDir *dir : {&at_once, &by_rows}) {
            for (int level = 1; level <= MAX_LEVELS; ++level) {
                QFile fa(level_file(one_by_one.path(), level)), fb(level_file(dir->path(), level));
                QCOMPARE(fa.exists(), fb.exists());
                if (!fa.exists())
                    continue;
                QVERIFY(fa.open(QIODevice::ReadOnly) && fb.open(QIODevice::ReadOnly));
                QVERIFY2(fa.readAll() == fb.readAll(), qPrintable(QString("level %1").arg(level)));
            }
        }
    }

    // Level records written with level-0 batches at the cadence: at the meter's rate (a batch
    // every 0.1 s) and down to one batch per MIN_INTERVAL every batch leaves the level-1 file
    // holding every record finished so far; faster batches are gathered into fewer writes,
    // never more than PENDING_TRIGGER records waiting. The files end the same either way.
    void cadenceWritesLevelRecords_data()
    {
        QTest::addColumn<int>("intervalUs"); // between two level-0 batches
        QTest::addColumn<bool>("everyBatch");
        QTest::addColumn<int>("maxL1Writes"); // over 300 batches and the close
        QTest::newRow("meter rate") << 100000 << true << 301;
        QTest::newRow("one batch per read period") << 20000 << true << 301;
        QTest::newRow("four batches per read period") << 5000 << false << 77;
        QTest::newRow("no time passes") << 0 << false << 8;
    }
    void cadenceWritesLevelRecords()
    {
        QFETCH(int, intervalUs);
        QFETCH(bool, everyBatch);
        QFETCH(int, maxL1Writes);
        QTemporaryDir once, gathered;
        WatchingDisk disk;
        {
            LevelWriter a(once.path(), STAMP, 1);
            LevelWriter b(gathered.path(), STAMP, 1, std::ref(disk));
            b.set_batched(true);
            LevelWriteCadence cadence;
            LevelWriteCadence::Clock::time_point now{std::chrono::hours(1)};
            for (int first = 0; first < 300000; first += 1000) {
                push_samples_range(a, first, 1000);
                push_samples_range(b, first, 1000);
                now += std::chrono::microseconds(intervalUs);
                if (cadence.due(now, b.pending_in_chain())) {
                    cadence.written(now);
                    b.write_pending();
                }
                QVERIFY(b.unwritten_records() <= LevelWriteCadence::PENDING_TRIGGER);
                if (everyBatch)
                    QCOMPARE(QFileInfo(level_file(gathered.path(), 1)).size(),
                             qint64((first + 1000) / LEVEL_RATIO) * qint64(ITEM_SIZE_LN));
            }
            push_range(a, 300000, 50);
            push_range(b, 300000, 50);
            a.close();
            b.close();
        }
        for (int level = 1; level <= MAX_LEVELS; ++level) {
            QFile fa(level_file(once.path(), level)), fb(level_file(gathered.path(), level));
            QCOMPARE(fa.exists(), fb.exists());
            if (!fa.exists())
                continue;
            QVERIFY(fa.open(QIODevice::ReadOnly) && fb.open(QIODevice::ReadOnly));
            QVERIFY2(fa.readAll() == fb.readAll(), qPrintable(QString("level %1").arg(level)));
        }
        QVERIFY(QFileInfo::exists(level_file(gathered.path(), 3)));
        const int l1Writes = int(disk.writes.filter(QStringLiteral(".L1.bin")).size());
        QVERIFY2(l1Writes <= maxL1Writes, qPrintable(QString::number(l1Writes)));
        if (everyBatch)
            QCOMPARE(l1Writes, maxL1Writes);
    }

    // A failed batched write (part of a record reached the file) is completed by the next
    // one: no record twice, none missing, the file the same as written at once.
    void batchedFailedWriteResumes()
    {
        QTemporaryDir once, batched;
        int calls = 0;
        auto write = [&](int fd, const char *data, std::size_t size) -> long {
            ++calls;
            if (calls % 5 == 2 && size > 7) // short, ending inside a record
                return RecordFile::system_write(fd, data, size / 2 + 3);
            if (calls % 5 == 3) {
                errno = ENOSPC;
                return -1;
            }
            return RecordFile::system_write(fd, data, size);
        };
        {
            LevelWriter a(once.path(), STAMP, 1);
            LevelWriter b(batched.path(), STAMP, 1, write);
            b.set_batched(true);
            for (int first = 0; first < 300000; first += 700) {
                push_range(a, first, 700);
                push_range(b, first, 700);
                try {
                    b.write_pending();
                } catch (const RecordFileError &) {
                }
            }
            a.close();
            for (int tries = 0; tries < 10; ++tries) {
                try {
                    b.write_pending();
                    break;
                } catch (const RecordFileError &) {
                }
            }
            b.close();
        }
        for (int level = 1; level <= 3; ++level) {
            QFile fa(level_file(once.path(), level)), fb(level_file(batched.path(), level));
            QVERIFY(fa.open(QIODevice::ReadOnly) && fb.open(QIODevice::ReadOnly));
            QVERIFY2(fa.readAll() == fb.readAll(), qPrintable(QString("level %1").arg(level)));
        }
    }

    // A level that fails while closing does not cost the levels below their partial records.
    void closeFailureSparesLowerLevels()
    {
        QTemporaryDir dir;
        WatchingDisk disk;
        bool closing = false;
        disk.fail = [&](const QString &name) { return closing && name.endsWith(QStringLiteral(".L3.bin")); };
        LevelWriter writer(dir.path(), STAMP, 1, std::ref(disk));
        push_range(writer, 0, 10000 + 150);
        closing = true;
        QVERIFY_THROWS_EXCEPTION(RecordFileError, writer.close());
        QCOMPARE(rows_of(dir.path(), 3).size(), std::size_t(0));
        QCOMPARE(rows_of(dir.path(), 2).size(), std::size_t(2));
        QCOMPARE(rows_of(dir.path(), 1).size(), std::size_t(102));
        writer.close(); // already closed: nothing more happens
    }

    // At close, level 1 retries a record that failed before; level 2 then fails to write
    // the block this completes. Level 1 still writes its partial record.
    void upperFailureAtCloseSparesThisLevel()
    {
        QTemporaryDir dir;
        WatchingDisk disk;
        int level1_writes = 0;
        disk.fail = [&](const QString &name) {
            if (name.endsWith(QStringLiteral(".L2.bin")))
                return true;
            return name.endsWith(QStringLiteral(".L1.bin")) && ++level1_writes == 100;
        };
        LevelWriter writer(dir.path(), STAMP, 1, std::ref(disk));
        QVERIFY_THROWS_EXCEPTION(RecordFileError, push_range(writer, 0, 10000));
        push_range(writer, 10000, 50);
        QCOMPARE(writer.pending_records(), std::size_t(1));
        QVERIFY_THROWS_EXCEPTION(RecordFileError, writer.close());
        const auto l1 = rows_of(dir.path(), 1);
        QCOMPARE(l1.size(), std::size_t(101));
        QCOMPARE_EXACT(l1[99].t_start, 9.9);
        QCOMPARE_EXACT(l1[100].t_start, 10.0);
        QCOMPARE_EXACT(l1[100].t_end, 10.049);
        QCOMPARE(rows_of(dir.path(), 2).size(), std::size_t(0));
        QVERIFY(!QFileInfo::exists(level_file(dir.path(), 3)));
    }
};

QTEST_GUILESS_MAIN(TestLevelWriter)
#include "tst_level_writer.moc"
