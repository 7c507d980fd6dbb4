/*
 * Tests how the waveform page moves between LIVE_FOLLOW, LIVE_FROZEN and EXPAND and which time
 * window, slider positions and card figures result. init() supplies a shown page without a
 * recording; a test then attaches a reader, or loads a file, and plays the user by emitting the
 * signals of the sliders and the view box or by clicking. Ticks are called by hand through
 * update_plot_loop(), so a test decides when new records are noticed. Two lengths matter
 * throughout: total_duration follows the recording, while frozen_total_duration is the scale by
 * which slider positions become times.
 */
#include "wave_interface.h"
#include "wave_test_support.h"

#include "analysis_drawer_view.h"
#include "config.h"
#include "data_provider.h"
#include "icon.h"
#include "interaction_view_box.h"
#include "resources.h"
#include "stats_card.h"
#include "wave_plot.h"

#include "button.h"
#include "combo_box.h"
#include "drawer.h"
#include "label.h"
#include "message_box.h"
#include "slider.h"

#include <QBoxLayout>
#include <QLabel>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <cmath>
#include <limits>
#include <memory>

using namespace wave_test;

namespace {

// Empty when the button has no icon of type Icon: dynamic_cast yields null for another type and
// for a null pointer alike.
QString iconOf(const ToolButton *button)
{
    const auto *icon = dynamic_cast<const Icon *>(button->fluentIcon().fluent());
    return icon ? icon->value() : QString();
}

QPair<double, double> xRange(const WaveInterface &page) { return page.plot_view->x_view_range(); }

// Tolerance in seconds for windows that come from sums and products. It is far below the 0.0001 s
// between records, so a window that is off by one record still fails.
constexpr double kEps = 1e-9;

} // namespace

// View modes and time navigation of the waveform page, on recordings written with the
// recording library's own writers.
class tst_WaveViewModes : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void builtState();
    void nothingDrawnWithoutARecording();
    void axisStaysAtTenSecondsUntilTenSecondsArrive();
    void tickWithoutNewRecordsDrawsNothing();
    void zoomFromLiveFollow();
    void liveSliderFreezesMovesAndReturnsAtTheEnd();
    void wheelClampsAtBothEnds_data();
    void wheelClampsAtBothEnds();
    void wheelInExpandMovesBothHandles();
    void zeroLengthRecording();
    void sliderPositionsAreClamped_data();
    void sliderPositionsAreClamped();
    void zoomPastTheEndKeepsHandlesOnTheTrack();
    void rangeSliderDragShowsItsRange();
    void analysisFreezesAndClosingHidesTheSelection();
    void statisticsWindowChoiceUpdatesTheCard();
    void frozenViewsKeepTheirWindowWhileTheCardFollows();
    void clearResetsTheDisplay_data();
    void clearResetsTheDisplay();
    void antialiasingIsReadOnceAtConstruction();
    void loadOfAFileNotNamedLikeARecording();
    void damagedRecordingsAreBrowsable_data();
    void damagedRecordingsAreBrowsable();

private:
    // A shown page with a recording of `seconds` at 10 kHz on display (LIVE_FOLLOW).
    void showRecording(double seconds);

    // Folder, page and recording depend on each other, so cleanup() releases them in a fixed order
    // instead of leaving it to the next init().
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<WaveInterface> m_page;
    std::unique_ptr<SyntheticRecording> m_rec;
};

void tst_WaveViewModes::initTestCase()
{
    initResources();
}

void tst_WaveViewModes::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(showWavePage(m_page));
}

void tst_WaveViewModes::cleanup()
{
    // The page holds a reader on the recording's files and goes first; the writer follows, and the
    // folder with the files goes last.
    m_page.reset();
    m_rec.reset();
    m_dir.reset();
}

void tst_WaveViewModes::showRecording(double seconds)
{
    m_rec = std::make_unique<SyntheticRecording>(m_dir->path(), 1700000000);
    // The extra record makes the newest time equal to the length: 30 s give 300001 records at 0 to
    // 30.0000 s. Rounding keeps a product slightly below a whole number from losing a record.
    m_rec->append(std::int64_t(std::llround(seconds * 10000.0)) + 1);
    m_rec->finish();
    m_page->data_provider = std::make_unique<LODDataLoader>(m_rec->path());
    // One tick by hand takes the place of the timer, which is not running. It reads the length,
    // draws the last ten seconds and fills the card.
    m_page->update_plot_loop();
}

