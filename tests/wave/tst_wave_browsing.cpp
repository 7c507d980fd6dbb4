// Browsing a recording on the waveform page the way a user does it, with real mouse and
// keyboard input: what the plot shows after a jump, the live slider under the keyboard and
// the wheel, and the labels of a damaged recording.
#include "wave_interface.h"
#include "wave_test_support.h"

#include "data_provider.h"
#include "interaction_view_box.h"
#include "resources.h"
#include "stats_card.h"
#include "wave_plot.h"

#include "button.h"
#include "label.h"
#include "slider.h"

#include "qcp.h"

#include <QLabel>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>
#include <QWheelEvent>

#include <cmath>
#include <limits>
#include <memory>

using namespace wave_test;

namespace {

constexpr double kEps = 1e-9;

QPair<double, double> xRange(const WaveInterface &page) { return page.plot_view->x_view_range(); }

// The pixel of the live slider whose value is nearest to `target`.
QPoint sliderPoint(Slider *s, int target)
{
    const int y = s->height() / 2;
    int best = 0;
    for (int x = 0; x < s->width(); ++x)
        if (std::abs(s->valueAt(QPoint(x, y)) - target) < std::abs(s->valueAt(QPoint(best, y)) - target))
            best = x;
    return QPoint(best, y);
}

// The pixel of the range slider at `value` (its handles are 20 px wide).
QPoint rangeSliderPoint(RangeSlider *s, int value)
{
    const double f = double(value - s->minimum()) / double(s->maximum() - s->minimum());
    return QPoint(int(std::lround(10.0 + f * (s->width() - 20.0))), s->height() / 2);
}

void click(QWidget *w, QPoint at)
{
    QTest::mousePress(w, Qt::LeftButton, {}, at);
    QTest::mouseRelease(w, Qt::LeftButton, {}, at);
}

void sendWheel(QWidget *target, int delta)
{
    const QPointF pos(target->width() / 2.0, target->height() / 2.0);
    QWheelEvent ev(pos, target->mapToGlobal(pos), QPoint(), QPoint(0, delta), Qt::NoButton, Qt::NoModifier,
                   Qt::NoScrollPhase, false);
    QApplication::sendEvent(target, &ev);
}

// The share of the plot area's columns in which the current curve is drawn in the upper
// half of the plot area, read from the pixels on screen.
double currentCurveInUpperHalf(WavePlotWidget *plot)
{
    auto *qcp = qobject_cast<QCustomPlot *>(plot->plot_widget());
    qcp->replot(QCustomPlot::rpImmediateRefresh);
    const QImage image = plot->plot_widget()->grab().toImage();
    const QRect area = qcp->axisRect()->rect().adjusted(1, 1, -1, -1);
    const QColor line = plot->applied_colors().c_line;
    int columns = 0;
    for (int x = area.left(); x <= area.right(); ++x) {
        for (int y = area.top(); y <= area.center().y(); ++y) {
            const QColor c = image.pixelColor(x, y);
            if (std::abs(c.red() - line.red()) + std::abs(c.green() - line.green()) + std::abs(c.blue() - line.blue())
                < 60) {
                ++columns;
                break;
            }
        }
    }
    return double(columns) / double(area.width());
}

} // namespace

class tst_WaveBrowsing : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { initResources(); }
    void init();
    void cleanup();

    void scalingFollowsTheJump_data();
    void scalingFollowsTheJump();
    void liveSliderKeysAndWheelMoveTheView_data();
    void liveSliderKeysAndWheelMoveTheView();
    void zoomedRangeLabelTellsItsEndsApart();
    void damagedRecordingKeepsItsLabelsReadable_data();
    void damagedRecordingKeepsItsLabelsReadable();

private:
    // 30 s at 10 kHz loaded as Load does: 50 mA up to 19.5 s, then 20 uA.
    void loadStepRecording();

    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<WaveInterface> m_page;
    std::unique_ptr<SyntheticRecording> m_rec;
};

void tst_WaveBrowsing::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(showWavePage(m_page));
}

