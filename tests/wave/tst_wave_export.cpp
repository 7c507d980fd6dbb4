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

namespace {

QStringList barTexts(const QWidget &page, InfoLevel level)
{
    QStringList out;
    for (const InfoBar *bar : page.findChildren<InfoBar *>())
        if (bar->level() == level)
            out << bar->content();
    return out;
}

} // namespace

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
};

void tst_WaveExport::failedKindsAreNamed_data()
{
    QTest::addColumn<bool>("blockBin");
    QTest::addColumn<bool>("blockCsv");
    QTest::addColumn<QString>("error");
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
    rec.append(25000);
    rec.finish();

    // Folders named like the targets of the next seconds make that kind fail.
    const QDateTime now = QDateTime::currentDateTime();
    for (int s = 0; s < 5; ++s) {
        const QString base = QStringLiteral("record_") + now.addSecs(s).toString(QStringLiteral("yyyyMMddHHmmss"));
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
        QCOMPARE(barTexts(page, InfoLevel::ERROR), QStringList{error});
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
    answerFileDialog(QString());
    page.on_export_clicked();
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
        QTemporaryDir target;
        for (InfoBar *bar : page.findChildren<InfoBar *>())
            delete bar;
        for (int i = 0; i < 2; ++i) {
            answerFileDialog(target.path());
            page.on_export_clicked();
        }
        const QStringList csvs = QDir(target.path()).entryList({"record_*.csv"}, QDir::Files);
        if (csvs.size() != 1)
            continue;
        // The second export replaced the first one's files and succeeded as well.
        QCOMPARE(barTexts(page, InfoLevel::SUCCESS).size(), 2);
        QCOMPARE(barTexts(page, InfoLevel::ERROR), QStringList());
        QCOMPARE(QDir(target.path()).entryList({"record_*.bin"}, QDir::Files).size(), 4);
        QFile csv(QDir(target.path()).filePath(csvs.first()));
        QVERIFY(csv.open(QIODevice::ReadOnly));
        QCOMPARE(csv.readAll().count('\n'), 25001);
        return;
    }
    QFAIL("no two exports within one second");
}

QTEST_MAIN(tst_WaveExport)
#include "tst_wave_export.moc"