void tst_WaveViewModes::builtState()
{
    WaveInterface &p = *m_page;
    QCOMPARE(p.objectName(), QStringLiteral("WaveInterface"));
    QCOMPARE(p.metaObject()->className(), "WaveInterface");
    QVERIFY(!p.is_connected);
    QVERIFY(!p.data_provider && !p.data_recorder);
    QCOMPARE(p.mode, QStringLiteral("LIVE_FOLLOW"));
    QCOMPARE(p.total_duration, 0.1);
    QCOMPARE(p.frozen_total_duration, 0.1);
    QCOMPARE(p.default_view_window_width, 10.0);
    QCOMPARE(p.timer->interval(), 20);
    // A stopped timer is what the other tests build on: no tick can slip in between their own
    // calls of update_plot_loop().
    QVERIFY(!p.timer->isActive());
    QVERIFY(!p.timer->isSingleShot());

    // Checked stands for following. The icon names the mode that a click leads to, so it reads
    // "Expand" here and "Live" once the page is expanded.
    QVERIFY(p.btn_mode_switch->isChecked());
    QCOMPARE(iconOf(p.btn_mode_switch), QStringLiteral("Expand"));
    // Both sliders exist from the start and the mode decides which one is visible; they share the
    // scale 0 to 1000.
    QVERIFY(p.live_slider->isVisible());
    QCOMPARE(p.live_slider->minimum(), 0);
    QCOMPARE(p.live_slider->maximum(), 1000);
    QCOMPARE(p.live_slider->value(), 1000);
    QVERIFY(!p.expand_slider->isVisible());
    QCOMPARE(p.expand_slider->rangeStart(), 0);
    QCOMPARE(p.expand_slider->rangeEnd(), 1000);
    QCOMPARE(p.lbl_time_range->text(), QStringLiteral("0.0s - 10.0s"));
    QVERIFY(!p.analysis_drawer->isExpanded());
    QVERIFY(!p.analysis_drawer->hideOnClickOutside());
    QCOMPARE(p.analysis_drawer->position(), DrawerPosition::TOP);

    QCOMPARE(p.btn_connect->text(), QStringLiteral("Connect"));
    QCOMPARE(p.btn_load->text(), QStringLiteral("Load Data"));
    QCOMPARE(p.btn_export->text(), QStringLiteral("Export Data"));
    QCOMPARE(p.btn_clear->text(), QStringLiteral("Clear Data"));

    // The statistics windows: no value for the whole recording, not 0.
    QCOMPARE(p.stats_mode_combo->count(), 4);
    QCOMPARE(p.stats_mode_combo->currentIndex(), 0);
    QCOMPARE(p.stats_mode_combo->itemText(0), QStringLiteral("Global Stats"));
    QVERIFY(!p.stats_mode_combo->itemData(0).isValid());
    QVERIFY(!p._get_selected_stats_window().has_value());
    // Window lengths in seconds. They belong to entries 1 to 3, hence the i + 1 below, as entry 0
    // is the whole recording.
    const QList<int> windows{600, 60, 1};
    const QStringList texts{"10 Minute Stats", "1 Minute Stats", "1 Second Stats"};
    for (int i = 0; i < 3; ++i) {
        QCOMPARE(p.stats_mode_combo->itemText(i + 1), texts[i]);
        QCOMPARE(p.stats_mode_combo->itemData(i + 1).toInt(), windows[i]);
    }
    QCOMPARE(p.stats_mode_combo->minimumWidth(), 160);

    // Layout: control bar, card, plot (stretch 1), bottom bar.
    QCOMPARE(p.main_layout->count(), 4);
    QCOMPARE(p.main_layout->itemAt(1)->widget(), static_cast<QWidget *>(p.stats_card));
    QCOMPARE(p.main_layout->itemAt(2)->widget(), static_cast<QWidget *>(p.plot_view));
    QCOMPARE(p.main_layout->stretch(2), 1);
    QCOMPARE(p.bottom_bar->stretch(1), 1);
    QCOMPARE(p.bottom_bar->stretch(2), 1);
    QVERIFY(p.styleSheet().contains(QStringLiteral("WaveInterface")));
}

void tst_WaveViewModes::nothingDrawnWithoutARecording()
{
    WaveInterface &p = *m_page;
    p.btn_mode_switch->click(); // to EXPAND
    QCOMPARE(p.mode, QStringLiteral("EXPAND"));
    QCOMPARE(iconOf(p.btn_mode_switch), QStringLiteral("Live"));
    // With no reader attached, wheel, zoom and range slider still reach their handlers, which have
    // to return without drawing. The signals are emitted directly, so no mouse positions are
    // involved.
    Q_EMIT p.plot_view->vb()->sigWheelRequest(false);
    Q_EMIT p.plot_view->vb()->sigZoomRequest(1.0, 2.0);
    Q_EMIT p.expand_slider->sliderMoved(10);
    p.btn_mode_switch->click(); // back to LIVE_FOLLOW
    QCOMPARE(p.mode, QStringLiteral("LIVE_FOLLOW"));
    // Switching the mode twice must not have drawn anything either; label and card still read as
    // built.
    QVERIFY(p.plot_view->displayed_data() == nullptr);
    QCOMPARE(p.lbl_time_range->text(), QStringLiteral("0.0s - 10.0s"));
    QCOMPARE(p.stats_card->label("totalTime")->text(), QStringLiteral("00:00:00"));
}

