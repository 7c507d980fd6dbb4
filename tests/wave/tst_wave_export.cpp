/*
 * Runs on_export_clicked() on real files and judges it by what lands in the chosen folder and by
 * the texts of the page's info bars. A test writes a recording with SyntheticRecording, gives the
 * page a LODDataLoader on it, sets the folder with answerFileDialog() and then calls the slot; the
 * reader and the answer have to be in place before that call. Export names carry the current
 * second, so the tests that occupy a name in advance prepare five seconds in a row. The refusal
 * test also works in the working directory, and the last test depends on the environment of the
 * test run.
 */
#include "wave_interface.h"
#include "wave_test_support.h"

#include "data_provider.h"
#include "resources.h"

#include "info_bar.h"

#include <QDateTime>
#include <QDir>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace wave_test;

// Export of the shown recording: the saved copy and the CSV, and the error bar that names
// the kinds that failed.
class tst_WaveExport : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { initResources(); }
    void failedKindsAreNamed_data();
    void failedKindsAreNamed();
    void cancelledFolderChoiceWritesNothing();
    void twoExportsInOneSecondShareTheName();
    void recordingsFolderIsRefused_data();
    void recordingsFolderIsRefused();
    void linkPlantedAtTheCsvNameIsNotFollowed();
    void vanishedRecordingSaysWhy();
    void fileDialogStateStaysOutOfTheHome();
};

void tst_WaveExport::failedKindsAreNamed_data()
{
    QTest::addColumn<bool>("blockBin");
    QTest::addColumn<bool>("blockCsv");
    QTest::addColumn<QString>("error");
    // The empty text marks the row in which both kinds succeed; failedKindsAreNamed() picks its
    // branch by it.
    QTest::newRow("both written") << false << false << QString();
    QTest::newRow("CSV fails") << false << true << "Failed to save data in formats: CSV";
    QTest::newRow("copy fails") << true << false << "Failed to save data in formats: BIN";
    QTest::newRow("both fail, BIN first") << true << true << "Failed to save data in formats: BIN, CSV";
}

void tst_WaveExport::failedKindsAreNamed()
{
    QFETCH(bool, blockBin);
    QFETCH(bool, blockCsv);
    QFETCH(QString, error);

    QTemporaryDir source, target;
    SyntheticRecording rec(source.path(), 1700000200);
    // 25000 records are enough for a third level file, while the 1000 and 2000 records of other
    // tests stop at L2.
    rec.append(25000);
    rec.finish();

    // Folders named like the targets of the next seconds make that kind fail.
    const QDateTime now = QDateTime::currentDateTime();
    // The export takes its own time later than this loop, so one name is not enough: starting at
    // 12:00:00, the names ending in 120000 to 120004 are occupied. An export that begins more than
    // four seconds later would find a free name.
    for (int s = 0; s < 5; ++s) {
        const QString base = QStringLiteral("record_") + now.addSecs(s).toString(QStringLiteral("yyyyMMddHHmmss"));
        // Folders do not show up in the QDir::Files listings below, so they are not mistaken for
        // exported files.
        if (blockBin)
            QVERIFY(QDir(target.path()).mkpath(base + QStringLiteral(".bin")));
        if (blockCsv)
            QVERIFY(QDir(target.path()).mkpath(base + QStringLiteral(".csv")));
    }

    WaveInterface page;
    page.resize(1000, 700);
    page.show();
    page.data_provider = std::make_unique<LODDataLoader>(rec.path());
    answerFileDialog(target.path());
    page.on_export_clicked();

    if (error.isEmpty()) {
        QCOMPARE(barTexts(page, InfoLevel::ERROR), QStringList());
        QCOMPARE(barTexts(page, InfoLevel::SUCCESS), QStringList{"Data has been saved to folder: " + target.path()});
        // Level 0 and every level file travel with the copy.
        QCOMPARE(QDir(target.path()).entryList({"record_*.bin"}, QDir::Files).size(),
                 QDir(source.path()).entryList({"record_*.bin"}, QDir::Files).size());
        QCOMPARE(QDir(source.path()).entryList({"record_*.bin"}, QDir::Files).size(), 4); // L0 .. L3
        QCOMPARE(QDir(target.path()).entryList({"record_*.csv"}, QDir::Files).size(), 1);
    } else {
        // The specified line, then the reason of every failed kind on a line of its own.
        const QStringList errors = barTexts(page, InfoLevel::ERROR);
        // Both failures share one bar; a bar for each kind would give 2 here.
        QCOMPARE(errors.size(), 1);
        const QStringList lines = errors.first().split(QLatin1Char('\n'));
        QCOMPARE(lines.first(), error);
        QStringList kinds;
        // A reason line starts with its kind and ends with the system's text for opening a folder
        // as a file. The part before the first ": " is the kind, so "CSV: ...: Is a directory"
        // yields "CSV".
        for (const QString &line : lines.mid(1)) {
            kinds << line.section(QStringLiteral(": "), 0, 0);
            QVERIFY2(line.endsWith(QStringLiteral(": Is a directory")), qPrintable(line));
        }
        // The kinds of the reason lines must agree with the heading in number and order: with both
        // blocked, each side reads "BIN, CSV".
        QCOMPARE(kinds.join(QStringLiteral(", ")), error.section(QStringLiteral(": "), 1));
        QCOMPARE(barTexts(page, InfoLevel::SUCCESS), QStringList());
        // The kind that did succeed stays where it was written.
        QCOMPARE(QDir(target.path()).entryList({"record_*.csv"}, QDir::Files).size(), blockCsv ? 0 : 1);
        if (!blockBin)
            QVERIFY(!QDir(target.path()).entryList({"record_*.bin"}, QDir::Files).isEmpty());
    }
}

