// CSV export and saved copies of a recording.

#include "data_provider.h"
#include "log_capture.h"
#include "recording_fixture.h"

#include <QDir>
#include <QFileInfo>
#include <QLocale>
#include <QTemporaryDir>
#include <QTest>

#include <clocale>
#include <cstdio>
#include <random>
#include <fcntl.h>
#include <sys/stat.h>

using fixture::l0;
using fixture::ln;

namespace {

// Runs LODDataLoader's CSV export and its saved copies against recordings built in temporary
// folders. A typical test lays down files through the fixture helpers, builds a loader on the
// level-0 path, calls export_to_csv or save_to_bin, and then reads the results back from disk. CSV
// lines are compared with C-library formatting or with literal text, copies with their source in
// bytes, mode and times. The order of LogCapture and loader matters, because building a loader can
// already write a log line about the levels it found. A file that cannot be opened reads back as
// empty bytes, so an empty result alone does not prove that a file exists.
QByteArray readAll(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return f.readAll();
}

// The C library's own formatting under the C locale, as the reference for the lines.
QByteArray referenceLine(const RecordL0 &r)
{
    // The widest line fits with room to spare: a double has at most 309 digits before the point
    // and a float at most 39, so sign, decimals, commas and line end bring the total to about 410
    // characters.
    char buf[1200];
    // A null second argument only queries the locale. The returned string belongs to the C library
    // and a later setlocale may overwrite it, so it is copied before the switch to "C".
    const char *old = std::setlocale(LC_NUMERIC, nullptr);
    const QByteArray saved = old ? QByteArray(old) : QByteArray("C");
    std::setlocale(LC_NUMERIC, "C");
    std::snprintf(buf, sizeof buf, "%.6f,%.4f,%.2f\r\n", r.t, double(r.v), double(r.c));
    std::setlocale(LC_NUMERIC, saved.constData());
    return buf;
}

struct stat statOf(const QString &path)
{
    // Zeroed first because the result of stat is not looked at: a path that cannot be queried then
    // yields zero fields instead of uninitialised ones.
    struct stat st {};
    ::stat(QFile::encodeName(path).constData(), &st);
    return st;
}

} // namespace

// The tests share no state. Each slot makes its own QTemporaryDir, which is deleted with its
// contents when the slot returns, and slots with a matching _data function run once per row.
class TestDataProviderExport : public QObject
{
    Q_OBJECT

    // A recording with a pyramid of two levels, its files back-dated and mode 0640.
    static QString smallRecording(const QTemporaryDir &dir, const QString &name = "record_1700000000.bin")
    {
        const QString path = dir.filePath(name);
        {
            // The inner block ends the writer's life before the times are set below, since a write
            // after utimensat would move the modification time again.
            fixture::Recording rec(path);
            // Yields 250 records from 0 to 0.0249 s, with voltage cycling through 3, 4, 5 and
            // current equal to the index. CSV tests on this recording therefore expect 251 lines
            // with the header.
            for (int i = 0; i < 250; ++i)
                rec.add(i * 1e-4, float(3 + i % 3), float(i));
            rec.finish();
        }
        for (const QString &p : {path, fixture::level_path(path, 1), fixture::level_path(path, 2)}) {
            ::chmod(QFile::encodeName(p).constData(), 0640);
            // The first entry is the access time, the second the modification time. They differ,
            // so a copy that mixes them up is noticed, and the nonzero nanoseconds expose a copy
            // that keeps whole seconds only.
            const struct timespec times[2] = {{1600000000, 123456789}, {1500000000, 987654321}};
            ::utimensat(AT_FDCWD, QFile::encodeName(p).constData(), times, 0);
        }
        return path;
    }