void tst_WaveViewModes::axisStaysAtTenSecondsUntilTenSecondsArrive()
{
    WaveInterface &p = *m_page;
    SyntheticRecording rec(m_dir->path(), 1700000001);
    // One record at time 0 first, so that every further 10000 records end on a whole second: 10001
    // records reach 1.0 s.
    rec.append(1);
    p.data_provider = std::make_unique<LODDataLoader>(rec.path());
    for (int second = 1; second <= 14; ++second) {
        // The recording is not finished and the reader stays the same, so each tick has to find
        // the new records in files that are still growing.
        rec.append(10000);
        p.update_plot_loop();
        const double newest = double(rec.count() - 1) * 1e-4;
        QCOMPARE(p.total_duration, newest);
        QCOMPARE(p.frozen_total_duration, newest);
        const QPair<double, double> range = xRange(p);
        // Early on, axis and label differ: after 3 s the axis runs from 0 to 10 s while the label
        // reads "0.0s - 3.0s". From 10 s on both show the last ten seconds, at the end of the loop
        // 4 to 14 s.
        if (newest < 10.0) {
            QCOMPARE(range.first, 0.0);
            QCOMPARE(range.second, 10.0);
            QCOMPARE(p.lbl_time_range->text(), QStringLiteral("0.0s - ") + StatsCard::fixed(newest, 1) + "s");
        } else {
            QVERIFY(std::abs(range.first - (newest - 10.0)) < kEps);
            QVERIFY(std::abs(range.second - newest) < kEps);
            QCOMPARE(p.lbl_time_range->text(),
                     StatsCard::fixed(newest - 10.0, 1) + "s - " + StatsCard::fixed(newest, 1) + "s");
        }
        QVERIFY(p.plot_view->displayed_data() && !p.plot_view->displayed_data()->empty());
        // While following, the handle stays at the end of the track however long the recording
        // becomes.
        QCOMPARE(p.live_slider->value(), 1000);
    }
    // The card follows the recording on every tick.
    QCOMPARE(p.stats_card->label("avgVoltage")->text(), QStringLiteral("3.30 V"));
    QCOMPARE(p.stats_card->label("totalTime")->text(), QStringLiteral("00:00:14.0"));
}

// A tick that finds the files as the last tick did leaves plot and card alone (the plot is
// emptied behind the page's back here to see it); new records, another width or another
// reader draw again.
void tst_WaveViewModes::tickWithoutNewRecordsDrawsNothing()
{
    WaveInterface &p = *m_page;
    SyntheticRecording rec(m_dir->path(), 1700000002);
    rec.append(20000);
    p.data_provider = std::make_unique<LODDataLoader>(rec.path());
    p.update_plot_loop();
    QVERIFY(p.plot_view->displayed_data() && !p.plot_view->displayed_data()->empty());

    // clear() leaves no displayed data, so data found after a tick must have been drawn by that
    // tick.
    p.plot_view->clear();
    p.update_plot_loop();
    QVERIFY(!p.plot_view->displayed_data());

    rec.append(1000);
    p.update_plot_loop();
    QVERIFY(p.plot_view->displayed_data());
    // 21000 records end at 2.0999 s, which is rounded to 2.1 in the label.
    QCOMPARE(p.lbl_time_range->text(), QStringLiteral("0.0s - 2.1s"));

    p.plot_view->clear();
    // Ten pixels less are enough for a redraw, although the files are the same as at the last
    // tick.
    p.plot_view->plot_widget()->resize(p.plot_view->plot_widget()->width() - 10, p.plot_view->plot_widget()->height());
    p.update_plot_loop();
    QVERIFY(p.plot_view->displayed_data());

    p.plot_view->clear();
    // Same path and same content: it is the new reader object that calls for the redraw.
    p.data_provider = std::make_unique<LODDataLoader>(rec.path());
    p.update_plot_loop();
    QVERIFY(p.plot_view->displayed_data());

    // Any other draw (a frozen window) is replaced by the next following tick.
    p._refresh_plot_and_stats(0.0, 1.0);
    QCOMPARE(p.lbl_time_range->text(), QStringLiteral("0.0s - 1.0s"));
    p.update_plot_loop();
    QCOMPARE(p.lbl_time_range->text(), QStringLiteral("0.0s - 2.1s"));
}

void tst_WaveViewModes::zoomFromLiveFollow()
{
    showRecording(30.0);
    WaveInterface &p = *m_page;
    // The visible window, 20 to 30 s, is kept because the first range logged below must match it.
    const QPair<double, double> before = xRange(p);
    LogCapture log;
    Q_EMIT p.plot_view->vb()->sigZoomRequest(5.0, 8.0);

    const QStringList lines = log.messages();
    // The order shows that the second switch begins before the first range is set. EXPAND first
    // takes over the window on screen, 20 to 30 s, and then moves to the requested 5 to 8 s, so
    // the request has to come last to win.
    const QStringList expected{
        "Switching mode from 'LIVE_FOLLOW' to 'EXPAND'...",
        "Switching mode from 'EXPAND' to 'EXPAND'...",
        "EXPAND mode initialized to range: " + StatsCard::fixed(before.first, 2) + "s - "
            + StatsCard::fixed(before.second, 2) + "s",
        "EXPAND mode initialized to range: 5.00s - 8.00s",
    };
    // Drawing may log lines of its own; just the two kinds that describe the switch are compared.
    QStringList modeLines;
    for (const QString &line : lines)
        if (line.startsWith("Switching mode") || line.startsWith("EXPAND mode"))
            modeLines << line;
    QCOMPARE(modeLines, expected);
    QCOMPARE(expected.at(2), QStringLiteral("EXPAND mode initialized to range: 20.00s - 30.00s"));

    QCOMPARE(p.mode, QStringLiteral("EXPAND"));
    QVERIFY(!p.btn_mode_switch->isChecked());
    QCOMPARE(iconOf(p.btn_mode_switch), QStringLiteral("Live"));
    QVERIFY(!p.live_slider->isVisible());
    QVERIFY(p.expand_slider->isVisible());
    QCOMPARE(xRange(p), qMakePair(5.0, 8.0));
    QCOMPARE(p.lbl_time_range->text(), QStringLiteral("5.0s - 8.0s"));
    const double length = p.frozen_total_duration;
    // Positions are cut off, not rounded: 5 of 30 s is 166.67 and becomes 166, 8 s is 266.67 and
    // becomes 266.
    QCOMPARE(p.expand_slider->rangeStart(), int(5.0 / length * 1000.0));
    QCOMPARE(p.expand_slider->rangeEnd(), int(8.0 / length * 1000.0));
    // If the handles were left with blocked signals after being set by code, later drags would go
    // unheard.
    QVERIFY(!p.expand_slider->signalsBlocked());

    // Checking the toggle again returns to following.
    p.btn_mode_switch->click();
    QCOMPARE(p.mode, QStringLiteral("LIVE_FOLLOW"));
    QVERIFY(std::abs(xRange(p).second - p.total_duration) < kEps);
}

