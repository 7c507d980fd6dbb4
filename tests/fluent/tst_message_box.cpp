/*
 * Tests the modal MessageBox and the translated texts of its buttons. Because exec() blocks until
 * the box is answered, each test that calls it arranges the answer beforehand, either through a
 * ScopedAnswer hook or through a timer that clicks a real button. The translation tests never run
 * the box; they only build it and read its buttons.
 */
#include "button.h"
#include "message_box.h"
#include "translator.h"

#include <QApplication>
#include <QTest>
#include <QTimer>

class tst_MessageBox : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void answeredThroughTheSeam_data()
    {
        QTest::addColumn<bool>("accept");
        QTest::addColumn<int>("result");
        QTest::newRow("OK accepts") << true << int(QDialog::Accepted);
        QTest::newRow("Cancel rejects") << false << int(QDialog::Rejected);
    }

    void answeredThroughTheSeam()
    {
        QFETCH(bool, accept);
        QFETCH(int, result);
        QWidget window;
        window.resize(800, 600);
        window.show();
        auto *page = new QWidget(&window);
        QString seenTitle;
        bool wasModalAndVisible = false;
        // The callback runs inside exec(), while the box is on screen, and its return value
        // becomes Accepted or Rejected. It writes to the locals above by reference, so they have
        // to outlive the hook.
        MessageBox::ScopedAnswer answer([&](MessageBox &box) {
            seenTitle = box.title();
            wasModalAndVisible = box.isModal() && box.isVisible();
            return accept;
        });
        MessageBox box(QStringLiteral("Clear Data and Exit"),
                       QStringLiteral("recorded raw data will be cleared before exit, confirm?"), page);
        QCOMPARE(box.parentWidget(), &window);   // the box belongs to the page's window
        QCOMPARE(box.exec(), result);
        QCOMPARE(seenTitle, QStringLiteral("Clear Data and Exit"));
        QVERIFY(wasModalAndVisible);
        QVERIFY(!box.isVisible());
    }

    void hookIsScoped()
    {
        {
            // The hook is in force only while this object lives; leaving the inner block removes
            // it, so later boxes wait for a real answer again.
            MessageBox::ScopedAnswer answer(true);
            QVERIFY(MessageBox::hasAnswerHook());
        }
        QVERIFY(!MessageBox::hasAnswerHook());
    }

    void realButtonsWithoutSeam()
    {
        MessageBox box(QStringLiteral("t"), QStringLiteral("<i>plain</i>"), nullptr);
        QCOMPARE(box.yesButton->text(), QStringLiteral("OK"));
        QCOMPARE(box.cancelButton->text(), QStringLiteral("Cancel"));
        QCOMPARE(box.content(), QStringLiteral("<i>plain</i>"));
        // A zero timer fires once exec() has started its event loop, so the click reaches a
        // running dialog. Using the box as context cancels the call if the box is destroyed first.
        QTimer::singleShot(0, &box, [&box] { box.cancelButton->click(); });
        QCOMPARE(box.exec(), int(QDialog::Rejected));
    }

    void kitTextsAreTranslated_data()
    {
        QTest::addColumn<QString>("locale");
        QTest::addColumn<QString>("ok");
        QTest::addColumn<QString>("cancel");
        QTest::newRow("zh_CN") << "zh_CN" << QStringLiteral("确定") << QStringLiteral("取消");
        QTest::newRow("zh_HK") << "zh_HK" << QStringLiteral("確定") << QStringLiteral("取消");
        QTest::newRow("zh_TW") << "zh_TW" << QStringLiteral("確定") << QStringLiteral("取消");
        // Japanese keeps "OK" as it is, so in this row the cancel text is what proves that the
        // catalogue was used.
        QTest::newRow("ja_JP") << "ja_JP" << QStringLiteral("OK") << QStringLiteral("キャンセル");
    }

    void kitTextsAreTranslated()
    {
        QFETCH(QString, locale);
        QFETCH(QString, ok);
        QFETCH(QString, cancel);
        // The braces matter: with parentheses this line would declare a function taking a QLocale
        // instead of creating a translator.
        FluentTranslator translator{QLocale(locale)};
        QVERIFY(translator.isLoaded());
        QCOMPARE(translator.translate("SwitchButton", "On").isEmpty(), false);
        ProTranslator pro{QLocale(locale)};
        QVERIFY(pro.isLoaded());
        // The box takes its button texts while it is being built, so the translator is installed
        // for that step only. Removing it straight away keeps the English texts that other tests
        // expect.
        QApplication::installTranslator(&translator);
        MessageBox box(QStringLiteral("t"), QStringLiteral("c"));
        QApplication::removeTranslator(&translator);
        QCOMPARE(box.yesButton->text(), ok);
        QCOMPARE(box.cancelButton->text(), cancel);
    }

    void englishNeedsNoCatalogue()
    {
        // The source texts are already English, so no catalogue is loaded and isLoaded() being
        // false is the normal result here.
        FluentTranslator translator{QLocale(QLocale::English, QLocale::UnitedStates)};
        QVERIFY(!translator.isLoaded());
    }
};

QTEST_MAIN(tst_MessageBox)
#include "tst_message_box.moc"
