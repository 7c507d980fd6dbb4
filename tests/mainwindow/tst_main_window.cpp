// The main window offscreen: set-up, navigation, Help, translations, start-up check, close paths.
#include "log_capture.h"

#include "calibration_interface.h"
#include "config.h"
#include "firmware_interface.h"
#include "main_window.h"
#include "resources.h"
#include "serial_worker.h"
#include "setting_interface.h"
#include "settings.h"
#include "signal_bus.h"
#include "startup.h"
#include "wave_interface.h"

#include "fluent_window.h"
#include "message_box.h"
#include "style_sheet_base.h"
#include "default_settings.h"
#include "serial_lock_probe.h"

#include <QApplication>
#include <QDateTime>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QScreen>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTest>

// Takes the place of the desktop browser. QDesktopServices calls open by its name through the
// meta-object system, so it has to stay a slot of a Q_OBJECT class. The list keeps repeats, so a
// page opened twice would show as two entries.
class UrlCatcher : public QObject
{
    Q_OBJECT
public:
    QList<QUrl> urls;
public Q_SLOTS:
    void open(const QUrl &url) { urls << url; }
};

namespace {

// A recording file last modified an hour ago.
void writeOldFile(const QString &path)
{
    // A failing QVERIFY in this helper returns from the helper only: the failure is recorded, but
    // the calling test function goes on.
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write("x");
    QVERIFY(f.setFileTime(QDateTime::currentDateTime().addSecs(-3600), QFileDevice::FileModificationTime));
}

} // namespace