void tst_WaveViewModes::liveSliderFreezesMovesAndReturnsAtTheEnd()
{
    showRecording(100.0);
    WaveInterface &p = *m_page;
    Slider *s = p.live_slider;
    const QPoint half(s->width() / 2, s->height() / 2);
    int value = 0;
    // The track may have fewer pixels than values, so 500 itself need not be reachable. The first
    // loop finds the closest value that a pixel has, the second a pixel with that value, keeping
    // the last one if several share it.
    for (int x = 0; x < s->width(); ++x) { // the pixel whose value is nearest to 500
        if (std::abs(s->valueAt(QPoint(x, half.y())) - 500) < std::abs(value - 500)) {
            value = s->valueAt(QPoint(x, half.y()));
        }
    }
    int xAt = 0;
    for (int x = 0; x < s->width(); ++x)
        if (s->valueAt(QPoint(x, half.y())) == value)
            xAt = x;

    // Pressing alone freezes the view and moves it to the pressed position; no drag is needed.
    QTest::mousePress(s, Qt::LeftButton, {}, QPoint(xAt, half.y()));
    QCOMPARE(p.mode, QStringLiteral("LIVE_FROZEN"));
    // The handle marks the end of the window: at 500 of 1000 in 100 s the window would be 40 to 50
    // s.
    const double tEnd = p.frozen_total_duration * (double(value) / 1000.0);
    QVERIFY(std::abs(xRange(p).second - tEnd) < kEps);
    QVERIFY(std::abs(xRange(p).first - (tEnd - 10.0)) < kEps);
    QTest::mouseRelease(s, Qt::LeftButton, {}, QPoint(xAt, half.y()));
    QCOMPARE(p.mode, QStringLiteral("LIVE_FROZEN")); // released before the end

    // A position under 10 s shows 0 .. 10 s.
    Q_EMIT s->sliderMoved(50); // 5 s
    // Ending at 5 s, the window would begin at -5 s. It is shifted to start at 0 and keeps its
    // width of ten seconds.
    QCOMPARE(xRange(p), qMakePair(0.0, 10.0));
    QCOMPARE(p.lbl_time_range->text(), QStringLiteral("0.0s - 10.0s"));

    // Pressing at the end of the track draws nothing new, releasing there follows again.
    const QPair<double, double> frozen = xRange(p);
    const QPoint end(s->width() - 1, half.y());
    QTest::mousePress(s, Qt::LeftButton, {}, end);
    QCOMPARE(s->value(), 1000);
    QCOMPARE(xRange(p), frozen);
    // The release decides by the slider's value: below 1000 the view stays frozen, as seen above,
    // and at 1000 it follows again.
    QTest::mouseRelease(s, Qt::LeftButton, {}, end);
    QCOMPARE(p.mode, QStringLiteral("LIVE_FOLLOW"));
    QVERIFY(std::abs(xRange(p).second - p.total_duration) < kEps);
}

void tst_WaveViewModes::wheelClampsAtBothEnds_data()
{
    QTest::addColumn<bool>("towardEarlier");
    QTest::newRow("later times stop at the recording's end") << false;
    QTest::newRow("earlier times stop at 0") << true;
}

void tst_WaveViewModes::wheelClampsAtBothEnds()
{
    QFETCH(bool, towardEarlier);
    showRecording(40.0);
    WaveInterface &p = *m_page;
    // Pressing first puts the page into LIVE_FROZEN and fixes the length by which the next
    // position is converted.
    Q_EMIT p.live_slider->sliderPressed();
    Q_EMIT p.live_slider->sliderMoved(500); // window 10 .. 20 s
    const double width = xRange(p).second - xRange(p).first;
    QVERIFY(std::abs(width - 10.0) < kEps);
    // A step is a quarter of the window, 2.5 s here, so 20 steps ask for 50 s. From 10 to 20 s the
    // end is reached after 8 steps and the start after 4; the remaining steps must change nothing.
    for (int i = 0; i < 20; ++i)
        Q_EMIT p.plot_view->vb()->sigWheelRequest(towardEarlier);
    QCOMPARE(p.mode, QStringLiteral("LIVE_FROZEN"));
    const QPair<double, double> range = xRange(p);
    // The window has to stop at the limit without shrinking. The tolerance is wider than kEps
    // because the bounds went through many additions.
    QVERIFY(std::abs((range.second - range.first) - width) < 1e-6);
    if (towardEarlier) {
        QCOMPARE(range.first, 0.0);
        // The handle stands for the window's end even when the start has hit 0: 10 of 40 s is
        // position 250.
        QCOMPARE(p.live_slider->value(), int(width / p.frozen_total_duration * 1000.0));
    } else {
        QCOMPARE(range.second, p.frozen_total_duration);
        // Arriving at 1000 by wheel does not resume following, as the mode checked above shows;
        // releasing the slider there does.
        QCOMPARE(p.live_slider->value(), 1000);
    }
}

