/*
 * Checks a view built afresh in each test, so no state passes from one to the next. The grid test
 * ties each metric name to a cell and to what label() returns for it; the text test then relies on
 * label() alone to read what update_stats() wrote. The style test has to show the view before it
 * reads a font.
 */
#include "analysis_drawer_view.h"

#include "render_data.h"
#include "resources.h"

#include "button.h"
#include "label.h"

#include <QGridLayout>
#include <QLabel>
#include <QTest>

using Entries = QList<QPair<QString, double>>;

// The analysis drawer's content: its eight metrics, their grid and their texts.
class tst_AnalysisDrawerView : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { initResources(); }
    void buildsTheGrid();
    void updateStats_data();
    void updateStats();
    void styledByThePageSheet();
};

// Covers the state before any statistics arrive. The initial texts are fixed strings that differ
// from those of an empty map: duration starts as "0.00 s", while update_stats() writes "0.000 s".
void tst_AnalysisDrawerView::buildsTheGrid()
{
    AnalysisDrawerView view;
    QCOMPARE(view.objectName(), QStringLiteral("analysisDrawerView"));
    QCOMPARE(view.minimumWidth(), 350);
    QCOMPARE(view.titleLabel->text(), QStringLiteral("Regional Analysis Results"));
    const QStringList names{"timeRange", "duration", "avgPower", "energy",
                            "avgVoltage", "peakVoltage", "avgCurrent", "peakCurrent"};
    const QStringList titles{"Time Range", "Duration", "Avg Power", "Energy",
                             "Avg Voltage", "Peak Voltage", "Avg Current", "Peak Current"};
    const QStringList initial{"0.00s - 0.00s", "0.00 s", "0.00 mW", "0.00 mAh",
                              "0.00 V", "0.00 V", "0.00 uA", "0.00 uA"};
    QCOMPARE(int(view.labels.size()), 8);
    for (int i = 0; i < 8; ++i) {
        // Two metrics share a row, each as a title with its value to the right. For i = 5,
        // peakVoltage, this gives row 2 and column 2, with the value in column 3.
        const int row = i / 2, column = 2 * (i % 2);
        auto *title = qobject_cast<CaptionLabel *>(view.contentLayout->itemAtPosition(row, column)->widget());
        auto *value = qobject_cast<QLabel *>(view.contentLayout->itemAtPosition(row, column + 1)->widget());
        QVERIFY(title && value);
        QCOMPARE(title->text(), titles[i]);
        QCOMPARE(value->objectName(), names[i]);
        QCOMPARE(value->text(), initial[i]);
        QCOMPARE(view.label(names[i]), value);
    }
    // Title, stretch, close button.
    QCOMPARE(view.topLayout->itemAt(0)->widget(), view.titleLabel);
    QVERIFY(view.topLayout->itemAt(1)->spacerItem());
    QCOMPARE(view.topLayout->itemAt(2)->widget(), view.closeButton);
}

// Missing keys count as zero, as the empty row shows.
void tst_AnalysisDrawerView::updateStats_data()
{
    QTest::addColumn<Entries>("entries");
    QTest::addColumn<QStringList>("texts"); // timeRange .. peakCurrent in grid order

    QTest::newRow("empty mapping") << Entries{}
                                   << QStringList{"0.00s - 0.00s", "0.000 s", "0.00 mW", "0.000000 mAh",
                                                  "0.000 V", "0.000 V", "0.00 uA", "0.00 uA"};
    // The drawer has no text for p_max, so its 99.0 must appear nowhere. Currents come in
    // microamperes and pick their unit by size: 1500.0 reads "1.500 mA" and 2500000.0 reads "2.500
    // A". Energy keeps six decimals, so 0.0012345678 becomes "0.001235 mAh".
    QTest::newRow("selection with p_max")
        << Entries{{"t_start", 1.234}, {"t_end", 5.678}, {"duration", 4.444},
                                         {"v_avg", 3.3}, {"v_max", 3.4567}, {"c_avg", 1500.0},
                                         {"c_max", 2500000.0}, {"p_avg", 4.95}, {"p_max", 99.0},
                                         {"energy_mah", 0.0012345678}}
        << QStringList{"1.23s - 5.68s", "4.444 s", "4.95 mW", "0.001235 mAh",
                       "3.300 V", "3.457 V", "1.500 mA", "2.500 A"};
}

void tst_AnalysisDrawerView::updateStats()
{
    QFETCH(Entries, entries);
    QFETCH(QStringList, texts);
    AnalysisDrawerView view;
    StatsMap stats;
    for (const auto &[key, value] : entries)
        stats.insert(key, value);
    view.update_stats(stats);
    const QStringList names{"timeRange", "duration", "avgPower", "energy",
                            "avgVoltage", "peakVoltage", "avgCurrent", "peakCurrent"};
    for (int i = 0; i < 8; ++i)
        QCOMPARE(view.label(names[i])->text(), texts[i]);
}

// The sheet names labels by object name, so renaming timeRange would lose its 24 px font. Qt
// applies sheet fonts when a widget is polished, at the latest when it is shown, hence the wait
// for exposure.
void tst_AnalysisDrawerView::styledByThePageSheet()
{
    AnalysisDrawerView view;
    QVERIFY(view.styleSheet().contains(QStringLiteral("#timeRange")));
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    QCOMPARE(view.label("timeRange")->font().pixelSize(), 24);
}

QTEST_MAIN(tst_AnalysisDrawerView)
#include "tst_analysis_drawer_view.moc"
