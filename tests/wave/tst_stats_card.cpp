/*
 * Checks StatsCard from its parts to the whole. The static formatters are tested on plain numbers,
 * then the card's labels after building, updating and clearing, and finally a complete page. That
 * last test keeps two pages side by side, one with the hint-stable layout and one with a plain
 * layout, and demands equal geometry and pixels while counting the layout requests of the stable
 * one.
 */
#include "stats_card.h"

#include "hint_stable_layout.h"
#include "label.h"

#include <QApplication>
#include <QBoxLayout>
#include <QGridLayout>
#include <QImage>
#include <QLabel>
#include <QSlider>
#include <QTest>

// The statistics card and the number texts it shares with the analysis drawer.
class tst_StatsCard : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void formatCurrent_data();
    void formatCurrent();
    void formatPower_data();
    void formatPower();
    void totalTime_data();
    void totalTime();
    void buildsTheSixMetrics();
    void updateRealtimeSetsEveryText();
    void clearKeepsTheLastUnit();
    void newTextsLayOutAsPlainLabels_data();
    void newTextsLayOutAsPlainLabels();
};

namespace {

// A page as the waveform page builds it: the card, a stretch, and a bar with a time label.
// `stable` gives it the page's own layout, else a plain one.
struct Page : QWidget
{
    // Both kinds create the same widgets in the same order; the comparison by index in
    // newTextsLayOutAsPlainLabels() depends on that.
    explicit Page(bool stable)
    {
        QVBoxLayout *layout = stable ? new HintStableLayout<QVBoxLayout>(this) : new QVBoxLayout(this);
        card = new StatsCard;
        layout->addWidget(card);
        layout->addStretch(1);
        auto *bar = new QHBoxLayout;
        bar->addWidget(new QSlider(Qt::Horizontal), 1);
        time = new CaptionLabel(QStringLiteral("0.0s - 10.0s"));
        bar->addWidget(time);
        layout->addLayout(bar);
        resize(760, 260);
    }

    // The stable layout has to set the text itself to decide whether a new layout is needed; a
    // direct setText() on the label would bypass it.
    void setTime(const QString &text)
    {
        if (auto *stable = dynamic_cast<HintStableLayout<QVBoxLayout> *>(layout()))
            stable->setText(time, text);
        else
            time->setText(text);
    }

    // Only counts: returning false lets the event go on to its receiver, so the layout still
    // happens.
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::LayoutRequest)
            ++layoutRequests;
        return false;
    }

    StatsCard *card = nullptr;
    CaptionLabel *time = nullptr;
    int layoutRequests = 0; // by the card and the page
};

// Handling one event can post another, as when a child's layout request leads to one for its
// parent, so a single round may not be enough.
void settle()
{
    for (int i = 0; i < 3; ++i)
        QApplication::processEvents();
}

} // namespace

// Each row gives two successive states of the page. The second one is compared, and only the step
// to it counts as a new layout.
void tst_StatsCard::newTextsLayOutAsPlainLabels_data()
{
    QTest::addColumn<QList<double>>("first");  // v_avg, c_avg, v_peak, c_peak, power_mw, duration
    QTest::addColumn<QString>("firstTime");
    QTest::addColumn<QList<double>>("second");
    QTest::addColumn<QString>("secondTime");
    QTest::addColumn<bool>("relayout"); // whether a size hint changes
    const QList<double> narrow{1.23, 12.34, 4.56, 56.78, 12.34, 5.0};
    // Each text has as many characters as its counterpart in narrow, for example "12.34 uA" and
    // "98.76 uA".
    const QList<double> sameWidth{7.89, 98.76, 3.21, 43.21, 98.76, 6.0};
    const QList<double> wide{12.34, 123.45, 14.56, 156.78, 123.45, 65.0};
    QTest::newRow("same width") << narrow << "1.0s - 11.0s" << sameWidth << "2.0s - 12.0s" << false;
    QTest::newRow("wider") << narrow << "1.0s - 11.0s" << wide << "12.0s - 22.0s" << true;
    QTest::newRow("narrower") << wide << "12.0s - 22.0s" << narrow << "1.0s - 11.0s" << true;
    // Crossing 1000 changes unit and decimals together: "999.00 uA" becomes "1.500 mA" for the
    // average and "2.500 A" for the peak.
    QTest::newRow("unit switch") << QList<double>{1.23, 999.0, 4.56, 999.0, 999.0, 5.0} << "1.0s - 11.0s"
                                 << QList<double>{1.23, 1500.0, 4.56, 2500000.0, 1500.0, 5.0} << "1.0s - 11.0s"
                                 << true;
    // The card's texts keep their width here, so the request must come from the time label alone.
    QTest::newRow("only the time label wider") << narrow << "1.0s - 11.0s" << sameWidth << "1.00s - 11.00s"
                                               << true;
}

