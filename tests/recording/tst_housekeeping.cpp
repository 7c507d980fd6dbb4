// DataRecorder::is_data_present and DataRecorder::clean_stale_records on the recordings
// folder "AppData" of the working directory.

#include "data_recorder.h"

#include "log_capture.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

namespace {

// A relative path, resolved against the current directory at each use, so it names a folder inside
// the temporary directory once init() has switched there.
const QString FOLDER = QStringLiteral("AppData");

// Creates AppData/name, last modified age_s seconds ago (negative: in the future).
void make_file(const QString &name, double age_s = 60.0)
{
    // init() removes the folder, so the helper has to create it again; mkpath also succeeds when
    // it is already there.
    QDir().mkpath(FOLDER);
    QFile f(QDir(FOLDER).filePath(name));
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write("0123456789abcdef");
    // Push the buffered bytes out before setting the time: a write left until the file closes
    // would set the modification time back to now.
    f.flush();
    // The sign is turned round: age_s 60 gives -60000 ms, a minute ago, and age_s -3600 gives an
    // hour ahead.
    const QDateTime when = QDateTime::currentDateTime().addMSecs(static_cast<qint64>(-age_s * 1000.0));
    QVERIFY(f.setFileTime(when, QFileDevice::FileModificationTime));
}

// True for folders as well as files, which undeletableEntry() relies on.
bool exists(const QString &name)
{
    return QFileInfo::exists(QDir(FOLDER).filePath(name));
}

} // namespace

// Runs each test, and each data row, in a temporary working directory with no AppData at the
// start, because the default arguments of the code under test look in a relative folder. Tests
// create files of a chosen age, call the cleaner, then check both what is left on disk and what
// was logged.
class TestHousekeeping : public QObject
{
    Q_OBJECT

    QTemporaryDir m_work;
    // The current directory belongs to the whole process, so cleanup() puts it back after each
    // test.
    QString m_previous;

private Q_SLOTS:
    void init()
    {
        m_previous = QDir::currentPath();
        QVERIFY(QDir::setCurrent(m_work.path()));
        // m_work is shared by all tests of the object, so files left by the previous test or row
        // must go.
        QDir(FOLDER).removeRecursively();
    }
    void cleanup() { QDir::setCurrent(m_previous); }

    // A missing folder counts as no data: cleaning it logs nothing and does not create it.
    void folderAbsent()
    {
        LogCapture log;
        QVERIFY(!DataRecorder::is_data_present());
        DataRecorder::clean_stale_records();
        DataRecorder::clean_stale_records(FOLDER, 0);
        QVERIFY(log.lines().isEmpty());
        QVERIFY(!QFileInfo::exists(FOLDER));
    }

