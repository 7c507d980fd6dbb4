/*
 * Checks how the plot widget turns data into axis ranges, a current unit and drawn curves, and how
 * it takes up theme and antialiasing settings. Most tests build their own widget, feed it through
 * update_data and read the outcome from its accessors; some look at the QCustomPlot inside. Later
 * updates depend on earlier ones, because ranges, unit and old curves can survive an update, so
 * the order of calls within a test matters. The theme store and the antialiasing switch are shared
 * by all widgets, and the theme is therefore reset before each test.
 */
#include "plot_test_util.h"

#include "interaction_view_box.h"
#include "qconfig.h"

#include <QSignalSpy>
#include <QTest>

#include <limits>

using plot_test::customPlot;

namespace {
constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
constexpr float NaNf = std::numeric_limits<float>::quiet_NaN();
constexpr float Inff = std::numeric_limits<float>::infinity();

// The value goes into the shared configuration, so it stays set after the calling test ends and
// also reaches widgets that already exist.
void setTheme(Theme theme) { qconfig().set(qconfig().themeMode, QVariant::fromValue(theme), false); }

// Two points inside the default 0..10 s view with the given current envelope.
RenderData twoPoints(float cMin, float cMax, float vMax = 3.0f)
{
    // Two points are the fewest that make the widget rescale. The default vMax of 3.0 leads to a
    // voltage range of 0 to 3.3.
    RenderData d;
    d.t = {1.0, 2.0};
    d.v_min = {0.5f, 0.5f};
    d.v_max = {vMax, vMax};
    d.v_avg = {1.0f, 1.0f};
    d.c_min = {cMin, cMin};
    d.c_max = {cMax, cMax};
    // The mean is the midpoint of the envelope, so 0 and 2500 give 1250, the value the unit tests
    // expect to find stored.
    d.c_avg = {(cMin + cMax) / 2, (cMin + cMax) / 2};
    d.is_aggregated = true;
    return d;
}
} // namespace