void tst_WaveBrowsing::cleanup()
{
    m_page.reset();
    m_rec.reset();
    m_dir.reset();
}

void tst_WaveBrowsing::loadStepRecording()
{
    m_rec = std::make_unique<SyntheticRecording>(m_dir->path(), 1700000000,
                                                 [](std::int64_t i, double &t, float &v, float &c) {
                                                     t = double(i) * 1e-4;
                                                     v = 5.0f;
                                                     c = t < 19.5 ? 50000.0f : 20.0f;
                                                 });
    m_rec->append(300001);
    m_rec->finish();
    WaveInterface &p = *m_page;
    p.data_provider = std::make_unique<LODDataLoader>(m_rec->path());
    p.total_duration = p.data_provider->get_global_stats().max_t;
    p._set_mode(QStringLiteral("LIVE_FOLLOW"));
    QCOMPARE(xRange(p), qMakePair(20.0, 30.0));
    QCOMPARE(p.plot_view->current_unit(), QStringLiteral("uA"));
}

// After a jump to data of another magnitude, the vertical ranges come from the data now
// shown: the current curve is on screen, near the top of the plot area, not off its top
// or squashed at its bottom.
void tst_WaveBrowsing::scalingFollowsTheJump_data()
{
    QTest::addColumn<QString>("how");
    QTest::addColumn<double>("from");
    QTest::addColumn<double>("to");
    QTest::addColumn<QString>("unit");
    QTest::newRow("click far along the live slider") << "live" << 2.0 << 12.0 << "mA";
    QTest::newRow("range slider handle moved") << "range" << 3.0 << 30.0 << "mA";
    QTest::newRow("back to following") << "follow" << 20.0 << 30.0 << "uA";
}

void tst_WaveBrowsing::scalingFollowsTheJump()
{
    QFETCH(QString, how);
    QFETCH(double, from);
    QFETCH(double, to);
    QFETCH(QString, unit);
    loadStepRecording();
    WaveInterface &p = *m_page;
    if (how == QLatin1String("live") || how == QLatin1String("follow")) {
        click(p.live_slider, sliderPoint(p.live_slider, 400));
        QCOMPARE(p.live_slider->value(), 400);
        QCOMPARE(p.mode, QStringLiteral("LIVE_FROZEN"));
    }
    if (how == QLatin1String("range")) {
        QTest::mouseClick(p.btn_mode_switch, Qt::LeftButton);
        QCOMPARE(p.mode, QStringLiteral("EXPAND"));
        click(p.expand_slider, rangeSliderPoint(p.expand_slider, 100));
        QCOMPARE(p.expand_slider->rangeStart(), 100);
    }
    if (how == QLatin1String("follow")) {
        QTest::mouseClick(p.btn_mode_switch, Qt::LeftButton); // EXPAND on the frozen window
        QCOMPARE(p.mode, QStringLiteral("EXPAND"));
        QCOMPARE(p.plot_view->current_unit(), QStringLiteral("mA"));
        QTest::mouseClick(p.btn_mode_switch, Qt::LeftButton); // and back to following
        QCOMPARE(p.mode, QStringLiteral("LIVE_FOLLOW"));
    }
    QVERIFY(std::abs(xRange(p).first - from) < 1e-6);
    QVERIFY(std::abs(xRange(p).second - to) < 1e-6);
    QCOMPARE(p.plot_view->current_unit(), unit);
    const double upper = currentCurveInUpperHalf(p.plot_view);
    QVERIFY2(upper >= 0.5, qPrintable(QString::number(upper)));
}

