// The loader's time-stamp rule, level scan (literal name compare, log line) and the
// pacing of refresh.

#include "data_provider.h"
#include "log_capture.h"
#include "recording_fixture.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTest>

// Checks how LODDataLoader derives folder and time stamp from a path, which neighbouring files it
// registers as levels, and how often refresh looks again. The tests create empty files with
// suitable names, since only names matter to the scan. A first scan runs in the constructor, so
// files and log capture must be in place before the loader is built if that scan is to be
// observed. Later scans go through refresh, and an injected clock reading a local variable lets
// the tests step time without waiting.
class TestDataProviderLevels : public QObject
{
    Q_OBJECT

    static void touch(const QString &path) { fixture::write_raw(path, QByteArray()); }

    // The expected lists are written in ascending order, so comparing this result also checks the
    // order in which levels() is iterated.
    static QList<int> keys(const LODDataLoader &loader)
    {
        QList<int> out;
        for (const auto &entry : loader.levels())
            out << entry.first;
        return out;
    }

private Q_SLOTS:
    void timestampRule_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("base_dir");
        QTest::addColumn<bool>("has_timestamp");
        QTest::addColumn<QString>("timestamp");

        QTest::newRow("capture file") << "AppData/record_1700000000.bin" << "AppData" << true << "1700000000";
        QTest::newRow("absolute saved copy") << "/tmp/x/record_20240101120000.bin" << "/tmp/x" << true
                                             << "20240101120000";
        // Shows that the time stamp is the second piece between underscores and not the text after
        // "record_": "old_record_7.bin" splits into "old", "record" and "7.bin".
        QTest::newRow("record_ inside the name") << "old_record_7.bin" << "" << true << "record";
        QTest::newRow("cut at underscore") << "d/record_12_extra.bin" << "d" << true << "12";
        // The piece also ends at its first dot, so "9.L1.bin" gives "9".
        QTest::newRow("level file given") << "d/record_9.L1.bin" << "d" << true << "9";
        // Present but empty, which is different from the absent time stamp of a name without
        // "record_". Neither of the two leads to a scan, as the rows of scan_data show.
        QTest::newRow("empty time stamp") << "a/b/record_.bin" << "a/b" << true << "";
        // The root keeps its slash, whereas "a//" in the next row loses both.
        QTest::newRow("root folder") << "/record_5.bin" << "/" << true << "5";
        QTest::newRow("trailing slashes of the folder") << "a//record_5.bin" << "a" << true << "5";
        QTest::newRow("no record_") << "data.bin" << "" << false << "";
        QTest::newRow("Record_ is not record_") << "x/Record_5.bin" << "x" << false << "";
        QTest::newRow("empty path") << "" << "" << false << "";
    }
    void timestampRule()
    {
        QFETCH(QString, path);
        QFETCH(QString, base_dir);
        QFETCH(bool, has_timestamp);
        QFETCH(QString, timestamp);
        const LODDataLoader loader(path);
        QCOMPARE(loader.l0_path(), path);
        QCOMPARE(loader.base_dir(), base_dir);
        QCOMPARE(loader.timestamp().has_value(), has_timestamp);
        if (has_timestamp)
            QCOMPARE(*loader.timestamp(), timestamp);
        // Level 0 is registered from the path alone, even where no such file exists.
        QCOMPARE(keys(loader), QList<int>{0});
        QCOMPARE(loader.levels().at(0), path);
        // Construction leaves the scan time unset; this is what lets the first refresh scan
        // whatever the clock says.
        QVERIFY(!loader.last_scan_time().has_value());
    }

    // Which names beside the level-0 file register which levels, and the one log line.
    void scan_data()
    {
        QTest::addColumn<QString>("l0_name");
        QTest::addColumn<QStringList>("other_files");
        QTest::addColumn<QList<int>>("expected");
        QTest::addColumn<QString>("log");

        QTest::newRow("pyramid with gap and beyond the deepest level")
            << "record_42.bin"
            << QStringList{"record_42.L1.bin", "record_42.L2.bin", "record_42.L5.bin", "record_42.L7.bin"}
            << QList<int>{0, 1, 2, 5, 7} << "[LOD] Updated levels: [0, 1, 2, 5, 7]";
        // Skipped are a letter, an empty number, a number too large for a 64-bit integer and one
        // with a leading space. One bad name must not stop the valid L3 from being registered.
        QTest::newRow("unreadable numbers are skipped")
            << "record_42.bin"
            << QStringList{"record_42.Lx.bin", "record_42.L.bin", "record_42.L99999999999999999999.bin",
                           "record_42.L 3.bin", "record_42.L3.bin"}
            << QList<int>{0, 3} << "[LOD] Updated levels: [0, 3]";
        // Near misses in turn: a longer and a shorter time stamp, text after ".bin", text before
        // "record_", and a lower-case "l". With nothing new found there is no log line.
        QTest::newRow("other recordings and other suffixes do not match")
            << "record_42.bin"
            << QStringList{"record_420.L1.bin", "record_4.L1.bin", "record_42.L2.bin.tmp",
                           "record_42.L2.binx", "xrecord_42.L1.bin", "record_42.l1.bin"}
            << QList<int>{0} << "";
        QTest::newRow("number up to the next dot") << "record_42.bin"
                                                   << QStringList{"record_42.L4.part.bin"}
                                                   << QList<int>{0, 4} << "[LOD] Updated levels: [0, 4]";
        // The name "record_42.L0.bin" must not take over entry 0, which stays the path given to
        // the constructor; scan() checks that path for all rows.
        QTest::newRow("a level-0 name among the levels keeps level 0")
            << "record_42.bin" << QStringList{"record_42.L0.bin", "record_42.L1.bin"}
            << QList<int>{0, 1} << "[LOD] Updated levels: [0, 1]";
        // As a wildcard pattern the asterisk would also match "record_123.L1.bin" and wrongly add
        // level 1.
        QTest::newRow("asterisk in the time stamp is literal")
            << "record_1*.bin" << QStringList{"record_123.L1.bin", "record_1.L2.bin", "record_1*.L3.bin"}
            << QList<int>{0, 3} << "[LOD] Updated levels: [0, 3]";
        // Read as a character set, "[12]" would match the files of record_1 and record_2 and miss
        // the recording's own L4 file.
        QTest::newRow("brackets in the time stamp are literal")
            << "record_[12].bin" << QStringList{"record_1.L1.bin", "record_2.L2.bin", "record_[12].L4.bin"}
            << QList<int>{0, 4} << "[LOD] Updated levels: [0, 4]";
        QTest::newRow("question mark in the time stamp is literal")
            << "record_?.bin" << QStringList{"record_5.L1.bin", "record_?.L2.bin"} << QList<int>{0, 2}
            << "[LOD] Updated levels: [0, 2]";
        QTest::newRow("no time stamp, no scan") << "data.bin" << QStringList{"data.L1.bin", "record_.L1.bin"}
                                               << QList<int>{0} << "";
        // The neighbour "record_.L1.bin" would fit the naming scheme, so this row fails if an
        // empty time stamp is treated like a normal one.
        QTest::newRow("empty time stamp, no scan") << "record_.bin" << QStringList{"record_.L1.bin"}
                                                  << QList<int>{0} << "";
        // "-1" parses as an integer and is not filtered out. It sorts ahead of level 0, so the
        // first entry of levels() need not be level 0.
        QTest::newRow("negative number is registered as it is")
            << "record_8.bin" << QStringList{"record_8.L-1.bin", "record_8.L2.bin"} << QList<int>{-1, 0, 2}
            << "[LOD] Updated levels: [-1, 0, 2]";
    }
    void scan()
    {
        QFETCH(QString, l0_name);
        QFETCH(QStringList, other_files);
        QFETCH(QList<int>, expected);
        QFETCH(QString, log);

        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString l0 = dir.filePath(l0_name);
        touch(l0);
        for (const QString &name : other_files)
            touch(dir.filePath(name));

        // Must come before the loader, whose constructor writes the line under test.
        LogCapture capture;
        const LODDataLoader loader(l0);
        QCOMPARE(keys(loader), expected);
        QCOMPARE(loader.levels().at(0), l0);
        for (const auto &[level, path] : loader.levels()) {
            // Removing the four characters of ".bin" leaves the stem, so "record_42.bin" requires
            // names starting with "record_42.L". Level 0 has no ".L" part and is left out.
            if (level != 0)
                QVERIFY2(QFileInfo(path).fileName().startsWith(l0_name.chopped(4) + ".L"), qPrintable(path));
        }
        const QStringList lines = capture.text().split('\n', Qt::SkipEmptyParts);
        if (log.isEmpty()) {
            QVERIFY2(lines.isEmpty(), qPrintable(capture.text()));
        } else {
            QCOMPARE(lines.size(), 1);
            QVERIFY2(lines.front().contains("[INFO]"), qPrintable(lines.front()));
            // Only the end is compared, because the logger puts its own prefix before the " - ".
            QVERIFY2(lines.front().endsWith(" - " + log), qPrintable(lines.front()));
        }
    }

    void relativePathScansWorkingDirectory()
    {
        QTemporaryDir dir;
        // The working directory belongs to the whole process. It is restored right after the
        // loader is built and before the comparisons, since a failing one returns from the test at
        // once.
        const QString old = QDir::currentPath();
        QVERIFY(QDir::setCurrent(dir.path()));
        touch("record_3.bin");
        touch("record_3.L1.bin");
        const LODDataLoader loader("record_3.bin");
        QDir::setCurrent(old);
        QCOMPARE(keys(loader), (QList<int>{0, 1}));
        // The level path keeps the relative form of the given path, without a "./" or an absolute
        // folder in front.
        QCOMPARE(loader.levels().at(1), QString("record_3.L1.bin"));
    }

    void folderNameWithDotL()
    {
        QTemporaryDir dir;
        // Both folder names contain ".L" followed by a digit. Looking for the level number in the
        // whole path instead of the file name would meet the folders first.
        QVERIFY(QDir(dir.path()).mkpath("run.L9/x.L1"));
        const QString folder = dir.filePath("run.L9/x.L1");
        touch(folder + "/record_5.bin");
        touch(folder + "/record_5.L2.bin");
        const LODDataLoader loader(folder + "/record_5.bin");
        QCOMPARE(keys(loader), (QList<int>{0, 2}));
        QCOMPARE(loader.levels().at(2), folder + "/record_5.L2.bin");
    }

    void missingFolderLeavesLevelZero()
    {
        // A folder that cannot be listed simply yields no further levels; the constructor must not
        // fail over it.
        const LODDataLoader loader("/nonexistent/folder/record_1.bin");
        QCOMPARE(keys(loader), QList<int>{0});
    }

    // Entries are only added: a vanished file keeps its level, a rescan logs only news.
    void levelsOnlyGrow()
    {
        QTemporaryDir dir;
        const QString l0 = dir.filePath("record_1.bin");
        touch(l0);
        touch(dir.filePath("record_1.L1.bin"));
        double now = 10.0;
        // The lambda captures now by reference, so assigning to the variable moves the loader's
        // clock.
        LODDataLoader loader(l0, [&] { return now; });
        // Level 1 was registered by the constructor. The refresh at 10.0 is the first one and does
        // scan, but finds nothing new, so it neither drops the level nor logs.
        QVERIFY(QFile::remove(dir.filePath("record_1.L1.bin")));
        {
            LogCapture capture;
            loader.refresh();
            QCOMPARE(keys(loader), (QList<int>{0, 1}));
            QVERIFY2(capture.text().isEmpty(), qPrintable(capture.text()));
        }
        touch(dir.filePath("record_1.L2.bin"));
        // Ten seconds after the previous scan, well past the 1.5 s limit, so the next refresh
        // scans again and finds level 2.
        now = 20.0;
        LogCapture capture;
        loader.refresh();
        QCOMPARE(keys(loader), (QList<int>{0, 1, 2}));
        QVERIFY(capture.text().endsWith(" - [LOD] Updated levels: [0, 1, 2]\n"));
        // level_order() has to run upwards from level 0, including a level added after
        // construction.
        QCOMPARE(loader.level_order().front().first, 0);
        QCOMPARE(loader.level_order().at(1).first, 1);
        QCOMPARE(loader.level_order().at(2).first, 2);
    }

    // Before each refresh at the listed clock readings a new level file appears; the
    // numbers are the registered level count after each refresh.
    void refreshPacing_data()
    {
        QTest::addColumn<QList<double>>("clock");
        QTest::addColumn<QList<int>>("counts");
        // The refresh at 100.0 scans and finds L1, giving 2 with level 0. At 101.5 exactly 1.5 s
        // have passed, which is not enough; at 101.5001 the scan picks up L2 to L4 for a count of
        // 5. At 103.1, 1.5999 s after that scan, L5 and L6 bring it to 7.
        QTest::newRow("first refresh always scans, then at most every 1.5 s")
            << QList<double>{100.0, 101.0, 101.5, 101.5001, 102.0, 103.1}
            << QList<int>{2, 2, 2, 5, 5, 7};
        // A reading of zero is an ordinary time here, so "never scanned" cannot be encoded as 0.0.
        QTest::newRow("first refresh at clock zero scans") << QList<double>{0.0, 1.4, 1.6}
                                                            << QList<int>{2, 2, 4};
        // The reading 10.0 lies 40 s before the last scan and must leave its time at 50.0.
        // Measured from there, 51.6 is 1.6 s later and scans, finding L1 to L3.
        QTest::newRow("a clock reading that goes back does not scan")
            << QList<double>{50.0, 10.0, 51.6} << QList<int>{2, 2, 4};
    }
    void refreshPacing()
    {
        QFETCH(QList<double>, clock);
        QFETCH(QList<int>, counts);
        QTemporaryDir dir;
        const QString l0 = dir.filePath("record_77.bin");
        touch(l0);
        double now = 0.0;
        LODDataLoader loader(l0, [&] { return now; });
        QCOMPARE(keys(loader), QList<int>{0});
        for (int i = 0; i < clock.size(); ++i) {
            // The new file appears before the refresh, so a refresh that scans in round i counts i
            // + 1 level files plus level 0.
            touch(dir.filePath(QString("record_77.L%1.bin").arg(i + 1)));
            now = clock[i];
            loader.refresh();
            QCOMPARE(int(loader.levels().size()), counts[i]);
        }
    }

    void defaultClockIsMonotonicAndPaces()
    {
        QTemporaryDir dir;
        const QString l0 = dir.filePath("record_5.bin");
        touch(l0);
        LODDataLoader loader(l0);
        loader.refresh();
        QVERIFY(loader.last_scan_time().has_value());
        const double first = *loader.last_scan_time();
        touch(dir.filePath("record_5.L1.bin"));
        loader.refresh(); // well within 1.5 s of the first
        // An unchanged scan time shows that the second refresh did not scan. The missing level 1
        // below confirms it, since its file already exists by then.
        QCOMPARE(*loader.last_scan_time(), first);
        QCOMPARE(keys(loader), QList<int>{0});
    }
};

// Defines main for this test program, so it cannot be linked together with another test source
// that does the same.
QTEST_GUILESS_MAIN(TestDataProviderLevels)
#include "tst_data_provider_levels.moc"
