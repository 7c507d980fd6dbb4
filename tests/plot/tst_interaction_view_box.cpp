/*
 * Checks what the view box makes of mouse and wheel input: which signals leave it, in what order
 * and with what time span. Except in the threshold test, input goes as Qt events to a shown plot
 * at pixels taken from its axis, and a recorder or spy attached just beforehand collects the
 * result. The threshold test hands drag events straight to a bare view box. A drag has two
 * separate limits to pass: a distance in pixels that tells it from a click, and a width in seconds
 * below which it ends without a request.
 */
#include "plot_test_util.h"

#include "interaction_view_box.h"

#include <QSignalSpy>
#include <QTest>
#include <QWheelEvent>

using plot_test::customPlot;
using plot_test::pixelAt;

namespace {
// Every signal of the view box in the order it came, as text.
struct SignalLog
{
    // One list for the four signals, so that comparing it checks their order relative to each
    // other, which one spy per signal could not show.
    QStringList events;
    // The lambdas capture this, so a log must not be copied or moved once it is connected. The
    // connections belong to vb, not to the log, so vb must not emit after the log is gone.
    explicit SignalLog(InteractionViewBox *vb)
    {
        QObject::connect(vb, &InteractionViewBox::sigSelectionChanged, vb, [this](double a, double b, const QString &m) {
            events << QStringLiteral("sel %1 %2 %3").arg(a, 0, 'f', 4).arg(b, 0, 'f', 4).arg(m);
        });
        QObject::connect(vb, &InteractionViewBox::sigZoomRequest, vb, [this](double a, double b) {
            events << QStringLiteral("zoom %1 %2").arg(a, 0, 'f', 4).arg(b, 0, 'f', 4);
        });
        // The position argument is dropped from the text; dragThreshold checks its value instead.
        QObject::connect(vb, &InteractionViewBox::sigAnalysisRequest, vb, [this](double a, double b, const QPointF &) {
            events << QStringLiteral("analysis %1 %2").arg(a, 0, 'f', 4).arg(b, 0, 'f', 4);
        });
        QObject::connect(vb, &InteractionViewBox::sigWheelRequest, vb,
                         [this](bool up) { events << (up ? QStringLiteral("wheel up") : QStringLiteral("wheel down")); });
    }
};

// Delivers one vertical wheel event, with delta as the angle delta and no pixel delta. sendEvent
// is synchronous, so signals emitted while the event is handled are already in a SignalLog when
// this returns.
void sendWheel(QWidget *target, QPoint pos, int delta)
{
    QWheelEvent ev(QPointF(pos), QPointF(target->mapToGlobal(pos)), QPoint(), QPoint(0, delta), Qt::NoButton,
                   Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(target, &ev);
}
} // namespace

// Keeps no members: each test builds its own plot or view box, so the tests do not depend on the
// order they run in. Qt Test takes the rows of a test from the slot of the same name ending in
// _data.
class TestInteractionViewBox : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // A finished drag: its selections, the request and the hide, in order, both directions.
    void dragSequences_data()
    {
        QTest::addColumn<int>("button");
        QTest::addColumn<bool>("rightToLeft");
        QTest::newRow("left, forward") << int(Qt::LeftButton) << false;
        QTest::newRow("left, backward") << int(Qt::LeftButton) << true;
        QTest::newRow("right, forward") << int(Qt::RightButton) << false;
        QTest::newRow("right, backward") << int(Qt::RightButton) << true;
    }
    void dragSequences()
    {
        QFETCH(int, button);
        QFETCH(bool, rightToLeft);
        auto w = plot_test::shownPlot();
        w->update_data(plot_test::flatData(500, 0, 10, 3.f, 3.f, 100.f, 100.f, false));
        QWidget *target = w->plot_widget();
        SignalLog log(w->vb());
        plot_test::LogCapture capture;

        // pixelAt rounds to whole pixels, so the drag does not start and end at exactly 2.0 and
        // 6.0 s. The expected times are therefore read back from the pixels, the midpoint with the
        // same expression that drag uses.
        const QPoint a = pixelAt(*w, 2.0), b = pixelAt(*w, 6.0);
        const double ta = plot_test::timeAt(*w, a.x()), tb = plot_test::timeAt(*w, b.x());
        const double tm = plot_test::timeAt(*w, ((a + b) / 2).x());
        plot_test::drag(target, Qt::MouseButton(button), rightToLeft ? b : a, rightToLeft ? a : b);

        const auto f = [](double v) { return QString::number(v, 'f', 4); };
        const QString mode = button == Qt::LeftButton ? QStringLiteral("zoom") : QStringLiteral("analysis");
        QStringList expected;
        // The press alone emits nothing; the first selection comes with the move to the midpoint.
        // Its ends are ordered by time, not by direction: about 2 to 4 s for the forward drag, 4
        // to 6 s for the backward one.
        if (rightToLeft)
            expected << QStringLiteral("sel %1 %2 %3").arg(f(tm), f(tb), mode);
        else
            expected << QStringLiteral("sel %1 %2 %3").arg(f(ta), f(tm), mode);
        expected << QStringLiteral("sel %1 %2 %3").arg(f(ta), f(tb), mode); // move to the end
        expected << QStringLiteral("sel %1 %2 %3").arg(f(ta), f(tb), mode); // finish
        if (button == Qt::LeftButton)
            expected << QStringLiteral("zoom %1 %2").arg(f(ta), f(tb)) << QStringLiteral("sel 0.0000 0.0000 none");
        else
            expected << QStringLiteral("analysis %1 %2").arg(f(ta), f(tb));
        QCOMPARE(log.events, expected);

        const QString text = capture.text();
        // The log gives the times with three decimals, the recorded signals are compared with
        // four.
        const QString line = (button == Qt::LeftButton ? QStringLiteral("Zoom requested: ") : QStringLiteral("Analysis requested: "))
            + QString::number(ta, 'f', 3) + "s to " + QString::number(tb, 'f', 3) + "s";
        QVERIFY2(text.contains(QStringLiteral("[INFO] ")) && text.contains(line), qPrintable(text));
        QVERIFY(!w->vb()->drag_mode());
        // A zoom hides its box; an analysis box stays, and the analysis has run to its end
        // before the request is logged.
        QCOMPARE(w->selection_rect_visible(), button == Qt::RightButton);
        if (button == Qt::RightButton)
            QVERIFY(text.indexOf(QStringLiteral("Analysis stats: ")) < text.indexOf(line));
    }