    // A failing check here returns from this helper only. The failure is recorded for the running
    // test, but the calling slot carries on with its next statement.
    static void verifyCopy(const QString &source, const QString &copy)
    {
        QVERIFY2(QFileInfo::exists(copy), qPrintable(copy));
        const struct stat a = statOf(source), b = statOf(copy); // before reading changes atime
        QCOMPARE(readAll(copy), readAll(source));
        // The mask keeps the permission, set-id and sticky bits and drops the file type.
        QCOMPARE(b.st_mode & 07777, a.st_mode & 07777);
        QCOMPARE(b.st_mtim.tv_sec, a.st_mtim.tv_sec);
        QCOMPARE(b.st_mtim.tv_nsec, a.st_mtim.tv_nsec);
        // Compared with the value set by smallRecording and not with the source, whose own access
        // time may have moved when the loader or the copy read it. This ties the helper to
        // recordings made there.
        QCOMPARE(b.st_atim.tv_sec, 1600000000L);
    }

    // Lists names with a leading dot, the form a leftover temporary file would take. The Files
    // filter keeps the "." and ".." entries out.
    static QStringList hiddenFiles(const QString &folder)
    {
        return QDir(folder).entryList(QDir::Files | QDir::Hidden).filter(QRegularExpression("^\\."));
    }

private Q_SLOTS:
    // 25,000 records: header plus 25,000 CRLF lines (slices of 10,000, 10,000, 5,000),
    // each the C-locale formatting of the stored record, parsing back to it.
    void csvOf25000Records()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("record_1.bin");
        // A fixed seed keeps the generator's sequence the same from run to run, so a failing
        // record can be reproduced.
        std::mt19937_64 rng(5);
        std::uniform_real_distribution<float> v(-1.0f, 30.0f), c(-2000.0f, 2e6f);
        std::vector<RecordL0> records;
        for (int i = 0; i < 25000; ++i)
            records.push_back(l0(i * 1e-4 + 1234.5, v(rng), c(rng)));
        // Record i lands on lines[i + 1], because lines[0] is the header. These four special
        // records are looked up again as lines[8] to lines[11] at the end of the test.
        records[7].c = 1e20f;      // wide fixed-point text, no exponent
        records[8].c = -0.004f;    // rounds to "-0.00"
        records[9].v = 3.3f;       // widened before formatting: 3.3000
        records[10].t = 0.0;
        fixture::write_records(path, records);

        // German writes a decimal comma. Both the Qt default and the C library locale are
        // switched, so formatting that follows either one would put extra commas into the line and
        // break the three-field split.
        QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
        std::setlocale(LC_NUMERIC, "de_DE.UTF-8"); // where installed; must not matter

        LODDataLoader loader(path);
        const QString csv = dir.filePath("out.csv");
        QVERIFY(loader.export_to_csv(csv));
        // Both locales are process-wide and would otherwise carry over into the parsing below and
        // into later tests.
        std::setlocale(LC_NUMERIC, "C");
        QLocale::setDefault(QLocale::c());

