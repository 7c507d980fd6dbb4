// The recording files as a whole: a level-0 batch and the level chain fed as the capture
// thread feeds them, read back with the test's own reader, and the same under write failures.

#include "level0_batch.h"
#include "level_writer.h"
#include "exact_compare.h"
#include "log_capture.h"
#include "recording_reader.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <cerrno>
#include <cmath>
#include <csignal>
#include <set>

#include <sys/resource.h>
#include <unistd.h>

using namespace testrec;

namespace {

constexpr std::int64_t STAMP = 1700000000;

struct Samples
{
    std::vector<double> t, v, c;
};

// Irregular values whose float32 rounding differs from the double, so that rounded and
// unrounded reductions would give different bytes.
Samples make_samples(std::size_t n)
{
    Samples s;
    for (std::size_t i = 0; i < n; ++i) {
        s.t.push_back(static_cast<double>(i) * 100.0 / 1000000.0);
        s.v.push_back(3.3 + 0.01 * std::sin(0.37 * static_cast<double>(i)) + 1e-9 * static_cast<double>(i));
        s.c.push_back(-20.0 + static_cast<double>((i * 37) % 101) * 1.1 + 1e-7 * static_cast<double>(i));
    }
    return s;
}

QString l0_path(const QString &dir) { return QDir(dir).filePath(QStringLiteral("record_%1.bin").arg(STAMP)); }
QString ln_path(const QString &dir, int level)
{
    return QDir(dir).filePath(QStringLiteral("record_%1.L%2.bin").arg(STAMP).arg(level));
}

// Feeds the samples in frames of 100 the way the capture thread does: rows go into the
// level-0 batch, every sample into level 1, the batch is written from 1000 rows on; errors
// are counted and the capture goes on. At the end the remaining rows are written and
// the chain is closed.
int record(const QString &dir, const Samples &s, RecordFile::WriteFunction write = {})
{
    int errors = 0;
    Level0Batch batch(l0_path(dir), write);
    LevelWriter root(dir, STAMP, 1, write);
    for (std::size_t at = 0; at < s.t.size(); at += 100) {
        const std::size_t n = std::min<std::size_t>(100, s.t.size() - at);
        batch.append(&s.t[at], &s.v[at], &s.c[at], n);
        try {
            root.push_samples(&s.t[at], &s.v[at], &s.c[at], n);
        } catch (const RecordFileError &) {
            ++errors;
        }
        if (batch.size() >= 1000) {
            try {
                batch.write();
            } catch (const RecordFileError &) {
                ++errors;
            }
        }
    }
    batch.write();
    batch.close();
    root.close();
    return errors;
}

void verify_files(const QString &dir, const Samples &s)
{
    const ExpectedRecording expected = expected_recording(s.t, s.v, s.c);
    const auto l0 = file_bytes(l0_path(dir));
    QVERIFY(l0);
    QCOMPARE(l0->size() % 16, 0);
    QCOMPARE(parse_l0(*l0).size(), expected.l0.size());
    QVERIFY(*l0 == encode_l0(expected.l0));
    for (int level = 1; level <= 6; ++level) {
        const auto bytes = file_bytes(ln_path(dir, level));
        QVERIFY2(bytes.has_value() == expected.levels[level].has_value(), qPrintable(QString::number(level)));
        if (!bytes)
            continue;
        QCOMPARE(bytes->size() % 40, 0);
        QCOMPARE(parse_ln(*bytes).size(), expected.levels[level]->size());
        QVERIFY2(*bytes == encode_ln(*expected.levels[level]), qPrintable(QString::number(level)));
    }
}

// Fails chosen write calls, counted over every file of the recording: a call in
// `short_calls` writes only half of what it is asked and the call after it fails; a call
// in `failing_calls` fails at once.
struct FaultyDisk
{
    std::set<int> failing_calls;
    std::set<int> short_calls;
    int calls = 0;
    int injected = 0;
    bool fail_next = false;