// The card and the page's time label skip laying the page out where no size hint changes:
// the page then looks and is laid out exactly as one whose texts are set on plain labels.
void tst_StatsCard::newTextsLayOutAsPlainLabels()
{
    QFETCH(QList<double>, first);
    QFETCH(QString, firstTime);
    QFETCH(QList<double>, second);
    QFETCH(QString, secondTime);
    QFETCH(bool, relayout);

    Page stable(true), plain(false);
    for (Page *page : {&stable, &plain}) {
        page->show();
        QVERIFY(QTest::qWaitForWindowExposed(page));
    }
    auto update = [](Page &page, const QList<double> &v, const QString &time) {
        page.card->update_realtime(v[0], v[1], v[2], v[3], v[4], v[5]);
        page.setTime(time);
    };
    // The plain page gets the stable page's texts through QLabel::setText.
    auto copy = [&stable, &plain] {
        // Copying the shown texts instead of calling update_realtime() keeps the card's own update
        // path out of the reference page. Style sheets are copied too, and only where they differ,
        // since setting one restyles the label.
        for (std::size_t i = 0; i < stable.card->labels.size(); ++i)
        {
            QLabel *from = stable.card->labels[i].second;
            QLabel *to = plain.card->labels[i].second;
            to->setText(from->text());
            if (to->styleSheet() != from->styleSheet())
                to->setStyleSheet(from->styleSheet());
        }
        plain.setTime(stable.time->text());
    };
    update(stable, first, firstTime);
    copy();
    settle();
    // Installed after the first texts have settled, so that building and first filling the page
    // are not counted. The page filters its own events as well as the card's.
    stable.card->installEventFilter(&stable);
    stable.installEventFilter(&stable);
    update(stable, second, secondTime);
    copy();
    settle();

    QCOMPARE(stable.card->value_pixel_size(), plain.card->value_pixel_size());
    // findChildren() walks both trees in the same order, so equal indexes mean corresponding
    // widgets.
    const QList<QWidget *> a = stable.findChildren<QWidget *>();
    const QList<QWidget *> b = plain.findChildren<QWidget *>();
    QCOMPARE(a.size(), b.size());
    for (qsizetype i = 0; i < a.size(); ++i) {
        QCOMPARE(a[i]->metaObject()->className(), b[i]->metaObject()->className());
        QCOMPARE(a[i]->geometry(), b[i]->geometry());
    }
    // Pixels catch differences that geometry does not, such as a stale text or font.
    const QImage imageA = stable.grab().toImage();
    const QImage imageB = plain.grab().toImage();
    QCOMPARE(imageA.size(), imageB.size());
    QVERIFY(imageA == imageB);
    // And the page was laid out again exactly where a hint changed.
    QCOMPARE(stable.layoutRequests > 0, relayout);
}

