#include "plot_test_util.h"

#include "qconfig.h"

#include <QTest>

using plot_test::customPlot;
using plot_test::pixelAt;

namespace {
// Pixels of the drawn plot within `rect` (clipped to the plot area) that have about the
// given colour.
int countNear(WavePlotWidget &w, const QRect &rect, const QColor &colour)
{
    customPlot(w)->replot(QCustomPlot::rpImmediateRefresh);
    QCoreApplication::processEvents();
    const QImage image = w.plot_widget()->grab().toImage();
    const QRect box = rect.intersected(customPlot(w)->axisRect()->rect()).intersected(image.rect());
    int n = 0;
    for (int y = box.top(); y <= box.bottom(); ++y)
        for (int x = box.left(); x <= box.right(); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (std::abs(c.red() - colour.red()) + std::abs(c.green() - colour.green())
                    + std::abs(c.blue() - colour.blue()) <= 12)
                ++n;
        }
    return n;
}
} // namespace

class TestCrosshair : public QObject
{
    Q_OBJECT

    static void setTheme(Theme theme) { qconfig().set(qconfig().themeMode, QVariant::fromValue(theme), false); }

private Q_SLOTS:
    void init() { setTheme(Theme::LIGHT); }

    void nearestSample_data()
    {
        QTest::addColumn<double>("x");
        QTest::addColumn<int>("index");
        // samples at 1, 2, 4, 8 s
        QTest::newRow("left of first") << -3.0 << 0;
        QTest::newRow("on first") << 1.0 << 0;
        QTest::newRow("nearer first") << 1.4 << 0;
        QTest::newRow("midway takes later") << 1.5 << 1;
        QTest::newRow("nearer second") << 1.6 << 1;
        QTest::newRow("midway 2..4") << 3.0 << 2;
        QTest::newRow("just before mid") << 2.999 << 1;
        QTest::newRow("on last") << 8.0 << 3;
        QTest::newRow("right of last") << 100.0 << 3;
    }
    void nearestSample()
    {
        QFETCH(double, x);
        QFETCH(int, index);
        QCOMPARE(WavePlotWidget::nearest_sample_index({1.0, 2.0, 4.0, 8.0}, x), std::size_t(index));
    }

    void singleSample() { QCOMPARE(WavePlotWidget::nearest_sample_index({5.0}, -1.0), std::size_t(0)); }

    void readoutText_data()
    {
        QTest::addColumn<double>("t");
        QTest::addColumn<double>("v");
        QTest::addColumn<double>("c");
        QTest::addColumn<QString>("text");
        QTest::newRow("uA") << 1.234 << 3.3 << 12.5 << "T: 1.23s\nV: 3.30V\nI: 12.50uA";
        QTest::newRow("negative mA") << 0.0 << 5.0 << -1500.0 << "T: 0.00s\nV: 5.00V\nI: -1.50mA";
        QTest::newRow("just below 1000 stays uA") << 2.0 << 1.0 << 999.999 << "T: 2.00s\nV: 1.00V\nI: 1000.00uA";
        QTest::newRow("1000 is mA") << 2.0 << 1.0 << 1000.0 << "T: 2.00s\nV: 1.00V\nI: 1.00mA";
        QTest::newRow("A") << 3725.5 << 12.0 << 2500000.0 << "T: 3725.50s\nV: 12.00V\nI: 2.50A";
        QTest::newRow("negative A") << 1.0 << 0.0 << -1000000.0 << "T: 1.00s\nV: 0.00V\nI: -1.00A";
    }
    void readoutText()
    {
        QFETCH(double, t);
        QFETCH(double, v);
        QFETCH(double, c);
        QFETCH(QString, text);
        QCOMPARE(WavePlotWidget::readout_text(t, v, c), text);
    }

    // Moving the mouse over the plot reads out the nearest displayed sample, independent
    // of the unit of the current axis; before any data nothing shows.
    void mouseReadout()
    {
        auto w = plot_test::shownPlot();
        QWidget *target = w->plot_widget();
        QTest::mouseMove(target, pixelAt(*w, 5.0));
        QVERIFY(!w->crosshair_visible());

        w->update_data(plot_test::rawData({1.0, 2.0, 4.0, 8.0}, {3.3f, 3.2f, 3.1f, 3.0f}, {10.f, 2500.f, -1500.f, 7.f}));
        QCOMPARE(w->current_unit(), QStringLiteral("mA"));
        QTest::mouseMove(target, pixelAt(*w, 3.9));
        QVERIFY(w->crosshair_visible());
        QCOMPARE(w->crosshair_time(), 4.0);
        QCOMPARE(w->crosshair_text(), QStringLiteral("T: 4.00s\nV: 3.10V\nI: -1.50mA"));
        QTest::mouseMove(target, pixelAt(*w, 1.1));
        QCOMPARE(w->crosshair_text(), QStringLiteral("T: 1.00s\nV: 3.30V\nI: 10.00uA"));
        QTest::mouseMove(target, pixelAt(*w, 9.9));
        QCOMPARE(w->crosshair_time(), 8.0);

        // Over the left axis: still inside the plot item.
        QCustomPlot *p = customPlot(*w);
        QTest::mouseMove(target, QPoint(p->axisRect()->left() - 10, p->axisRect()->rect().center().y()));
        QVERIFY(w->crosshair_visible());
        QCOMPARE(w->crosshair_time(), 1.0);

        // An empty update keeps the readout as it is; clear hides it.
        w->update_data(RenderData{});
        QTest::mouseMove(target, pixelAt(*w, 7.9));
        QCOMPARE(w->crosshair_time(), 1.0);
        w->clear();
        QVERIFY(!w->crosshair_visible());
        QTest::mouseMove(target, pixelAt(*w, 7.9));
        QVERIFY(!w->crosshair_visible());
    }