void tst_WaveExport::cancelledFolderChoiceWritesNothing()
{
    QTemporaryDir source;
    SyntheticRecording rec(source.path(), 1700000201);
    rec.append(1000);
    rec.finish();
    WaveInterface page;
    page.show();
    page.data_provider = std::make_unique<LODDataLoader>(rec.path());
    // A null string plays the user who closes the folder dialog without choosing.
    answerFileDialog(QString());
    page.on_export_clicked();
    // Cancelling is neither a success nor an error, so no bar of any level may appear.
    QVERIFY(page.findChildren<InfoBar *>().isEmpty());
    QCOMPARE(QDir(source.path()).entryList(QDir::Files).size(), 3); // L0, L1, L2 only
}

void tst_WaveExport::twoExportsInOneSecondShareTheName()
{
    QTemporaryDir source;
    SyntheticRecording rec(source.path(), 1700000202);
    rec.append(25000);
    rec.finish();
    WaveInterface page;
    page.show();
    page.data_provider = std::make_unique<LODDataLoader>(rec.path());

    // Retried when the two exports happen to straddle a change of second.
    for (int attempt = 0; attempt < 5; ++attempt) {
        // A new folder for each attempt keeps the files of an attempt that crossed a second out of
        // the counts below.
        QTemporaryDir target;
        // Bars are children of the page and would add up over the attempts, spoiling the count of
        // 2. findChildren() returns a list of its own, so deleting bars does not disturb the loop.
        for (InfoBar *bar : page.findChildren<InfoBar *>())
            delete bar;
        for (int i = 0; i < 2; ++i) {
            answerFileDialog(target.path());
            page.on_export_clicked();
        }
        const QStringList csvs = QDir(target.path()).entryList({"record_*.csv"}, QDir::Files);
        // Two CSV names mean that the exports fell into different seconds, which says nothing
        // about sharing a name.
        if (csvs.size() != 1)
            continue;
        // The second export replaced the first one's files and succeeded as well.
        QCOMPARE(barTexts(page, InfoLevel::SUCCESS).size(), 2);
        QCOMPARE(barTexts(page, InfoLevel::ERROR), QStringList());
        QCOMPARE(QDir(target.path()).entryList({"record_*.bin"}, QDir::Files).size(), 4);
        QFile csv(QDir(target.path()).filePath(csvs.first()));
        QVERIFY(csv.open(QIODevice::ReadOnly));
        // One line more than the 25000 records, for the heading. Had the second export appended to
        // the first file, the count would be 50002.
        QCOMPARE(csv.readAll().count('\n'), 25001);
        return;
    }
    QFAIL("no two exports within one second");
}