// The arrow and page keys and the wheel on the live slider move the view with its handle,
// as a drag and a release there would: the handle and the view agree.
void tst_WaveBrowsing::liveSliderKeysAndWheelMoveTheView_data()
{
    QTest::addColumn<QList<int>>("keys");
    QTest::addColumn<int>("wheel");
    QTest::addColumn<QString>("mode");
    QTest::newRow("Left") << QList<int>{Qt::Key_Left} << 0 << "LIVE_FROZEN";
    QTest::newRow("Left Left Left") << QList<int>{Qt::Key_Left, Qt::Key_Left, Qt::Key_Left} << 0 << "LIVE_FROZEN";
    QTest::newRow("PageDown") << QList<int>{Qt::Key_PageDown} << 0 << "LIVE_FROZEN";
    QTest::newRow("Home") << QList<int>{Qt::Key_Home} << 0 << "LIVE_FROZEN";
    QTest::newRow("Home, End") << QList<int>{Qt::Key_Home, Qt::Key_End} << 0 << "LIVE_FOLLOW";
    QTest::newRow("Left, Right back to the end") << QList<int>{Qt::Key_Left, Qt::Key_Right} << 0 << "LIVE_FOLLOW";
    QTest::newRow("Right at the end") << QList<int>{Qt::Key_Right} << 0 << "LIVE_FOLLOW";
    QTest::newRow("wheel toward the start") << QList<int>{} << -120 << "LIVE_FROZEN";
    QTest::newRow("wheel at the end") << QList<int>{} << 120 << "LIVE_FOLLOW";
}

void tst_WaveBrowsing::liveSliderKeysAndWheelMoveTheView()
{
    QFETCH(QList<int>, keys);
    QFETCH(int, wheel);
    QFETCH(QString, mode);
    loadStepRecording();
    WaveInterface &p = *m_page;
    Slider *s = p.live_slider;
    s->setFocus();
    for (int key : keys)
        QTest::keyClick(s, Qt::Key(key));
    if (wheel != 0)
        sendWheel(s, wheel);
    QCOMPARE(p.mode, mode);
    const int value = s->value();
    if (mode == QLatin1String("LIVE_FOLLOW")) {
        QCOMPARE(value, s->maximum());
        QCOMPARE(xRange(p), qMakePair(20.0, 30.0));
        return;
    }
    QVERIFY(value < s->maximum());
    double end = p.frozen_total_duration * double(value) / double(s->maximum());
    double start = std::max(0.0, end - 10.0);
    if (end < 10.0) {
        start = 0.0;
        end = 10.0;
    }
    QVERIFY2(std::abs(xRange(p).second - end) < kEps,
             qPrintable(QStringLiteral("handle %1, view ends at %2").arg(value).arg(xRange(p).second)));
    QVERIFY(std::abs(xRange(p).first - start) < kEps);
}

// Zoomed in so far that one decimal reads alike at both ends: the label shows as many as
// it takes to tell them apart.
void tst_WaveBrowsing::zoomedRangeLabelTellsItsEndsApart()
{
    loadStepRecording();
    WaveInterface &p = *m_page;
    Q_EMIT p.plot_view->vb()->sigZoomRequest(19.41, 19.43);
    QCOMPARE(p.mode, QStringLiteral("EXPAND"));
    QCOMPARE(p.lbl_time_range->text(), QStringLiteral("19.41s - 19.43s"));
    Q_EMIT p.plot_view->vb()->sigZoomRequest(19.0, 19.5);
    QCOMPARE(p.lbl_time_range->text(), QStringLiteral("19.0s - 19.5s"));

    // with the mouse: a box of 12 px in a view of 0.5 s, some 5 ms
    QWidget *canvas = p.plot_view->plot_widget();
    auto *qcp = qobject_cast<QCustomPlot *>(canvas);
    {
        qcp->replot(QCustomPlot::rpImmediateRefresh);
        const QRect area = qcp->axisRect()->rect();
        const QPoint from(area.center().x(), area.center().y());
        QTest::mousePress(canvas, Qt::LeftButton, {}, from);
        QTest::mouseMove(canvas, from + QPoint(6, 0));
        QTest::mouseMove(canvas, from + QPoint(12, 0));
        QTest::mouseRelease(canvas, Qt::LeftButton, {}, from + QPoint(12, 0));
    }
    const QPair<double, double> shown = xRange(p);
    QVERIFY(shown.second - shown.first < 0.01);
    const QStringList ends = p.lbl_time_range->text().split(QStringLiteral(" - "));
    QCOMPARE(ends.size(), 2);
    QVERIFY2(ends[0] != ends[1], qPrintable(p.lbl_time_range->text()));
    // and the time axis under it has no two ticks alike
    qcp->replot(QCustomPlot::rpImmediateRefresh);
    QStringList visible;
    const QVector<double> ticks = qcp->xAxis->tickVector();
    const QVector<QString> labels = qcp->xAxis->tickVectorLabels();
    for (int i = 0; i < ticks.size(); ++i)
        if (ticks[i] >= shown.first && ticks[i] <= shown.second)
            visible << labels[i];
    QVERIFY(visible.size() >= 2);
    QCOMPARE(QSet<QString>(visible.begin(), visible.end()).size(), visible.size());
}

