/*
 * Builds info bars on throwaway parent widgets and checks their lifetime, close button, text
 * format, title wrapping and placement. Tests paired with a data function run once for each of its
 * rows, with enum values carried as int and cast back. Each test owns its parent on the stack, so
 * bars still open at the end go with it. Bars slide into place, so the geometry tests first wait
 * until the position equals the slot that InfoBarManager computes, and only then measure edges.
 */
#include "info_bar.h"

#include <QAbstractButton>
#include <QLabel>
#include <QPointer>
#include <QSignalSpy>
#include <QTest>

class tst_InfoBar : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void closesAfterDurationAndDeletesItself_data()
    {
        QTest::addColumn<int>("level");
        QTest::addColumn<int>("duration");
        QTest::newRow("success 100") << int(InfoLevel::SUCCESS) << 100;
        QTest::newRow("info 150") << int(InfoLevel::INFORMATION) << 150;
        // Zero is a real duration, not "stay open": the bar must be visible right after creation
        // and still go by itself. Only the negative durations used further down keep a bar.
        QTest::newRow("warning 0") << int(InfoLevel::WARNING) << 0;
        QTest::newRow("error 200") << int(InfoLevel::ERROR) << 200;
    }

    void closesAfterDurationAndDeletesItself()
    {
        QFETCH(int, level);
        QFETCH(int, duration);
        QWidget parent;
        parent.resize(800, 600);
        parent.show();
        // QPointer turns null when the bar is destroyed, so the test can watch for the deletion
        // without touching a dangling pointer.
        QPointer<InfoBar> bar;
        switch (InfoLevel(level)) {
        case InfoLevel::SUCCESS: bar = InfoBar::success("t", "c", &parent, duration); break;
        case InfoLevel::INFORMATION: bar = InfoBar::info("t", "c", &parent, duration); break;
        case InfoLevel::WARNING: bar = InfoBar::warning("t", "c", &parent, duration); break;
        case InfoLevel::ERROR: bar = InfoBar::error("t", "c", &parent, duration); break;
        }
        QVERIFY(bar);
        QCOMPARE(int(bar->level()), level);
        QCOMPARE(bar->duration(), duration);
        QVERIFY(bar->isVisible());
        // The spy is attached before the test next runs the event loop, so a timed close is
        // counted even in the 0 ms row. It keeps its count after the bar is gone.
        QSignalSpy closed(bar.data(), &InfoBar::closedSig);
        QTRY_VERIFY_WITH_TIMEOUT(bar.isNull(), 5000);
        QCOMPARE(closed.count(), 1);
        QVERIFY(parent.findChildren<InfoBar *>().isEmpty());
    }

    void negativeDurationStaysUntilClosed()
    {
        QWidget parent;
        parent.resize(800, 600);
        parent.show();
        QPointer<InfoBar> bar = InfoBar::info("t", "c", &parent, -1);
        // Longer than the longest timed row above (200 ms), so a bar that treated -1 as a short
        // time would be gone by now.
        QTest::qWait(300);
        QVERIFY(bar);
        auto *close = bar->findChild<QAbstractButton *>();
        QVERIFY(close);
        close->click();
        QTRY_VERIFY(bar.isNull());
    }

    void notClosableHasNoCloseButton()
    {
        QWidget parent;
        // The last argument makes the bar not closable; no button of any kind may then exist among
        // its children.
        InfoBar *bar = InfoBar::error("t", "c", &parent, -1, InfoBarPosition::BOTTOM_RIGHT, false);
        QVERIFY(!bar->isClosable());
        QVERIFY(!bar->findChild<QAbstractButton *>());
    }

    void outsideTextIsPlain()
    {
        QWidget parent;
        // Markup that a label left on automatic text detection would render as rich text. The bar
        // must hand it back unchanged and show it literally.
        const QString hostile = QStringLiteral("<b>bold</b> <a href='x'>link</a>");
        InfoBar *bar = InfoBar::error(QStringLiteral("Error"), hostile, &parent, -1);
        QCOMPARE(bar->content(), hostile);
        for (QLabel *label : bar->findChildren<QLabel *>())
            QCOMPARE(label->textFormat(), Qt::PlainText);
    }

    // A long title (an error's text) is shown whole: the bar stays inside its parent and the
    // title breaks onto more lines; a short title and content keep their one-line sizes.
    void titleIsShownWhole_data()
    {
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("content");
        QTest::addColumn<int>("orient");
        QTest::addColumn<bool>("wraps");
        const QString sentences = QStringLiteral(
            "Update check failed: Host wvfw.zentrel-instruments.example not found. The network may be down, "
            "or a proxy may block the request. Check the connection and try again.");
        // Has no spaces, so breaking at spaces alone could not fit it into the bar; the sentences
        // above cover ordinary word wrapping.
        const QString path = QStringLiteral(
            "/home/user/.local/share/Zentrel/firmware/downloads/2027-01-03/"
            "zentrel-stm32-firmware-release-candidate-v2.14.7-build-20270103-1642-signed.bin");
        const int h = int(Qt::Horizontal);
        const int v = int(Qt::Vertical);
        QTest::newRow("sentences") << sentences << QStringLiteral("Try again.") << h << true;
        QTest::newRow("sentences, vertical") << sentences << QStringLiteral("Try again.") << v << true;
        const QString occupied = QStringLiteral("Port is occupied.");
        QTest::newRow("path") << path << occupied << h << true;
        QTest::newRow("path, long content")
            << path << QStringLiteral("Serial port is occupied by another module. Please release it first.") << h
            << true;
        QTest::newRow("short") << QStringLiteral("Settings Not Saved") << occupied << h << false;
        QTest::newRow("short, vertical") << QStringLiteral("Error") << occupied << v << false;
    }

    void titleIsShownWhole()
    {
        QFETCH(QString, title);
        QFETCH(QString, content);
        QFETCH(int, orient);
        QFETCH(bool, wraps);
        QWidget parent;
        parent.resize(900, 700);
        parent.show();
        QVERIFY(QTest::qWaitForWindowExposed(&parent));
        InfoBar *bar = InfoBar::error(title, content, &parent, -1, InfoBarPosition::TOP_RIGHT, true,
                                      Qt::Orientation(orient));
        QTRY_COMPARE(bar->pos(), InfoBarManager::instance().slotPosition(bar));
        QTest::qWait(50);   // let the layout settle
        QVERIFY2(parent.rect().contains(bar->geometry()), "bar outside its parent");
        // QRect::right() is left + width - 1, hence the extra 1: with a 900 wide parent and a 24
        // pixel margin the bar's last column is 875.
        QCOMPARE(bar->geometry().right(), parent.width() - 24 - 1);

        QLabel *label = nullptr;
        // The label is found by its complete text, so an elided title, or one with line breaks
        // inserted into the string, would not match.
        for (QLabel *l : bar->findChildren<QLabel *>()) {
            if (l->text() == title)
                label = l;
        }
        QVERIFY(label);
        QVERIFY2(bar->rect().contains(label->geometry()), "title outside the bar");
        const QFontMetrics fm = label->fontMetrics();
        // A short title must keep its natural one-line size; the wrapping checks below do not
        // apply to it.
        if (!wraps) {
            QCOMPARE(label->height(), label->sizeHint().height());
            QVERIFY(label->width() >= label->sizeHint().width());
            return;
        }
        QVERIFY(label->hasHeightForWidth());
        // heightForWidth gives the height the wrapped text needs at the current width; anything
        // lower would cut off the last lines.
        QVERIFY(label->height() >= label->heightForWidth(label->width()));
        const int lines = label->height() / fm.height();
        QVERIFY2(lines >= 2, "title not broken onto more lines");
        // A lower bound on the room: a title 1200 pixels long on one line, in a label 400 wide,
        // needs at least 3 lines (3 * 400 = 1200).
        QVERIFY2(qint64(lines) * label->width() >= fm.horizontalAdvance(title), "title wider than its lines");
    }

    void barsStackAtTheirPlace_data()
    {
        QTest::addColumn<int>("position");
        QTest::addColumn<bool>("right");
        QTest::addColumn<bool>("bottom");
        QTest::newRow("top right (default)") << int(InfoBarPosition::TOP_RIGHT) << true << false;
        QTest::newRow("bottom right") << int(InfoBarPosition::BOTTOM_RIGHT) << true << true;
        QTest::newRow("top left") << int(InfoBarPosition::TOP_LEFT) << false << false;
        QTest::newRow("bottom left") << int(InfoBarPosition::BOTTOM_LEFT) << false << true;
    }

    void barsStackAtTheirPlace()
    {
        QFETCH(int, position);
        QFETCH(bool, right);
        QFETCH(bool, bottom);
        QWidget parent;
        parent.resize(900, 700);
        parent.show();
        QVERIFY(QTest::qWaitForWindowExposed(&parent));
        auto pos = InfoBarPosition(position);
        InfoBar *first = InfoBar::info("first", "one", &parent, -1, pos);
        InfoBar *second = InfoBar::info("second", "two", &parent, -1, pos);
        // The manager lists bars per parent and position in creation order; the first takes the
        // corner and later ones stack away from it.
        QCOMPARE(InfoBarManager::instance().bars(&parent, pos), QList<QWidget *>({first, second}));
        // Wait for the slide-in to end, then check both slots.
        QTRY_COMPARE(first->pos(), InfoBarManager::instance().slotPosition(first));
        QTRY_COMPARE(second->pos(), InfoBarManager::instance().slotPosition(second));
        const QRect a = first->geometry();
        const QRect b = second->geometry();
        QVERIFY(!a.intersects(b));
        if (right) {
            QCOMPARE(a.right(), parent.width() - 24 - 1);
            QCOMPARE(b.right(), parent.width() - 24 - 1);
        } else {
            QCOMPARE(a.left(), 24);
        }
        if (bottom) {
            // Same inclusive edge as on the right: 700 - 24 - 1 = 675.
            QCOMPARE(a.bottom(), parent.height() - 24 - 1);
            QVERIFY(b.bottom() < a.top());   // the newer bar stacks above
        } else {
            QCOMPARE(a.top(), 24);
            QVERIFY(b.top() > a.bottom());   // the newer bar stacks below
        }
        // Closing the first moves the second into its slot.
        first->close();
        // The macro evaluates both sides again on each try, so it follows the slot as it changes.
        // The edge check after it proves that the second bar reached the corner itself.
        QTRY_COMPARE(second->pos(), InfoBarManager::instance().slotPosition(second));
        if (bottom)
            QCOMPARE(second->geometry().bottom(), parent.height() - 24 - 1);
        else
            QCOMPARE(second->geometry().top(), 24);
        // The parent's resize keeps the bar in its corner.
        parent.resize(1000, 760);
        // The slot is computed from the new parent size, so a bar left at its old right or bottom
        // coordinates would not match.
        QTRY_COMPARE(second->pos(), InfoBarManager::instance().slotPosition(second));
    }
};

// Widgets need a full application object, which this main creates; the guiless variant would not
// do.
QTEST_MAIN(tst_InfoBar)
#include "tst_info_bar.moc"
