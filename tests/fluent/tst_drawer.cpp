/*
 * Exercises a Drawer that slides over a parent page from one of its four edges. One table-driven
 * test runs each edge through expand, parent resize and collapse; the other decides whether a
 * click elsewhere on the page closes the drawer. State flags change at once while geometry and
 * hiding arrive later, so the flags are compared directly and the rest is polled.
 */
#include "drawer.h"

#include <QLabel>
#include <QSignalSpy>
#include <QTest>

class tst_Drawer : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void followsParentSize_data()
    {
        QTest::addColumn<int>("position");
        // The enum travels as an int, which a test table can store without registering
        // DrawerPosition as a metatype.
        QTest::newRow("top") << int(DrawerPosition::TOP);
        QTest::newRow("bottom") << int(DrawerPosition::BOTTOM);
        QTest::newRow("left") << int(DrawerPosition::LEFT);
        QTest::newRow("right") << int(DrawerPosition::RIGHT);
    }

    void followsParentSize()
    {
        QFETCH(int, position);
        QWidget page;
        page.resize(900, 600);
        auto *content = new QLabel(QStringLiteral("Regional Analysis Results"));
        content->setMinimumSize(350, 180);
        // Declared after the page so that it is destroyed first; otherwise the parent page would
        // try to delete a child that lives on the stack.
        Drawer drawer(content, &page, DrawerPosition(position));
        page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page));
        QVERIFY(drawer.isHidden());
        drawer.expand();
        QVERIFY(drawer.isExpanded());
        QTRY_COMPARE(drawer.geometry(), drawer.expandedGeometry());
        const bool horizontalEdge = position == int(DrawerPosition::TOP) || position == int(DrawerPosition::BOTTOM);
        if (horizontalEdge)
            QCOMPARE(drawer.width(), 900);
        else
            QCOMPARE(drawer.height(), 600);

        page.resize(1200, 700);
        QTRY_COMPARE(drawer.geometry(), drawer.expandedGeometry());
        if (horizontalEdge) {
            QCOMPARE(drawer.width(), 1200);
            // A top drawer stays at y 0, while a bottom one must end on the new lower edge: with a
            // height of 180 its y would be 700 - 180 = 520.
            QCOMPARE(drawer.y(), position == int(DrawerPosition::TOP) ? 0 : 700 - drawer.height());
        } else {
            QCOMPARE(drawer.height(), 700);
            QCOMPARE(drawer.x(), position == int(DrawerPosition::LEFT) ? 0 : 1200 - drawer.width());
        }
        QVERIFY(page.rect().contains(drawer.geometry()));

        drawer.collapse();
        QTRY_VERIFY(drawer.isHidden());
        QVERIFY(!drawer.isExpanded());
    }

    void clickOutsideRespectsTheSwitch_data()
    {
        QTest::addColumn<bool>("hideOnClick");
        QTest::newRow("kept open") << false;
        QTest::newRow("hides") << true;
    }

    void clickOutsideRespectsTheSwitch()
    {
        QFETCH(bool, hideOnClick);
        QWidget page;
        page.resize(900, 600);
        auto *below = new QWidget(&page);
        // This widget covers y 400 to 599 of the page, so the click at its local y 150 lands at
        // page y 550, away from the top edge.
        below->setGeometry(0, 400, 900, 200);
        Drawer drawer(new QLabel(QStringLiteral("content")), &page, DrawerPosition::TOP);
        drawer.setHideOnClickOutside(hideOnClick);
        QSignalSpy collapsed(&drawer, &Drawer::collapsed);
        page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page));
        drawer.expand();
        QTRY_COMPARE(drawer.geometry(), drawer.expandedGeometry());
        QTest::mouseClick(below, Qt::LeftButton, {}, QPoint(450, 150));
        QCOMPARE(drawer.isExpanded(), !hideOnClick);
        QCOMPARE(collapsed.count(), hideOnClick ? 1 : 0);
    }
};

QTEST_MAIN(tst_Drawer)
#include "tst_drawer.moc"
