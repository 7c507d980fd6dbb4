/*
 * Checks a notification that shows an icon, a title and a percentage, using real widgets inside a
 * shown parent. Qt Test runs init() before and cleanup() after each test function and each data
 * row, so no toast is carried from one row to the next. Value, title and state are read back
 * directly, while moves, relayout and deletion need the event loop and are therefore polled with
 * the QTRY macros. Expected positions come from the shared InfoBarManager, and inner labels are
 * found by the text they show.
 */
#include "progress_toast.h"

#include <QLabel>
#include <QPointer>
#include <QSignalSpy>
#include <QTest>

namespace {

const QString kShortTitle = QStringLiteral("Preparing zero calibration...");

// Searches all descendants for an exact match and returns the first one, or nullptr when no label
// shows that text. The label stays owned by the toast.
QLabel *labelWithText(QWidget *toast, const QString &text)
{
    for (QLabel *label : toast->findChildren<QLabel *>()) {
        if (label->text() == text)
            return label;
    }
    return nullptr;
}

// Finds the percentage by its text, so it works only while the toast's value is still 0.
QLabel *percentLabel(QWidget *toast) { return labelWithText(toast, QStringLiteral("0%")); }

}  // namespace

class tst_ProgressToast : public QObject
{
    Q_OBJECT

private:
    // Owns the toasts as their parent widget; valid only between init() and cleanup().
    QWidget *m_parent = nullptr;

    ProgressToast *make()
    {
        return ProgressToast::create(InfoBarIcon::WARNING, kShortTitle, false,
                                     InfoLevel::WARNING, InfoBarPosition::TOP_RIGHT, m_parent);
    }

private Q_SLOTS:
    void init()
    {
        m_parent = new QWidget;
        // Wide enough for a toast to grow past its least width of 352; the tests take their
        // expected right edge from this width.
        m_parent->resize(900, 700);
        // A child widget counts as visible only when its parent is shown, and the isVisible()
        // checks rely on that.
        m_parent->show();
    }

    void cleanup()
    {
        // Also deletes any toast a test left open, for example after a failed check returned
        // early.
        delete m_parent;
        m_parent = nullptr;
    }

    void createdAtItsPlaceAndRunning()
    {
        ProgressToast *toast = make();
        QVERIFY(toast->isVisible());
        QCOMPARE(toast->parentWidget(), m_parent);
        QCOMPARE(toast->value(), 0);
        QCOMPARE(toast->title(), QStringLiteral("Preparing zero calibration..."));
        QCOMPARE(toast->state(), ProgressToast::State::Running);
        // The toast reaches its slot only after events have run, so both sides are evaluated again
        // until they agree or the time is up.
        QTRY_COMPARE(toast->pos(), InfoBarManager::instance().slotPosition(toast));
        // QRect::right() is left + width - 1, hence the extra 1: with a parent 900 wide and a
        // margin of 24 the last column is 875.
        QCOMPARE(toast->geometry().right(), m_parent->width() - 24 - 1);
    }

    void valueIsLimited_data()
    {
        QTest::addColumn<int>("input");
        QTest::addColumn<int>("expected");
        QTest::newRow("inside") << 37 << 37;
        QTest::newRow("full") << 100 << 100;
        QTest::newRow("above") << 250 << 100;
        QTest::newRow("below") << -5 << 0;
    }

    void valueIsLimited()
    {
        QFETCH(int, input);
        QFETCH(int, expected);
        ProgressToast *toast = make();
        toast->setValue(input);
        QCOMPARE(toast->value(), expected);
    }

    void switchesIconAndTitle()
    {
        ProgressToast *toast = make();
        toast->setTitle(QStringLiteral("Cancelling..."));
        toast->setIcon(InfoBarIcon::SUCCESS);
        QCOMPARE(toast->title(), QStringLiteral("Cancelling..."));
    }

    void outcomeClosesAfterDuration_data()
    {
        QTest::addColumn<bool>("success");
        QTest::addColumn<int>("duration");
        QTest::newRow("success") << true << 150;
        QTest::newRow("error") << false << 100;
    }

