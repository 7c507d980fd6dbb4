/*
 * Covers MSFluentWindow as a whole: pages and their navigation items, the theme background, the
 * mica switch and the splash screen. A page's object name serves as its route key, which ties the
 * navigation item to the page shown in the stack. The tests therefore check both sides after each
 * step, the current page and the selected item, since the two have to agree. Refused additions
 * must leave both untouched.
 */
#include "fluent_window.h"
#include "qconfig.h"
#include "style_sheet_base.h"

#include <QSignalSpy>
#include <QStackedWidget>
#include <QTest>

class tst_FluentWindow : public QObject
{
    Q_OBJECT

private:
    // Returns a page without a parent, so it belongs to the caller until a window accepts it. The
    // tests that expect a refusal delete the page themselves.
    static QWidget *page(const QString &name)
    {
        auto *w = new QWidget;
        w->setObjectName(name);
        return w;
    }

private Q_SLOTS:
    void routeKeysAreObjectNames()
    {
        MSFluentWindow window;
        auto *wave = page(QStringLiteral("WaveInterface"));
        auto *cal = page(QStringLiteral("calibrationInterface"));
        auto *settings = page(QStringLiteral("settingInterface"));
        QVERIFY(window.addSubInterface(wave, FluentIcon::SPEED_HIGH, QStringLiteral("Waveform")));
        QVERIFY(window.addSubInterface(cal, FluentIcon::SYNC, QStringLiteral("Calibration")));
        QVERIFY(window.addSubInterface(settings, FluentIcon::BRUSH, QStringLiteral("Settings"), FluentIcon::PALETTE,
                                       NavigationItemPosition::BOTTOM));
        // The keys equal the object names, capitals included. The settings page sits at the bottom
        // of the bar and is also added last, so it closes the list.
        QCOMPARE(window.navigationInterface->routeKeys(),
                 QStringList({"WaveInterface", "calibrationInterface", "settingInterface"}));
        // The first page added is the one shown and selected.
        QCOMPARE(window.currentInterface(), wave);
        QCOMPARE(window.navigationInterface->currentRouteKey(), QStringLiteral("WaveInterface"));
        QVERIFY(window.navigationInterface->widget(QStringLiteral("WaveInterface"))->isSelected());

        // A click on another item shows its page and moves the selection.
        window.navigationInterface->widget(QStringLiteral("settingInterface"))->click();
        // click() runs its handlers before it returns, so page and selection can be compared
        // without waiting.
        QCOMPARE(window.currentInterface(), settings);
        QVERIFY(!window.navigationInterface->widget(QStringLiteral("WaveInterface"))->isSelected());
        QVERIFY(window.navigationInterface->widget(QStringLiteral("settingInterface"))->isSelected());
    }

    void emptyOrDuplicateRouteKeyIsRefused()
    {
        MSFluentWindow window;
        QWidget *unnamed = page(QString());
        // Must be registered before the call that warns. QTest also fails the test if the expected
        // message never arrives, so this checks the warning as well as silencing it.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("needs an object name"));
        // A refusal returns null and adds neither a page nor a route key, which the next two
        // checks confirm.
        QCOMPARE(window.addSubInterface(unnamed, FluentIcon::HELP, QStringLiteral("x")), nullptr);
        QCOMPARE(window.stackedWidget->count(), 0);
        QVERIFY(window.navigationInterface->routeKeys().isEmpty());
        delete unnamed;

        QVERIFY(window.addSubInterface(page(QStringLiteral("a")), FluentIcon::HELP, QStringLiteral("a")));
        QWidget *twin = page(QStringLiteral("a"));
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("used already"));
        QCOMPARE(window.addSubInterface(twin, FluentIcon::HELP, QStringLiteral("again")), nullptr);
        // Still 1 and not 2: the twin was turned away before it reached the stack, and the first
        // page keeps the key.
        QCOMPARE(window.stackedWidget->count(), 1);
        delete twin;

        // The navigation bar checks for an empty key itself, with its own message, when an item is
        // added to it directly.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("non-empty route key"));
        QCOMPARE(window.navigationInterface->addItem(QString(), FluentIcon::HELP, QStringLiteral("b")), nullptr);
    }

    void nonSelectableItemOnlyRunsItsAction()
    {
        MSFluentWindow window;
        auto *wave = page(QStringLiteral("WaveInterface"));
        window.addSubInterface(wave, FluentIcon::SPEED_HIGH, QStringLiteral("Waveform"));
        int runs = 0;
        // The false argument makes the item non-selectable: a click runs the lambda and leaves the
        // current page and selection as they were.
        NavigationBarPushButton *help = window.navigationInterface->addItem(
            QStringLiteral("help"), FluentIcon::HELP, QStringLiteral("Help"), [&runs] { ++runs; }, false, {},
            NavigationItemPosition::BOTTOM);
        QVERIFY(help);
        // Attached once both items are in place, so the initial selection of the waveform page is
        // not counted.
        QSignalSpy changed(window.navigationInterface, &NavigationBar::currentItemChanged);

        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // The window is shown and exposed first, so that the button has its final size when the
        // centre of its rectangle is taken as the click position.
        QTest::mouseClick(help, Qt::LeftButton, {}, help->rect().center());
        QCOMPARE(runs, 1);
        QVERIFY(!help->isSelected());
        QCOMPARE(changed.count(), 0);
        QCOMPARE(window.currentInterface(), wave);
        QCOMPARE(window.navigationInterface->currentRouteKey(), QStringLiteral("WaveInterface"));
        QVERIFY(window.navigationInterface->widget(QStringLiteral("WaveInterface"))->isSelected());
    }

    void backgroundFollowsTheme()
    {
        MSFluentWindow window;
        window.setCustomBackgroundColor(QColor(240, 244, 249), QColor(32, 32, 32));
        // The theme is set for the whole application, not for this window, so the window has to
        // pick up the matching colour of its pair by itself.
        setTheme(Theme::LIGHT);
        QCOMPARE(window.backgroundColor(), QColor(240, 244, 249));
        setTheme(Theme::DARK);
        QCOMPARE(window.backgroundColor(), QColor(32, 32, 32));
        // Puts the light theme back so that the tests that run after this one do not inherit the
        // dark one.
        setTheme(Theme::LIGHT);
    }

    void micaSwitchIsStored()
    {
        MSFluentWindow window;
        QVERIFY(!window.isMicaEffectEnabled());
        window.setMicaEffectEnabled(true);
        QVERIFY(window.isMicaEffectEnabled());
        window.setMicaEffectEnabled(false);
        QVERIFY(!window.isMicaEffectEnabled());
    }

    void splashCoversItsWindow()
    {
        MSFluentWindow window;
        window.resize(960, 780);
        auto *splash = new SplashScreen(FluentIcon::HELP, &window);
        splash->setIconSize(QSize(106, 106));
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        window.resize(1000, 800);
        // Polled because the splash follows its window's new size and may do so only after events
        // have been handled.
        QTRY_COMPARE(splash->size(), QSize(1000, 800));
        splash->finish();
        QVERIFY(splash->isHidden());
        // finish() hides the splash but does not destroy it on the spot, so it can still be
        // queried here.
        QCOMPARE(splash->iconSize(), QSize(106, 106));
    }
};

QTEST_MAIN(tst_FluentWindow)
#include "tst_fluent_window.moc"