class TestWavePlot : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Qt Test runs this before each test function and data row, so a test that leaves the dark
    // theme behind cannot affect the next one.
    void init() { setTheme(Theme::LIGHT); }

    void voltageLimit_data()
    {
        QTest::addColumn<double>("peak");
        QTest::addColumn<double>("limit");
        // Pairs of peak and expected limit. Peaks such as 3.0 and 10.0 get ten percent of
        // headroom, while 4.6, 8.5, 11.0 and 14.5 stop at a whole number below that (4.6 gives
        // 5.0, not 5.06), and 3.3 gets none. Peaks under 1.0, the negative one included, give 1.0.
        const double rows[][2] = {{0.5, 1.0},   {0.99, 1.0},  {1.0, 1.1},   {2.0, 2.2},   {3.0, 3.3},
                                  {3.5, 3.85},  {4.6, 5.0},   {5.5, 6.05},  {8.5, 9.0},   {10.0, 11.0},
                                  {11.0, 12.0}, {14.0, 15.4}, {14.5, 15.0}, {17.0, 18.7}, {18.0, 19.8},
                                  {19.0, 20.9}, {20.0, 22.0}, {25.0, 27.5}, {-3.0, 1.0},  {3.3, 3.3}};
        // The peak doubles as the row name, so peaks in the table should stay distinct for a
        // failing row to be identifiable.
        for (const auto &r : rows)
            QTest::addRow("%g", r[0]) << r[0] << r[1];
    }
    void voltageLimit()
    {
        QFETCH(double, peak);
        QFETCH(double, limit);
        QCOMPARE(WavePlotWidget::get_voltage_limit(peak), limit);
    }

    // Unit ladder and padded current range from the visible minimum and maximum.
    void currentScaling_data()
    {
        QTest::addColumn<float>("cMin");
        QTest::addColumn<float>("cMax");
        QTest::addColumn<QString>("unit");
        QTest::addColumn<double>("lower");
        QTest::addColumn<double>("upper");
        // Zero is part of the range even when the data stay above it: the span is 0 to 480, the
        // padding is a tenth of that, 48, and the result is -48 to 528.
        QTest::newRow("uA padded") << 120.f << 480.f << "uA" << -48.0 << 528.0;
        // With both signs the span runs from -300 to 200, which is 500, so 50 is added at either
        // end.
        QTest::newRow("both signs") << -300.f << 200.f << "uA" << -350.0 << 250.0;
        QTest::newRow("mA from zero") << 0.f << 2500.f << "mA" << -0.25 << 2.75;
        // A span of zero would give an axis without height, so a fixed padding of 0.1 takes over.
        QTest::newRow("all zero") << 0.f << 0.f << "uA" << -0.1 << 0.1;
        QTest::newRow("999.9 stays uA") << 0.f << 999.9f << "uA" << -99.99 << 1099.89;
        QTest::newRow("1000 is mA") << 0.f << 1000.f << "mA" << -0.1 << 1.1;
        QTest::newRow("999999 is mA") << 0.f << 999999.f << "mA" << -99.9999 << 1099.9989;
        QTest::newRow("1e6 is A") << 0.f << 1000000.f << "A" << -0.1 << 1.1;
        // The unit follows the largest magnitude and not the largest value: the maximum is 0 here,
        // but 1500 uA calls for mA. The range is then -1.5 to 0 with 0.15 added at either end.
        QTest::newRow("negative peak") << -1500.f << 0.f << "mA" << -1.65 << 0.15;
    }
    void currentScaling()
    {
        QFETCH(float, cMin);
        QFETCH(float, cMax);
        QFETCH(QString, unit);
        QFETCH(double, lower);
        QFETCH(double, upper);
        WavePlotWidget w;
        w.update_data(twoPoints(cMin, cMax));
        QCOMPARE(w.current_unit(), unit);
        QCOMPARE(w.current_axis_title(), QStringLiteral("Current (%1)").arg(unit));
        const auto range = w.current_view_range();
        // The inputs are floats, and 999.9f for one is not exact, so the bounds get a tolerance of
        // 1e-4, taken relative to the expected value once that exceeds 1.
        QVERIFY2(qAbs(range.first - lower) < 1e-4 * qMax(1.0, qAbs(lower)), qPrintable(QString::number(range.first)));
        QVERIFY2(qAbs(range.second - upper) < 1e-4 * qMax(1.0, qAbs(upper)), qPrintable(QString::number(range.second)));
        // The voltage data are the same in all rows, so no current may move this range.
        QCOMPARE(w.voltage_view_range(), (QPair<double, double>(0.0, 3.3)));
    }

    // The unit switch redraws every current curve in the new unit; stored data stay in uA.
    void unitChangeRedrawsCurrentCurves()
    {
        WavePlotWidget w;
        w.update_data(twoPoints(100.f, 300.f));
        QCOMPARE(w.current_unit(), QStringLiteral("uA"));
        // The peak moves from 300 to 2500 uA and crosses 1000, so curves already drawn in uA have
        // to be redrawn with the scale of 1000.
        w.update_data(twoPoints(0.f, 2500.f));
        QCOMPARE(w.current_unit(), QStringLiteral("mA"));
        QCOMPARE(w.unit_scale(), 1000.0);
        QCOMPARE(w.drawn_curve("c_mean"), (std::vector<double>{1.25, 1.25}));
        QCOMPARE(w.drawn_curve("c_min"), (std::vector<double>{0.0, 0.0}));
        QCOMPARE(w.drawn_curve("c_max"), (std::vector<double>{2.5, 2.5}));
        QCOMPARE(w.drawn_curve("v_max"), (std::vector<double>{3.0, 3.0})); // volts are never scaled
        // The curve shows 1.25 while the stored value remains 1250, since the scale is applied for
        // drawing only. Scaling the stored data would divide it again at the next redraw.
        QCOMPARE(w.displayed_data()->c_avg[0], 1250.f);
    }

    // After clear in mA the next update draws in mA first, then settles back to uA.
    void clearKeepsUnitUntilNextScaling()
    {
        WavePlotWidget w;
        w.update_data(twoPoints(0.f, 2500.f));
        w.clear();
        // Clearing removes the data but leaves unit and title as they were, so the two still agree
        // with each other.
        QCOMPARE(w.current_unit(), QStringLiteral("mA"));
        QCOMPARE(w.current_axis_title(), QStringLiteral("Current (mA)"));
        QVERIFY(!w.displayed_data());
        w.update_data(twoPoints(10.f, 20.f));
        QCOMPARE(w.current_unit(), QStringLiteral("uA"));
        QCOMPARE(w.unit_scale(), 1.0);
    }

    // The slice is x_min <= t < x_max; fewer than two points keep both ranges.
    void visibleSliceEdges()
    {
        WavePlotWidget w;
        w.set_x_range(1.0, 3.0);
        RenderData d = twoPoints(0.f, 100.f);
        d.t = {1.0, 2.0, 3.0};
        // The envelope arrays have to grow along with t; left at two entries, they would cut the
        // data to two points and the right edge would go untested.
        for (auto *a : {&d.v_min, &d.v_max, &d.v_avg, &d.c_min, &d.c_max, &d.c_avg})
            a->push_back(a->back());
        d.v_max = {2.0f, 2.0f, 19.0f}; // the point at the right edge is not in view
        d.c_max = {100.f, 100.f, 5000.f};
        w.update_data(d);
        // The peak in view is 2.0, hence 2.2. Counting the point at t = 3.0 would give 20.9 here
        // and switch the unit to mA below.
        QCOMPARE(w.voltage_view_range().second, 2.2);
        QCOMPARE(w.current_unit(), QStringLiteral("uA"));

        const auto before = w.current_view_range();
        w.set_x_range(2.5, 3.5); // only t = 3.0 in view
        // A current of 1e7 uA would switch the unit to A and widen the range if a single visible
        // point were enough to rescale.
        d.c_max = {1e7f, 1e7f, 1e7f};
        w.update_data(d);
        QCOMPARE(w.current_view_range(), before);
        QCOMPARE(w.voltage_view_range().second, 2.2);
    }

    // Non-finite values never reach an axis range; where nothing finite is left the
    // previous range stays.
    void nonFiniteValues()
    {
        WavePlotWidget w;
        RenderData d = twoPoints(0.f, 100.f);
        d.t = {1.0, 2.0, 3.0};
        d.v_min = {1.f, 1.f, 1.f};
        d.v_avg = {1.f, NaNf, 1.f};
        d.v_max = {2.f, Inff, NaNf};
        d.c_min = {-Inff, 10.f, NaNf};
        d.c_max = {NaNf, 400.f, Inff};
        d.c_avg = {5.f, 5.f, NaNf};
        w.update_data(d);
        // Of the v_max values just 2.0 is finite, and it gives 2.2.
        QCOMPARE(w.voltage_view_range(), (QPair<double, double>(0.0, 2.2)));
        QCOMPARE(w.current_unit(), QStringLiteral("uA"));
        // The largest finite current is 400 and the span starts at zero, so the padding is 40 and
        // the upper end 440.
        QCOMPARE(w.current_view_range().second, 440.0);
        QVERIFY(std::isfinite(w.current_view_range().first));

        // The copy keeps finite v_min and v_avg values, so an unchanged voltage range also shows
        // that these do not stand in for a v_max without finite entries.
        RenderData bad = d;
        bad.v_max = {NaNf, Inff, -Inff};
        bad.c_min = {NaNf, NaNf, NaNf};
        bad.c_max = {Inff, -Inff, NaNf};
        const auto vBefore = w.voltage_view_range();
        const auto cBefore = w.current_view_range();
        w.update_data(bad);
        QCOMPARE(w.voltage_view_range(), vBefore);
        QCOMPARE(w.current_view_range(), cBefore);
        QCOMPARE(w.current_unit(), QStringLiteral("uA"));

        // A non-finite time range is refused.
        w.set_x_range(NaN, 5.0);
        // Both ends keep their defaults: the finite 5.0 is not taken over on its own when the
        // other end is NaN.
        QCOMPARE(w.x_view_range(), (QPair<double, double>(0.0, 10.0)));
        // The picture can still be drawn.
        customPlot(w)->replot(QCustomPlot::rpImmediateRefresh);
    }

    void setXRangeIsExact()
    {
        WavePlotWidget w;
        QCOMPARE(w.x_view_range(), (QPair<double, double>(0.0, 10.0)));
        w.set_x_range(12.25, 13.5);
        QCOMPARE(w.x_view_range(), (QPair<double, double>(12.25, 13.5)));
        const auto v = w.voltage_view_range();
        // The points lie at t = 1 and 2, left of the view that starts at 12.25, so the visible
        // slice is empty.
        w.update_data(twoPoints(0.f, 100.f)); // both points out of view: no rescale
        QCOMPARE(w.voltage_view_range(), v);
    }

    // Fills show for aggregated data only; an empty update keeps the old curves.
    void envelopesAndEmptyUpdates()
    {
        WavePlotWidget w;
        QVERIFY(!w.envelopes_visible());
        w.update_data(plot_test::flatData(100, 0, 10, 3.f, 3.5f, 10.f, 20.f, true));
        QVERIFY(w.envelopes_visible());
        QVERIFY(w.is_aggregated_data());
        QCOMPARE(w.drawn_curve("v_max").size(), std::size_t(100));
        // Data that are not aggregated refill the mean curves and merely hide the envelopes. This
        // is why v_max still has 100 points below while v_mean has 50.
        w.update_data(plot_test::flatData(50, 0, 10, 3.f, 3.f, 10.f, 10.f, false));
        QVERIFY(!w.envelopes_visible());
        QVERIFY(!w.is_aggregated_data());
        QCOMPARE(w.drawn_curve("v_max").size(), std::size_t(100)); // old points, hidden
        QCOMPARE(w.drawn_curve("v_mean").size(), std::size_t(50));

        w.update_data(RenderData{});
        QVERIFY(w.displayed_data());
        // An empty update does replace the stored data, so from here on the stored data and the
        // curves on screen differ until the next update or clear.
        QCOMPARE(w.displayed_data()->size(), std::size_t(0));
        QCOMPARE(w.drawn_curve("c_mean").size(), std::size_t(50)); // the old curves stay on screen

        w.clear();
        for (const char *name : {"v_min", "v_max", "v_mean", "c_min", "c_max", "c_mean"})
            QVERIFY(w.drawn_curve(name).empty());
        QVERIFY(!w.envelopes_visible());
        // After clear there is no data object at all, unlike after the empty update, where one
        // exists with size 0.
        QVERIFY(!w.displayed_data());
    }

    // Non-finite samples are drawn as gaps.
    void nonFiniteSamplesAreGaps()
    {
        WavePlotWidget w;
        w.update_data(plot_test::rawData({1.0, 2.0, 3.0}, {1.f, Inff, 2.f}, {NaNf, 3.f, -Inff}));
        const auto v = w.drawn_curve("v_mean");
        const auto c = w.drawn_curve("c_mean");
        QCOMPARE(v.size(), std::size_t(3));
        // NaN is unequal to itself, so comparing whole vectors would fail even on a correct
        // result; the elements are tested one by one. The infinity has to arrive as NaN, because
        // QCustomPlot breaks a line at NaN.
        QVERIFY(std::isnan(v[1]) && v[0] == 1.0 && v[2] == 2.0);
        QVERIFY(std::isnan(c[0]) && std::isnan(c[2]) && c[1] == 3.0);
    }

    // Arrays of unequal length are cut to their common length instead of being read past.
    void unequalArraysAreCut()
    {
        WavePlotWidget w;
        RenderData d = twoPoints(1.f, 2.f);
        d.t = {1.0, 2.0, 3.0, 4.0};
        w.update_data(d);
        QCOMPARE(w.displayed_data()->t.size(), std::size_t(2));
        QCOMPARE(w.displayed_data()->c_avg.size(), std::size_t(2));
    }

    void seven_array_overload()
    {
        WavePlotWidget w;
        // The value arrays share one type, so mixing up their order would still compile. The
        // numbers tell them apart: 4.6 in the third array gives the limit 5.0, and 1500 in the
        // sixth gives mA.
        w.update_data({1.0, 2.0}, {1.f, 1.f}, {4.6f, 4.f}, {2.f, 2.f}, {0.f, 0.f}, {1500.f, 10.f}, {5.f, 5.f}, true);
        QCOMPARE(w.voltage_view_range().second, 5.0);
        QCOMPARE(w.current_unit(), QStringLiteral("mA"));
        QVERIFY(w.is_aggregated_data());
    }

    // Theme colours follow the store, on construction and on every change; data stay.
    void themeColors()
    {
        WavePlotWidget w;
        w.update_data(twoPoints(0.f, 2500.f));
        QCustomPlot *p = customPlot(w);
        // A failing QCOMPARE returns from the lambda alone; the failure is recorded, but the rest
        // of the test goes on.
        auto compare = [&](const PlotThemeColors &want) {
            const PlotThemeColors got = w.applied_colors();
            QCOMPARE(got.bg, want.bg);
            QCOMPARE(got.fg, want.fg);
            QCOMPARE(got.v_line, want.v_line);
            QCOMPARE(got.v_fill, want.v_fill);
            QCOMPARE(got.c_line, want.c_line);
            QCOMPARE(got.c_fill, want.c_fill);
            for (QCPAxis *axis : {p->xAxis, p->yAxis, p->yAxis2}) {
                QCOMPARE(axis->basePen().color(), want.fg);
                QCOMPARE(axis->tickLabelColor(), want.fg);
            }
        };
        compare(THEME_COLORS.light);
        // No update_data call follows, so the widget has to recolour itself when the store
        // changes.
        setTheme(Theme::DARK);
        compare(THEME_COLORS.dark);
        // A theme change sets new pen colours, and a pen built afresh would fall back to width 1,
        // so the width of 1.5 is checked again here.
        for (int i = 0; i < p->graphCount(); ++i)
            QCOMPARE(p->graph(i)->pen().widthF(), 1.5);
        QCOMPARE(w.current_unit(), QStringLiteral("mA"));
        QCOMPARE(w.displayed_data()->size(), std::size_t(2));
        setTheme(Theme::LIGHT);
        compare(THEME_COLORS.light);
    }

    void themeTable()
    {
        // Pins the literal colours. The theme test compares the widget with this same table and
        // would not notice a changed entry.
        QCOMPARE(THEME_COLORS.light.c_line, QColor("#0078d4"));
        QCOMPARE(THEME_COLORS.light.v_fill, QColor(209, 52, 56, 60));
        QCOMPARE(THEME_COLORS.light.c_fill, QColor(0, 120, 212, 60));
        QCOMPARE(THEME_COLORS.dark.v_line, QColor("#ff5e63"));
        // The table can also be indexed by a bool; these two lines fix which colours belong to
        // which flag.
        QCOMPARE(THEME_COLORS[true].fg, QColor("#d0d0d0"));
        QCOMPARE(THEME_COLORS[false].bg, QColor("#ffffff"));
    }

    void axisTitlesAndLayout()
    {
        WavePlotWidget w;
        QCustomPlot *p = customPlot(w);
        QCOMPARE(p->yAxis->label(), QStringLiteral("Voltage (V)"));
        QCOMPARE(p->yAxis2->label(), QStringLiteral("Current (uA)"));
        QVERIFY(p->yAxis2->visible());
        QVERIFY(p->xAxis->grid()->visible());
        // The left axis draws no grid while the right one does, so the horizontal lines follow the
        // current ticks and two sets of lines do not overlap.
        QVERIFY(!p->yAxis->grid()->visible());
        QVERIFY(p->yAxis2->grid()->visible());
        // QCustomPlot's own dragging, zooming and selecting are all off, so none of them can move
        // an axis behind the widget's back.
        QCOMPARE(p->interactions(), QCP::Interactions());
        // With this policy Qt delivers right-button presses to the plot as ordinary mouse events
        // instead of opening a context menu.
        QCOMPARE(p->contextMenuPolicy(), Qt::PreventContextMenu);
    }

    void antialiasingIsReadAtConstruction()
    {
        WavePlotWidget::set_antialiasing(true);
        WavePlotWidget on;
        WavePlotWidget::set_antialiasing(false);
        WavePlotWidget off;
        // The switch is already false when this widget is checked, so its flags must date from its
        // construction. The test also leaves the switch at false for whatever runs afterwards.
        QVERIFY(customPlot(on)->antialiasedElements().testFlag(QCP::aePlottables));
        QVERIFY(customPlot(on)->antialiasedElements().testFlag(QCP::aeFills));
        QVERIFY(!customPlot(off)->antialiasedElements().testFlag(QCP::aePlottables));
        QVERIFY(!customPlot(off)->antialiasedElements().testFlag(QCP::aeFills));
    }
};

QTEST_MAIN(TestWavePlot)
#include "tst_wave_plot.moc"
