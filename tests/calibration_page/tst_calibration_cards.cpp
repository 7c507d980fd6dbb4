// The calibration page's two cards: range rows and their captions, the connect button's two
// looks and its one width in every language, the spin boxes' limits and what typing in them
// keeps.
#include "calibration_app_info_card.h"
#include "calibration_card.h"
#include "icon.h"
#include "resources.h"
#include "serial_port_combo_box.h"
#include "statistics_widget.h"

#include "button.h"
#include "label.h"

#include <QApplication>
#include <QDoubleSpinBox>
#include <QTest>
#include <QTranslator>

#include <memory>

namespace {

// Installs the program's catalogue of a locale ("" for English) while it lives.
class ScopedLanguage
{
public:
    // An empty locale returns before a translator is made, so m_translator stays null and the
    // texts appear as written in the source, in English.
    explicit ScopedLanguage(const QString &locale)
    {
        if (locale.isEmpty())
            return;
        m_translator = std::make_unique<QTranslator>();
        // Only a catalogue that loads is installed. After a failed load the translator object
        // exists but is empty, which loaded() reports as false.
        if (m_translator->load(QStringLiteral(":/app/i18n/app.%1.qm").arg(locale)))
            QCoreApplication::installTranslator(m_translator.get());
    }
    // Runs before m_translator is released, so the application lets go of the catalogue while the
    // object still exists. The next data row then starts without it.
    ~ScopedLanguage()
    {
        if (m_translator)
            QCoreApplication::removeTranslator(m_translator.get());
    }
    // A null translator counts as loaded, because English needs no catalogue. A test should check
    // this first; otherwise a missing catalogue would show up as a puzzling text mismatch.
    bool loaded() const { return !m_translator || !m_translator->isEmpty(); }

private:
    std::unique_ptr<QTranslator> m_translator;
};

// Icons are compared by their path for the light theme, whatever theme is active. A button without
// a Fluent icon gives an empty string, so the comparison fails rather than reading through a null
// pointer.
QString iconPath(const PushButton *button)
{
    const FluentIconBase *icon = button->fluentIcon().fluent();
    return icon ? icon->path(Theme::LIGHT) : QString();
}

} // namespace

