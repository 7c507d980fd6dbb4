// A compactable push button: laid out narrower than its text it shows its icon and its text
// cut with "…", or its icon only when not even two characters fit, and offers the full text
// as a tool tip; a plain one never goes below its text.
#include "button.h"
#include "fluent_icon.h"
#include "tool_tip_probe.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QTest>

namespace {

constexpr QChar ellipsis(0x2026);

// The horizontal extent of what is drawn inside the button's frame (icon and text): the
// columns of the frame's inner band that hold a pixel other than the fill.
std::pair<int, int> inkExtent(QWidget *button)
{
    const QImage image = button->grab().toImage();
    const int inset = 4;
    const QRgb fill = image.pixel(inset, image.height() / 2);
    int left = -1, right = -1;
    for (int x = inset; x < image.width() - inset; ++x)
        for (int y = inset; y < image.height() - inset; ++y)
            if (image.pixel(x, y) != fill) {
                if (left < 0)
                    left = x;
                right = x;
                break;
            }
    return {left, right};
}

} // namespace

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

    // From the full width down to the icon: the text shows whole, cut at the end with "…"
    // (two characters at least), or not at all; while not whole it is the tool tip, unless
    // the button has a tool tip of its own.
    void showsWhatFitsOfItsText_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("width");   // "hint", "hint±N", "min", "two" / "one": a pixel
                                              // more than two characters / one and "…" need
        QTest::addColumn<QString>("shown");   // "whole", "elided", "none"
        QTest::newRow("full hint") << QStringLiteral("Export Data") << QStringLiteral("hint") << QStringLiteral("whole");
        QTest::newRow("wider than the hint") << QStringLiteral("Export Data") << QStringLiteral("hint+40") << QStringLiteral("whole");
        QTest::newRow("a little less") << QStringLiteral("Export Data") << QStringLiteral("hint-1") << QStringLiteral("elided");
        QTest::newRow("much less") << QStringLiteral("Export Data") << QStringLiteral("hint-35") << QStringLiteral("elided");
        QTest::newRow("two characters fit") << QStringLiteral("Export Data") << QStringLiteral("two") << QStringLiteral("elided");
        QTest::newRow("one character fits") << QStringLiteral("Export Data") << QStringLiteral("one") << QStringLiteral("none");
        QTest::newRow("the minimum") << QStringLiteral("Export Data") << QStringLiteral("min") << QStringLiteral("none");
        QTest::newRow("ja, a little less") << QStringLiteral("データをエクスポート") << QStringLiteral("hint-1") << QStringLiteral("elided");
        QTest::newRow("ja, much less") << QStringLiteral("データをエクスポート") << QStringLiteral("hint-70") << QStringLiteral("elided");
        QTest::newRow("ja, two characters fit") << QStringLiteral("データをエクスポート") << QStringLiteral("two") << QStringLiteral("elided");
        QTest::newRow("ja, one character fits") << QStringLiteral("データをエクスポート") << QStringLiteral("one") << QStringLiteral("none");
        QTest::newRow("ja, the minimum") << QStringLiteral("データをエクスポート") << QStringLiteral("min") << QStringLiteral("none");
    }
    void showsWhatFitsOfItsText()
    {
        QFETCH(QString, text);
        QFETCH(QString, width);
        QFETCH(QString, shown);
        PushButton button(FluentIcon::SHARE, text);
        button.setCompactable(true);
        const QFontMetrics fm(button.font());
        const int hint = button.sizeHint().width();
        // what the button adds to its text: margins, icon and gap
        const int chrome = hint - fm.horizontalAdvance(text);
        int w = 0;
        if (width == QLatin1String("min"))
            w = button.minimumSizeHint().width();
        else if (width == QLatin1String("two") || width == QLatin1String("one"))
            w = chrome + fm.horizontalAdvance(text.left(width == QLatin1String("two") ? 2 : 1) + ellipsis) + 1;
        else
            w = hint + width.mid(4).toInt();
        QVERIFY2(w >= button.minimumSizeHint().width() && w < hint + 100, qPrintable(QString::number(w)));
        button.resize(w, button.sizeHint().height());
        button.show();
        QVERIFY(QTest::qWaitForWindowExposed(&button));
        QCOMPARE(button.width(), w);

        // the size hints do not follow the width
        QCOMPARE(button.sizeHint().width(), hint);
        QVERIFY(button.minimumSizeHint().width() < hint);

        const QString drawn = button.shownText();
        const auto [inkLeft, inkRight] = inkExtent(&button);
        QVERIFY(inkLeft >= 0);
        const int inkWidth = inkRight - inkLeft + 1;
        const int iconW = button.iconSize().width();
        if (shown == QLatin1String("whole")) {
            QCOMPARE(drawn, text);
            QVERIFY(!button.isCompact());
            QCOMPARE(toolTipOnHover(&button), QString());   // nothing to add to the text
        } else {
            QVERIFY(button.isCompact());
            QCOMPARE(toolTipOnHover(&button), text);
            // an explicit tool tip wins
            button.setToolTip(QStringLiteral("Save the recording as CSV"));
            QCOMPARE(toolTipOnHover(&button), QStringLiteral("Save the recording as CSV"));
            button.setToolTip(QString());
        }
        if (shown == QLatin1String("elided")) {
            QVERIFY2(drawn.endsWith(ellipsis), qPrintable(drawn + QLatin1Char('/') + QString::number(w)));
            const QString kept = drawn.chopped(1);
            QVERIFY2(kept.size() >= 2 && text.startsWith(kept) && kept.size() < text.size(), qPrintable(drawn));
            // as much as fits: one character more would not
            QVERIFY(chrome + fm.horizontalAdvance(drawn) <= w);
            QVERIFY(chrome + fm.horizontalAdvance(text.left(kept.size() + 1) + ellipsis) >= w);
        }
        if (shown == QLatin1String("none"))
            QCOMPARE(drawn, QString());
        // drawn as said: the icon alone, or the icon with text beside it, inside the frame
        if (drawn.isEmpty())
            QVERIFY2(inkWidth <= iconW + 2, qPrintable(QString::number(inkWidth)));
        else
            QVERIFY2(inkWidth > iconW + 8 + fm.horizontalAdvance(drawn) / 2 && inkRight < w - 8,
                     qPrintable(QStringLiteral("ink %1..%2 of %3").arg(inkLeft).arg(inkRight).arg(w)));
    }

    // A plain button or one without an icon is never cut: the tool tip stays its own.
    void plainButtonsKeepTheirText()
    {
        PushButton plain(FluentIcon::SHARE, QStringLiteral("Export Data"));
        PushButton textOnly(QStringLiteral("Export Data"));
        textOnly.setCompactable(true);
        for (PushButton *button : {&plain, &textOnly}) {
            button->resize(button->sizeHint().width() - 30, button->sizeHint().height());
            button->show();
            QVERIFY(QTest::qWaitForWindowExposed(button));
            QVERIFY(!button->isCompact());
            QCOMPARE(button->shownText(), button->text());
            QCOMPARE(button->minimumSizeHint(), button->sizeHint());
            QCOMPARE(toolTipOnHover(button), QString());
        }
    }
};

QTEST_MAIN(tst_PushButton)
#include "tst_push_button.moc"