// The unit follows the magnitude before rounding, so a value just under a threshold keeps the
// smaller unit: 999.996 prints as "1000.00 uA", and 999999.9 as "1000.000 mA".
void tst_StatsCard::formatCurrent_data()
{
    QTest::addColumn<double>("ua");
    QTest::addColumn<QString>("text");
    QTest::newRow("zero") << 0.0 << "0.00 uA";
    QTest::newRow("two decimals") << 12.3456 << "12.35 uA";
    QTest::newRow("rounds up under the threshold") << 999.996 << "1000.00 uA";
    QTest::newRow("milliamperes from 1000") << 1000.0 << "1.000 mA";
    QTest::newRow("negative milliamperes") << -1500.0 << "-1.500 mA";
    QTest::newRow("rounds up under one ampere") << 999999.9 << "1000.000 mA";
    QTest::newRow("amperes from 1e6") << 1000000.0 << "1.000 A";
    QTest::newRow("amperes") << 2500000.0 << "2.500 A";
    QTest::newRow("negative zero keeps its sign") << -0.004 << "-0.00 uA";
    // 0.125 is exact in binary and so a true tie, which goes to the even digit: 0.12, not 0.13.
    QTest::newRow("ties go to the binary value") << 0.125 << "0.12 uA";
    QTest::newRow("negative threshold") << -1000000.0 << "-1.000 A";
}

void tst_StatsCard::formatCurrent()
{
    QFETCH(double, ua);
    QFETCH(QString, text);
    QCOMPARE(StatsCard::_format_current(ua), text);
}

// Follows the same rule as the currents, with a single threshold at 1000 mW and three decimals
// above it.
void tst_StatsCard::formatPower_data()
{
    QTest::addColumn<double>("mw");
    QTest::addColumn<QString>("text");
    QTest::newRow("half") << 0.5 << "0.50 mW";
    QTest::newRow("rounds up under the threshold") << 999.996 << "1000.00 mW";
    QTest::newRow("watts from 1000") << 1000.0 << "1.000 W";
    QTest::newRow("negative watts") << -1500.0 << "-1.500 W";
    QTest::newRow("zero") << 0.0 << "0.00 mW";
}

void tst_StatsCard::formatPower()
{
    QFETCH(double, mw);
    QFETCH(QString, text);
    QCOMPARE(StatsCard::_format_power(mw), text);
}

// Hours and minutes have at least two digits, while seconds have one decimal and no leading zero.
// 3725.5 s is 1 h, 2 min and 5.5 s, hence "01:02:5.5".
void tst_StatsCard::totalTime_data()
{
    QTest::addColumn<double>("seconds");
    QTest::addColumn<QString>("text");
    QTest::newRow("0 s") << 0.0 << "00:00:0.0";
    QTest::newRow("5 s") << 5.0 << "00:00:5.0";
    QTest::newRow("seconds not zero-filled") << 65.3 << "00:01:5.3";
    QTest::newRow("hours") << 3725.5 << "01:02:5.5";
    // Seconds that round to 60.0 carry into the minutes, and on into the hours.
    QTest::newRow("carries into the minutes") << 59.96 << "00:01:0.0";
    // 7199.99 rounds to 7200.0 before it is split, so the carry passes through the minutes into
    // the hours.
    QTest::newRow("carries into the hours") << 7199.99 << "02:00:0.0";
    QTest::newRow("59.94 stays") << 59.94 << "00:00:59.9";
    QTest::newRow("119.96 carries") << 119.96 << "00:02:0.0";
    // A damaged recording: no number, and no 300-digit text.
    QTest::newRow("nan") << qQNaN() << "\u2014";
    QTest::newRow("inf") << qInf() << "\u2014";
    QTest::newRow("absurd") << 1e300 << "\u2014";
    // The last value with two-digit hours: 99 * 3600 + 59 * 60 + 59 = 359999.
    QTest::newRow("99 h") << 359999.0 << "99:59:59.0";
    QTest::newRow("hours grow past two digits") << 360000.0 << "100:00:0.0";
}

