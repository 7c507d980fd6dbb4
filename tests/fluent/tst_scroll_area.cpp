// Smooth wheel scrolling of the kit's scroll areas, and the stacking of ExpandLayout.
#include "scroll_area.h"

#include <QApplication>
#include <QScrollBar>
#include <QTest>
#include <QWheelEvent>

namespace {

// Sends one wheel event with the given angle delta to the area's viewport.
bool wheel(QAbstractScrollArea &area, QPoint angleDelta, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    const QPointF at(area.viewport()->width() / 2.0, area.viewport()->height() / 2.0);
    // The pixel delta is left empty, so the area has only the angle delta to scroll by.
    QWheelEvent event(at, area.viewport()->mapToGlobal(at), QPoint(), angleDelta, Qt::NoButton, modifiers,
                      Qt::NoScrollPhase, false);
    // sendEvent delivers at once, so the accepted flag read next is already the area's answer.
    QApplication::sendEvent(area.viewport(), &event);
    return event.isAccepted();
}

// The caller hands the result to setWidget(), which takes ownership of it.
QWidget *tallContent(int width, int height)
{
    auto *content = new QWidget;
    content->setFixedSize(width, height);
    return content;
}

} // namespace

class tst_ScrollArea : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void wheelScrollsBothWaysWithinTheRange()
    {
        ScrollArea area;
        area.resize(300, 200);
        area.setWidget(tallContent(280, 2000));
        area.show();
        QScrollBar *bar = area.verticalScrollBar();
        QVERIFY(bar->maximum() > 500);

        QVERIFY(wheel(area, QPoint(0, -120)));   // one notch towards the user: down
        // The bar gets there gradually, so the value is polled. One notch of 120 is worth 100 px,
        // and the 240 that follows adds 200 to reach 300.
        QTRY_COMPARE(bar->value(), 100);
        QVERIFY(wheel(area, QPoint(0, -240)));
        QTRY_COMPARE(bar->value(), 300);
        QVERIFY(wheel(area, QPoint(0, 120)));    // back up
        QTRY_COMPARE(bar->value(), 200);
        // A tenth of a notch moves a tenth of the way, 10 px, so small deltas must not be rounded
        // away to nothing.
        QVERIFY(wheel(area, QPoint(0, 12)));     // a fine step still moves
        QTRY_COMPARE(bar->value(), 190);

        // Forty notches ask for 4000 px, more than the 2000 px content holds, so the value has to
        // stop at the end of the range in both directions.
        QVERIFY(wheel(area, QPoint(0, 120 * 40)));
        QTRY_COMPARE(bar->value(), 0);
        QVERIFY(wheel(area, QPoint(0, -120 * 40)));
        QTRY_COMPARE(bar->value(), bar->maximum());
    }

    void shiftWheelScrollsSideways()
    {
        ScrollArea area;
        area.resize(200, 200);
        area.setWidget(tallContent(2000, 180));
        area.show();
        QVERIFY(wheel(area, QPoint(0, -120), Qt::ShiftModifier));
        QTRY_COMPARE(area.horizontalScrollBar()->value(), 100);
        QCOMPARE(area.verticalScrollBar()->value(), 0);
    }

    void nothingToScrollLeavesTheEventToTheParent()
    {
        ScrollArea area;
        area.resize(300, 300);
        area.setWidget(tallContent(100, 100));
        area.show();
        // The content fits both ways. An event left unaccepted is one Qt can pass on to the
        // parent, so an outer area could still scroll.
        QVERIFY(!wheel(area, QPoint(0, -120)));
    }

    void singleDirectionAreaTurnsTheWheelIntoItsDirection()
    {
        SingleDirectionScrollArea area(nullptr, Qt::Horizontal);
        area.resize(200, 200);
        area.setWidget(tallContent(2000, 180));
        area.show();
        QCOMPARE(area.verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
        // No modifier is held here: the vertical delta alone has to move the horizontal bar.
        QVERIFY(wheel(area, QPoint(0, -120)));
        QTRY_COMPARE(area.horizontalScrollBar()->value(), 100);
    }

    void expandLayoutStacksAtFullWidth()
    {
        QWidget host;
        auto *layout = new ExpandLayout(&host);
        layout->setContentsMargins(36, 10, 36, 0);
        layout->setSpacing(28);
        auto *fixed = new QWidget;
        fixed->setFixedHeight(70);
        // Would add 500 px and one more spacing if the layout counted hidden widgets.
        auto *hidden = new QWidget;
        hidden->setFixedHeight(500);
        auto *second = new QWidget;
        second->setFixedHeight(50);
        layout->addWidget(fixed);
        layout->addWidget(hidden);
        layout->addWidget(second);
        hidden->hide();
        // Top margin, first widget, one spacing and second widget make 158; the bottom margin is
        // 0.
        QCOMPARE(layout->heightForWidth(400), 10 + 70 + 28 + 50);
        host.resize(400, layout->heightForWidth(400));
        host.show();
        // Runs the layout now instead of waiting for a posted layout request, so the geometries
        // can be compared at once.
        layout->activate();
        QCOMPARE(fixed->geometry(), QRect(36, 10, 400 - 72, 70));
        QCOMPARE(second->geometry(), QRect(36, 10 + 70 + 28, 400 - 72, 50));
    }
};

QTEST_MAIN(tst_ScrollArea)
#include "tst_scroll_area.moc"