void tst_WaveViewModes::wheelInExpandMovesBothHandles()
{
    showRecording(40.0);
    WaveInterface &p = *m_page;
    Q_EMIT p.plot_view->vb()->sigZoomRequest(10.0, 20.0);
    const double length = p.frozen_total_duration;
    // In EXPAND the wheel keeps the mode and shifts the window by a quarter of its width. Both
    // handles move along: 12.5 of 40 s gives 312 and 22.5 s gives 562, cut off from 312.5 and
    // 562.5.
    Q_EMIT p.plot_view->vb()->sigWheelRequest(false); // +2.5 s
    QCOMPARE(p.mode, QStringLiteral("EXPAND"));
    QCOMPARE(xRange(p), qMakePair(12.5, 22.5));
    QCOMPARE(p.expand_slider->rangeStart(), int(12.5 / length * 1000.0));
    QCOMPARE(p.expand_slider->rangeEnd(), int(22.5 / length * 1000.0));
}

void tst_WaveViewModes::zeroLengthRecording()
{
    WaveInterface &p = *m_page;
    SyntheticRecording rec(m_dir->path(), 1700000002);
    // Nothing was appended, so the tick replaces the initial length of 0.1 by 0. From here on,
    // turning a time into a slider position would divide by zero.
    p.data_provider = std::make_unique<LODDataLoader>(rec.path());
    p.update_plot_loop();
    QCOMPARE(p.total_duration, 0.0);
    const QPair<double, double> shown = xRange(p);

    // A wheel step freezes the following view and moves nothing.
    Q_EMIT p.plot_view->vb()->sigWheelRequest(false);
    QCOMPARE(p.mode, QStringLiteral("LIVE_FROZEN"));
    QCOMPARE(p.frozen_total_duration, 0.0);
    QCOMPARE(xRange(p), shown);
    QCOMPARE(p.live_slider->value(), 1000);

    // Entering EXPAND moves no handle and logs no range.
    p.expand_slider->setRangeValues(100, 900);
    LogCapture log;
    Q_EMIT p.plot_view->vb()->sigZoomRequest(1.0, 2.0);
    QCOMPARE(p.mode, QStringLiteral("EXPAND"));
    QVERIFY(p.expand_slider->isVisible());
    QCOMPARE(p.expand_slider->rangeStart(), 100);
    QCOMPARE(p.expand_slider->rangeEnd(), 900);
    // The mode changes as requested, but the requested 1 to 2 s are not shown because the
    // recording has no such time.
    QCOMPARE(xRange(p), shown);
    QVERIFY(matching(log, "EXPAND mode initialized").isEmpty());

    // The range slider still answers to dragging.
    QVERIFY(!p.expand_slider->signalsBlocked());
    // Any position times a length of 0 is 0, hence the label with two equal ends.
    Q_EMIT p.expand_slider->sliderMoved(100);
    QCOMPARE(p.lbl_time_range->text(), QStringLiteral("0.0s - 0.0s"));
}

void tst_WaveViewModes::sliderPositionsAreClamped_data()
{
    QTest::addColumn<double>("time");
    QTest::addColumn<double>("length");
    QTest::addColumn<int>("position");
    const double inf = std::numeric_limits<double>::infinity();
    QTest::newRow("inside") << 5.0 << 10.0 << 500;
    // 9.9999 of 10 s is 999.99 on the track. Cutting off keeps the handle below the end until the
    // end is really reached.
    QTest::newRow("truncated toward zero") << 9.9999 << 10.0 << 999;
    QTest::newRow("past the end") << 25.0 << 10.0 << 1000;
    // The quotient overflows to infinity. Limiting has to come before the conversion to int, which
    // is undefined for a value out of range.
    QTest::newRow("huge") << 1e300 << 1e-300 << 1000;
    QTest::newRow("negative") << -3.0 << 10.0 << 0;
    QTest::newRow("infinite") << inf << 10.0 << 1000;
    QTest::newRow("minus infinite") << -inf << 10.0 << 0;
    // Comparisons with NaN are false, so limiting by comparison alone does not catch it; it has to
    // end at 0. The next row gets there as well, since infinity over infinity is NaN.
    QTest::newRow("not a number") << std::nan("") << 10.0 << 0;
    QTest::newRow("infinite over infinite") << inf << inf << 0;
}

void tst_WaveViewModes::sliderPositionsAreClamped()
{
    QFETCH(double, time);
    QFETCH(double, length);
    QFETCH(int, position);
    // The function is static and works on its arguments alone; 0 and 1000 are the limits of the
    // page's sliders.
    QCOMPARE(WaveInterface::slider_position(time, length, 0, 1000), position);
}

void tst_WaveViewModes::zoomPastTheEndKeepsHandlesOnTheTrack()
{
    showRecording(20.0);
    WaveInterface &p = *m_page;
    // One end lies before the recording and the other far behind it. Each handle is limited by
    // itself, which leaves the two at the ends of the track.
    Q_EMIT p.plot_view->vb()->sigZoomRequest(-5.0, 1e300);
    QCOMPARE(p.mode, QStringLiteral("EXPAND"));
    QCOMPARE(p.expand_slider->rangeStart(), 0);
    QCOMPARE(p.expand_slider->rangeEnd(), 1000);
}