    // The readout is drawn in the foreground colour of the theme in force; a theme switch
    // recolours the text shown together with its box, so that it stays readable.
    void readoutColourFollowsTheme()
    {
        auto w = plot_test::shownPlot();
        w->update_data(plot_test::flatData(50, 0, 10, 3.f, 3.f, 10.f, 10.f, false));
        auto labelColour = [&w] { return w->crosshair_text_color(); };
        QTest::mouseMove(w->plot_widget(), pixelAt(*w, 5.0));
        QCOMPARE(labelColour(), QColor("#333333"));
        setTheme(Theme::DARK);
        QCOMPARE(labelColour(), QColor("#d0d0d0")); // at once, without a mouse move
        QTest::mouseMove(w->plot_widget(), pixelAt(*w, 5.5));
        QCOMPARE(labelColour(), QColor("#d0d0d0"));
        setTheme(Theme::LIGHT);
        QCOMPARE(labelColour(), QColor("#333333"));
    }

    // Light-theme text on the dark theme's box would be unreadable: after a switch the
    // readout's pixels show the new foreground colour at once.
    void readoutPixelsFollowTheme()
    {
        auto w = plot_test::shownPlot();
        w->update_data(plot_test::flatData(50, 0, 10, 3.f, 3.f, 10.f, 10.f, false));
        QTest::mouseMove(w->plot_widget(), pixelAt(*w, 3.0));
        QVERIFY(w->crosshair_visible());
        const auto count = [&w](const QColor &colour) { return countNear(*w, w->crosshair_label_rect(), colour); };
        QVERIFY(count(QColor("#333333")) > 20);
        setTheme(Theme::DARK);
        QVERIFY(count(QColor("#d0d0d0")) > 20);
        setTheme(Theme::LIGHT);
        QVERIFY(count(QColor("#333333")) > 20);
    }

    // The current marker is kept in microamperes and placed in the unit of the right axis
    // when drawn, so a unit change under a still cursor leaves it on the sample.
    void currentMarkerFollowsUnitChange()
    {
        auto w = plot_test::shownPlot();
        QCustomPlot *p = customPlot(*w);
        // 500 uA among peaks of 2.5 mA: the axis reads mA
        w->update_data(plot_test::rawData({1.0, 2.0, 3.0, 4.0}, {3.f, 3.f, 3.f, 3.f}, {2500.f, 500.f, 2500.f, 2500.f}));
        QCOMPARE(w->current_unit(), QStringLiteral("mA"));
        QTest::mouseMove(w->plot_widget(), pixelAt(*w, 2.0));
        QCOMPARE(w->crosshair_time(), 2.0);
        QCOMPARE(w->crosshair_current_marker().y(), p->yAxis2->coordToPixel(0.5));
        // the same sample among small values: the axis goes back to uA, the cursor stays
        w->update_data(plot_test::rawData({1.0, 2.0, 3.0, 4.0}, {3.f, 3.f, 3.f, 3.f}, {20.f, 500.f, 20.f, 20.f}));
        QCOMPARE(w->current_unit(), QStringLiteral("uA"));
        QVERIFY(w->crosshair_visible());
        QCOMPARE(w->crosshair_text(), QStringLiteral("T: 2.00s\nV: 3.00V\nI: 500.00uA"));
        const QPointF marker = w->crosshair_current_marker();
        QCOMPARE(marker.y(), p->yAxis2->coordToPixel(500.0));
        QVERIFY(p->axisRect()->rect().contains(marker.toPoint()));
    }

    // Near the right edge, where the newest live data are, the readout goes to the left
    // of the cursor instead of being cut off by the plot's edge.
    void readoutStaysInsideNearTheRightEdge_data()
    {
        QTest::addColumn<int>("fromRight");
        QTest::addColumn<bool>("leftOfCursor");
        QTest::newRow("middle") << 400 << false;
        QTest::newRow("right edge") << 2 << true;
        QTest::newRow("30 px from the edge") << 30 << true;
    }
    void readoutStaysInsideNearTheRightEdge()
    {
        QFETCH(int, fromRight);
        QFETCH(bool, leftOfCursor);
        auto w = plot_test::shownPlot();
        w->update_data(plot_test::flatData(500, 0, 10, 3.f, 3.f, 10.f, 10.f, false));
        QCustomPlot *p = customPlot(*w);
        p->replot(QCustomPlot::rpImmediateRefresh);
        const QRect area = p->axisRect()->rect();
        const QPoint cursor(area.right() - fromRight, area.center().y());
        QTest::mouseMove(w->plot_widget(), cursor);
        QVERIFY(w->crosshair_visible());
        const QRect box = w->crosshair_label_rect();
        QVERIFY2(area.contains(box), qPrintable(QStringLiteral("%1,%2 %3x%4").arg(box.x()).arg(box.y()).arg(box.width()).arg(box.height())));
        QCOMPARE(box.right() < cursor.x(), leftOfCursor);
        QCOMPARE(box.left() > cursor.x(), !leftOfCursor);
        // and the text is drawn there
        QVERIFY(countNear(*w, box, QColor("#333333")) > 20);
    }
};

QTEST_MAIN(TestCrosshair)
#include "tst_crosshair.moc"