    // Widths at or below 0.0001 s are clicks: hide, no request. Driven through the drag
    // event interface of a view box on its own, whose scene and data coordinates coincide,
    // so that widths in seconds are exact.
    void dragThreshold_data()
    {
        QTest::addColumn<int>("button");
        QTest::addColumn<double>("t0");
        QTest::addColumn<double>("t1");
        QTest::addColumn<bool>("requested");
        // Starting at 0.0 makes the width exactly 0.0001 and so tests the limit itself. At 5 s the
        // subtraction 5.0001 - 5.0 is subject to floating-point rounding.
        QTest::newRow("zoom exactly 0.0001") << int(Qt::LeftButton) << 0.0 << 0.0001 << false;
        QTest::newRow("zoom 0.0001 at 5 s") << int(Qt::LeftButton) << 5.0 << 5.0001 << false;
        QTest::newRow("zoom 0.00005") << int(Qt::LeftButton) << 1.0 << 1.00005 << false;
        QTest::newRow("zoom 0.0002") << int(Qt::LeftButton) << 5.0 << 5.0002 << true;
        QTest::newRow("zoom 0.0002 backward") << int(Qt::LeftButton) << 5.0002 << 5.0 << true;
        QTest::newRow("analysis exactly 0.0001") << int(Qt::RightButton) << 0.0 << 0.0001 << false;
        QTest::newRow("analysis 0.0002") << int(Qt::RightButton) << 5.0 << 5.0002 << true;
    }
    void dragThreshold()
    {
        QFETCH(int, button);
        QFETCH(double, t0);
        QFETCH(double, t1);
        QFETCH(bool, requested);
        InteractionViewBox vb;
        QSignalSpy zoom(&vb, &InteractionViewBox::sigZoomRequest);
        QSignalSpy analysis(&vb, &InteractionViewBox::sigAnalysisRequest);
        QSignalSpy selection(&vb, &InteractionViewBox::sigSelectionChanged);

        const QPointF down(t0, 1.0), up(t1, 2.0);
        // The start event has the same point as press and current position, so its selection has
        // no width. Only the finishing event below brings in t1.
        vb.mouseDragEvent(MouseDragEvent{true, false, Qt::MouseButton(button), down, down, QPointF(300, 300)});
        QCOMPARE(vb.drag_start_pt(), std::optional<QPointF>(down));
        vb.mouseDragEvent(MouseDragEvent{false, true, Qt::MouseButton(button), down, up, QPointF(310, 320)});
        QVERIFY(!vb.drag_mode());

        const bool isZoom = button == Qt::LeftButton;
        QCOMPARE(zoom.size(), requested && isZoom ? 1 : 0);
        QCOMPARE(analysis.size(), requested && !isZoom ? 1 : 0);
        // start selection, finish selection, then the hide unless an analysis box is kept
        QCOMPARE(selection.size(), (requested && !isZoom) ? 2 : 3);
        // Entry 1 is the finishing selection. Its ends come in ascending order for the backward
        // row too: a drag from 5.0002 to 5.0 reports 5.0 first.
        QCOMPARE(selection.at(1).at(0).toDouble(), qMin(t0, t1));
        QCOMPARE(selection.at(1).at(1).toDouble(), qMax(t0, t1));
        if (selection.size() == 3)
            QCOMPARE(selection.last(), (QVariantList{0.0, 0.0, QStringLiteral("none")}));
        // The analysis request also passes on the last field of the finishing event, (310, 320),
        // not that of the start event.
        if (requested && !isZoom)
            QCOMPARE(analysis.first(), (QVariantList{qMin(t0, t1), qMax(t0, t1), QPointF(310, 320)}));
        if (requested && isZoom)
            QCOMPARE(zoom.first(), (QVariantList{qMin(t0, t1), qMax(t0, t1)}));
    }