void tst_WaveExport::recordingsFolderIsRefused_data()
{
    QTest::addColumn<QString>("target"); // relative to the working directory
    QTest::newRow("AppData") << QStringLiteral("AppData");
    QTest::newRow("a folder inside it") << QStringLiteral("AppData/saved/deeper");
    QTest::newRow("a link to it") << QStringLiteral("link-to-recordings");
}

// Names of exports match the start-up clean-up: AppData and everything in it are refused
// before anything is written.
void tst_WaveExport::recordingsFolderIsRefused()
{
    QFETCH(QString, target);
    QTemporaryDir source;
    SyntheticRecording rec(source.path(), 1700000203);
    rec.append(2000);
    rec.finish();
    QVERIFY(QDir().mkpath(QStringLiteral("AppData/saved/deeper")));
    // QFile::link() fails when the name is taken, and a row that failed half-way leaves its link
    // behind. Removing a link leaves the folder it points to alone.
    QFile::remove(QStringLiteral("link-to-recordings"));
    QVERIFY(QFile::link(QDir(QStringLiteral("AppData")).absolutePath(), QStringLiteral("link-to-recordings")));
    // absolutePath() does not resolve symbolic links, so in the third row the page receives the
    // link's own path and has to find out itself that it leads to AppData.
    const QString folder = QDir(target).absolutePath();

    WaveInterface page;
    page.show();
    page.data_provider = std::make_unique<LODDataLoader>(rec.path());
    answerFileDialog(folder);
    page.on_export_clicked();

    const QStringList errors = barTexts(page, InfoLevel::ERROR);
    QCOMPARE(errors.size(), 1);
    // The folder is refused as a whole: the heading names both kinds, but a single reason follows
    // without a "BIN: " or "CSV: " in front. The second section runs to the end of the text, so a
    // further line would fail the comparison.
    QCOMPARE(errors.first().section(QLatin1Char('\n'), 0, 0), QStringLiteral("Failed to save data in formats: BIN, CSV"));
    QCOMPARE(errors.first().section(QLatin1Char('\n'), 1),
             QStringLiteral("recordings in AppData are deleted at the next start; choose another folder"));
    QCOMPARE(barTexts(page, InfoLevel::SUCCESS), QStringList());
    // Hidden files are listed as well, so a temporary file with a leading dot would be noticed.
    QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::Hidden), QStringList());
    QVERIFY(QDir(QStringLiteral("AppData")).removeRecursively());
    QFile::remove(QStringLiteral("link-to-recordings"));
}

