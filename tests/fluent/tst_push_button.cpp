// A compactable push button: laid out narrower than its text it shows its icon only; a plain
// one never goes below its text.
#include "button.h"
#include "fluent_icon.h"

#include <QHBoxLayout>
#include <QTest>

class tst_PushButton : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void compactsOnlyWhenAllowedAndSqueezed_data()
    {
        QTest::addColumn<bool>("compactable");
        QTest::addColumn<int>("barWidth");
        QTest::addColumn<bool>("compact");
        QTest::newRow("plain, wide") << false << 600 << false;
        QTest::newRow("plain, narrow") << false << 120 << false;
        QTest::newRow("compactable, wide") << true << 600 << false;
        QTest::newRow("compactable, narrow") << true << 120 << true;
    }
    void compactsOnlyWhenAllowedAndSqueezed()
    {
        QFETCH(bool, compactable);
        QFETCH(int, barWidth);
        QFETCH(bool, compact);
        QWidget bar;
        // Installed on bar, the layout makes the buttons children of bar when they are added, so
        // the stack widget deletes them.
        auto *layout = new QHBoxLayout(&bar);
        auto *a = new PushButton(FluentIcon::FOLDER, QStringLiteral("Load Data"));
        auto *b = new PushButton(FluentIcon::SHARE, QStringLiteral("Export Data"));
        for (PushButton *button : {a, b}) {
            button->setCompactable(compactable);
            layout->addWidget(button);
        }
        // The two labelled buttons fit side by side in 600 px but not in 120 px, so only the
        // narrow rows put pressure on the widths.
        bar.resize(barWidth, 60);
        bar.show();
        // The widths below come from the layout, so the window has to be up before they are read.
        QVERIFY(QTest::qWaitForWindowExposed(&bar));
        for (PushButton *button : {a, b}) {
            QCOMPARE(button->isCompact(), compact);
            QCOMPARE(button->text().isEmpty(), false); // the text stays, only its drawing goes
            // A plain button refuses to shrink by reporting its full size as its minimum; a
            // compactable one reports a narrower minimum, which lets the layout squeeze it.
            if (!compactable)
                QCOMPARE(button->minimumSizeHint(), button->sizeHint());
            else
                QVERIFY(button->minimumSizeHint().width() < button->sizeHint().width());
            if (!compact)
                QVERIFY(button->width() >= button->sizeHint().width());
        }
        // Plain buttons at 120 px are not checked for this, only the compact ones, which must fit
        // without overlapping.
        if (compact)
            QVERIFY(!a->geometry().intersects(b->geometry()));
    }
};

QTEST_MAIN(tst_PushButton)
#include "tst_push_button.moc"
