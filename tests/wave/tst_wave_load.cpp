/*
 * Exercises on_load_clicked() on a page that already shows a recording. init() writes that
 * recording, shows the page and loads it through the same slot, so a test can compare the display
 * before and after its own load. One test offers files that must be refused and expects everything
 * to stay; the other loads a single record and expects nothing of the earlier curves to remain.
 * The path is set with answerFileDialog() before each load.
 */
#include "wave_interface.h"
#include "wave_test_support.h"

#include "data_provider.h"
#include "resources.h"
#include "stats_card.h"
#include "wave_plot.h"

#include "info_bar.h"
#include "label.h"

#include <QLabel>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace wave_test;

namespace {

// The card's texts, in the order of cardTexts(), when there is nothing to show. It serves to prove
// that the card holds real figures before the second load.
const QStringList kZeroCard{"0.00 V", "0.00 mA", "0.00 V", "0.00 mA", "0.00 mW", "00:00:00"};

} // namespace

// Loading a recording on the waveform page: what cannot be a recording is refused with its
// reason before anything changes, and a load never leaves the previous recording on screen.
class tst_WaveLoad : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { initResources(); }
    void init();
    void cleanup();
    void refusedWithTheReason_data();
    void refusedWithTheReason();
    void loadClearsThePreviousRecording();

private:
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<WaveInterface> m_page;
    QString m_shown; // a 12 s recording, loaded first
};

void tst_WaveLoad::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    {
        SyntheticRecording rec(m_dir->path(), 1700000300);
        // Records are 0.1 ms apart and the first is at 0, so 12 s take 120000 steps and one record
        // more.
        rec.append(120001);
        m_shown = rec.path();
    }
    QVERIFY(showWavePage(m_page, QSize(1000, 700)));
    answerFileDialog(m_shown);
    m_page->on_load_clicked();
    // A failure here makes Qt Test skip the test function, which is why the tests dereference both
    // pointers without asking again.
    QVERIFY(m_page->data_provider && m_page->plot_view->displayed_data());
}

void tst_WaveLoad::cleanup()
{
    // The page goes first because its reader works on files in the folder that is deleted next.
    m_page.reset();
    m_dir.reset();
}

void tst_WaveLoad::refusedWithTheReason_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("reason");
    QTest::newRow("empty file") << "empty.bin" << QByteArray() << "not a recording: no whole record";
    // One byte short of a record, which is a double and two floats: 16 bytes.
    QTest::newRow("shorter than a record") << "short.bin" << QByteArray(15, 'x') << "not a recording: no whole record";
    QTest::newRow("a level file") << "record_1700000300.L1.bin" << QByteArray() // the one beside m_shown
                                   << "this is a level file; pick the level-0 file";
    // 400 bytes would hold 25 whole records, so it is the name that gets this file refused and not
    // its size.
    QTest::newRow("a saved copy's level file") << "record_20261219120000.L3.bin" << QByteArray(400, '\0')
                                               << "this is a level file; pick the level-0 file";
}

void tst_WaveLoad::refusedWithTheReason()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, bytes);
    QFETCH(QString, reason);
    const QString path = QDir(m_dir->path()).filePath(name);
    // The level file beside m_shown already exists and keeps its content; the other rows create
    // theirs.
    if (!QFileInfo::exists(path)) {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    WaveInterface &p = *m_page;
    const QStringList card = cardTexts(*p.stats_card);
    const std::size_t shown = p.plot_view->displayed_data()->size();
    const QString label = p.lbl_time_range->text();

    // Capturing starts after init(), so the messages of the first load are not in it.
    LogCapture log;
    answerFileDialog(path);
    p.on_load_clicked();
    // Bar and log use different openings, "Load failed" and "Load data failed", with the same
    // reason. Comparing whole lists also proves that it was reported once.
    QCOMPARE(barTexts(p, InfoLevel::ERROR), QStringList{QStringLiteral("Load failed: ") + reason});
    QCOMPARE(matching(log, QStringLiteral("Load data failed: ")), QStringList{QStringLiteral("Load data failed: ") + reason});
    // Nothing changed: the recording on display stays, with its picture and card.
    QVERIFY(p.data_provider);
    QCOMPARE(p.data_provider->l0_path(), m_shown);
    QVERIFY(p.plot_view->displayed_data() && p.plot_view->displayed_data()->size() == shown);
    QCOMPARE(cardTexts(*p.stats_card), card);
    QCOMPARE(p.lbl_time_range->text(), label);
}

// A recording that draws nothing (a single record at time 0) replaces the previous one's
// curves and figures by an empty plot and a zero card.
void tst_WaveLoad::loadClearsThePreviousRecording()
{
    QString single;
    {
        SyntheticRecording rec(QDir(m_dir->path()).filePath(QStringLiteral("other")), 1700000301);
        rec.append(1);
        single = rec.path();
    }
    WaveInterface &p = *m_page;
    // Without figures and a curve beforehand, the checks for emptiness below would prove nothing.
    QVERIFY(cardTexts(*p.stats_card) != kZeroCard);
    QVERIFY(!p.plot_view->drawn_curve(QStringLiteral("v_mean")).empty());
    answerFileDialog(single);
    p.on_load_clicked();
    QCOMPARE(barTexts(p, InfoLevel::ERROR), QStringList());
    QVERIFY(p.data_provider);
    QCOMPARE(p.data_provider->l0_path(), single);
    QVERIFY(p.plot_view->displayed_data() == nullptr || p.plot_view->displayed_data()->empty());
    for (const char *curve : {"v_mean", "c_mean", "v_min", "v_max", "c_min", "c_max"})
        QVERIFY2(p.plot_view->drawn_curve(QString::fromLatin1(curve)).empty(), curve);
    QVERIFY(!p.plot_view->envelopes_visible());
    // The duration may be written as "00:00:00" or with a decimal as "00:00:0.0"; the shorter
    // prefix accepts both.
    for (const QString &text : cardTexts(*p.stats_card))
        QVERIFY2(text.startsWith(QStringLiteral("0.00 ")) || text.startsWith(QStringLiteral("00:00:0")), qPrintable(text));
}

QTEST_MAIN(tst_WaveLoad)
#include "tst_wave_load.moc"
