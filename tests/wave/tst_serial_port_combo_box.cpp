/*
 * Fills a SerialPortComboBox by a mouse press or by updatePorts() and compares its items with a
 * list read separately from the system. Both readings must agree in content and order, so a port
 * plugged in or removed between them fails the test. Signal spies are attached after the starting
 * choice is made and thus record only the refresh.
 */
#include "serial_port_combo_box.h"

#include <QSerialPortInfo>
#include <QSignalSpy>
#include <QTest>

namespace {

// Builds the item texts in the form "name: description". A port without a description still gets
// the colon and the space.
QStringList systemPortTexts()
{
    QStringList out;
    for (const QSerialPortInfo &port : QSerialPortInfo::availablePorts())
        out << port.portName() + QStringLiteral(": ") + port.description();
    return out;
}

QStringList items(const ComboBox &box)
{
    QStringList out;
    for (int i = 0; i < box.count(); ++i)
        out << box.itemText(i);
    return out;
}

} // namespace

// The serial-port selector: enumeration on every press, the kept choice, and no
// notification from emptying the list. The ports are whatever this machine has, so the
// expectations are derived from Qt's own enumeration.
class tst_SerialPortComboBox : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void placeholderUntilAnItemIsCurrent();
    void pressListsEveryPort();
    void vanishedChoiceFallsBackToTheFirstPort();
    void keptChoiceIsSelectedAgain();
};

// The placeholder is only displayed: currentText() stays empty, so callers can tell that nothing
// is chosen.
void tst_SerialPortComboBox::placeholderUntilAnItemIsCurrent()
{
    SerialPortComboBox box;
    QCOMPARE(box.placeholderText(), QStringLiteral("Select serial port"));
    QCOMPARE(box.count(), 0);
    QCOMPARE(box.currentIndex(), -1);
    QCOMPARE(box.currentText(), QString());
    QCOMPARE(box.displayText(), QStringLiteral("Select serial port"));
}

void tst_SerialPortComboBox::pressListsEveryPort()
{
    SerialPortComboBox box;
    box.resize(300, 32);
    box.show();
    QVERIFY(QTest::qWaitForWindowExposed(&box));
    QTest::mousePress(&box, Qt::LeftButton);
    const QStringList expected = systemPortTexts();
    QCOMPARE(items(box), expected);
    // With no earlier choice the first port becomes current; an empty list leaves -1.
    QCOMPARE(box.currentIndex(), expected.isEmpty() ? -1 : 0);
    QTest::mouseRelease(&box, Qt::LeftButton);
    box.hidePopup();
}

// The first item added to an empty box becomes current, which makes the made-up port the choice to
// be lost.
void tst_SerialPortComboBox::vanishedChoiceFallsBackToTheFirstPort()
{
    SerialPortComboBox box;
    box.addItem(QStringLiteral("ttyGONE0: a port that is not there"));
    QCOMPARE(box.currentIndex(), 0);
    QSignalSpy texts(&box, &ComboBox::currentTextChanged);
    QSignalSpy indexes(&box, &ComboBox::currentIndexChanged);
    box.updatePorts();
    const QStringList expected = systemPortTexts();
    QCOMPARE(items(box), expected);
    if (expected.isEmpty()) {
        // Emptied without notification; the placeholder does not come back.
        QCOMPARE(box.currentIndex(), -1);
        QCOMPARE(box.currentText(), QString());
        QCOMPARE(texts.count(), 0);
        QCOMPARE(indexes.count(), 0);
        QCOMPARE(box.displayText(), QString());
    } else {
        QCOMPARE(box.currentText(), expected.first());
        // One notification only: emptying the list must not announce an empty text first.
        QCOMPARE(texts.count(), 1);
        QCOMPARE(texts.first().first().toString(), expected.first());
    }
}

void tst_SerialPortComboBox::keptChoiceIsSelectedAgain()
{
    const QStringList expected = systemPortTexts();
    if (expected.isEmpty())
        QSKIP("this machine lists no serial port");
    SerialPortComboBox box;
    box.updatePorts();
    // The last port differs from the first where there are two or more, so a plain fallback to
    // index 0 would be noticed.
    box.setCurrentIndex(box.count() - 1);
    const QString chosen = box.currentText();
    QSignalSpy texts(&box, &ComboBox::currentTextChanged);
    box.updatePorts();
    QCOMPARE(box.currentText(), chosen);
    QCOMPARE(box.currentIndex(), expected.indexOf(chosen));
    // Listeners see the first port's text, then the remembered one (once when it is first).
    QVERIFY(!texts.isEmpty());
    QCOMPARE(texts.first().first().toString(), expected.first());
    QCOMPARE(texts.last().first().toString(), chosen);
}

QTEST_MAIN(tst_SerialPortComboBox)
#include "tst_serial_port_combo_box.moc"