// Non-finite and absurd times and values of a damaged recording: the labels read "—"
// where there is no number, and keep their usual width.
void tst_WaveBrowsing::damagedRecordingKeepsItsLabelsReadable_data()
{
    QTest::addColumn<QByteArray>("bytes");
    const auto rows = [](std::initializer_list<RecordL0> list) {
        return QByteArray(reinterpret_cast<const char *>(std::data(list)), qsizetype(list.size() * sizeof(RecordL0)));
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const float fnan = std::numeric_limits<float>::quiet_NaN();
    const float finf = std::numeric_limits<float>::infinity();
    QTest::newRow("huge times") << rows({{-1e308, 1.f, 1.f}, {1e300, 2.f, 2.f}});
    QTest::newRow("infinite newest time") << rows({{0.0, 1.f, 1.f}, {inf, 2.f, 2.f}});
    QTest::newRow("times not a number") << rows({{nan, 1.f, 1.f}, {nan, 2.f, 2.f}});
    QTest::newRow("values not a number") << rows({{0.0, fnan, fnan}, {1.0, fnan, fnan}, {2.0, fnan, fnan}});
    QTest::newRow("infinite values") << rows({{0.0, finf, finf}, {1.0, finf, -finf}, {2.0, finf, finf}});
}

void tst_WaveBrowsing::damagedRecordingKeepsItsLabelsReadable()
{
    QFETCH(QByteArray, bytes);
    const QString path = m_dir->filePath(QStringLiteral("damaged.bin"));
    {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }
    WaveInterface &p = *m_page;
    const int sliderWidth = p.live_slider->width();
    answerFileDialog(path);
    p.on_load_clicked();
    QVERIFY(p.data_provider);
    const auto check = [&] {
        QApplication::processEvents();
        const QString range = p.lbl_time_range->text();
        QVERIFY2(range.size() <= 30, qPrintable(range));
        // the slider keeps its room beside the label
        QVERIFY2(p.live_slider->width() >= sliderWidth * 8 / 10,
                 qPrintable(QStringLiteral("%1 -> %2, ").arg(sliderWidth).arg(p.live_slider->width()) + range));
        QList<QLabel *> labels = p.findChildren<QLabel *>();
        for (QLabel *label : labels) {
            const QString text = label->text();
            QVERIFY2(!text.contains(QLatin1String("nan"), Qt::CaseInsensitive)
                         && !text.contains(QLatin1String("inf"), Qt::CaseInsensitive),
                     qPrintable(label->objectName() + QLatin1String(": ") + text));
            QVERIFY2(text.size() <= 30, qPrintable(label->objectName() + QLatin1String(": ") + text));
        }
    };
    check();
    Q_EMIT p.live_slider->sliderPressed();
    p.live_slider->setValue(300);
    Q_EMIT p.live_slider->sliderMoved(300);
    Q_EMIT p.live_slider->sliderReleased();
    check();
    Q_EMIT p.plot_view->vb()->sigWheelRequest(false);
    check();
    QTest::mouseClick(p.btn_mode_switch, Qt::LeftButton);
    QCOMPARE(p.mode, QStringLiteral("EXPAND"));
    check();
}

QTEST_MAIN(tst_WaveBrowsing)
#include "tst_wave_browsing.moc"
