/*
 * Exercises the single-value slider and the two-handle range slider with synthetic mouse events
 * and with values set from code. A user's press, move and release must emit the slider signals,
 * while setters must change values silently. For the range slider, start never passes end,
 * whichever handle moves and whatever order the setters are called in.
 */
#include "slider.h"

#include <QSignalSpy>
#include <QTest>

class tst_Sliders : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void grooveClickJumpsThere()
    {
        Slider slider(Qt::Horizontal);
        slider.resize(420, 24);
        slider.setRange(0, 1000);
        slider.setValue(1000);
        slider.show();
        QVERIFY(QTest::qWaitForWindowExposed(&slider));
        // One list shared by the three handlers records the order between signals, which separate
        // spies would not show.
        QStringList order;
        connect(&slider, &QSlider::sliderPressed, this, [&] { order << "pressed"; });
        connect(&slider, &QSlider::sliderMoved, this, [&](int v) { order << QStringLiteral("moved %1").arg(v); });
        connect(&slider, &QSlider::sliderReleased, this, [&] { order << "released"; });
        // The handle centre stays 10 px off either end, leaving 400 px of travel; a quarter of it
        // is x = 110, or 250 of 1000.
        const QPoint quarter(10 + (420 - 20) / 4, 12);
        QTest::mousePress(&slider, Qt::LeftButton, {}, quarter);
        // Read before the release: the press alone has to move the value there from 1000.
        QCOMPARE(slider.value(), 250);
        QTest::mouseRelease(&slider, Qt::LeftButton, {}, quarter);
        QCOMPARE(order, QStringList({"pressed", "moved 250", "released"}));
    }

    void valueFromCodeEmitsNoUserSignal()
    {
        Slider slider;
        slider.setRange(0, 1000);
        QSignalSpy pressed(&slider, &QSlider::sliderPressed);
        QSignalSpy moved(&slider, &QSlider::sliderMoved);
        QSignalSpy released(&slider, &QSlider::sliderReleased);
        slider.setValue(400);
        // The top of the range is included so that reaching a limit from code is silent too.
        slider.setValue(slider.maximum());
        QCOMPARE(slider.value(), 1000);
        QCOMPARE(pressed.count() + moved.count() + released.count(), 0);
    }

    void rangeIsClampedAndOrdered_data()
    {
        QTest::addColumn<int>("start");
        QTest::addColumn<int>("end");
        QTest::addColumn<int>("expectedStart");
        QTest::addColumn<int>("expectedEnd");
        QTest::newRow("inside") << 100 << 900 << 100 << 900;
        QTest::newRow("end above maximum") << 200 << 1350 << 200 << 1000;
        QTest::newRow("start below minimum") << -40 << 500 << 0 << 500;
        // The start is limited to 1000 and pushes the end from 500 to 1000; the end then asks for
        // 1500 and stays at 1000.
        QTest::newRow("both above") << 1200 << 1500 << 1000 << 1000;
        // 600 lies past the old end of 500, so the end moves to 600 first and then to 800.
        QTest::newRow("start past old end pushes end") << 600 << 800 << 600 << 800;
        // The start reaches 300, then the end at 200 pulls it back to 200: the value set last
        // wins.
        QTest::newRow("end before start pushes start") << 300 << 200 << 200 << 200;
    }

    void rangeIsClampedAndOrdered()
    {
        QFETCH(int, start);
        QFETCH(int, end);
        QFETCH(int, expectedStart);
        QFETCH(int, expectedEnd);
        RangeSlider slider(Qt::Horizontal);
        slider.setRange(0, 1000);
        slider.setRangeStart(0);
        // This is the old end the data rows are worked out against.
        slider.setRangeEnd(500);
        QSignalSpy moved(&slider, &RangeSlider::sliderMoved);
        slider.setRangeStart(start);   // in the order the waveform page uses
        slider.setRangeEnd(end);
        QCOMPARE(slider.rangeStart(), expectedStart);
        QCOMPARE(slider.rangeEnd(), expectedEnd);
        QVERIFY(slider.rangeStart() <= slider.rangeEnd());
        QCOMPARE(moved.count(), 0);   // values from code are no user drags
    }

    void dragEmitsMovedAndHandlesDoNotCross()
    {
        RangeSlider slider(Qt::Horizontal);
        slider.resize(1020, 24);   // 1 px per step between the handle centres
        slider.setRange(0, 1000);
        slider.setRangeValues(200, 600);
        slider.show();
        QVERIFY(QTest::qWaitForWindowExposed(&slider));
        QSignalSpy moved(&slider, &RangeSlider::sliderMoved);
        QSignalSpy pressed(&slider, &RangeSlider::sliderPressed);
        QSignalSpy released(&slider, &RangeSlider::sliderReleased);

        // Drag the start handle from 200 to 300.
        QTest::mousePress(&slider, Qt::LeftButton, {}, QPoint(10 + 200, 12));
        QTest::mouseMove(&slider, QPoint(10 + 300, 12));
        // Checked while the button is still down, so the handle has to follow the move and not
        // wait for the release.
        QCOMPARE(slider.rangeStart(), 300);
        QTest::mouseRelease(&slider, Qt::LeftButton, {}, QPoint(10 + 300, 12));
        QCOMPARE(pressed.count(), 1);
        QCOMPARE(released.count(), 1);
        QVERIFY(moved.count() >= 1);
        QCOMPARE(moved.last().at(0).toInt(), 300);

        // Dragging it beyond the end handle stops at the end handle.
        QTest::mousePress(&slider, Qt::LeftButton, {}, QPoint(10 + 300, 12));
        QTest::mouseMove(&slider, QPoint(10 + 900, 12));
        QTest::mouseRelease(&slider, Qt::LeftButton, {}, QPoint(10 + 900, 12));
        // The handles may meet but not cross: 900 is cut to the end's 600, and the end itself does
        // not move.
        QCOMPARE(slider.rangeStart(), 600);
        QCOMPARE(slider.rangeEnd(), 600);
    }
};

QTEST_MAIN(tst_Sliders)
#include "tst_sliders.moc"