    void outcomeClosesAfterDuration()
    {
        QFETCH(bool, success);
        QFETCH(int, duration);
        // Becomes null when the toast is deleted, which is how the test sees the end without
        // touching a dead object.
        QPointer<ProgressToast> toast = make();
        toast->setValue(40);
        // Connected before the outcome is set, so no close signal can be missed; the count stays
        // readable after the toast is gone.
        QSignalSpy closed(toast.data(), &ProgressToast::closedSig);
        if (success)
            toast->success(duration);
        else
            toast->error(duration);
        QCOMPARE(toast->state(), success ? ProgressToast::State::Succeeded : ProgressToast::State::Failed);
        // Success fills the bar to 100, an error leaves it where it stopped, here at 40.
        QCOMPARE(toast->value(), success ? 100 : 40);
        QVERIFY(toast->isVisible());
        QTRY_VERIFY_WITH_TIMEOUT(toast.isNull(), 5000);
        QCOMPARE(closed.count(), 1);
    }

    // A title longer than a line (an error's text: a host name, a reason, a path) is shown whole:
    // the toast grows up to its limit inside its parent and the title breaks onto more lines.
    void longTitleIsShownWhole_data()
    {
        QTest::addColumn<QString>("title");
        QTest::addColumn<bool>("setLater");
        const QString sentences = QStringLiteral(
            "Failed to fetch version info: Host wvfw.zentrel-instruments.example not found. The network may be "
            "down, or a proxy may block the request. Check the connection and try again.");
        // Has no spaces, so breaking between words at spaces cannot make it fit.
        const QString path = QStringLiteral(
            "/home/user/.local/share/Zentrel/firmware/downloads/2027-01-03/"
            "zentrel-stm32-firmware-release-candidate-v2.14.7-build-20270103-1642-signed.bin");
        QTest::newRow("sentences, at creation") << sentences << false;
        QTest::newRow("sentences, set while running") << sentences << true;
        QTest::newRow("path without spaces, at creation") << path << false;
        QTest::newRow("path without spaces, set while running") << path << true;
    }

    void longTitleIsShownWhole()
    {
        QFETCH(QString, title);
        QFETCH(bool, setLater);
        // A toast with a short title supplies the reference place of the percentage, compared
        // further down with the long one.
        ProgressToast *shortToast = make();
        QTRY_COMPARE(shortToast->pos(), InfoBarManager::instance().slotPosition(shortToast));
        const QRect shortPercent = percentLabel(shortToast)->geometry();
        const int shortRightGap = shortToast->width() - shortPercent.right();
        shortToast->close();
        // Wait until the manager has dropped the first toast, so that the next one has the corner
        // to itself.
        QTRY_VERIFY(InfoBarManager::instance().bars(m_parent, InfoBarPosition::TOP_RIGHT).isEmpty());

        ProgressToast *toast = setLater ? make()
                                        : ProgressToast::create(InfoBarIcon::ERROR, title, false, InfoLevel::ERROR,
                                                                InfoBarPosition::TOP_RIGHT, m_parent);
        if (setLater) {
            // Let the toast settle first, so the new title has to resize one that is already in
            // place.
            QTRY_COMPARE(toast->pos(), InfoBarManager::instance().slotPosition(toast));
            toast->setIcon(InfoBarIcon::ERROR);
            toast->setTitle(title);
            // A minute keeps the toast open through the remaining checks. The value stays 0, so
            // percentLabel() still finds its label.
            toast->error(60000);
        }
        QCOMPARE(toast->title(), title);
        QTRY_COMPARE(toast->pos(), InfoBarManager::instance().slotPosition(toast));
        QTest::qWait(50);   // let the layout settle

        // The toast lies inside its parent, placed as the kit's bars are.
        QVERIFY2(m_parent->rect().contains(toast->geometry()), "toast outside its parent");
        QCOMPARE(toast->geometry().right(), m_parent->width() - 24 - 1);

        // The title label holds the whole text on lines that fit it, inside the toast's card.
        QLabel *label = labelWithText(toast, title);
        QVERIFY(label);
        QVERIFY(label->hasHeightForWidth());
        // heightForWidth() is the height the wrapped text needs at the label's present width; a
        // smaller label would cut off lines.
        QVERIFY2(label->height() >= label->heightForWidth(label->width()),
                 qPrintable(QStringLiteral("height %1 < %2")
                                .arg(label->height())
                                .arg(label->heightForWidth(label->width()))));
        const QFontMetrics fm = label->fontMetrics();
        const int lines = label->height() / fm.height();
        QVERIFY2(lines >= 2, "title not broken onto more lines");
        // Compares total line length with the unbroken text: 3 lines of 300 pixels can hold a
        // title of at most 900.
        QVERIFY2(qint64(lines) * label->width() >= fm.horizontalAdvance(title), "title wider than its lines");
        const QRect card = toast->rect().adjusted(6, 6, -6, -6);
        QVERIFY2(card.contains(label->geometry()), "title outside the toast's card");

        // The percentage keeps its place at the toast's top right, beside the first line.
        const QRect percent = percentLabel(toast)->geometry();
        QCOMPARE(toast->width() - percent.right(), shortRightGap);
        QVERIFY(qAbs(percent.top() - shortPercent.top()) <= 2);
        QVERIFY(percent.bottom() < label->geometry().top() + fm.height() + 2);

        // In a narrower parent the toast narrows with it, its title on more lines.
        m_parent->resize(520, 700);
        // The same label pointer is used after the resize, so the toast must rewrap its title in
        // place, not replace the label. The right edge is now expected at 520 - 24 - 1 = 495.
        QTRY_VERIFY(m_parent->rect().contains(toast->geometry()));
        QTRY_VERIFY(label->height() >= label->heightForWidth(label->width()));
        QCOMPARE(toast->geometry().right(), m_parent->width() - 24 - 1);

        // A short title again: the toast takes its short size again.
        toast->setTitle(kShortTitle);
        QTRY_COMPARE(toast->size(), QSize(352, 82));
    }