    // A name counts when it starts with "record_" and ends with ".bin", in exactly this case; the
    // part between may be empty.
    void whichNamesAreRecordings_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("recording");
        QTest::newRow("level 0") << QStringLiteral("record_1700000000.bin") << true;
        QTest::newRow("level 1") << QStringLiteral("record_1700000000.L1.bin") << true;
        QTest::newRow("saved copy") << QStringLiteral("record_20240101120000.L5.bin") << true;
        QTest::newRow("empty stem") << QStringLiteral("record_.bin") << true;
        QTest::newRow("no underscore") << QStringLiteral("record.bin") << false;
        QTest::newRow("other stem") << QStringLiteral("data_1.bin") << false;
        QTest::newRow("upper-case stem") << QStringLiteral("RECORD_1.bin") << false;
        QTest::newRow("upper-case suffix") << QStringLiteral("record_1.BIN") << false;
        QTest::newRow("trailing text") << QStringLiteral("record_1.bin.tmp") << false;
        QTest::newRow("settings") << QStringLiteral("config.json") << false;
        QTest::newRow("firmware") << QStringLiteral("Zentrel_Firmware.bin") << false;
    }

    void whichNamesAreRecordings()
    {
        QFETCH(QString, name);
        QFETCH(bool, recording);
        // The default age of 60 s puts the file past the limit of 0 days, so only its name decides
        // whether it goes.
        make_file(name);
        QCOMPARE(DataRecorder::is_data_present(), recording);
        LogCapture log;
        DataRecorder::clean_stale_records(FOLDER, 0);
        QCOMPARE(exists(name), !recording);
        const QStringList expected = recording
            ? QStringList{QStringLiteral("INFO [Clean] Deleted stale record: AppData/") + name}
            : QStringList{};
        QCOMPARE(log.levelled(), expected);
        // Holds for both kinds of row: a recording has been deleted by now, and another file never
        // counted.
        QVERIFY(!DataRecorder::is_data_present());
    }

    void ageLimit_data()
    {
        QTest::addColumn<int>("max_days");
        QTest::addColumn<double>("age_s");
        QTest::addColumn<bool>("deleted");
        QTest::newRow("3 days, 2 days old") << 3 << 2 * 86400.0 << false;
        QTest::newRow("3 days, 4 days old") << 3 << 4 * 86400.0 << true;
        // Three days are 259200 s. The 5 s margin leaves time between creating the file and the
        // call, during which it goes on ageing.
        QTest::newRow("3 days, just under") << 3 << 259200.0 - 5.0 << false;
        QTest::newRow("3 days, just over") << 3 << 259200.0 + 5.0 << true;
        QTest::newRow("0 days, 1 s old") << 0 << 1.0 << true;
        // A file dated ahead has a negative age, which is not over a limit of 0 days.
        QTest::newRow("0 days, in the future") << 0 << -3600.0 << false;
        QTest::newRow("1 day, 23 h old") << 1 << 23 * 3600.0 << false;
    }

    void ageLimit()
    {
        QFETCH(int, max_days);
        QFETCH(double, age_s);
        QFETCH(bool, deleted);
        make_file(QStringLiteral("record_1.bin"), age_s);
        LogCapture log;
        DataRecorder::clean_stale_records(FOLDER, max_days);
        QCOMPARE(exists(QStringLiteral("record_1.bin")), !deleted);
        QCOMPARE(log.lines().size(), deleted ? 1 : 0);
    }

    void defaultsAreThreeDaysInAppData()
    {
        make_file(QStringLiteral("record_1.bin"), 2 * 86400.0);
        make_file(QStringLiteral("record_2.bin"), 4 * 86400.0);
        DataRecorder::clean_stale_records();
        QVERIFY(exists(QStringLiteral("record_1.bin")));
        QVERIFY(!exists(QStringLiteral("record_2.bin")));
    }

    void otherFolder()
    {
        QTemporaryDir other;
        QFile f(QDir(other.path()).filePath(QStringLiteral("record_5.L2.bin")));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.close();
        // This file is also old enough to go, so its survival shows that only the folder passed in
        // is cleaned.
        make_file(QStringLiteral("record_6.bin"));
        // The file in the other folder keeps its real modification time; the pause puts that
        // clearly before the call.
        QTest::qWait(5);
        LogCapture log;
        DataRecorder::clean_stale_records(other.path(), 0);
        QVERIFY(!f.exists());
        QVERIFY(exists(QStringLiteral("record_6.bin")));
        QCOMPARE(log.messages(), QStringList{QStringLiteral("[Clean] Deleted stale record: ") + f.fileName()});
    }

    // An entry that cannot be deleted (here a folder of such a name) costs one warning;
    // the others are still deleted.
    void undeletableEntry()
    {
        make_file(QStringLiteral("record_1.bin"));
        make_file(QStringLiteral("record_3.L1.bin"));
        // The name matches a recording, but a folder cannot be removed as a file. Its number lies
        // between the other two, so stopping at the failure could leave a file behind.
        QVERIFY(QDir(FOLDER).mkdir(QStringLiteral("record_2.bin")));
        QTest::qWait(5);
        LogCapture log;
        DataRecorder::clean_stale_records(FOLDER, 0);
        QVERIFY(!exists(QStringLiteral("record_1.bin")));
        QVERIFY(!exists(QStringLiteral("record_3.L1.bin")));
        QVERIFY(exists(QStringLiteral("record_2.bin")));
        const QStringList lines = log.levelled();
        QCOMPARE(lines.size(), 3);
        QCOMPARE(lines.filter(QStringLiteral("INFO [Clean] Deleted stale record: AppData/record_")).size(), 2);
        const QStringList warnings = lines.filter(QStringLiteral("WARNING [Clean] Skipped AppData/record_2.bin: "));
        // Checked before first(), which needs a list that is not empty.
        QCOMPARE(warnings.size(), 1);
        QVERIFY2(warnings.first().endsWith(QStringLiteral(": [Errno 21] Is a directory: 'AppData/record_2.bin'")),
                 qPrintable(warnings.first()));
    }

    // With max_days 0 a file written right before the call is older than the call, even
    // within the same millisecond.
    void fileWrittenJustBeforeTheCall()
    {
        // A single round may happen to cross a millisecond boundary and prove nothing; fifty make
        // it likely that some write and call share one.
        for (int round = 0; round < 50; ++round) {
            QDir().mkpath(FOLDER);
            QFile f(QDir(FOLDER).filePath(QStringLiteral("record_7.bin")));
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("x");
            // Closing writes the buffered byte, so the modification time is settled before the
            // call. There is no pause here, unlike in the tests above.
            f.close();
            DataRecorder::clean_stale_records(FOLDER, 0);
            QVERIFY2(!exists(QStringLiteral("record_7.bin")), qPrintable(QString::number(round)));
        }
    }
};

QTEST_GUILESS_MAIN(TestHousekeeping)
#include "tst_housekeeping.moc"
