/*
 * Checks the texts of time values, first by direct calls on chosen numbers and then on a shown
 * plot. The direct cases are table driven: a _data slot supplies rows, and the slot of the same
 * name compares one row's result with the expected text. The plot cases set an x range, force an
 * immediate replot and only then read the axis, because ticks and labels are worked out during the
 * replot. Labels are matched to ticks by index, so the two lists must stay equally long.
 */
#include "plot_test_util.h"
#include "plot_format.h"
#include "time_axis_item.h"

#include <QSet>

#include <QTest>

#include <limits>

class TestTimeAxisItem : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void labels_data()
    {
        // Column names and types must match the QFETCH calls in labels(); a mismatch shows up at
        // run time, not when compiling.
        QTest::addColumn<double>("value");
        QTest::addColumn<QString>("label");
        QTest::newRow("negative") << -1.0 << "";
        // Rounding to one decimal would turn -0.001 into a zero, so the sign has to be tested on
        // the unrounded value to get the empty text.
        QTest::newRow("tiny negative") << -0.001 << "";
        QTest::newRow("zero") << 0.0 << "0.0s";
        // Negative zero does not compare below zero, so it takes the zero path, and its sign must
        // not show in the text.
        QTest::newRow("negative zero") << -0.0 << "0.0s";
        QTest::newRow("12.5") << 12.5 << "12.5s";
        QTest::newRow("59.9") << 59.9 << "59.9s";
        // Below one minute the one-decimal form stands as it is, even when it reads 60.0.
        QTest::newRow("59.96") << 59.96 << "60.0s";
        QTest::newRow("60") << 60.0 << "1m 0s";
        QTest::newRow("75.4") << 75.4 << "1m 15s";
        QTest::newRow("3599") << 3599.0 << "59m 59s";
        // Seconds that round to 60 carry into the minutes, and on into the hours.
        QTest::newRow("119.96 carries") << 119.96 << "2m 0s";
        QTest::newRow("119.4 stays") << 119.4 << "1m 59s";
        QTest::newRow("3599.7 carries to hours") << 3599.7 << "1h 0m 0s";
        // 7199.5 is 1h 59m 59.5s; the seconds round to 60, the minutes then reach 60, and both
        // carries must happen to give 2h 0m 0s.
        QTest::newRow("7199.5 carries") << 7199.5 << "2h 0m 0s";
        QTest::newRow("3600") << 3600.0 << "1h 0m 0s";
        QTest::newRow("3725") << 3725.0 << "1h 2m 5s";
        QTest::newRow("3659.9 carries minutes") << 3659.9 << "1h 1m 0s";
        // Hours are the largest unit: 90000 / 3600 = 25, with no step to days.
        QTest::newRow("90000 no days") << 90000.0 << "25h 0m 0s";
        QTest::newRow("nan") << std::numeric_limits<double>::quiet_NaN() << "";
        QTest::newRow("inf") << std::numeric_limits<double>::infinity() << "";
    }
    void labels()
    {
        QFETCH(double, value);
        QFETCH(QString, label);
        QCOMPARE(TimeAxisItem::tickString(value), label);
    }

    // The seconds carry the decimals the tick spacing needs; spacings of 0.1 s (below a
    // minute) and 1 s (above) and wider give the plain forms.
    void labelsWithSpacing_data()
    {
        QTest::addColumn<double>("value");
        QTest::addColumn<double>("spacing");
        QTest::addColumn<QString>("label");
        QTest::newRow("12.5 at 0.5") << 12.5 << 0.5 << "12.5s";
        QTest::newRow("12.35 at 0.05") << 12.35 << 0.05 << "12.35s";
        // The decimals come from the spacing and not from the value, so even zero gets four of
        // them.
        QTest::newRow("0 at 0.0002") << 0.0 << 0.0002 << "0.0000s";
        QTest::newRow("75.4 at 1") << 75.4 << 1.0 << "1m 15s";
        QTest::newRow("60 at 2.5") << 60.0 << 2.5 << "1m 0s";
        QTest::newRow("89.4 at 0.1") << 89.4 << 0.1 << "1m 29.4s";
        QTest::newRow("89.45 at 0.05") << 89.45 << 0.05 << "1m 29.45s";
        QTest::newRow("89.25 at 0.25") << 89.25 << 0.25 << "1m 29.25s";
        // Below a minute one decimal is enough to tell ticks 0.25 apart (12.0, 12.2, 12.5, 12.8).
        // 12.25 is exact in binary, so it is a tie, and the even digit gives 12.2. Above a minute
        // the same spacing needs two decimals, as in the 89.25 row.
        QTest::newRow("12.25 at 0.25 stays at one") << 12.25 << 0.25 << "12.2s";
        QTest::newRow("41.225 at 0.025") << 41.225 << 0.025 << "41.225s";
        QTest::newRow("87.5 at 2.5 stays whole") << 87.5 << 2.5 << "1m 28s";
        QTest::newRow("3725.5 at 0.5") << 3725.5 << 0.5 << "1h 2m 5.5s";
        // With two decimals the seconds read 59.98 and do not carry. In the next row one decimal
        // rounds 59.97 to 60.0, which does, so the carry has to be decided at the precision shown.
        QTest::newRow("119.98 at 0.02") << 119.98 << 0.02 << "1m 59.98s";
        QTest::newRow("119.97 at 0.1 carries") << 119.97 << 0.1 << "2m 0.0s";
        QTest::newRow("3599.96 at 0.1 carries to hours") << 3599.96 << 0.1 << "1h 0m 0.0s";
        QTest::newRow("negative") << -0.5 << 0.1 << "";
    }
    void labelsWithSpacing()
    {
        QFETCH(double, value);
        QFETCH(double, spacing);
        QFETCH(QString, label);
        QCOMPARE(TimeAxisItem::tickString(value, spacing), label);
        // The list form must hand its spacing on to the text of a single value, so the same row
        // has to give the same label both ways.
        QCOMPARE(TimeAxisItem().tickStrings({value}, 1.0, spacing), QStringList{label});
    }

    // However far the axis is zoomed in, no two visible tick labels read alike.
    void zoomedAxisLabelsDiffer_data()
    {
        QTest::addColumn<double>("from");
        QTest::addColumn<double>("to");
        QTest::newRow("0.4 s after a minute") << 89.0 << 89.4;
        QTest::newRow("40 ms after a minute") << 89.38 << 89.42;
        QTest::newRow("20 ms at 30 s") << 29.99 << 30.01;
        QTest::newRow("0.3 s after an hour") << 3725.0 << 3725.3;
        QTest::newRow("3 s after an hour") << 3723.0 << 3726.0;
        QTest::newRow("zoom limit") << 1000.0 << 1000.0002;
        QTest::newRow("10 s") << 80.0 << 90.0;
    }
    void zoomedAxisLabelsDiffer()
    {
        QFETCH(double, from);
        QFETCH(double, to);
        auto w = plot_test::shownPlot(900, 300);
        w->set_x_range(from, to);
        QCustomPlot *p = plot_test::customPlot(*w);
        // The replot has to run at once; a queued one would leave the tick vectors of the earlier
        // range to be read below.
        p->replot(QCustomPlot::rpImmediateRefresh);
        const QVector<double> ticks = p->xAxis->tickVector();
        const QVector<QString> labels = p->xAxis->tickVectorLabels();
        QCOMPARE(labels.size(), ticks.size());
        QStringList visible;
        for (int i = 0; i < ticks.size(); ++i)
            if (ticks[i] >= from && ticks[i] <= to)
                visible << labels[i];
        // With fewer than two visible labels the uniqueness check below would pass without proving
        // anything.
        QVERIFY2(visible.size() >= 2, qPrintable(visible.join(QStringLiteral(" | "))));
        // The set drops duplicates, so equal sizes mean that no two visible labels are the same.
        QCOMPARE(QSet<QString>(visible.begin(), visible.end()).size(), visible.size());
    }

    // The page's time-range label: one decimal, or as many more as tell the ends apart;
    // damaged times keep it to its usual width.
    void rangeLabel_data()
    {
        QTest::addColumn<double>("from");
        QTest::addColumn<double>("to");
        QTest::addColumn<QString>("label");
        QTest::newRow("initial") << 0.0 << 10.0 << "0.0s - 10.0s";
        QTest::newRow("ends differ at one decimal") << 89.41 << 89.46 << "89.4s - 89.5s";
        // At one decimal both ends would read 89.4, so a second one is added; in the row above,
        // 89.4 and 89.5 already differ.
        QTest::newRow("two decimals") << 89.36 << 89.41 << "89.36s - 89.41s";
        QTest::newRow("zoom limit") << 89.4 << 89.4002 << "89.4000s - 89.4002s";
        // Equal ends differ at no precision, so the search for more decimals must end and fall
        // back to one.
        QTest::newRow("equal ends") << 5.0 << 5.0 << "5.0s - 5.0s";
        QTest::newRow("nan") << qQNaN() << 10.0 << "\u2014s - 10.0s";
        QTest::newRow("inf") << 0.0 << qInf() << "0.0s - \u2014s";
        // Near 1e300 a double cannot resolve a difference of 10, so both ends are the same number.
        // The exponent form keeps the text short where plain digits would run to about 300.
        QTest::newRow("absurd") << 1e300 - 10.0 << 1e300 << "1.00e+300s - 1.00e+300s";
    }
    void rangeLabel()
    {
        QFETCH(double, from);
        QFETCH(double, to);
        QFETCH(QString, label);
        QCOMPARE(plot_format::time_range_label(from, to), label);
        QVERIFY(label.size() <= 30);
    }

    void listKeepsOrderAndCount()
    {
        const TimeAxisItem axis;
        // A negative value yields an empty string in its place instead of being dropped, which
        // would shift the later labels onto the wrong ticks.
        QCOMPARE(axis.tickStrings({3600.0, -5.0, 1.25, 61.0}, 1.0, 1.0),
                 (QStringList{"1h 0m 0s", "", "1.2s", "1m 1s"}));
        QVERIFY(axis.tickStrings({}, 1.0, 1.0).isEmpty());
    }

    // The plot's bottom axis shows exactly these texts at its ticks.
    void bottomAxisUsesTheLabels()
    {
        auto w = plot_test::shownPlot(900, 300);
        // The range lies around 3600 so that the step from minutes to hours falls inside the view.
        w->set_x_range(3500.0, 3800.0);
        QCustomPlot *p = plot_test::customPlot(*w);
        p->replot(QCustomPlot::rpImmediateRefresh);
        const QVector<double> ticks = p->xAxis->tickVector();
        const QVector<QString> labels = p->xAxis->tickVectorLabels();
        QVERIFY(ticks.size() >= 3);
        QCOMPARE(labels.size(), ticks.size());
        // The form without a spacing can serve as the reference because ticks over a 300 s range
        // are far enough apart for the plain texts.
        for (int i = 0; i < ticks.size(); ++i)
            QCOMPARE(labels[i], TimeAxisItem::tickString(ticks[i]));
        QVERIFY(labels.contains(QStringLiteral("1h 0m 0s")));
    }
};

QTEST_MAIN(TestTimeAxisItem)
#include "tst_time_axis_item.moc"