        const QByteArray text = readAll(csv);
        QCOMPARE(text.count("\r\n"), 25001);
        // The same count as for CRLF means that no line feed stands without its carriage return.
        QCOMPARE(text.count('\n'), 25001);
        QVERIFY(text.endsWith("\r\n"));
        const QList<QByteArray> lines = text.split('\n');
        QCOMPARE(lines.size(), 25002); // the split leaves an empty tail
        QCOMPARE(lines[0], QByteArray("Time(s),Voltage(V),Current(uA)\r"));
        for (int i = 0; i < 25000; ++i) {
            // The split removed the line feed but left the carriage return, so only the former is
            // put back before the comparison.
            const QByteArray line = lines[i + 1] + '\n';
            QCOMPARE(line, referenceLine(records[i]));
            const QList<QByteArray> fields = lines[i + 1].chopped(1).split(',');
            QCOMPARE(fields.size(), 3);
            bool ok1, ok2, ok3;
            const double t = fields[0].toDouble(&ok1), fv = fields[1].toDouble(&ok2), fc = fields[2].toDouble(&ok3);
            QVERIFY(ok1 && ok2 && ok3);
            // Six decimals put the text at most half a unit of the last digit, 0.5e-6, away from
            // the stored value. The small factor leaves room for rounding in the subtraction
            // itself.
            QVERIFY(std::abs(t - records[i].t) <= 0.5e-6 * (1 + 1e-12));
            QVERIFY(std::abs(fv - double(records[i].v)) <= 0.5e-4 * (1 + 1e-9));
            // The relative term is for the 1e20 record: doubles of that size lie 16384 apart, so
            // an absolute bound of 0.005 has no slack there, while 1e-15 of the value allows 1e5.
            QVERIFY(std::abs(fc - double(records[i].c)) <= 0.5e-2 * (1 + 1e-9) + std::abs(fc) * 1e-15);
        }
        // Record 7 has the time 7 * 1e-4 + 1234.5 = 1234.5007. Its voltage is random and is taken
        // from the line itself, leaving time and current as the checked parts. The long number is
        // the exact value of the float nearest to 1e20.
        QCOMPARE(lines[8], QByteArray("1234.500700,") + lines[8].split(',')[1] + ",100000002004087734272.00\r");
        QVERIFY(lines[9].endsWith(",-0.00\r"));
        QVERIFY(lines[10].contains(",3.3000,"));
        QCOMPARE(lines[11].left(9), QByteArray("0.000000,"));
    }

    // The expected text is written out by hand, which keeps these rows independent of snprintf,
    // the reference in the large test.
    void csvKnownLines_data()
    {
        QTest::addColumn<double>("t");
        QTest::addColumn<float>("v");
        QTest::addColumn<float>("c");
        QTest::addColumn<QByteArray>("line");
        QTest::newRow("plain") << 1.5 << 3.3f << 1234.5f << QByteArray("1.500000,3.3000,1234.50");
        // -0.125 is exact in binary and so a true tie at two decimals; rounding to even gives
        // -0.12, where rounding away from zero would give -0.13.
        QTest::newRow("negative") << -0.25 << -1.0f << -0.125f << QByteArray("-0.250000,-1.0000,-0.12");
        QTest::newRow("rounding") << 2.0000004 << 0.00006f << 0.015625f << QByteArray("2.000000,0.0001,0.02");
        // The stored float is 4.99999987e-05: formatted from its exact value, not from 5e-05.
        QTest::newRow("stored value just below a half") << 0.0000005 << 0.00005f << 0.005f
                                                       << QByteArray("0.000000,0.0000,0.00");
        QTest::newRow("large") << 123456789.0 << 50.0f << 1e7f << QByteArray("123456789.000000,50.0000,10000000.00");
    }
    void csvKnownLines()
    {
        QFETCH(double, t);
        QFETCH(float, v);
        QFETCH(float, c);
        QFETCH(QByteArray, line);
        QTemporaryDir dir;
        const QString path = dir.filePath("one.bin");
        fixture::write_records(path, std::vector<RecordL0>{l0(t, v, c)});
        LODDataLoader loader(path);
        QVERIFY(loader.export_to_csv(dir.filePath("one.csv")));
        // The whole file is compared, so a byte-order mark, a missing final line end or a stray
        // extra line would fail as well.
        QCOMPARE(readAll(dir.filePath("one.csv")), "Time(s),Voltage(V),Current(uA)\r\n" + line + "\r\n");
    }

    // A trailing partial record (export during an append) leaves the whole records.
    void csvOfTornFileTakesWholeRecords()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("torn.bin");
        fixture::write_records(path, std::vector<RecordL0>{l0(1, 2, 3), l0(2, 3, 4), l0(3, 4, 5)});
        fixture::append_bytes(path, "\x01\x02\x03\x04\x05", 5);
        LODDataLoader loader(path);
        QVERIFY(loader.export_to_csv(dir.filePath("t.csv")));
        // Three whole records and the header make four lines; the five trailing bytes must not
        // become a fifth.
        QCOMPARE(readAll(dir.filePath("t.csv")).count("\r\n"), 4);
    }

    // The kind number selects the setup in csvFailures. A recording that is not there, or an empty
    // path, fails silently; the other rows fail with one error line.
    void csvFailures_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<bool>("logged");
        QTest::newRow("level-0 file missing: no log") << 0 << false;
        QTest::newRow("empty level-0 file") << 1 << true;
        QTest::newRow("shorter than one record") << 2 << true;
        QTest::newRow("target folder missing") << 3 << true;
        QTest::newRow("target is the level-0 file") << 4 << true;
        QTest::newRow("target is a level file") << 5 << true;
        QTest::newRow("empty level-0 path: no log") << 6 << false;
    }
    void csvFailures()
    {
        QFETCH(int, kind);
        QFETCH(bool, logged);
        QTemporaryDir dir;
        QString path = dir.filePath("record_3.bin");
        QString target = dir.filePath("x.csv");
        // Kinds 0 and 6 create no file at all. Kinds 3 to 5 need a valid recording, so that the
        // target is the only thing that can make the export fail.
        if (kind == 1)
            fixture::write_raw(path, {});
        else if (kind == 2)
            fixture::write_raw(path, QByteArray(15, 'a'));
        else if (kind >= 3 && kind <= 5)
            smallRecording(dir, "record_3.bin");
        if (kind == 3)
            target = dir.filePath("nowhere/x.csv");
        if (kind == 4)
            target = path;
        if (kind == 5)
            target = fixture::level_path(path, 1);
        if (kind == 6)
            path.clear();
        // Only used for kinds 4 and 5, where the target is one of the recording's own files. It
        // has to be read before the export runs.
        const QByteArray before = readAll(target);

        LODDataLoader loader(path);
        // Starts after the loader is built, because the scan in the constructor logs the levels
        // found for kinds 3 to 5 and would upset the count of one line.
        LogCapture capture;
        QVERIFY(!loader.export_to_csv(target));
        const QString log = capture.text();
        if (logged) {
            QVERIFY2(log.contains("[ERROR]") && log.contains(" - Export CSV failed: "), qPrintable(log));
            QCOMPARE(log.count('\n'), 1);
        } else {
            QVERIFY2(log.isEmpty(), qPrintable(log));
        }
        if (kind == 4 || kind == 5)
            QCOMPARE(readAll(target), before); // the recording is untouched
        else
            QVERIFY(!QFileInfo::exists(target));
    }

    // A symbolic link at the CSV name fails the export; neither the file it points at nor
    // the link is changed. The reason travels to the caller.
    void csvDoesNotFollowALinkAtItsName_data()
    {
        QTest::addColumn<bool>("dangling");
        QTest::newRow("link to a file") << false;
        QTest::newRow("dangling link") << true;
    }
    void csvDoesNotFollowALinkAtItsName()
    {
        QFETCH(bool, dangling);
        QTemporaryDir dir;
        const QString path = smallRecording(dir);
        const QString victim = dir.filePath(QStringLiteral("victim.txt"));
        if (!dangling)
            fixture::write_raw(victim, QByteArray("precious\n"));
        const QString target = dir.filePath(QStringLiteral("x.csv"));
        // Creates a link named x.csv that points at victim.txt. The link can be made whether or
        // not the victim exists, which gives the dangling row.
        QVERIFY(QFile::link(victim, target));

        LODDataLoader loader(path);
        LogCapture capture;
        QString reason;
        QVERIFY(!loader.export_to_csv(target, &reason));
        QVERIFY2(reason.endsWith(QStringLiteral("it is a symbolic link")), qPrintable(reason));
        QVERIFY2(capture.text().contains(QStringLiteral(" - Export CSV failed: ") + reason), qPrintable(capture.text()));
        // The link must still be a link to the same place, so replacing it with a regular file
        // counts as a failure too.
        QCOMPARE(QFileInfo(target).symLinkTarget(), victim);
        // Opening a dangling link for writing would normally create the file it points at; its
        // absence shows that nothing was written through the link.
        if (dangling)
            QVERIFY(!QFileInfo::exists(victim));
        else
            QCOMPARE(readAll(victim), QByteArray("precious\n"));
    }

    // The reason of a failure is handed out, also where nothing is logged.
    void failureReasons()
    {
        QTemporaryDir dir;
        const QString path = smallRecording(dir);
        LODDataLoader loader(path);
        QString reason;
        QVERIFY(!loader.save_to_bin(dir.filePath(QStringLiteral("nowhere/r.bin")), &reason));
        QVERIFY2(reason.contains(QStringLiteral("No such file or directory")), qPrintable(reason));
        // The loader was built while the file existed, so the reason expected below has to come
        // from a check made during the call.
        QVERIFY(QFile::remove(path));
        reason.clear();
        QVERIFY(!loader.export_to_csv(dir.filePath(QStringLiteral("x.csv")), &reason));
        QCOMPARE(reason, path + QStringLiteral(" no longer exists"));
        // Without clearing, the identical text left by the CSV export would satisfy the next
        // comparison even if save_to_bin set nothing.
        reason.clear();
        QVERIFY(!loader.save_to_bin(dir.filePath(QStringLiteral("y.bin")), &reason));
        QCOMPARE(reason, path + QStringLiteral(" no longer exists"));
    }

    void csvReplacesExistingFile()
    {
        QTemporaryDir dir;
        const QString path = smallRecording(dir);
        // Far longer than the 251 lines that replace it, and filled with a letter that neither the
        // header nor the numbers contain, so an old tail left in place is found.
        fixture::write_raw(dir.filePath("old.csv"), QByteArray(100000, 'z'));
        LODDataLoader loader(path);
        QVERIFY(loader.export_to_csv(dir.filePath("old.csv")));
        const QByteArray text = readAll(dir.filePath("old.csv"));
        QCOMPARE(text.count("\r\n"), 251);
        QVERIFY(!text.contains('z'));
    }

    // Copy names: folder and stem of the target, ".bin" and ".L<n>.bin".
    void saveNaming_data()
    {
        // Only the last extension is dropped before ".bin" is added: "my.copy.bin" keeps the stem
        // "my.copy", "copy.dat" is written as "copy.bin", and ".hidden" becomes ".hidden.bin".
        QTest::addColumn<QString>("target");
        QTest::addColumn<QString>("stem");
        QTest::newRow("page's own name") << "record_20240102030405.bin" << "record_20240102030405";
        QTest::newRow("no extension") << "copy" << "copy";
        QTest::newRow("other extension") << "copy.dat" << "copy";
        QTest::newRow("two dots") << "my.copy.bin" << "my.copy";
        QTest::newRow("leading dot is not an extension") << ".hidden" << ".hidden";
    }
    void saveNaming()
    {
        QFETCH(QString, target);
        QFETCH(QString, stem);
        QTemporaryDir dir;
        const QString path = smallRecording(dir);
        QVERIFY(QDir(dir.path()).mkdir("out"));
        const QString folder = dir.filePath("out");
        LogCapture capture;
        LODDataLoader loader(path);
        QVERIFY(loader.save_to_bin(folder + "/" + target));
        verifyCopy(path, folder + "/" + stem + ".bin");
        verifyCopy(fixture::level_path(path, 1), folder + "/" + stem + ".L1.bin");
        verifyCopy(fixture::level_path(path, 2), folder + "/" + stem + ".L2.bin");
        // Three files are level 0, 1 and 2. Hidden entries are included both for the ".hidden" row
        // and to catch temporary files left behind.
        QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::Hidden).size(), 3);
        // The message names the target as the caller gave it, so "copy.dat" appears here although
        // the file is "copy.bin". Only the end is compared, since the capture also holds the scan
        // line from the loader's constructor.
        QVERIFY(capture.text().endsWith(" - Saved recording to " + folder + "/" + target + " (and pyramid levels)\n"));
        QVERIFY(capture.text().contains("[INFO]"));
    }

    // A copy under the page's name is a recording of its own, with its levels.
    void savedCopyLoadsWithLevels()
    {
        QTemporaryDir dir;
        const QString path = smallRecording(dir);
        LODDataLoader loader(path);
        const QString copy = dir.filePath("record_20240102030405.bin");
        QVERIFY(loader.save_to_bin(copy));
        // The second loader knows only the level-0 path and finds levels 1 and 2 by their names,
        // which works because the copy is called "record_" plus a time stamp.
        LODDataLoader again(copy);
        QCOMPARE(int(again.levels().size()), 3);
        const RenderData a = loader.get_render_data(0, 1, 1000), b = again.get_render_data(0, 1, 1000);
        QCOMPARE(b.t, a.t);
        QCOMPARE(b.c_max, a.c_max);
    }

    void saveReplacesExistingAndLeavesNoTemporary()
    {
        QTemporaryDir dir;
        const QString path = smallRecording(dir);
        QVERIFY(QDir(dir.path()).mkdir("out"));
        const QString folder = dir.filePath("out");
        fixture::write_raw(folder + "/c.bin", QByteArray(5000, 'q'));
        LODDataLoader loader(path);
        QVERIFY(loader.save_to_bin(folder + "/c.bin"));
        verifyCopy(path, folder + "/c.bin");
        QVERIFY(hiddenFiles(folder).isEmpty());
    }

    // Saving onto the recording's own files fails and never harms them.
    void saveOntoItself_data()
    {
        QTest::addColumn<QString>("target_name");
        QTest::newRow("the level-0 file") << "record_1700000000.bin";
        // The target name differs from the source, but its derived name "record_1700000000.bin" is
        // the recording itself, so comparing the given name alone would not catch this case.
        QTest::newRow("same stem, other extension") << "record_1700000000.dat";
    }
    void saveOntoItself()
    {
        QFETCH(QString, target_name);
        QTemporaryDir dir;
        const QString path = smallRecording(dir);
        // Taken before the attempt, so that a file truncated or rewritten by it shows up as a
        // difference.
        const QByteArray l0Bytes = readAll(path), l1Bytes = readAll(fixture::level_path(path, 1));
        LogCapture capture;
        LODDataLoader loader(path);
        QVERIFY(!loader.save_to_bin(dir.filePath(target_name)));
        QVERIFY2(capture.text().contains("[ERROR]") && capture.text().contains(" - Save bin failed: "),
                 qPrintable(capture.text()));
        QCOMPARE(readAll(path), l0Bytes);
        QCOMPARE(readAll(fixture::level_path(path, 1)), l1Bytes);
        QVERIFY(hiddenFiles(dir.path()).isEmpty());
    }

    void saveFailures()
    {
        QTemporaryDir dir;
        const QString path = smallRecording(dir);
        {
            LODDataLoader loader(path);
            // Here the capture starts after the loader, leaving only the line of the failed save
            // to be counted.
            LogCapture capture;
            QVERIFY(!loader.save_to_bin(dir.filePath("missing/copy.bin")));
            QVERIFY(capture.text().contains(" - Save bin failed: "));
            QCOMPARE(capture.text().count('\n'), 1);
        }
        {
            // Here the capture starts before the loader, so building it on a missing file must be
            // silent as well.
            LogCapture capture;
            LODDataLoader loader(dir.filePath("record_999.bin")); // no such file
            QVERIFY(!loader.save_to_bin(dir.filePath("copy.bin")));
            QVERIFY(!loader.export_to_csv(dir.filePath("copy.csv")));
            QVERIFY(capture.text().isEmpty());
            QVERIFY(!QFileInfo::exists(dir.filePath("copy.bin")));
        }
    }

    // An empty level-0 file is copied; a level file that vanished is left out.
    void saveEmptyAndVanished()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("record_5.bin");
        fixture::write_raw(path, {});
        fixture::write_records(fixture::level_path(path, 1), std::vector<RecordLN>{ln(0, 1, 1, 1, 1, 1, 1, 1)});
        fixture::write_records(fixture::level_path(path, 2), std::vector<RecordLN>{ln(0, 1, 1, 1, 1, 1, 1, 1)});
        LODDataLoader loader(path);
        // Removed after construction, so level 2 is still registered when the save runs. The save
        // must skip it and still report success.
        QVERIFY(QFile::remove(fixture::level_path(path, 2)));
        QVERIFY(QDir(dir.path()).mkdir("o"));
        QVERIFY(loader.save_to_bin(dir.filePath("o/s.bin")));
        QVERIFY(QFileInfo::exists(dir.filePath("o/s.bin")));
        QCOMPARE(QFileInfo(dir.filePath("o/s.bin")).size(), 0);
        QVERIFY(QFileInfo::exists(dir.filePath("o/s.L1.bin")));
        QVERIFY(!QFileInfo::exists(dir.filePath("o/s.L2.bin")));
    }
};

// Supplies main with a QCoreApplication, so no display is needed. The moc output is included below
// because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestDataProviderExport)
#include "tst_data_provider_export.moc"