void tst_WaveViewModes::rangeSliderDragShowsItsRange()
{
    showRecording(20.0);
    WaveInterface &p = *m_page;
    p.btn_mode_switch->click();
    QCOMPARE(p.mode, QStringLiteral("EXPAND"));
    const double length = p.frozen_total_duration;
    // The signal carries a single position, so the two ends of the window come from the handles:
    // 250 and 500 on 20 s give 5 to 10 s.
    p.expand_slider->setRangeValues(250, 500);
    Q_EMIT p.expand_slider->sliderMoved(500);
    QVERIFY(std::abs(xRange(p).first - length * 0.25) < kEps);
    QVERIFY(std::abs(xRange(p).second - length * 0.5) < kEps);
    QCOMPARE(p.mode, QStringLiteral("EXPAND"));
}

void tst_WaveViewModes::analysisFreezesAndClosingHidesTheSelection()
{
    showRecording(20.0);
    WaveInterface &p = *m_page;
    // The range lies inside the visible 10 to 20 s. The signal shows the selection; opening the
    // drawer is a separate step below.
    Q_EMIT p.plot_view->vb()->sigSelectionChanged(12.0, 14.0, QStringLiteral("analysis"));
    QVERIFY(p.plot_view->selection_rect_visible());
    p.plot_view->on_analysis(12.0, 14.0, QPointF(100, 100));
    // Analysing stops the following view, so the selected range does not move away while its
    // figures are read.
    QCOMPARE(p.mode, QStringLiteral("LIVE_FROZEN"));
    QVERIFY(p.analysis_drawer->isExpanded());
    QCOMPARE(p.analysis_drawer_view->label("timeRange")->text(), QStringLiteral("12.00s - 14.00s"));
    // The drawer writes voltages with three decimals, the card with two.
    QCOMPARE(p.analysis_drawer_view->label("avgVoltage")->text(), QStringLiteral("3.300 V"));
    // A click elsewhere on the page leaves the drawer open.
    QTest::mouseClick(p.lbl_time_range, Qt::LeftButton);
    QVERIFY(p.analysis_drawer->isExpanded());

    p.analysis_drawer_view->closeButton->click();
    QVERIFY(!p.analysis_drawer->isExpanded());
    QVERIFY(!p.plot_view->selection_rect_visible());
    // Closing the drawer takes the selection away but does not resume following.
    QCOMPARE(p.mode, QStringLiteral("LIVE_FROZEN"));
}

void tst_WaveViewModes::statisticsWindowChoiceUpdatesTheCard()
{
    // Current 100 uA for the first 19 s, then 5000 uA: the last second differs.
    m_rec = std::make_unique<SyntheticRecording>(m_dir->path(), 1700000003,
                                                 [](std::int64_t i, double &t, float &v, float &c) {
                                                     t = double(i) * 1e-4;
                                                     v = 3.3f;
                                                     c = t < 19.0 ? 100.0f : 5000.0f;
                                                 });
    m_rec->append(200001);
    m_rec->finish();
    WaveInterface &p = *m_page;
    p.data_provider = std::make_unique<LODDataLoader>(m_rec->path());
    p.update_plot_loop();
    const QString global = p.stats_card->label("avgCurrent")->text();
    // No tick follows: the choice itself has to refresh the card. In the window from 19 to 20 s
    // every record has 5000 uA, so the average is exactly 5.000 mA.
    p.stats_mode_combo->setCurrentIndex(3); // 1 Second Stats
    QCOMPARE(p.stats_card->label("avgCurrent")->text(), QStringLiteral("5.000 mA"));
    // The time shown is the length of the chosen window and not the 20 s of the recording.
    QCOMPARE(p.stats_card->label("totalTime")->text(), QStringLiteral("00:00:1.0"));
    QVERIFY(global != p.stats_card->label("avgCurrent")->text());
    p.stats_mode_combo->setCurrentIndex(0);
    QCOMPARE(p.stats_card->label("avgCurrent")->text(), global);
}

void tst_WaveViewModes::frozenViewsKeepTheirWindowWhileTheCardFollows()
{
    WaveInterface &p = *m_page;
    SyntheticRecording rec(m_dir->path(), 1700000004);
    rec.append(200001); // 20 s
    p.data_provider = std::make_unique<LODDataLoader>(rec.path());
    p.update_plot_loop();
    // The press alone freezes the page and copies the current 20 s into frozen_total_duration.
    Q_EMIT p.live_slider->sliderPressed();
    QCOMPARE(p.mode, QStringLiteral("LIVE_FROZEN"));
    QCOMPARE(p.frozen_total_duration, 20.0);
    Q_EMIT p.live_slider->sliderMoved(500); // 0 .. 10 s
    const QPair<double, double> shown = xRange(p);

    // Ten more seconds arrive: the card follows, the window and the slider scale stay.
    rec.append(100000);
    // The tick still reads the files in a frozen mode, but updates just total_duration and the
    // card.
    p.update_plot_loop();
    QCOMPARE(p.total_duration, 30.0);
    QCOMPARE(p.frozen_total_duration, 20.0);
    QCOMPARE(xRange(p), shown);
    QCOMPARE(p.stats_card->label("totalTime")->text(), QStringLiteral("00:00:30.0"));

    // A new press takes the length of now.
    Q_EMIT p.live_slider->sliderPressed();
    QCOMPARE(p.frozen_total_duration, 30.0);
    // The same position now means another time: 500 of 30 s is 15 s, where it was 10 s of 20 s
    // before.
    Q_EMIT p.live_slider->sliderMoved(500); // 5 .. 15 s
    QVERIFY(std::abs(xRange(p).first - 5.0) < kEps && std::abs(xRange(p).second - 15.0) < kEps);

    // The same in EXPAND.
    Q_EMIT p.plot_view->vb()->sigZoomRequest(3.0, 6.0);
    rec.append(100000);
    p.update_plot_loop();
    QCOMPARE(p.frozen_total_duration, 30.0);
    QCOMPARE(xRange(p), qMakePair(3.0, 6.0));
    QCOMPARE(p.stats_card->label("totalTime")->text(), QStringLiteral("00:00:40.0"));
}