    // A title that fits on a line keeps the toast's size: at least 352 x 82, wider only by a line
    // too long for that, the title on one line at its natural size.
    void shortTitleKeepsItsSize_data()
    {
        QTest::addColumn<QString>("title");
        QTest::addColumn<bool>("closable");
        QTest::newRow("short") << kShortTitle << false;
        QTest::newRow("short, closable") << kShortTitle << true;
        QTest::newRow("empty") << QString() << false;
        QTest::newRow("longer than the least width")
            << QStringLiteral("Calibration of the zero point has been started now") << false;
    }

    void shortTitleKeepsItsSize()
    {
        QFETCH(QString, title);
        QFETCH(bool, closable);
        // Each row runs twice, with the title given at creation and set afterwards; both ways must
        // end in the same size.
        for (bool setLater : {false, true}) {
            ProgressToast *toast = ProgressToast::create(InfoBarIcon::WARNING, setLater ? kShortTitle : title, closable,
                                                         InfoLevel::WARNING, InfoBarPosition::TOP_RIGHT, m_parent);
            if (setLater)
                toast->setTitle(title);
            QTRY_COMPARE(toast->pos(), InfoBarManager::instance().slotPosition(toast));
            QLabel *label = labelWithText(toast, title);
            QVERIFY(label);
            QCOMPARE(label->height(), label->sizeHint().height());
            QCOMPARE(toast->height(), 82);
            // Beyond 352 the title alone decides the width, so its label has exactly its natural
            // width; at 352 there may be room to spare.
            if (toast->width() > 352)
                QCOMPARE(label->width(), label->sizeHint().width());
            else
                QVERIFY(label->width() >= label->sizeHint().width());
            // No wait is needed here: the next pass asks the manager for the new toast's own slot,
            // wherever that is.
            toast->close();
        }
    }

    void closeDeletesAtOnce()
    {
        QPointer<ProgressToast> toast = make();
        toast->close();
        QTRY_VERIFY(toast.isNull());
        // The manager must not go on listing a toast that has been deleted.
        QVERIFY(InfoBarManager::instance().bars(m_parent, InfoBarPosition::TOP_RIGHT).isEmpty());
    }
};

QTEST_MAIN(tst_ProgressToast)
#include "tst_progress_toast.moc"