    long operator()(int fd, const char *data, std::size_t size)
    {
        const int call = ++calls;
        if (fail_next || failing_calls.count(call)) {
            fail_next = false;
            ++injected;
            errno = ENOSPC;
            return -1;
        }
        if (short_calls.count(call) && size > 1) {
            fail_next = true;
            return RecordFile::system_write(fd, data, size / 2);
        }
        return RecordFile::system_write(fd, data, size);
    }
};

} // namespace

class TestRecordingFiles : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void fileCases_data()
    {
        QTest::addColumn<int>("samples");
        QTest::addColumn<int>("deepest"); // highest level with a file
        QTest::newRow("99") << 99 << 1;
        QTest::newRow("100") << 100 << 2;
        QTest::newRow("250") << 250 << 2;
        QTest::newRow("10,000") << 10000 << 3;
        QTest::newRow("12,345") << 12345 << 3;
    }

    void fileCases()
    {
        QFETCH(int, samples);
        QFETCH(int, deepest);
        QTemporaryDir dir;
        const Samples s = make_samples(samples);
        QCOMPARE(record(dir.path(), s), 0);
        verify_files(dir.path(), s);
        QVERIFY(QFileInfo::exists(ln_path(dir.path(), deepest)));
        QVERIFY(!QFileInfo::exists(ln_path(dir.path(), deepest + 1)));
    }

    // The same cases stated directly, independent of the reference model.
    void fileCaseDetails()
    {
        {
            QTemporaryDir dir;
            const Samples s = make_samples(99);
            record(dir.path(), s);
            const auto l1 = parse_ln(*file_bytes(ln_path(dir.path(), 1)));
            QCOMPARE(l1.size(), std::size_t(1));
            QCOMPARE_EXACT(l1[0].t_start, s.t[0]);
            QCOMPARE_EXACT(l1[0].t_end, s.t[98]);
        }
        {
            QTemporaryDir dir;
            const Samples s = make_samples(100);
            record(dir.path(), s);
            const auto l1 = parse_ln(*file_bytes(ln_path(dir.path(), 1)));
            const auto l2 = parse_ln(*file_bytes(ln_path(dir.path(), 2)));
            QCOMPARE(l1.size(), std::size_t(1));
            QCOMPARE_EXACT(l1[0].t_end, s.t[99]);
            QCOMPARE(l2.size(), std::size_t(1));
            QCOMPARE_EXACT(l2[0].t_start, l1[0].t_start);
            QCOMPARE_EXACT(l2[0].t_end, l1[0].t_start);
            QVERIFY(l2[0].values == l1[0].values);
        }
        {
            QTemporaryDir dir;
            // Averages a float32 rounding apart: the mean of the two unrounded averages
            // (1 + 0.55 ulp) rounds up, the mean of the rounded ones (1 + 0.5 ulp) ties to 1.
            Samples s = make_samples(250);
            const double ulp = std::ldexp(1.0, -23);
            for (int i = 0; i < 200; ++i)
                s.v[i] = 1.0 + (i < 100 ? 0.45 : 0.65) * ulp;
            record(dir.path(), s);
            const auto l1 = parse_ln(*file_bytes(ln_path(dir.path(), 1)));
            const auto l2 = parse_ln(*file_bytes(ln_path(dir.path(), 2)));
            QCOMPARE(l1.size(), std::size_t(3));
            QCOMPARE_EXACT(l1[2].t_start, s.t[200]);
            QCOMPARE_EXACT(l1[2].t_end, s.t[249]);
            QCOMPARE(l2.size(), std::size_t(1));
            QCOMPARE_EXACT(l2[0].t_end, s.t[100]);
            // v_avg of level 2 is the mean of the two unrounded level-1 averages.
            double avg[2] = {0.0, 0.0};
            for (int g = 0; g < 2; ++g) {
                for (int i = 0; i < 100; ++i)
                    avg[g] += s.v[g * 100 + i];
                avg[g] /= 100.0;
            }
            QCOMPARE_EXACT(l2[0].values[2], static_cast<float>((avg[0] + avg[1]) / 2.0));
            QCOMPARE_EXACT(l2[0].values[2], static_cast<float>(1.0 + ulp));
            QCOMPARE_EXACT(l2[0].values[0], std::min(l1[0].values[0], l1[1].values[0]));
        }
    }

    // Write failures anywhere while recording: once writing succeeds again the files are
    // exactly those of an undisturbed recording.
    void injectedFailures_data()
    {
        QTest::addColumn<std::set<int>>("failing");
        QTest::addColumn<std::set<int>>("shortened");

        // Write calls in order: level-1 records (one per 100 samples), the level-2 and
        // level-3 records, and a level-0 batch every 1000 samples (call 11 is the first).
        QTest::newRow("first level-1 record") << std::set<int>{1} << std::set<int>{};
        QTest::newRow("first level-0 batch") << std::set<int>{11} << std::set<int>{};
        QTest::newRow("half a level-0 batch") << std::set<int>{} << std::set<int>{11};
        QTest::newRow("half a level-1 record") << std::set<int>{} << std::set<int>{5};
        QTest::newRow("a run of failures") << std::set<int>{20, 21, 22, 23, 24, 25} << std::set<int>{};
        QTest::newRow("scattered") << std::set<int>{3, 40, 77, 90} << std::set<int>{13, 60, 101};
        QTest::newRow("around the level-2 record") << std::set<int>{100, 101, 102} << std::set<int>{99};
    }

    void injectedFailures()
    {
        QFETCH(std::set<int>, failing);
        QFETCH(std::set<int>, shortened);
        QTemporaryDir dir;
        const Samples s = make_samples(12345);
        FaultyDisk disk{failing, shortened};
        LogCapture log;
        const int errors = record(dir.path(), s, std::ref(disk));
        QVERIFY(disk.injected > 0);
        QVERIFY(errors > 0);
        verify_files(dir.path(), s);
    }

    // A real file-system limit (RLIMIT_FSIZE): the level-0 file hits it with a short write
    // followed by EFBIG; after the limit is lifted the recording completes unchanged.
    void fileSizeLimit()
    {
        QTemporaryDir dir;
        const Samples s = make_samples(5000);
        const ExpectedRecording expected = expected_recording(s.t, s.v, s.c);

        rlimit old{};
        QCOMPARE(::getrlimit(RLIMIT_FSIZE, &old), 0);
        const auto previous = std::signal(SIGXFSZ, SIG_IGN);
        rlimit tight = old;
        tight.rlim_cur = 2000 * 16 + 8; // half a record beyond the second batch
        QCOMPARE(::setrlimit(RLIMIT_FSIZE, &tight), 0);

        int errors = 0;
        {
            Level0Batch batch(l0_path(dir.path()));
            LevelWriter root(dir.path(), STAMP, 1);
            for (std::size_t at = 0; at < s.t.size(); at += 100) {
                batch.append(&s.t[at], &s.v[at], &s.c[at], 100);
                root.push_samples(&s.t[at], &s.v[at], &s.c[at], 100);
                if (batch.size() >= 1000) {
                    try {
                        batch.write();
                    } catch (const RecordFileError &error) {
                        ++errors;
                        QVERIFY2(QString::fromLatin1(error.what()).startsWith(QStringLiteral("[Errno 27] ")), error.what());
                        // Part of the batch is on disk: not a whole number of records yet.
                        QCOMPARE(QFileInfo(l0_path(dir.path())).size(), qint64(2000 * 16 + 8));
                    }
                }
                if (at == 3500)
                    QCOMPARE(::setrlimit(RLIMIT_FSIZE, &old), 0);
            }
            batch.write();
            batch.close();
            root.close();
        }
        ::setrlimit(RLIMIT_FSIZE, &old);
        std::signal(SIGXFSZ, previous);
        QVERIFY(errors >= 1);
        QVERIFY(*file_bytes(l0_path(dir.path())) == encode_l0(expected.l0));
        QVERIFY(*file_bytes(ln_path(dir.path(), 1)) == encode_ln(*expected.levels[1]));
    }
};


QTEST_GUILESS_MAIN(TestRecordingFiles)
#include "tst_recording_files.moc"