// Each test builds its own MainWindow on the stack and reads its members directly. The serial
// worker, the settings, the signal bus, the theme and the AppData folder are shared by the whole
// process, so a test that changes one of them affects those that run later unless it is put back.
class tst_MainWindow : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { startFromDefaultSettings(); }

    // Qt Test runs this before each test function and again before each data row. A recording left
    // by one row would otherwise raise the exit question in the next.
    void init()
    {
        // The path is relative to the working directory: whatever AppData folder lies there is
        // deleted.
        QDir(QStringLiteral("AppData")).removeRecursively();
        QVERIFY(QDir().mkpath(QStringLiteral("AppData")));
        serialWorker().close_serial(QString());
    }

    void windowSetUp()
    {
        MainWindow window;
        // Visible, splash screen closed, when the constructor returns.
        QVERIFY(window.isVisible());
        // Closing the splash screen does not delete it. The pointer must stay valid, because the
        // end of this test shows it again.
        QVERIFY(window.splashScreen);
        QVERIFY(!window.splashScreen->isVisible());
        QCOMPARE(window.splashScreen->parentWidget(), &window);
        QCOMPARE(window.splashScreen->iconSize(), QSize(106, 106));
        QCOMPARE(window.size(), QSize(960, 780));
        QCOMPARE(window.minimumWidth(), 760);
        QCOMPARE(window.windowTitle(), QStringLiteral("Zentrel Client"));
        QVERIFY(!window.windowIcon().isNull());
        const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
        // Integer arithmetic on the size of the available area: 1920 x 1080 gives 960 - 480 = 480
        // and 540 - 390 = 150.
        QCOMPARE(window.pos(), QPoint(screen.width() / 2 - 960 / 2, screen.height() / 2 - 780 / 2));

        setTheme(Theme::LIGHT);
        QCOMPARE(window.backgroundColor(), QColor(240, 244, 249));
        setTheme(Theme::DARK);
        QCOMPARE(window.backgroundColor(), QColor(32, 32, 32));
        // The theme outlives the window, so the test ends on the light one.
        setTheme(Theme::LIGHT);

        // The splash screen follows the window's size.
        window.splashScreen->show();
        // Both sides differ from the starting 960 x 780, so a splash screen that kept its first
        // size would fail. No events are processed in between: the new size must be in place when
        // resize returns.
        window.resize(1100, 820);
        QCOMPARE(window.splashScreen->size(), QSize(1100, 820));
    }

    void pagesAndNavigation()
    {
        MainWindow window;
        struct Page { QWidget *page; const char *className; QString objectName; };
        // Listed in the order of the stacked widget, which the loop below compares index by index.
        const QList<Page> pages{
            {window.waveInterface, "WaveInterface", "WaveInterface"},
            {window.calibrationInterface, "CalibrationInterface", "calibrationInterface"},
            {window.firmwareInterface, "FirmwareInterface", "firmwareInterface"},
            {window.settingInterface, "SettingInterface", "settingInterface"},
        };
        QList<QWidget *> stacked;
        for (int i = 0; i < window.stackedWidget->count(); ++i)
            stacked << window.stackedWidget->widget(i);
        // Also guards the loop: a failure returns here, before stacked.at(i) could run past the
        // end.
        QCOMPARE(stacked.size(), 4);
        for (int i = 0; i < pages.size(); ++i) {
            QCOMPARE(stacked.at(i), pages.at(i).page);
            // QCOMPARE compares two const char pointers by their text, not by address.
            QCOMPARE(pages.at(i).page->metaObject()->className(), pages.at(i).className);
            QCOMPARE(pages.at(i).page->objectName(), pages.at(i).objectName);
            QVERIFY(window.isAncestorOf(pages.at(i).page));
        }
        QCOMPARE(window.currentInterface(), window.waveInterface);

        NavigationBar *nav = window.navigationInterface;
        // Five keys against four stacked pages: "help" has a bar item but no page. The other keys
        // equal the object names of their pages, including the capital W of the first.
        QCOMPARE(nav->routeKeys(), (QStringList{"WaveInterface", "calibrationInterface", "firmwareInterface", "help",
                                                "settingInterface"}));
        QCOMPARE(nav->currentRouteKey(), QStringLiteral("WaveInterface"));
        QStringList texts;
        for (const QString &key : nav->routeKeys())
            texts << nav->widget(key)->text();
        QCOMPARE(texts, (QStringList{"Waveform", "Calibration", "Firmware", "Help", "Settings"}));
        QVERIFY(!nav->widget(QStringLiteral("help"))->isSelectable());
        // Three at the top, Help above Settings at the bottom.
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QApplication::processEvents();   // items added to a shown bar become visible queued
        // Computes the item positions now instead of at the next layout request; the geometry read
        // below would otherwise be out of date.
        nav->layout()->activate();
        for (const QString &key : nav->routeKeys())
            QVERIFY(nav->widget(key)->isVisible());
        // The bottom edge here, but the top edges for Help and Settings, so the difference is the
        // empty space between the two groups.
        const int firmwareY = nav->widget(QStringLiteral("firmwareInterface"))->geometry().bottom();
        const int helpY = nav->widget(QStringLiteral("help"))->geometry().top();
        const int settingsY = nav->widget(QStringLiteral("settingInterface"))->geometry().top();
        QVERIFY(nav->widget(QStringLiteral("WaveInterface"))->y() < nav->widget(QStringLiteral("calibrationInterface"))->y());
        // With the Firmware item ending at 150, Help must start at 251 or lower down. Items simply
        // stacked one after another would fail.
        QVERIFY(firmwareY + 100 < helpY);
        QVERIFY(helpY < settingsY);

        nav->widget(QStringLiteral("settingInterface"))->click();
        QCOMPARE(window.currentInterface(), window.settingInterface);
    }

    void helpOpensTheHomePageWithoutSelecting()
    {
        UrlCatcher browser;
        // From here until unsetUrlHandler, https addresses go to the catcher and no real browser
        // starts.
        QDesktopServices::setUrlHandler(QStringLiteral("https"), &browser, "open");
        MainWindow window;
        // Leaves the start page first. If Help reset the selection to the waveform page, the
        // checks below would notice; from the start page they could not.
        window.navigationInterface->widget(QStringLiteral("calibrationInterface"))->click();
        window.navigationInterface->widget(QStringLiteral("help"))->click();
        // Done before the checks, since a failing one returns from the function and would skip it.
        QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
        QCOMPARE(browser.urls, QList<QUrl>{QUrl(QString::fromLatin1(DOC_URL))});
        QCOMPARE(window.navigationInterface->currentRouteKey(), QStringLiteral("calibrationInterface"));
        QVERIFY(!window.navigationInterface->widget(QStringLiteral("help"))->isSelected());
        QCOMPARE(window.currentInterface(), window.calibrationInterface);
    }

    void titleUntranslatedUnderJapanese()
    {
        // Declared before the window, so the translators are installed when the window builds its
        // texts and are removed only after it is destroyed.
        InterfaceTranslators translators(QLocale(QLocale::Japanese));
        translators.install();
        MainWindow window;
        QCOMPARE(window.windowTitle(), QStringLiteral("Zentrel Client"));
        QStringList texts;
        for (const QString &key : window.navigationInterface->routeKeys())
            texts << window.navigationInterface->widget(key)->text();
        // "Firmware" is expected in English here, like the window title above.
        QCOMPARE(texts, (QStringList{QStringLiteral("波形"), QStringLiteral("校正"), QStringLiteral("Firmware"),
                                     QStringLiteral("ヘルプ"), QStringLiteral("設定")}));

        // A recording must exist, or closing would not ask and the hook would collect nothing.
        writeOldFile(QStringLiteral("AppData/record_5.bin"));
        QStringList seen;
        // Returning false answers Cancel, so close() below must report that the window stayed
        // open.
        MessageBox::ScopedAnswer cancel([&](MessageBox &box) {
            seen << box.title() << box.content();
            return false;
        });
        QVERIFY(!window.close());
        QCOMPARE(seen, (QStringList{QStringLiteral("データを消去してプログラムを終了する"),
                                    QStringLiteral("原始データは消去されます。よろしいですか？")}));
    }

    void startUpUpdateCheck_data()
    {
        QTest::addColumn<bool>("enabled");
        QTest::newRow("enabled") << true;
        QTest::newRow("disabled") << false;
    }

    void startUpUpdateCheck()
    {
        QFETCH(bool, enabled);
        // Set before the window exists, because the signal is expected by the time the constructor
        // returns.
        qconfig().set(cfg().checkUpdateAtStartUp, enabled);
        // The spy is also connected before the window is built; created later, it would miss that
        // signal.
        QSignalSpy requested(&signalBus(), &SignalBus::checkUpdateSig);
        LogCapture log;
        {
            MainWindow window;
            QCOMPARE(requested.count(), enabled ? 1 : 0);
            // The settings page served it: one check under way.
            QCOMPARE(!window.settingInterface->networkManager.isNull(), enabled);
            QVERIFY(!window.splashScreen->isVisible());
        }
        // Switched off again for the windows of later tests, and ahead of the last check, whose
        // failure would skip it.
        qconfig().set(cfg().checkUpdateAtStartUp, false);
        // The two pieces are searched separately, so whatever the log line holds between them is
        // left open.
        const bool logged = log.text().contains(QStringLiteral("[INFO] main_window.cpp:"))
            && log.text().contains(QStringLiteral(" - [UpdateCheck] emitting startup update-check signal\n"));
        QCOMPARE(logged, enabled);
    }

    void micaSwitchFollowsTheBus()
    {
        MainWindow window;
        QCOMPARE(window.isMicaEffectEnabled(), cfg().micaEnabled.value().toBool());
        // Sending true and then false makes at least one of the two a real change, whatever the
        // starting value.
        Q_EMIT signalBus().micaEnableChanged(true);
        QVERIFY(window.isMicaEffectEnabled());
        Q_EMIT signalBus().micaEnableChanged(false);
        QVERIFY(!window.isMicaEffectEnabled());
    }

    void closePaths_data()
    {
        QTest::addColumn<bool>("recordings");
        QTest::addColumn<bool>("capturing");
        QTest::addColumn<int>("answer");   // -1: no box expected, 0 Cancel, 1 OK
        QTest::addColumn<bool>("closed");

        QTest::newRow("no recordings") << false << false << -1 << true;
        QTest::newRow("no recordings, capturing") << false << true << -1 << true;
        QTest::newRow("recordings, Cancel") << true << true << 0 << false;
        QTest::newRow("recordings, OK") << true << true << 1 << true;
    }

    void closePaths()
    {
        QFETCH(bool, recordings);
        QFETCH(bool, capturing);
        QFETCH(int, answer);
        QFETCH(bool, closed);

        const QStringList recordFiles{QStringLiteral("AppData/record_1700000000.bin"),
                                      QStringLiteral("AppData/record_1700000000.L1.bin"),
                                      QStringLiteral("AppData/record_1700000000.L5.bin")};
        if (recordings) {
            for (const QString &f : recordFiles)
                writeOldFile(f);
        }
        // Written in every row, next to the recordings: it must survive even the OK row, so
        // clearing may not empty the whole folder.
        writeOldFile(QStringLiteral("AppData/config.json.bak"));

        MainWindow window;
        if (capturing) {
            // Takes the lock under the page's name and sets the flag by hand, which gives the
            // state of a connected page without opening a port.
            QVERIFY(serialWorker().open_serial(QStringLiteral("WaveInterface"), QStringLiteral("ttyTEST0: meter")).isGranted());
            window.waveInterface->is_connected = true;
        } else {
            // The calibration page holds the lock: shutdown releases it in every case.
            QVERIFY(serialWorker().open_serial(QStringLiteral("CalibrationInterface"), QStringLiteral("ttyTEST0")).isGranted());
            window.calibrationInterface->isConnected = true;
        }

        int boxes = 0;
        bool lockFreeAtBox = false;
        MessageBox::ScopedAnswer hook([&](MessageBox &box) {
            ++boxes;
            lockFreeAtBox = lockIsFree();   // capture and calibration stopped before asking
            // A failing QCOMPARE runs a plain return, which does not fit a function returning
            // bool. The inner lambda confines it, and the hook still gives its answer.
            [&] {
                QCOMPARE(box.title(), QStringLiteral("Clear Data and Exit"));
                QCOMPARE(box.content(), QStringLiteral("recorded raw data will be cleared before exit, confirm?"));
                QCOMPARE(box.parentWidget(), &window);
            }();
            return answer == 1;
        });

        QCOMPARE(window.close(), closed);
        // An answer of -1 means no box; 0 and 1 both mean exactly one.
        QCOMPARE(boxes, answer < 0 ? 0 : 1);
        if (answer >= 0)
            QVERIFY(lockFreeAtBox);
        QCOMPARE(window.isVisible(), !closed);
        // Holds after Cancel too: the pages are disconnected before the question, and refusing to
        // exit does not reconnect them.
        QVERIFY(!window.waveInterface->is_connected);
        QVERIFY(!window.calibrationInterface->isConnected);
        QVERIFY(lockIsFree());
        // True only in the Cancel row. Without recordings the files were never written, and after
        // OK they have been deleted.
        for (const QString &f : recordFiles)
            QCOMPARE(QFile::exists(f), recordings && answer == 0);
        QVERIFY(QFile::exists(QStringLiteral("AppData/config.json.bak")));

        if (!closed) {
            // Closing again asks again.
            QVERIFY(!window.close());
            // The recordings are still there after Cancel, so the same hook runs a second time and
            // the count goes from 1 to 2.
            QCOMPARE(boxes, 2);
        }
    }
};

QTEST_MAIN(tst_MainWindow)
#include "tst_main_window.moc"