// Each test builds its own cards, without the page around them, so no state passes from one test
// to the next.
class tst_CalibrationCards : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { initResources(); }

    // Shared by two tests through their own _data functions. Qt Test does not run a function whose
    // name ends in _data as a test. Only rangeRows() fetches the "high" column.
    void languages_data()
    {
        QTest::addColumn<QString>("locale");
        QTest::addColumn<QString>("high");
        QTest::newRow("English") << "" << "High";
        QTest::newRow("Japanese") << "ja_JP" << "高";
        QTest::newRow("Simplified Chinese") << "zh_CN" << "高";
    }

    // Captions, units and resistor texts stay the same in every language; the names follow it.
    void rangeRows_data() { languages_data(); }
    void rangeRows()
    {
        QFETCH(QString, locale);
        QFETCH(QString, high);
        // Declared before the card, so the catalogue is in place while the card builds its texts
        // and is removed only after the card is destroyed.
        ScopedLanguage language(locale);
        QVERIFY(language.loaded());
        CalibrationCard card;

        // The order counts as well as the contents: the ids must come out ascending.
        QCOMPARE(card.rows.keys(), (QList<int>{1, 2, 3}));
        QCOMPARE(card.rows[3].name, high);
        QCOMPARE(card.rows[1].unitLabel->text(), QStringLiteral("µA"));
        QCOMPARE(card.rows[2].unitLabel->text(), QStringLiteral("µA"));
        QCOMPARE(card.rows[3].unitLabel->text(), QStringLiteral("mA"));
        for (int id : {1, 2, 3})
            QCOMPARE(card.rows[id].range_id, id);

        // Five groups: serial port, Low, Mid, High, factory reset.
        QCOMPARE(card.groupCount(), 5);
        // Group 0 is the serial port, so for the three rows the group index equals the range id.
        const QStringList captions{card.groups()[1]->content(), card.groups()[2]->content(),
                                   card.groups()[3]->content()};
        // Each resistor times its step gives about the same voltage: 0.5 Ω × 29.2969 µA and 5 mΩ ×
        // 2.9297 mA are both about 14.65 µV. That is a quick check when a caption changes.
        QCOMPARE(captions, (QStringList{QStringLiteral("50 Ω · 0.293 µA/LSB"), QStringLiteral("0.5 Ω · 29.2969 µA/LSB"),
                                        QStringLiteral("5 mΩ · 2.9297 mA/LSB")}));
        QCOMPARE(card.groups().first(), card.portItem);
        QCOMPARE(card.groups().last(), card.resetItem);
        QVERIFY(card.resetItem->isSeparatorVisible());   // a line above the bottom bar too

        CalibrationAppInfoCard info;
        QCOMPARE(info.protocolWidget->valueLabel->text(), QStringLiteral("V1"));
    }

    void captionsFromTheNominalScales()
    {
        QCOMPARE(CalibrationCard::rangeCaption(1, QStringLiteral("µA")), QStringLiteral("50 Ω · 0.293 µA/LSB"));
        QCOMPARE(CalibrationCard::rangeCaption(2, QStringLiteral("µA")), QStringLiteral("0.5 Ω · 29.2969 µA/LSB"));
        QCOMPARE(CalibrationCard::rangeCaption(3, QStringLiteral("mA")), QStringLiteral("5 mΩ · 2.9297 mA/LSB"));
        // The High scale in the other unit: 2929.69 µA is 2.92969 mA, which the line above expects
        // rounded to 2.9297.
        QCOMPARE(CalibrationCard::rangeCaption(3, QStringLiteral("µA")), QStringLiteral("5 mΩ · 2929.69 µA/LSB"));
        // Range ids start at 1, so id 0 has no resistor and gives an empty text.
        QCOMPARE(senseResistor(0), QString());
    }

    // The connect button fits both of its texts, with the icon, and never changes its width.
    void connectButtonKeepsOneWidth_data() { languages_data(); }
    void connectButtonKeepsOneWidth()
    {
        QFETCH(QString, locale);
        ScopedLanguage language(locale);
        CalibrationCard card;
        card.resize(900, 600);
        // The card has to be shown for its layout to run; before that, width() is not the laid-out
        // width.
        card.show();
        PrimaryPushButton *button = card.connectButton;
        const int width = button->width();
        // Equal minimum and maximum mean the width is fixed, so the layout cannot stretch or
        // shrink the button.
        QCOMPARE(button->minimumWidth(), button->maximumWidth());

        QCOMPARE(button->text(), CalibrationCard::tr("Connect"));
        QCOMPARE(iconPath(button), Icon::LINK.path(Theme::LIGHT));
        // The size hint follows the current text and icon, so each look's hint has to be read
        // while that look is on.
        const int connectHint = button->sizeHint().width();
        card.setConnected(true);
        // The second identical call must change nothing: setConnected() sets a state and does not
        // toggle it.
        card.setConnected(true);
        QCOMPARE(button->text(), CalibrationCard::tr("Disconnect"));
        QCOMPARE(iconPath(button), Icon::LINK_CLOSE.path(Theme::LIGHT));
        const int disconnectHint = button->sizeHint().width();
        // Lets pending layout requests run, so a width that did change would be seen by the next
        // check.
        QCoreApplication::processEvents();
        QCOMPARE(button->width(), width);
        // The width is exactly the wider of the two hints: less would cut off one text, more would
        // be unneeded space.
        QCOMPARE(width, qMax(connectHint, disconnectHint));
        if (locale == QLatin1String("ja_JP"))
            QVERIFY(connectHint > disconnectHint);   // "接続を開く" is the longer text
        card.setConnected(false);
        QCoreApplication::processEvents();
        QCOMPARE(button->text(), CalibrationCard::tr("Connect"));
        QCOMPARE(iconPath(button), Icon::LINK.path(Theme::LIGHT));
        QCOMPARE(button->width(), width);
    }

    void initialLook()
    {
        CalibrationCard card;
        CalibrationAppInfoCard info;
        // The card is not shown in this test, so isVisible() would be false for every child.
        // isHidden() tells whether the button itself was hidden.
        QVERIFY(card.cancelButton->isHidden());
        QCOMPARE(card.portComboBox->width(), 240);
        QCOMPARE(info.deviceWidget->valueLabel->text(), QStringLiteral("Not selected"));
        QCOMPARE(info.statusWidget->valueLabel->text(), QStringLiteral("Not read"));
        // std::as_const keeps the range-for from detaching a shared Qt container.
        for (const CalibrationRow &row : std::as_const(card.rows)) {
            QCOMPARE(row.gainSpin->text(), QStringLiteral("1.000000"));
            QCOMPARE(row.offsetSpin->text(), QStringLiteral("0.00"));
            QCOMPARE(row.setButton->text(), QStringLiteral("Apply"));
        }
    }

    void spinBoxesClampAndRound()
    {
        CalibrationCard card;
        QDoubleSpinBox *gain = card.rows[2].gainSpin;
        QDoubleSpinBox *offset = card.rows[2].offsetSpin;
        // The gain's bounds are 0.75 and 1.25. setValue() outside them lands on the nearer bound:
        // 1.3 gives 1.25, and 0.5 below gives 0.75.
        gain->setValue(1.3);
        QCOMPARE(gain->value(), 1.25);
        gain->setValue(0.5);
        QCOMPARE(gain->value(), 0.75);
        // The difference is in the seventh decimal and the box keeps six, so it rounds away.
        gain->setValue(1.0000004);
        QCOMPARE(gain->text(), QStringLiteral("1.000000"));
        offset->setValue(2e6);
        QCOMPARE(offset->value(), 1000000.0);
        offset->setValue(-2e6);
        QCOMPARE(offset->value(), -1000000.0);
        offset->setValue(-1.2345);
        QCOMPARE(offset->text(), QStringLiteral("-1.23"));
    }

    // Typing keeps a well-formed number in the field even outside the range and refuses other
    // keys and extra decimals; when the focus leaves, the value is the nearest bound. A field
    // left empty returns to its previous value.
    void typedValuesClampWhenTheFocusLeaves_data()
    {
        QTest::addColumn<bool>("gainBox");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("shown");   // the field while typing
        QTest::addColumn<double>("value");    // once the focus has left
        QTest::newRow("gain above") << true << "1.3" << "1.3" << 1.25;
        QTest::newRow("gain below") << true << "0.5" << "0.5" << 0.75;
        QTest::newRow("gain in range") << true << "1.1" << "1.1" << 1.1;
        // The seventh decimal is refused as a key, not rounded in: the result is 1.234567, where
        // rounding would give 1.234568.
        QTest::newRow("gain, seven decimals") << true << "1.2345678" << "1.234567" << 1.234567;
        // "x" and "e" are dropped while "1", "." and "3" pass, leaving 1.3. That is above the
        // maximum and becomes 1.25 once the focus leaves.
        QTest::newRow("gain, letters refused") << true << "1x.e3" << "1.3" << 1.25;
        QTest::newRow("gain empty") << true << "" << "" << 1.0;
        QTest::newRow("offset above") << false << "2000000" << "2000000" << 1000000.0;
        QTest::newRow("offset below") << false << "-5000000" << "-5000000" << -1000000.0;
        QTest::newRow("offset, three decimals") << false << "-1.234" << "-1.23" << -1.23;
        // A sign alone is accepted as the start of a number, but it is no value, so the box
        // returns to its earlier 0.
        QTest::newRow("offset, lone sign") << false << "-" << "-" << 0.0;
    }

    void typedValuesClampWhenTheFocusLeaves()
    {
        QFETCH(bool, gainBox);
        QFETCH(QString, typed);
        QFETCH(QString, shown);
        QFETCH(double, value);
        CalibrationCard card;
        card.resize(900, 600);
        card.show();
        card.activateWindow();
        // A widget gets the keyboard focus only in an active window, so without this wait the
        // hasFocus() check could fail.
        QVERIFY(QTest::qWaitForWindowActive(&card));
        QDoubleSpinBox *box = gainBox ? card.rows[1].gainSpin : card.rows[1].offsetSpin;
        box->setFocus();
        QVERIFY(box->hasFocus());
        // Clears the initial text first; otherwise the typed keys would be inserted into
        // "1.000000" or "0.00".
        box->selectAll();
        QTest::keyClick(box, Qt::Key_Backspace);
        QTest::keyClicks(box, typed);
        QCOMPARE(box->text(), shown);

        QTest::keyClick(box, Qt::Key_Tab);
        QVERIFY(!box->hasFocus());
        QCOMPARE(box->value(), value);
        // Leaving the box also rewrites its text with the full decimals: "1.3" becomes "1.250000".
        QCOMPARE(box->text(), QString::number(value, 'f', box->decimals()));
    }
};

QTEST_MAIN(tst_CalibrationCards)
#include "tst_calibration_cards.moc"
