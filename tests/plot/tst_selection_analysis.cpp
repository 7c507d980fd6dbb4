/*
 * Checks the selection box that WavePlotWidget draws and the statistics it works out for the
 * samples under a selection. Most tests load samples with update_data and then call
 * update_selection_rect or on_analysis directly, while the last one drags with the mouse and emits
 * the view box's signal. Results are read from sigAnalysisDataReady through a QSignalSpy and
 * warnings from a LogCapture, so both must exist before the call they observe. Each test builds
 * its own widget, so no samples or box state carry over.
 */
#include "plot_test_util.h"

#include "interaction_view_box.h"

#include <QSignalSpy>
#include <QTest>

using plot_test::pixelAt;

// Qt Test runs each private slot as a test, except refusals_data(), whose rows feed one run of
// refusals() each.
class TestSelectionAnalysis : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Fill per mode, the visible voltage height, "none" hides, other modes keep the fill.
    void selectionRect()
    {
        WavePlotWidget w;
        w.update_data(plot_test::flatData(10, 0, 10, 4.f, 4.6f, 1.f, 1.f, true)); // volts 0 .. 5
        w.update_selection_rect(2.0, 3.5, QStringLiteral("zoom"));
        QVERIFY(w.selection_rect_visible());
        QCOMPARE(w.selection_rect_color(), QColor(146, 203, 145, 125));
        // The box is in axis units, seconds across and volts up, so the rectangle's top is the
        // lower voltage 0 and its bottom the upper 5.
        QCOMPARE(w.selection_rect(), QRectF(QPointF(2.0, 0.0), QPointF(3.5, 5.0)));
        w.update_selection_rect(1.0, 4.0, QStringLiteral("analysis"));
        QCOMPARE(w.selection_rect_color(), QColor(216, 180, 246, 125));
        QCOMPARE(w.selection_rect(), QRectF(QPointF(1.0, 0.0), QPointF(4.0, 5.0)));
        // The lilac expected here was set by the analysis call just before, so the order of the
        // calls matters; only the edges move.
        w.update_selection_rect(1.5, 2.0, QStringLiteral("other"));
        QCOMPARE(w.selection_rect_color(), QColor(216, 180, 246, 125));
        QCOMPARE(w.selection_rect().left(), 1.5);
        w.update_selection_rect(0.0, 0.0, QStringLiteral("none"));
        QVERIFY(!w.selection_rect_visible());
        // clear keeps the box's state
        w.update_selection_rect(1.0, 2.0, QStringLiteral("analysis"));
        // The box had to be shown again first, because "none" had hidden it.
        w.clear();
        QVERIFY(w.selection_rect_visible());
    }

    // Ten keys in order, from the displayed means; power in mW, charge from the width.
    void statistics()
    {
        WavePlotWidget w;
        // samples at 1, 2, 3, 4 s; selection 1.5 .. 3.5 holds t = 2 and t = 3
        w.update_data(plot_test::rawData({1.0, 2.0, 3.0, 4.0}, {9.f, 5.f, 4.f, 9.f}, {1e6f, 200.f, 1000.f, 1e6f}));
        QSignalSpy ready(&w, &WavePlotWidget::sigAnalysisDataReady);
        plot_test::LogCapture log;
        // The samples at 1 s and 4 s carry 9 V and 1e6 uA, so letting either in would upset the
        // maxima and averages.
        w.on_analysis(1.5, 3.5, QPointF(640, 480));
        QCOMPARE(ready.size(), 1);
        const StatsMap stats = ready.first().at(0).value<StatsMap>();
        QCOMPARE(ready.first().at(1).toPointF(), QPointF(640, 480));
        // The order counts: it is not alphabetical, so a map that sorted its keys would fail here.
        QCOMPARE(stats.keys(), (QStringList{"t_start", "t_end", "duration", "v_max", "v_avg", "c_max", "c_avg",
                                            "p_max", "p_avg", "energy_mah"}));
        QCOMPARE(stats.value("t_start"), 1.5);
        QCOMPARE(stats.value("t_end"), 3.5);
        QCOMPARE(stats.value("duration"), 2.0);
        QCOMPARE(stats.value("v_max"), 5.0);
        QCOMPARE(stats.value("v_avg"), 4.5);
        QCOMPARE(stats.value("c_max"), 1000.0);
        QCOMPARE(stats.value("c_avg"), 600.0);
        // Power is taken per sample: 5 V x 200 uA is 1 mW and 4 V x 1000 uA is 4 mW. Multiplying
        // the two maxima would give 5 mW.
        QCOMPARE(stats.value("p_max"), 4.0); // 4 V x 1000 uA
        QCOMPARE(stats.value("p_avg"), 2.5); // (1.0 + 4.0) / 2
        // 600 uA over the 2 s selection is 1200 uA s; dividing by 1000 uA per mA and 3600 s per
        // hour gives about 0.00033 mAh.
        QCOMPARE(stats.value("energy_mah"), 600.0 * 2.0 / 3600000.0);
        QVERIFY2(log.text().contains(QStringLiteral(
                     "[INFO] wave_plot.cpp:")) && log.text().contains(QStringLiteral(
                     "Analysis stats: {'t_start': 1.5, 't_end': 3.5, 'duration': 2.0, 'v_max': 5.0, 'v_avg': 4.5, "
                     "'c_max': 1000.0, 'c_avg': 600.0, 'p_max': 4.0, 'p_avg': 2.5, 'energy_mah': 0.0003333333333333333}")),
                 qPrintable(log.text()));
    }

    void singleSampleAndZeroWidth()
    {
        WavePlotWidget w;
        w.update_data(plot_test::rawData({1.0, 2.0, 3.0}, {3.f, 5.f, 3.f}, {10.f, 360.f, 10.f}));
        QSignalSpy ready(&w, &WavePlotWidget::sigAnalysisDataReady);
        w.on_analysis(1.9, 2.1, QPointF());
        QCOMPARE(ready.size(), 1);
        // takeFirst empties the spy, so the next analysis must again leave exactly one entry.
        StatsMap s = ready.takeFirst().at(0).value<StatsMap>();
        QCOMPARE(s.value("v_max"), s.value("v_avg"));
        QCOMPARE(s.value("c_max"), s.value("c_avg"));
        QCOMPARE(s.value("p_max"), s.value("p_avg"));
        // 2.1 - 1.9 is not exactly 0.2 in doubles, hence the tolerance around 0.00002 mAh.
        QVERIFY(qAbs(s.value("energy_mah") - 360.0 * 0.2 / 3600000.0) < 1e-15); // selection width, not zero

        // A reversed range has no sample; an interval starting on a sample holds it.
        w.on_analysis(2.0, 2.0000001, QPointF());
        QCOMPARE(ready.size(), 1);
        s = ready.takeFirst().at(0).value<StatsMap>();
        QVERIFY(s.value("duration") > 0.0);
    }

    // Refusals: their warnings, no statistics, and only "no data" hides the box.
    void refusals_data()
    {
        QTest::addColumn<int>("state"); // 0 no data, 1 data, 2 empty update
        QTest::addColumn<double>("t0");
        QTest::addColumn<double>("t1");
        QTest::addColumn<QString>("warning");
        QTest::addColumn<bool>("hidden");
        QTest::newRow("no data") << 0 << 1.0 << 3.0 << "No data available for analysis." << true;
        QTest::newRow("between samples") << 1 << 1.2 << 1.8 << "Analysis selection too small, ignored." << false;
        QTest::newRow("after last") << 1 << 5.0 << 6.0 << "Analysis selection too small, ignored." << false;
        // The end is exclusive: the sample at 2.0 does not count, so nothing lies in 1.2 .. 2.0.
        QTest::newRow("ends on a sample") << 1 << 1.2 << 2.0 << "Analysis selection too small, ignored." << false;
        // An empty update after real data counts as a selection without samples, not as "no data",
        // so the box stays.
        QTest::newRow("empty arrays") << 2 << 1.0 << 3.0 << "Analysis selection too small, ignored." << false;
    }
    void refusals()
    {
        QFETCH(int, state);
        QFETCH(double, t0);
        QFETCH(double, t1);
        QFETCH(QString, warning);
        QFETCH(bool, hidden);
        WavePlotWidget w;
        if (state >= 1)
            w.update_data(plot_test::rawData({1.0, 2.0, 3.0}, {3.f, 3.f, 3.f}, {1.f, 1.f, 1.f}));
        // State 2 passes both conditions: samples are loaded first and then replaced by empty
        // arrays.
        if (state == 2)
            w.update_data(RenderData{});
        // The box is shown beforehand so that the last check can tell a refusal that hides it from
        // one that leaves it.
        w.update_selection_rect(t0, t1, QStringLiteral("analysis"));
        QSignalSpy ready(&w, &WavePlotWidget::sigAnalysisDataReady);
        plot_test::LogCapture log;
        w.on_analysis(t0, t1, QPointF());
        QCOMPARE(ready.size(), 0);
        QVERIFY2(log.text().contains(QStringLiteral("[WARNING] wave_plot.cpp:")) && log.text().contains(warning),
                 qPrintable(log.text()));
        QCOMPARE(w.selection_rect_visible(), !hidden);
    }

    // The whole road with the mouse: a right drag over the displayed samples yields the
    // statistics of the samples under the box, and the box stays lilac.
    void rightDragAnalyses()
    {
        auto w = plot_test::shownPlot();
        std::vector<double> t;
        std::vector<float> v, c;
        for (int i = 0; i < 100; ++i) {
            t.push_back(i * 0.1);
            // The step lies at sample 50, about 5 s, so the drag from 6.03 to 8.03 covers only 5 V
            // and 300 uA.
            v.push_back(i < 50 ? 3.0f : 5.0f);
            c.push_back(i < 50 ? 100.f : 300.f);
        }
        w->update_data(plot_test::rawData(t, v, c));
        plot_test::customPlot(*w)->replot(QCustomPlot::rpImmediateRefresh);
        QSignalSpy ready(w.get(), &WavePlotWidget::sigAnalysisDataReady);
        // Both ends fall between samples 0.1 s apart, which keeps the rounding to whole pixels
        // from moving a sample across an edge.
        plot_test::drag(w->plot_widget(), Qt::RightButton, pixelAt(*w, 6.03), pixelAt(*w, 8.03));
        QCOMPARE(ready.size(), 1);
        const StatsMap s = ready.first().at(0).value<StatsMap>();
        QCOMPARE(s.value("v_max"), 5.0);
        QCOMPARE(s.value("c_avg"), 300.0);
        // 5 V x 300 uA = 1500 uW, which is 1.5 mW.
        QCOMPARE(s.value("p_max"), 1.5);
        QVERIFY(w->selection_rect_visible());
        QCOMPARE(w->selection_rect_color(), QColor(216, 180, 246, 125));
        // The page closing its drawer hides the box through the view box's signal.
        Q_EMIT w->vb()->sigSelectionChanged(0, 0, QStringLiteral("none"));
        QVERIFY(!w->selection_rect_visible());
    }
};

// Supplies main() with the application object that widgets need; the moc include below is required
// because the Q_OBJECT class is defined in a source file.
QTEST_MAIN(TestSelectionAnalysis)
#include "tst_selection_analysis.moc"
