/*
 * Drives a progress toast on a shown parent widget and checks its place, value limits, title
 * changes and the ways it ends. Each test function and each data row gets a fresh parent, which is
 * deleted afterwards, so tests share no toast. Tests that wait for the toast to vanish hold it in
 * a QPointer, since closing destroys the object.
 */
#include "progress_toast.h"

#include <QPointer>
#include <QSignalSpy>
#include <QTest>

class tst_ProgressToast : public QObject
{
    Q_OBJECT

private:
    QWidget *m_parent = nullptr;

    ProgressToast *make()
    {
        return ProgressToast::create(InfoBarIcon::WARNING, QStringLiteral("Preparing zero calibration..."), false,
                                     InfoLevel::WARNING, InfoBarPosition::TOP_RIGHT, m_parent);
    }

private Q_SLOTS:
    void init()
    {
        m_parent = new QWidget;
        m_parent->resize(900, 700);
        m_parent->show();
    }

    void cleanup()
    {
        // Takes a toast that is still open with it, because the toast is a child of this widget;
        // valueIsLimited, for one, never closes its own.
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
        // Polled, because the toast may reach its slot only after make() has returned; the exact
        // geometry check below relies on this wait.
        QTRY_COMPARE(toast->pos(), InfoBarManager::instance().slotPosition(toast));
        // QRect::right() is left + width - 1, so a 24 px margin in the 900 px parent gives 875.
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
        QPointer<ProgressToast> toast = make();
        toast->setValue(40);
        QSignalSpy closed(toast.data(), &ProgressToast::closedSig);
        if (success)
            toast->success(duration);
        else
            toast->error(duration);
        QCOMPARE(toast->state(), success ? ProgressToast::State::Succeeded : ProgressToast::State::Failed);
        // Success fills the bar whatever it showed before, while an error leaves the 40 set above.
        QCOMPARE(toast->value(), success ? 100 : 40);
        QVERIFY(toast->isVisible());
        // The pointer turns null once the toast is destroyed, and the spy keeps its count after
        // that.
        QTRY_VERIFY_WITH_TIMEOUT(toast.isNull(), 5000);
        QCOMPARE(closed.count(), 1);
    }

    void closeDeletesAtOnce()
    {
        QPointer<ProgressToast> toast = make();
        toast->close();
        QTRY_VERIFY(toast.isNull());
        QVERIFY(InfoBarManager::instance().bars(m_parent, InfoBarPosition::TOP_RIGHT).isEmpty());
    }
};

QTEST_MAIN(tst_ProgressToast)
#include "tst_progress_toast.moc"