    // Other buttons are swallowed and leave a kept analysis box as it is.
    void middleButtonDoesNothing()
    {
        auto w = plot_test::shownPlot();
        w->update_data(plot_test::flatData(200, 0, 10, 3.f, 3.f, 100.f, 100.f, false));
        // Replot before asking for pixels: QCustomPlot can refit its margins during a replot,
        // which would move the place of a given time.
        customPlot(*w)->replot(QCustomPlot::rpImmediateRefresh);
        plot_test::drag(w->plot_widget(), Qt::RightButton, pixelAt(*w, 2.0), pixelAt(*w, 4.0));
        QVERIFY(w->selection_rect_visible());
        const QRectF kept = w->selection_rect();

        // Attached after the right-button drag, so the list holds nothing from the set-up. The
        // second drag covers 5 to 8 s, clear of the kept box at 2 to 4 s, so a replaced box would
        // differ from kept.
        SignalLog log(w->vb());
        plot_test::drag(w->plot_widget(), Qt::MiddleButton, pixelAt(*w, 5.0), pixelAt(*w, 8.0));
        QVERIFY(log.events.isEmpty());
        QVERIFY(w->selection_rect_visible());
        QCOMPARE(w->selection_rect(), kept);
        QVERIFY(!w->vb()->drag_mode());
    }

    // A click (press and release without movement) is no drag.
    void clickIsNoDrag()
    {
        auto w = plot_test::shownPlot();
        SignalLog log(w->vb());
        QTest::mouseClick(w->plot_widget(), Qt::LeftButton, Qt::NoModifier, pixelAt(*w, 3.0));
        QVERIFY(log.events.isEmpty());
    }

