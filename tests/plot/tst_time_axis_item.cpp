#include "plot_test_util.h"
#include "time_axis_item.h"

#include <QTest>

#include <limits>

class TestTimeAxisItem : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void labels_data()
    {
        QTest::addColumn<double>("value");
        QTest::addColumn<QString>("label");
        QTest::newRow("negative") << -1.0 << "";
        QTest::newRow("tiny negative") << -0.001 << "";
        QTest::newRow("zero") << 0.0 << "0.0s";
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
        QTest::newRow("7199.5 carries") << 7199.5 << "2h 0m 0s";
        QTest::newRow("3600") << 3600.0 << "1h 0m 0s";
        QTest::newRow("3725") << 3725.0 << "1h 2m 5s";
        QTest::newRow("3659.9 carries minutes") << 3659.9 << "1h 1m 0s";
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

    void listKeepsOrderAndCount()
    {
        const TimeAxisItem axis;
        QCOMPARE(axis.tickStrings({3600.0, -5.0, 1.25, 61.0}, 1.0, 0.5),
                 (QStringList{"1h 0m 0s", "", "1.2s", "1m 1s"}));
        QVERIFY(axis.tickStrings({}, 1.0, 1.0).isEmpty());
    }

    // The plot's bottom axis shows exactly these texts at its ticks.
    void bottomAxisUsesTheLabels()
    {
        auto w = plot_test::shownPlot(900, 300);
        w->set_x_range(3500.0, 3800.0);
        QCustomPlot *p = plot_test::customPlot(*w);
        p->replot(QCustomPlot::rpImmediateRefresh);
        const QVector<double> ticks = p->xAxis->tickVector();
        const QVector<QString> labels = p->xAxis->tickVectorLabels();
        QVERIFY(ticks.size() >= 3);
        QCOMPARE(labels.size(), ticks.size());
        for (int i = 0; i < ticks.size(); ++i)
            QCOMPARE(labels[i], TimeAxisItem::tickString(ticks[i]));
        QVERIFY(labels.contains(QStringLiteral("1h 0m 0s")));
    }
};

QTEST_MAIN(TestTimeAxisItem)
#include "tst_time_axis_item.moc"