// A symbolic link planted where the CSV goes fails the CSV kind; its target is untouched,
// the copy is made.
void tst_WaveExport::linkPlantedAtTheCsvNameIsNotFollowed()
{
    QTemporaryDir source, target;
    SyntheticRecording rec(source.path(), 1700000204);
    rec.append(2000);
    rec.finish();
    const QString victim = QDir(source.path()).filePath(QStringLiteral("victim.txt"));
    {
        // The block closes the file, which brings its text to disk before the export runs.
        QFile f(victim);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("precious\n");
    }
    const QDateTime now = QDateTime::currentDateTime();
    // As in failedKindsAreNamed(), five seconds are covered, here with links that lead to an
    // existing, writable file. Opening such a name in the ordinary way would succeed and overwrite
    // that file.
    for (int s = 0; s < 5; ++s) {
        const QString base = QStringLiteral("record_") + now.addSecs(s).toString(QStringLiteral("yyyyMMddHHmmss"));
        QVERIFY(QFile::link(victim, QDir(target.path()).filePath(base + QStringLiteral(".csv"))));
    }

    WaveInterface page;
    page.show();
    page.data_provider = std::make_unique<LODDataLoader>(rec.path());
    answerFileDialog(target.path());
    page.on_export_clicked();

    const QStringList errors = barTexts(page, InfoLevel::ERROR);
    QCOMPARE(errors.size(), 1);
    const QStringList lines = errors.first().split(QLatin1Char('\n'));
    // Heading and one reason; a third line would mean that the copy had failed too.
    QCOMPARE(lines.size(), 2);
    QCOMPARE(lines[0], QStringLiteral("Failed to save data in formats: CSV"));
    // The path in the middle contains the second of the export, which the test does not know, so
    // just the two ends are compared.
    QVERIFY2(lines[1].startsWith(QStringLiteral("CSV: cannot create ")) && lines[1].endsWith(QStringLiteral(": it is a symbolic link")),
             qPrintable(lines[1]));
    QFile f(victim);
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(f.readAll(), QByteArray("precious\n"));
    QCOMPARE(QDir(target.path()).entryList({"record_*.bin"}, QDir::Files).size(), 3); // L0, L1, L2
}

// The recording's files are gone (deleted by another program, say): both kinds fail and
// the bar says why.
void tst_WaveExport::vanishedRecordingSaysWhy()
{
    QTemporaryDir source, target;
    SyntheticRecording rec(source.path(), 1700000205);
    rec.append(2000);
    rec.finish();
    WaveInterface page;
    page.show();
    page.data_provider = std::make_unique<LODDataLoader>(rec.path());
    // The reader is already built when the file goes. Just the level-0 file is removed; the level
    // files stay beside it and do not rescue either kind.
    QVERIFY(QFile::remove(rec.path()));
    answerFileDialog(target.path());
    page.on_export_clicked();
    const QString gone = rec.path() + QStringLiteral(" no longer exists");
    // Unlike a refused folder, a missing source is reported once per kind, even though both
    // reasons are the same.
    QCOMPARE(barTexts(page, InfoLevel::ERROR),
             QStringList{QStringLiteral("Failed to save data in formats: BIN, CSV\nBIN: ") + gone + QStringLiteral("\nCSV: ") + gone});
    QCOMPARE(QDir(target.path()).entryList(QDir::Files), QStringList());
}

// The test runner gives every test its own configuration folder: the file dialog's history
// lands there, not in the user's home.
void tst_WaveExport::fileDialogStateStaysOutOfTheHome()
{
    const QString config = qEnvironmentVariable("XDG_CONFIG_HOME");
    QVERIFY2(!config.isEmpty(), "XDG_CONFIG_HOME is not set by the test runner");
    const QString home = QDir::homePath();
    // The slash keeps a neighbour apart from a subfolder: with the home /home/u, the folder
    // /home/u-config is outside and /home/u/config is inside.
    QVERIFY2(config != home && !config.startsWith(home + QLatin1Char('/')), qPrintable(config));
    QTemporaryDir source, target;
    SyntheticRecording rec(source.path(), 1700000206);
    rec.append(200);
    rec.finish();
    WaveInterface page;
    page.show();
    page.data_provider = std::make_unique<LODDataLoader>(rec.path());
    answerFileDialog(target.path());
    page.on_export_clicked();
    QCOMPARE(barTexts(page, InfoLevel::SUCCESS).size(), 1);
    // The dialog's settings may reach the disk after the slot has returned, so the check is
    // repeated while events are processed.
    QTRY_VERIFY(QFileInfo::exists(config + QStringLiteral("/QtProject.conf")));
}

// The class is declared in a .cpp file, so the output of moc for it has to be included below,
// after the class definition.
QTEST_MAIN(tst_WaveExport)
#include "tst_wave_export.moc"