    // A press whose hand jitters by less than 5 px before the release is a click: no
    // selection box, no zoom, no analysis. From 5 px on it is a drag.
    void jitterIsNoDrag_data()
    {
        QTest::addColumn<int>("button");
        QTest::addColumn<QPoint>("offset");
        QTest::addColumn<bool>("drag");
        QTest::newRow("left 1 px") << int(Qt::LeftButton) << QPoint(1, 0) << false;
        QTest::newRow("left 2 px diagonal") << int(Qt::LeftButton) << QPoint(1, 1) << false;
        QTest::newRow("left 4 px") << int(Qt::LeftButton) << QPoint(-4, 0) << false;
        QTest::newRow("left 3+1 px") << int(Qt::LeftButton) << QPoint(3, -1) << false;
        QTest::newRow("right 3 px") << int(Qt::RightButton) << QPoint(3, 0) << false;
        QTest::newRow("left 5 px") << int(Qt::LeftButton) << QPoint(5, 0) << true;
        QTest::newRow("left 12 px") << int(Qt::LeftButton) << QPoint(-12, 0) << true;
        QTest::newRow("right 6 px") << int(Qt::RightButton) << QPoint(6, 0) << true;
    }
    // Each row presses at 5 s, moves by offset and releases there. Below the limit no event at all
    // may appear, not even a selection that is hidden again.
    void jitterIsNoDrag()
    {
        QFETCH(int, button);
        QFETCH(QPoint, offset);
        QFETCH(bool, drag);
        auto w = plot_test::shownPlot();
        w->update_data(plot_test::flatData(2000, 0, 10, 3.f, 3.f, 100.f, 100.f, false));
        customPlot(*w)->replot(QCustomPlot::rpImmediateRefresh);
        const QPair<double, double> before = w->x_view_range();
        SignalLog log(w->vb());
        QSignalSpy zoom(w->vb(), &InteractionViewBox::sigZoomRequest);
        QSignalSpy analysis(w->vb(), &InteractionViewBox::sigAnalysisRequest);
        const QPoint from = pixelAt(*w, 5.0);
        const auto b = Qt::MouseButton(button);
        QTest::mousePress(w->plot_widget(), b, Qt::NoModifier, from);
        // the hand wanders up to the offset (one pixel at a time) and comes to rest there
        const int steps = std::max(std::abs(offset.x()), std::abs(offset.y()));
        // Multiplying before dividing keeps the smaller component. For (3, -1) with 3 steps,
        // QPoint rounds the results to (1, 0), (2, -1) and (3, -1); dividing first would give (1,
        // 0) each time and never reach the offset.
        for (int i = 1; i <= steps; ++i)
            QTest::mouseMove(w->plot_widget(), from + offset * i / steps);
        QTest::mouseRelease(w->plot_widget(), b, Qt::NoModifier, from + offset);
        if (!drag) {
            QCOMPARE(log.events, QStringList());
            QVERIFY(!w->selection_rect_visible());
        } else {
            QVERIFY(!log.events.isEmpty());
            // One request in total, and one in the spy for this button, means the other spy is
            // empty.
            QCOMPARE(zoom.size() + analysis.size(), 1);
            QCOMPARE((b == Qt::LeftButton ? zoom : analysis).size(), 1);
        }
        QCOMPARE(w->x_view_range(), before); // the view box never moves the view itself
        QVERIFY(!w->vb()->drag_mode());
    }

    // A drag that starts outside the plot area (on an axis) does not belong to the view.
    void dragFromAxisIgnored()
    {
        auto w = plot_test::shownPlot();
        SignalLog log(w->vb());
        QCustomPlot *p = customPlot(*w);
        // Starts 20 px left of the plot area but ends inside it, so the place of the press alone
        // decides.
        const QPoint onAxis(p->axisRect()->left() - 20, p->axisRect()->rect().center().y());
        plot_test::drag(w->plot_widget(), Qt::LeftButton, onAxis, pixelAt(*w, 5.0));
        QVERIFY(log.events.isEmpty());
    }

    void wheel_data()
    {
        QTest::addColumn<int>("delta");
        QTest::addColumn<QString>("event");
        QTest::newRow("away") << 120 << "wheel up";
        QTest::newRow("toward") << -120 << "wheel down";
        QTest::newRow("fine step") << 15 << "wheel up";
        // Only a positive delta counts as up, so zero falls to down. The step of 15 above shows
        // that a fraction of the usual 120 per notch is reported at once and not saved up.
        QTest::newRow("zero") << 0 << "wheel down";
    }
    // The wheel only asks: one event gives one request, and neither the time range nor the voltage
    // range changes.
    void wheel()
    {
        QFETCH(int, delta);
        QFETCH(QString, event);
        auto w = plot_test::shownPlot();
        SignalLog log(w->vb());
        const auto xBefore = w->x_view_range();
        const auto vBefore = w->voltage_view_range();
        sendWheel(w->plot_widget(), pixelAt(*w, 5.0), delta);
        QCOMPARE(log.events, QStringList{event});
        QCOMPARE(w->x_view_range(), xBefore);
        QCOMPARE(w->voltage_view_range(), vBefore);
    }
};

// Creates the QApplication that the plot widgets need, then runs the slots.
QTEST_MAIN(TestInteractionViewBox)
#include "tst_interaction_view_box.moc"