void tst_StatsCard::totalTime()
{
    QFETCH(double, seconds);
    QFETCH(QString, text);
    QCOMPARE(StatsCard::format_total_time(seconds), text);
}

// Titles stand in row 0 with their values below in row 1, one column for each metric. The order of
// labels must match the columns.
void tst_StatsCard::buildsTheSixMetrics()
{
    StatsCard card;
    QCOMPARE(card.objectName(), QStringLiteral("statsCard"));
    const QStringList names{"avgVoltage", "avgCurrent", "peakVoltage", "peakCurrent", "avgPower", "totalTime"};
    const QStringList titles{"Avg Voltage", "Avg Current", "Peak Voltage", "Peak Current", "Avg Power", "Total Time"};
    const QStringList initial{"0.00 V", "0.00 uA", "0.00 V", "0.00 uA", "0.00 mW", "00:00:00"};
    QCOMPARE(int(card.labels.size()), 6);
    const QMargins margins = card.gridLayout->contentsMargins();
    QCOMPARE(margins, QMargins(16, 16, 16, 16));
    for (int column = 0; column < 6; ++column) {
        QCOMPARE(card.labels[std::size_t(column)].first, names[column]);
        auto *title = qobject_cast<CaptionLabel *>(card.gridLayout->itemAtPosition(0, column)->widget());
        QVERIFY(title);
        QCOMPARE(title->text(), titles[column]);
        // Titles stay unnamed, so a metric name belongs to the value label alone.
        QVERIFY(title->objectName().isEmpty());
        auto *value = qobject_cast<QLabel *>(card.gridLayout->itemAtPosition(1, column)->widget());
        QCOMPARE(value, card.labels[std::size_t(column)].second);
        QCOMPARE(value->objectName(), names[column]);
        QCOMPARE(value->text(), initial[column]);
    }
}

// The arguments are average voltage and current, peak voltage and current, power in mW and
// seconds. Each current picks its own unit, so average and peak may differ.
void tst_StatsCard::updateRealtimeSetsEveryText()
{
    StatsCard card;
    card.update_realtime(3.3, 1500.0, 5.004, 2500000.0, 999.996, 65.3);
    QCOMPARE(card.label("avgVoltage")->text(), QStringLiteral("3.30 V"));
    QCOMPARE(card.label("avgCurrent")->text(), QStringLiteral("1.500 mA"));
    QCOMPARE(card.label("peakVoltage")->text(), QStringLiteral("5.00 V"));
    QCOMPARE(card.label("peakCurrent")->text(), QStringLiteral("2.500 A"));
    QCOMPARE(card.label("avgPower")->text(), QStringLiteral("1000.00 mW"));
    QCOMPARE(card.label("totalTime")->text(), QStringLiteral("00:01:5.3"));
}

// Clearing zeroes the number but leaves each label's unit: 1500.0 uA had switched the average to
// mA, while the peak of 12.0 stayed in uA. The zero has two decimals even in mA and W, and the
// time returns to its initial "00:00:00" rather than the formatter's "00:00:0.0".
void tst_StatsCard::clearKeepsTheLastUnit()
{
    StatsCard card;
    card.update_realtime(3.3, 1500.0, 3.4, 12.0, 2000.0, 10.0);
    card.clear_stats();
    QCOMPARE(card.label("avgVoltage")->text(), QStringLiteral("0.00 V"));
    QCOMPARE(card.label("peakVoltage")->text(), QStringLiteral("0.00 V"));
    QCOMPARE(card.label("avgCurrent")->text(), QStringLiteral("0.00 mA"));
    QCOMPARE(card.label("peakCurrent")->text(), QStringLiteral("0.00 uA"));
    QCOMPARE(card.label("avgPower")->text(), QStringLiteral("0.00 W"));
    QCOMPARE(card.label("totalTime")->text(), QStringLiteral("00:00:00"));
}

QTEST_MAIN(tst_StatsCard)
#include "tst_stats_card.moc"
