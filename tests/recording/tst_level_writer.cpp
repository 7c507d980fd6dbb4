#include "level_writer.h"

#include "exact_compare.h"
#include "log_capture.h"
#include "recording_reader.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <cerrno>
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