void tst_WaveViewModes::clearResetsTheDisplay_data()
{
    QTest::addColumn<QString>("before");
    QTest::addColumn<QString>("after");
    QTest::newRow("following") << "LIVE_FOLLOW" << "LIVE_FOLLOW";
    QTest::newRow("frozen stays frozen") << "LIVE_FROZEN" << "LIVE_FROZEN";
    QTest::newRow("expanded returns to following") << "EXPAND" << "LIVE_FOLLOW";
}

void tst_WaveViewModes::clearResetsTheDisplay()
{
    QFETCH(QString, before);
    QFETCH(QString, after);
    showRecording(30.0);
    WaveInterface &p = *m_page;
    // An entry other than the default, so that a reset of the choice would be noticed at the end.
    p.stats_mode_combo->setCurrentIndex(2);
    // A wheel step leads to LIVE_FROZEN and a zoom to EXPAND; following needs no step, as
    // showRecording() ends in it.
    if (before == QLatin1String("LIVE_FROZEN"))
        Q_EMIT p.plot_view->vb()->sigWheelRequest(true);
    else if (before == QLatin1String("EXPAND"))
        Q_EMIT p.plot_view->vb()->sigZoomRequest(4.0, 9.0);
    QCOMPARE(p.mode, before);
    // Handles away from the ends make their return to 0 and 1000 visible.
    p.expand_slider->setRangeValues(100, 200);
    const double total = p.total_duration;
    const double frozen = p.frozen_total_duration;

    // No recording in the recordings folder: the question still comes.
    QVERIFY(!QDir(QStringLiteral("AppData")).exists());
    int asked = 0;
    {
        // The answer is in force for this block. Returning true confirms the clearing, and the
        // counter proves that the question came exactly once.
        MessageBox::ScopedAnswer answer([&asked](MessageBox &) {
            ++asked;
            return true;
        });
        p.btn_clear->click();
    }
    QCOMPARE(asked, 1);
    QVERIFY(!p.data_provider);
    QCOMPARE(p.mode, after);
    // The toggle is checked in all three rows, also when the view stays frozen: it tells the live
    // modes from EXPAND.
    QVERIFY(p.btn_mode_switch->isChecked());
    QVERIFY(p.plot_view->displayed_data() == nullptr);
    // The axis is back at its initial ten seconds, although total_duration still holds the old
    // length.
    QCOMPARE(xRange(p), qMakePair(0.0, 10.0));
    QCOMPARE(p.lbl_time_range->text(), QStringLiteral("0.0s - 10.0s"));
    QCOMPARE(p.live_slider->value(), 1000);
    QCOMPARE(p.expand_slider->rangeStart(), 0);
    QCOMPARE(p.expand_slider->rangeEnd(), 1000);
    QCOMPARE(p.stats_card->label("totalTime")->text(), QStringLiteral("00:00:00"));
    // Durations and the statistics window are left for the next capture or load.
    QCOMPARE(p.total_duration, total);
    QCOMPARE(p.frozen_total_duration, frozen);
    QCOMPARE(p.stats_mode_combo->currentIndex(), 2);
}

void tst_WaveViewModes::antialiasingIsReadOnceAtConstruction()
{
    // The configuration outlives the page and is shared with the other tests, so the value found
    // here is put back at the end.
    const QVariant saved = cfg().antiAliasing.value();
    // Both values are tried, so the result cannot come from a default that happens to match.
    for (const bool enabled : {true, false}) {
        cfg().antiAliasing.setValue(enabled);
        WaveInterface page;
        // The setting is read through a static function: it applies to the plot class and not to
        // one page, and building a page sets it.
        QCOMPARE(WavePlotWidget::antialiasing(), enabled);
        cfg().antiAliasing.setValue(!enabled); // takes effect with the next page only
        QCOMPARE(WavePlotWidget::antialiasing(), enabled);
    }
    cfg().antiAliasing.setValue(saved);
}

void tst_WaveViewModes::loadOfAFileNotNamedLikeARecording()
{
    SyntheticRecording rec(m_dir->path(), 1700000005);
    rec.append(150001); // 15 s
    // Finishing before the copy makes sure that the writer has handed over all records.
    rec.finish();
    const QString plain = m_dir->filePath(QStringLiteral("bench measurement.bin"));
    // Just the level-0 file is copied. Under its new name the reader finds no level files,
    // although those of the original lie in the same folder, and has to draw from level 0.
    QVERIFY(QFile::copy(rec.path(), plain));
    WaveInterface &p = *m_page;
    answerFileDialog(plain);
    p.on_load_clicked();
    QVERIFY(p.data_provider);
    QCOMPARE(p.data_provider->l0_path(), plain);
    QCOMPARE(int(p.data_provider->level_order().size()), 1); // level 0 alone
    QCOMPARE(p.total_duration, 15.0);
    // Loading ends in the following view, which shows the last ten of the 15 s.
    QVERIFY(std::abs(xRange(p).first - 5.0) < kEps && std::abs(xRange(p).second - 15.0) < kEps);
    QVERIFY(p.plot_view->displayed_data() && !p.plot_view->displayed_data()->empty());
    QCOMPARE(p.stats_card->label("avgVoltage")->text(), QStringLiteral("3.30 V"));
    QCOMPARE(p.stats_card->label("totalTime")->text(), QStringLiteral("00:00:15.0"));
}

