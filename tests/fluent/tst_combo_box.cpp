/*
 * Pins down what users of ComboBox observe: which entry is current, what text it shows, which
 * signals it sends and when its list opens. Each test builds its own box, so no selection carries
 * over from one to the next. Signal spies are attached at the exact point from which emissions
 * should count, which makes their position among the calls part of the test.
 */
#include "combo_box.h"

#include <QSignalSpy>
#include <QTest>

class tst_ComboBox : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void placeholderUntilFirstSelection()
    {
        // No selection means index -1 and an empty currentText(). The placeholder appears in
        // displayText() alone, so code reading currentText() cannot take it for a choice.
        ComboBox box;
        box.setPlaceholderText(QStringLiteral("Select serial port"));
        QCOMPARE(box.currentIndex(), -1);
        QCOMPARE(box.currentText(), QString());
        QCOMPARE(box.displayText(), QStringLiteral("Select serial port"));

        // Emptying a box that never had a selection keeps the placeholder.
        box.clear();
        QCOMPARE(box.displayText(), QStringLiteral("Select serial port"));

        box.addItem(QStringLiteral("ttyACM0: Meter"));
        QCOMPARE(box.displayText(), QStringLiteral("ttyACM0: Meter"));
        box.clear();
        QCOMPARE(box.displayText(), QString());   // once selected, the placeholder does not return
    }

    void firstItemBecomesCurrentWithNotifications()
    {
        ComboBox box;
        // Both spies exist before the first add, so they record the automatic move to index 0. Two
        // items go in, yet each count stays at 1 because the second add leaves the selection
        // alone.
        QSignalSpy index(&box, &ComboBox::currentIndexChanged);
        QSignalSpy text(&box, &ComboBox::currentTextChanged);
        box.addItem(QStringLiteral("Global Stats"));
        box.addItem(QStringLiteral("10 Minute Stats"), QVariant(600));
        QCOMPARE(box.currentIndex(), 0);
        QCOMPARE(index.count(), 1);
        QCOMPARE(index.first().at(0).toInt(), 0);
        QCOMPARE(text.count(), 1);
        QCOMPARE(text.first().at(0).toString(), QStringLiteral("Global Stats"));
        QVERIFY(!box.itemData(0).isValid());
        QCOMPARE(box.itemData(1).toInt(), 600);
    }

    void clearIsSilent()
    {
        ComboBox box;
        box.addItems({QStringLiteral("a"), QStringLiteral("b")});
        box.setCurrentIndex(1);
        // Attached after the fill and the move to index 1, so a count of zero below speaks for
        // clear() alone.
        QSignalSpy index(&box, &ComboBox::currentIndexChanged);
        QSignalSpy text(&box, &ComboBox::currentTextChanged);
        box.clear();
        QCOMPARE(box.count(), 0);
        QCOMPARE(box.currentIndex(), -1);
        QCOMPARE(box.currentText(), QString());
        QCOMPARE(index.count(), 0);
        QCOMPARE(text.count(), 0);
        // Refilling with the same first text still reports that text once.
        box.addItem(QStringLiteral("a"));
        QCOMPARE(index.count(), 1);
        QCOMPARE(text.count(), 1);
        QCOMPARE(text.first().at(0).toString(), QStringLiteral("a"));
    }

    void settingTheCurrentIndexAgainEmitsNothing()
    {
        ComboBox box;
        box.addItems({QStringLiteral("Use official firmware downloaded by default"), QStringLiteral("Use a custom firmware")});
        QSignalSpy index(&box, &ComboBox::currentIndexChanged);
        box.setCurrentIndex(1);
        box.setCurrentIndex(1);
        QCOMPARE(index.count(), 1);
        box.setCurrentIndex(5);   // out of range: ignored
        QCOMPARE(box.currentIndex(), 1);
    }

    void sameTextsPickTheFirst()
    {
        ComboBox box;
        box.addItems({QStringLiteral("x"), QStringLiteral("y"), QStringLiteral("y")});
        // "y" sits at 1 and 2 and the lowest match wins, so selecting by text cannot reach index
        // 2.
        QCOMPARE(box.findText(QStringLiteral("y")), 1);
        box.setCurrentText(QStringLiteral("y"));
        QCOMPARE(box.currentIndex(), 1);
    }

    void listOpensOnRelease()
    {
        ComboBox box;
        box.addItems({QStringLiteral("a"), QStringLiteral("b")});
        box.resize(200, 32);
        box.show();
        QVERIFY(QTest::qWaitForWindowExposed(&box));
        QTest::mousePress(&box, Qt::LeftButton, {}, QPoint(50, 16));
        // A press by itself must leave the list closed; the release is what opens it.
        QVERIFY(!box.isPopupVisible());
        QTest::mouseRelease(&box, Qt::LeftButton, {}, QPoint(50, 16));
        QVERIFY(box.isPopupVisible());
        box.hidePopup();
    }
};

QTEST_MAIN(tst_ComboBox)
#include "tst_combo_box.moc"
