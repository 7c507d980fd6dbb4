/*
 * Checks that setting cards and their config items stay in step in both directions, that push
 * cards forward clicks, and that a group of cards stacks and scrolls. A change made through a
 * card's control must land in the item, and a change made through qconfig().set() must show on the
 * card. The items are local to each test, so no values carry over between tests.
 */
#include "button.h"
#include "combo_box.h"
#include "config_validator.h"
#include "qconfig.h"
#include "scroll_area.h"
#include "setting_card.h"

#include <QSignalSpy>
#include <QScrollBar>
#include <QTest>

class tst_SettingCards : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void switchCardWritesItsItem()
    {
        // Declared before the card, which gets a pointer to it, so that it is destroyed after the
        // card.
        ConfigItem item(QStringLiteral("MainWindow"), QStringLiteral("MicaEnabled"), false);
        SwitchSettingCard card(FluentIcon::TRANSPARENT, QStringLiteral("Mica effect"), QStringLiteral("content"), &item);
        QVERIFY(!card.isChecked());
        QSignalSpy changed(&card, &SwitchSettingCard::checkedChanged);
        card.switchButton->setChecked(true);
        QCOMPARE(item.value().toBool(), true);
        QCOMPARE(changed.count(), 1);
        QCOMPARE(changed.first().at(0).toBool(), true);
        QCOMPARE(card.switchButton->text(), QStringLiteral("On"));
        // A change of the item shows on the card.
        qconfig().set(item, false, false);
        QVERIFY(!card.isChecked());
        QCOMPARE(card.switchButton->text(), QStringLiteral("Off"));
    }

    void comboCardPairsTextsWithOptions()
    {
        // Options and texts are paired by position, so both lists need the same order: "125%"
        // stands second, as does 1.25.
        OptionsConfigItem item(QStringLiteral("MainWindow"), QStringLiteral("DpiScale"), QStringLiteral("Auto"),
                               std::make_shared<OptionsValidator>(QVariantList{1, 1.25, 1.5, QStringLiteral("Auto")}));
        ComboBoxSettingCard card(&item, FluentIcon::ZOOM, QStringLiteral("Interface zoom"), QStringLiteral("c"),
                                 {QStringLiteral("100%"), QStringLiteral("125%"), QStringLiteral("150%"),
                                  QStringLiteral("Use system setting")});
        // The default "Auto" is the fourth option, hence index 3.
        QCOMPARE(card.comboBox->currentIndex(), 3);
        card.comboBox->resize(200, 32);
        card.show();
        QVERIFY(QTest::qWaitForWindowExposed(&card));
        // The user picks "125%": the item holds option 1.
        card.comboBox->showPopup();
        // The popup is looked up as a child widget of the box without naming its type, so the
        // first widget child found is taken.
        auto *menu = card.comboBox->findChild<QWidget *>();
        QVERIFY(menu && menu->isVisible());
        // The y offset adds up to 54, which lies in the second row. No press is sent: the move and
        // the release are enough to pick the entry.
        QTest::mouseMove(menu, QPoint(40, 6 + 4 + 34 + 10));
        QTest::mouseRelease(menu, Qt::LeftButton, {}, QPoint(40, 6 + 4 + 34 + 10));
        QCOMPARE(card.comboBox->currentIndex(), 1);
        QCOMPARE(item.value().toDouble(), 1.25);
        // Setting the item from code moves the box without writing again.
        qconfig().set(item, 1.5, false);
        QCOMPARE(card.comboBox->currentIndex(), 2);
    }

    void pushCardsForwardClicks()
    {
        PrimaryPushSettingCard card(QStringLiteral("Check update"), QStringLiteral(":/missing.png"),
                                    QStringLiteral("About"), QStringLiteral("rights"));
        QSignalSpy clicked(&card, &PushSettingCard::clicked);
        card.button->click();
        QCOMPARE(clicked.count(), 1);
    }

    void groupStacksCardsAndScrolls()
    {
        SingleDirectionScrollArea area;
        auto *content = new QWidget;
        auto *layout = new ExpandLayout(content);
        layout->setSpacing(28);
        layout->setContentsMargins(36, 10, 36, 0);
        auto *group = new SettingCardGroup(QStringLiteral("Personalization"), content);
        for (int i = 0; i < 8; ++i)
            group->addSettingCard(new PushSettingCard(QStringLiteral("Go"), FluentIcon::HELP, QStringLiteral("t"),
                                                      QStringLiteral("c")));
        layout->addWidget(group);
        area.setWidget(content);
        // Lets the content follow the viewport's width, which the width check at the end depends
        // on.
        area.setWidgetResizable(true);
        area.resize(600, 300);
        area.show();
        QVERIFY(QTest::qWaitForWindowExposed(&area));
        // Eight cards of at least 70 px need 560 px, well over the 300 px area, so a scroll range
        // must appear.
        QTRY_VERIFY(content->height() >= 8 * 70);
        QVERIFY(area.verticalScrollBar()->maximum() > 0);
        // The 72 px are the left and right margins of 36 each.
        QCOMPARE(group->width(), content->width() - 72);
        QCOMPARE(group->x(), 36);
    }
};

QTEST_MAIN(tst_SettingCards)
#include "tst_setting_cards.moc"