void tst_WaveViewModes::damagedRecordingsAreBrowsable_data()
{
    QTest::addColumn<QByteArray>("bytes");
    // A level-0 file is a plain row of RecordL0 structures, so the list's memory can be written as
    // it is. QByteArray copies the bytes, which lets the result outlive the list.
    const auto rows = [](std::initializer_list<RecordL0> list) {
        return QByteArray(reinterpret_cast<const char *>(std::data(list)), qsizetype(list.size() * sizeof(RecordL0)));
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    QByteArray noise(1 << 16, '\0');
    // A fixed start value gives the same noise in every run, so a failure can be repeated. The
    // unsigned arithmetic wraps by design, and the top byte is taken because the low bits of such
    // a generator repeat quickly.
    std::uint32_t x = 12345;
    for (char &b : noise) {
        x = x * 1103515245u + 12345u;
        b = char(x >> 24);
    }
    // (An empty file is refused at load: tst_wave_load.)
    QTest::newRow("a partial record") << QByteArray(17, 'x');
    QTest::newRow("noise") << noise;
    QTest::newRow("times not a number") << rows({{nan, 1.f, 1.f}, {nan, 2.f, 2.f}});
    QTest::newRow("infinite newest time") << rows({{0.0, 1.f, 1.f}, {inf, 2.f, 2.f}});
    // Both times are finite, but their difference of 2e308 exceeds the range of double and becomes
    // infinite.
    QTest::newRow("huge times") << rows({{-1e308, 1.f, 1.f}, {1e308, 2.f, 2.f}});
    // The newest record has the smallest time, so neither a search that expects ascending times
    // nor a length taken from the last record can be relied on.
    QTest::newRow("times running backwards") << rows({{5.0, 1.f, 1.f}, {1.0, 2.f, 2.f}, {0.5, 1.f, 1.f}});
    QTest::newRow("negative times") << rows({{-5.0, 1.f, 1.f}, {-1.0, 2.f, 2.f}});
    // Dividing by this length gives huge numbers: 1 s over 1e-300 s is 1e300, far beyond an int.
    QTest::newRow("a tiny length") << rows({{0.0, 1.f, 1.f}, {1e-300, 2.f, 2.f}});
}

void tst_WaveViewModes::damagedRecordingsAreBrowsable()
{
    QFETCH(QByteArray, bytes);
    const QString path = m_dir->filePath(QStringLiteral("damaged.bin"));
    {
        // Closing the file at the end of the block puts the bytes on disk before the load opens
        // it.
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }
    WaveInterface &p = *m_page;
    answerFileDialog(path);
    p.on_load_clicked();
    // Damage inside the file is no reason to refuse it as long as it holds one whole record.
    QVERIFY(p.data_provider);
    QCOMPARE(p.mode, QStringLiteral("LIVE_FOLLOW"));

    // Every way of moving the view, in every mode: nothing may crash or hang.
    for (int i = 0; i < p.stats_mode_combo->count(); ++i)
        p.stats_mode_combo->setCurrentIndex(i);
    for (const bool dir : {false, true})
        Q_EMIT p.plot_view->vb()->sigWheelRequest(dir);
    Q_EMIT p.live_slider->sliderPressed();
    // The release looks at the slider's value; left at 1000, it would return to following and the
    // check for LIVE_FROZEN below would fail.
    p.live_slider->setValue(300);
    Q_EMIT p.live_slider->sliderMoved(300);
    Q_EMIT p.live_slider->sliderReleased();
    QCOMPARE(p.mode, QStringLiteral("LIVE_FROZEN"));
    p.btn_mode_switch->click();
    QCOMPARE(p.mode, QStringLiteral("EXPAND"));
    Q_EMIT p.expand_slider->sliderMoved(3);
    for (const bool dir : {false, true})
        Q_EMIT p.plot_view->vb()->sigWheelRequest(dir);
    Q_EMIT p.plot_view->vb()->sigZoomRequest(1.0, 2.0);
    QCOMPARE(p.mode, QStringLiteral("EXPAND"));
    // With such times no window can be predicted, so the test settles for the modes and for
    // handles that stay on the track.
    QVERIFY(p.expand_slider->rangeStart() >= 0 && p.expand_slider->rangeEnd() <= 1000);
    p.btn_mode_switch->click();
    QCOMPARE(p.mode, QStringLiteral("LIVE_FOLLOW"));
    // A last wheel step from the following view also covers the live slider's position.
    Q_EMIT p.plot_view->vb()->sigWheelRequest(false);
    QCOMPARE(p.mode, QStringLiteral("LIVE_FROZEN"));
    QVERIFY(p.live_slider->value() >= 0 && p.live_slider->value() <= 1000);
}

QTEST_MAIN(tst_WaveViewModes)
#include "tst_wave_view_modes.moc"
