// The firmware page offscreen: the information card's construction rule, the source card, the
// page's layout and wiring, the custom file choice, the release notes link, and every way a flash
// start is refused.
#include "app_info_card.h"
#include "button.h"
#include "card_widget.h"
#include "combo_box.h"
#include "file_dialog_answer.h"
#include "firmware_interface.h"
#include "firmware_test_support.h"
#include "label.h"
#include "resources.h"
#include "select_card.h"
#include "serial_port_combo_box.h"
#include "statistics_widget.h"

#include <QDesktopServices>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTranslator>
#include <QVBoxLayout>

using namespace firmware_test;

// Qt Test fixture that builds the real page, or one of its cards, and drives it through its
// widgets. Before each test and each data row, init() frees the lock and resets the image, the
// firmware items and the recorded URLs, so rows can run in any order. The settings file is absent
// when a test begins, so its mere existence afterwards shows that the code under test saved
// something. QVERIFY and QCOMPARE return from the test function on failure, so whatever must be
// undone belongs in init() or a scope guard.
class tst_FirmwarePage : public QObject
{
    Q_OBJECT

public Q_SLOTS:
    // The https handler: records what the page asks the system browser to open.
    void captureUrl(const QUrl &url) { m_urls << url; }

private:
    // Filled by captureUrl and emptied by init(), so a comparison with the whole list also rules
    // out extra URLs.
    QList<QUrl> m_urls;
    // Lives as long as the fixture, so the rows of chooseCustomFile share one chosen.bin,
    // truncated anew by each of them.
    QTemporaryDir m_dir;

private Q_SLOTS:
    void initTestCase()
    {
        initResources();
        // The slot is looked up by its name at run time: renaming captureUrl or moving it out of
        // the slots still compiles, but the URLs would no longer arrive.
        QDesktopServices::setUrlHandler(QStringLiteral("https"), this, "captureUrl");
    }
    // The handler points at this object, so it is unregistered while the object still exists.
    void cleanupTestCase() { QDesktopServices::unsetUrlHandler(QStringLiteral("https")); }

    // Runs before every row, not just once per test function. A test that needs other values calls
    // prepareSettings again, which also removes the settings file again.
    void init()
    {
        serialWorker().close_serial(QString());
        // Must come before placeOfficialImage: QFile::remove does not delete a folder, and
        // refusedStarts puts one at this path. When the path holds a regular file, this call
        // leaves it for the next line.
        QDir(OFFICIAL_FIRMWARE_PATH()).removeRecursively();   // a folder left by a failed row
        placeOfficialImage(-1);
        // Also puts the language back to English, which the selector width tests change.
        prepareSettings(0, QString(), QStringLiteral("NULL"), QStringLiteral("NULL"));
        m_urls.clear();
    }

    // One figure other than "NULL" is enough to cause a write: version "1.2.0" with date "NULL"
    // expects a file, while two "NULL" values expect none.
    void infoCardForgetsFiguresOfAMissingImage_data()
    {
        QTest::addColumn<QString>("version");
        QTest::addColumn<QString>("date");
        QTest::addColumn<bool>("writes");   // whether the settings file is written
        QTest::newRow("both set") << "1.2.0" << "2026-05-01" << true;
        QTest::newRow("both NULL") << "NULL" << "NULL" << false;
        QTest::newRow("only the version") << "1.2.0" << "NULL" << true;
    }

    // init() has removed the image, so building the card is all it takes to reset the figures.
    // They are checked in three places: the labels, the items in memory and, where a write is
    // expected, the file.
    void infoCardForgetsFiguresOfAMissingImage()
    {
        QFETCH(QString, version);
        QFETCH(QString, date);
        QFETCH(bool, writes);
        prepareSettings(0, QString(), version, date);

        AppInfoCard card;
        QCOMPARE(card.versionWidget->valueLabel->text(), QStringLiteral("NULL"));
        QCOMPARE(card.dateWidget->valueLabel->text(), QStringLiteral("NULL"));
        QCOMPARE(cfg().localFirmwareVersion.value().toString(), QStringLiteral("NULL"));
        QCOMPARE(cfg().localReleaseDate.value().toString(), QStringLiteral("NULL"));
        QCOMPARE(QFileInfo::exists(CONFIG_FILE()), writes);   // both "NULL": nothing written at all
        if (writes) {
            // Read back from disk, because the items in memory could be right without ever having
            // been saved.
            const QJsonObject stored = storedFirmwareGroup();
            QCOMPARE(stored.value(ConfigKeys::LOCAL_FIRMWARE_VERSION).toString(), QStringLiteral("NULL"));
            QCOMPARE(stored.value(ConfigKeys::LOCAL_RELEASE_DATE).toString(), QStringLiteral("NULL"));
        }
    }

    // The second row is an image without known figures: the card has to show "NULL" as it stands
    // and must not save it.
    void infoCardKeepsFiguresOfAPresentImage_data()
    {
        QTest::addColumn<QString>("version");
        QTest::addColumn<QString>("date");
        QTest::newRow("stored") << "1.2.0" << "2026-05-01";
        QTest::newRow("placed by hand") << "NULL" << "NULL";
    }

    void infoCardKeepsFiguresOfAPresentImage()
    {
        QFETCH(QString, version);
        QFETCH(QString, date);
        prepareSettings(0, QString(), version, date);
        // Has to be in place before the card is built, as the constructor decides whether the
        // figures are kept.
        placeOfficialImage(64);
        AppInfoCard card;
        QCOMPARE(card.versionWidget->valueLabel->text(), version);
        QCOMPARE(card.dateWidget->valueLabel->text(), date);
        QVERIFY(!QFileInfo::exists(CONFIG_FILE()));
    }

    // With no image and both figures at "NULL", building the card writes nothing, so the later
    // check for a missing settings file tells about setFirmwareInfo alone.
    void infoCardContent()
    {
        AppInfoCard card;
        QCOMPARE(card.nameLabel->text(), QStringLiteral("Zentrel firmware"));
        QCOMPARE(card.installButton->text(), QStringLiteral("Download Latest"));
        QCOMPARE(card.installButton->width(), 160);
        QCOMPARE(card.platformWidget->valueLabel->text(), QStringLiteral("STM32"));
        QCOMPARE(card.platformWidget->titleLabel->text(), QStringLiteral("Platform"));
        QCOMPARE(card.companyLabel->url(), QUrl(QString::fromLatin1(REPO_URL)));
        QCOMPARE(card.tagButton->size(), QSize(100, 32));
        QVERIFY(!card.tagButton->isCheckable());
        QCOMPARE(card.shareButton->size(), QSize(32, 32));
        QCOMPARE(card.iconLabel->sizeHint(), QSize(120, 120));
        card.setFirmwareInfo(QStringLiteral("2.0.1"), QStringLiteral("2026-12-01"));
        QCOMPARE(card.versionWidget->valueLabel->text(), QStringLiteral("2.0.1"));
        QCOMPARE(card.dateWidget->valueLabel->text(), QStringLiteral("2026-12-01"));
        QVERIFY(!QFileInfo::exists(CONFIG_FILE()));   // shown, not stored

        // The company caption opens the repository; the share button does nothing.
        card.companyLabel->click();
        // Clicked before the list is compared: a URL opened by this button would make it two
        // entries instead of one.
        card.shareButton->click();
        QCOMPARE(m_urls, (QList<QUrl>{QUrl(QString::fromLatin1(REPO_URL))}));
    }

    void sourceSelectorWidth_data()
    {
        QTest::addColumn<Language>("language");
        QTest::addColumn<int>("width");
        QTest::newRow("zh_CN") << Language::CHINESE_SIMPLIFIED << 200;
        QTest::newRow("zh_HK") << Language::CHINESE_TRADITIONAL << 200;
        QTest::newRow("en") << Language::ENGLISH << 320;
        QTest::newRow("ja") << Language::JAPANESE << 320;
    }

    // The width is read right after construction, so the language has to be set first. Both
    // Chinese variants expect 200, the other two languages 320.
    void sourceSelectorWidth()
    {
        QFETCH(Language, language);
        QFETCH(int, width);
        prepareSettings(0, QString(), QStringLiteral("NULL"), QStringLiteral("NULL"), language);
        SelectCard card;
        QCOMPARE(card.chooseComboBox->width(), width);
    }

    // With the language following the system: run once as it comes (a non-Chinese locale here)
    // and once more by CTest with LANG/LC_ALL set to a Chinese locale (ZENTREL_EXPECT_CHINESE set).
    void sourceSelectorWidthFollowsTheSystem()
    {
        prepareSettings(0, QString(), QStringLiteral("NULL"), QStringLiteral("NULL"), Language::AUTO);
        const bool chinese = QLocale::system().language() == QLocale::Chinese;
        // Ties the locale to the variable, so that a run meant to be Chinese fails here when the
        // locale did not take effect, instead of quietly testing the 320 case twice.
        QCOMPARE(chinese, qEnvironmentVariableIsSet("ZENTREL_EXPECT_CHINESE"));
        SelectCard card;
        QCOMPARE(card.chooseComboBox->width(), chinese ? 200 : 320);
    }

    void sourceCardContent()
    {
        SelectCard card;
        QCOMPARE(card.title(), QStringLiteral("firmware settings"));
        QCOMPARE(card.groupCount(), 2);
        QCOMPARE(card.customPathItem->content(), QStringLiteral("NULL"));
        QCOMPARE(card.customPathItem->title(), QStringLiteral("Set the custom firmware path"));
        QVERIFY(card.customPathItem->isSeparatorVisible());
        QVERIFY(card.chooseItem->isSeparatorVisible());
        QCOMPARE(card.chooseComboBox->count(), 2);
        QCOMPARE(card.chooseComboBox->itemText(0), QStringLiteral("Use official firmware downloaded by default"));
        QCOMPARE(card.chooseComboBox->itemText(1), QStringLiteral("Use a custom firmware"));
        QCOMPARE(card.chooseComboBox->currentIndex(), 0);
        QCOMPARE(card.chooseButton->width(), 80);
        QCOMPARE(card.portComboBox->width(), 240);
        // The card starts without ports; tests that need one add it with addItem and so do not
        // depend on the machine's devices.
        QCOMPARE(card.portComboBox->count(), 0);
        QCOMPARE(card.portComboBox->currentText(), QString());
        QCOMPARE(card.hintLabel->text(), QStringLiteral("Press the button to start flashing the firmware \U0001F449"));
        QCOMPARE(card.flashButton->text(), QStringLiteral("Flash firmware"));

        // A stored path shows in full, whatever it is.
        const QString path = QStringLiteral("/very/long/folder/name/that/is/not/there/any/more/custom.bin");
        // The item is set from outside the card, so the display is refreshed explicitly. The file
        // does not exist, which shows that the text is neither checked against the disk nor
        // shortened.
        qconfig().set(cfg().customFirmwarePath, path);
        card.updateCustomPathDisplay();
        QCOMPARE(card.customPathItem->content(), path);
    }

    void pageLayoutAndNames()
    {
        FirmwareInterface page;
        // Without Q_OBJECT in the page class this would give the name of the base class.
        QCOMPARE(page.metaObject()->className(), "FirmwareInterface");
        QCOMPARE(page.objectName(), QStringLiteral("firmwareInterface"));
        QCOMPARE(page.scrollWidget->objectName(), QStringLiteral("scrollWidget"));
        QCOMPARE(page.widget(), page.scrollWidget);
        QVERIFY(page.widgetResizable());
        QCOMPARE(page.size(), QSize(1000, 800));
        QCOMPARE(page.infoCard->parentWidget(), page.scrollWidget);
        QCOMPARE(page.selectCard->parentWidget(), page.scrollWidget);
        QCOMPARE(page.vBoxLayout->spacing(), 10);
        QCOMPARE(page.vBoxLayout->contentsMargins(), QMargins(0, 0, 15, 0));
        // Nothing has been flashed yet, so there is neither toast nor worker; refusedStarts
        // expects the same state after a refused click.
        QVERIFY(page.flashToast.isNull());
        QVERIFY(!page.flashWorker);

        // Cards at the top, keeping their heights when the window grows; vertical scrolling only.
        page.resize(1000, 1600);
        page.show();
        // Positions and heights are meaningful only once the layout has run for a shown window.
        QVERIFY(QTest::qWaitForWindowExposed(&page));
        const int infoHeight = page.infoCard->height();
        QVERIFY(page.infoCard->geometry().bottom() < page.selectCard->geometry().top());
        page.resize(1000, 2400);
        // The content may follow the resize only after events are processed, hence the retry.
        // Growing from 1600 to 2400 adds 800 pixels, none of which may go to the information card.
        QTRY_COMPARE(page.scrollWidget->height(), page.viewport()->height());
        QCOMPARE(page.infoCard->height(), infoHeight);
        QCOMPARE(page.infoCard->y(), 0);
        QCOMPARE(page.orientation(), Qt::Vertical);
    }

    // Construction moves the selector to index 1 to match the stored mode. That must not count as
    // a choice by the user, or opening the page would already save the settings.
    void buildingWithCustomModeWritesNothing()
    {
        prepareSettings(1, QStringLiteral("/data/custom.bin"), QStringLiteral("NULL"), QStringLiteral("NULL"));
        FirmwareInterface page;
        QCOMPARE(page.selectCard->chooseComboBox->currentIndex(), 1);
        QCOMPARE(page.selectCard->customPathItem->content(), QStringLiteral("/data/custom.bin"));
        QVERIFY(!QFileInfo::exists(CONFIG_FILE()));
    }

    void releaseNotesOpenTheirPage()
    {
        FirmwareInterface page;
        page.infoCard->tagButton->click();
        QCOMPARE(m_urls, (QList<QUrl>{QUrl(QString::fromLatin1(RELEASE_NOTES_URL))}));
        // The comparison above uses the same constant as the page and would hold for any value;
        // this one pins the path itself.
        QCOMPARE(m_urls.first().path(), QStringLiteral("/content/Zentrel/others/release_note.html"));
        QVERIFY(!QFileInfo::exists(CONFIG_FILE()));
        QCOMPARE(page.selectCard->chooseComboBox->currentIndex(), 0);
    }

    // The rows differ in whether the mode changes: 0 to 1 in the second, 1 to 1 in the third. The
    // cancel row starts with a path so that losing it would be noticed.
    void chooseCustomFile_data()
    {
        QTest::addColumn<int>("modeBefore");
        QTest::addColumn<QString>("pathBefore");
        QTest::addColumn<bool>("cancel");
        QTest::newRow("cancel") << 0 << "/old/image.bin" << true;
        QTest::newRow("official to custom") << 0 << "" << false;
        QTest::newRow("custom to custom") << 1 << "/old/image.bin" << false;
    }

    void chooseCustomFile()
    {
        QFETCH(int, modeBefore);
        QFETCH(QString, pathBefore);
        QFETCH(bool, cancel);
        prepareSettings(modeBefore, pathBefore, QStringLiteral("NULL"), QStringLiteral("NULL"));
        const QString chosen = m_dir.filePath(QStringLiteral("chosen.bin"));
        {
            // The inner block closes the file, so its content is written before the page can look
            // at it.
            QFile f(chosen);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("image");
        }
        FirmwareInterface page;
        // Attached after the page is built, so the index set during construction is not counted.
        QSignalSpy indexChanges(page.selectCard->chooseComboBox, &ComboBox::currentIndexChanged);
        // Set up before the click, since the click is what asks for the file; a null string plays
        // the cancelled dialog.
        answerFileDialog(cancel ? QString() : chosen);
        page.selectCard->chooseButton->click();

        // The card shows an empty path as "NULL", while the setting itself stays empty.
        const QString shownBefore = pathBefore.isEmpty() ? QStringLiteral("NULL") : pathBefore;
        if (cancel) {
            QCOMPARE(cfg().customFirmwarePath.value().toString(), pathBefore);
            QCOMPARE(page.selectCard->customPathItem->content(), shownBefore);
            QCOMPARE(page.selectCard->chooseComboBox->currentIndex(), modeBefore);
            // prepareSettings removed the file, so a cancelled dialog that saved even unchanged
            // values would be caught here.
            QVERIFY(!QFileInfo::exists(CONFIG_FILE()));
            QCOMPARE(indexChanges.size(), 0);
            return;
        }
        QCOMPARE(cfg().customFirmwarePath.value().toString(), chosen);
        QCOMPARE(page.selectCard->customPathItem->content(), chosen);
        QCOMPARE(page.selectCard->chooseComboBox->currentIndex(), 1);
        QCOMPARE(cfg().firmwareMode.value().toInt(), 1);
        // The combo box signals real changes only: going from 0 to 1 gives one signal, choosing
        // again at 1 gives none. The new path must be stored in both cases, so saving it cannot
        // depend on this signal.
        QCOMPARE(indexChanges.size(), modeBefore == 1 ? 0 : 1);
        const QJsonObject stored = storedFirmwareGroup();
        QCOMPARE(stored.value(ConfigKeys::CUSTOM_FIRMWARE_PATH).toString(), chosen);
        QCOMPARE(stored.value(ConfigKeys::FIRMWARE_MODE).toInt(), 1);
    }

    void backToOfficialKeepsTheCustomPath()
    {
        prepareSettings(1, QStringLiteral("/old/image.bin"), QStringLiteral("NULL"), QStringLiteral("NULL"));
        FirmwareInterface page;
        page.selectCard->chooseComboBox->setCurrentIndex(0);
        QCOMPARE(cfg().firmwareMode.value().toInt(), 0);
        QCOMPARE(storedFirmwareGroup().value(ConfigKeys::FIRMWARE_MODE).toInt(), 0);
        // The file did not exist before the switch, so finding the path in it shows that a save
        // writes the unchanged items as well, not just the mode.
        QCOMPARE(storedFirmwareGroup().value(ConfigKeys::CUSTOM_FIRMWARE_PATH).toString(), QStringLiteral("/old/image.bin"));
        QCOMPARE(page.selectCard->customPathItem->content(), QStringLiteral("/old/image.bin"));
    }

    // A source change that cannot be saved (the settings folder is a file) is shown on this
    // page; a failed save of another page's setting is not.
    void failedSaveShowsAnErrorBar()
    {
        FirmwareInterface page;
        // Starts from an empty page, so the count of one below covers the failed save alone.
        clearFeedback(&page);
        const QString folder = QFileInfo(CONFIG_FILE()).absolutePath();
        // Runs on an early return too; otherwise a failed check would leave a file where later
        // tests need the settings folder. The isFile test limits the removal to the blocker, and
        // mkpath accepts a folder that already exists.
        auto restore = qScopeGuard([&] {
            if (QFileInfo(folder).isFile())
                QFile::remove(folder);
            QDir().mkpath(folder);
        });
        // The folder has to go first, as a file cannot be created under the same name.
        QVERIFY(QDir(folder).removeRecursively());
        {
            QFile blocker(folder);
            QVERIFY(blocker.open(QIODevice::WriteOnly));
            blocker.write("in the way");
        }
        page.selectCard->chooseComboBox->setCurrentIndex(1);
        // The choice takes effect in memory although it could not be stored.
        QCOMPARE(cfg().firmwareMode.value().toInt(), 1);
        const QList<InfoBar *> shown = bars(&page);
        QCOMPARE(shown.size(), 1);
        QCOMPARE(shown.first()->title(), QStringLiteral("Settings Not Saved"));
        QCOMPARE(shown.first()->level(), InfoLevel::ERROR);
        QCOMPARE(shown.first()->content(), QStringLiteral("The settings could not be saved: ") + cfg().lastSaveError());

        clearFeedback(&page);
        // Inverting the current value guarantees a change, and with it a save attempt, whatever
        // the setting was.
        qconfig().set(cfg().antiAliasing, !cfg().antiAliasing.value().toBool());
        // Without a save error, the missing bar would say nothing about which failures the page
        // leaves out.
        QVERIFY(!cfg().lastSaveError().isEmpty());
        QVERIFY(bars(&page).isEmpty());
        // prepareSettings does not cover this item, so it is turned back here for the tests that
        // follow.
        qconfig().set(cfg().antiAliasing, !cfg().antiAliasing.value().toBool());
    }

    // The page's texts in the three catalogues, looked up under the classes' own contexts.
    void translatedTexts_data()
    {
        QTest::addColumn<QString>("locale");
        // The order matters: the test reads the entries by index, 0 to 3.
        QTest::addColumn<QStringList>("expected");   // release notes, custom source, flash button, no-port bar
        QTest::newRow("zh_CN") << "zh_CN"
                               << QStringList{"更新说明", "自定义路径的固件", "烧录固件", "请选择一个串口."};
        QTest::newRow("zh_HK") << "zh_HK"
                               << QStringList{"更新说明", "使用自訂路徑的韌體", "燒錄固件", "請選擇一個串口."};
        QTest::newRow("ja_JP") << "ja_JP"
                               << QStringList{"リリースノート", "カスタムファームウェア", "ファームウェアを書き込む",
                                              "COMポートを選択."};
    }

    // The language item stays at English from init(), so the texts come from the translator
    // installed here and not from the setting.
    void translatedTexts()
    {
        QFETCH(QString, locale);
        QFETCH(QStringList, expected);
        QTranslator translator;
        QVERIFY(translator.load(QStringLiteral(":/app/i18n/app.%1.qm").arg(locale)));
        // Installed before the page is built, because the widgets take their texts during
        // construction.
        QCoreApplication::installTranslator(&translator);
        FirmwareInterface page;
        // The refused start is the means of getting a translated bar; it has to happen while the
        // translator is still installed.
        page.selectCard->flashButton->click();   // no port selected
        QCoreApplication::removeTranslator(&translator);

        QCOMPARE(page.infoCard->tagButton->text(), expected[0]);
        QCOMPARE(page.selectCard->chooseComboBox->itemText(1), expected[1]);
        QCOMPARE(page.selectCard->flashButton->text(), expected[2]);
        QCOMPARE(bars(&page).size(), 1);
        QCOMPARE(bars(&page).first()->content(), expected[3]);
        // Never translated: the platform, the empty figures and the empty custom path.
        QCOMPARE(page.infoCard->platformWidget->valueLabel->text(), QStringLiteral("STM32"));
        QCOMPARE(page.infoCard->versionWidget->valueLabel->text(), QStringLiteral("NULL"));
        QCOMPARE(page.selectCard->customPathItem->content(), QStringLiteral("NULL"));
    }

    // Each row spoils one condition and leaves the others valid, so the message tells which check
    // refused. The custom rows keep a good 64-byte official image: a page that fell back to it
    // would start instead of refusing.
    void refusedStarts_data()
    {
        QTest::addColumn<QString>("port");
        QTest::addColumn<QString>("holder");    // who holds the lock before the click
        QTest::addColumn<int>("mode");
        QTest::addColumn<QString>("custom");    // "<dir>", "<empty>" and "<missing>" stand for fixtures
        QTest::addColumn<qint64>("officialSize");   // -1: no official image; -2: a folder there
        QTest::addColumn<QString>("message");
        // The selector's text carries a description after the device name, while the lock is taken
        // below under "ttyTEST0" alone.
        const QString port = QStringLiteral("ttyTEST0: meter");
        const QString occupied = QStringLiteral("Serial port is occupied by another module. Please release it first.");
        const QString noPort = QStringLiteral("Please select a serial port.");
        const QString official = QStringLiteral("Official firmware not found. Please download it first.");
        const QString custom = QStringLiteral("Custom firmware path is invalid. Please select a file.");
        // The sizes are cast because a row's values must have exactly the column's type; a plain
        // int would not match qint64.
        QTest::newRow("empty selector") << "" << "" << 0 << "" << qint64(64) << noPort;
        QTest::newRow("waveform page holds the lock") << port << "WaveInterface" << 0 << "" << qint64(64) << occupied;
        QTest::newRow("official missing") << port << "" << 0 << "" << qint64(-1) << official;
        QTest::newRow("official is a folder") << port << "" << 0 << "" << qint64(-2) << official;
        QTest::newRow("official is empty") << port << "" << 0 << "" << qint64(0) << official;
        QTest::newRow("custom empty") << port << "" << 1 << "" << qint64(64) << custom;
        QTest::newRow("custom missing") << port << "" << 1 << "<missing>" << qint64(64) << custom;
        QTest::newRow("custom is a folder") << port << "" << 1 << "<dir>" << qint64(64) << custom;
        QTest::newRow("custom is an empty file") << port << "" << 1 << "<empty>" << qint64(64) << custom;
    }

    void refusedStarts()
    {
        QFETCH(QString, port);
        QFETCH(QString, holder);
        QFETCH(int, mode);
        QFETCH(QString, custom);
        QFETCH(qint64, officialSize);
        QFETCH(QString, message);

        QTemporaryDir dir;
        // The temporary folder exists only while a row runs, so the data function uses markers
        // that are turned into real paths here. Other values, the empty one included, pass
        // unchanged.
        QString customPath = custom;
        if (custom == QLatin1String("<dir>")) {
            customPath = dir.path();
        } else if (custom == QLatin1String("<missing>")) {
            customPath = dir.filePath(QStringLiteral("gone.bin"));
        } else if (custom == QLatin1String("<empty>")) {
            customPath = dir.filePath(QStringLiteral("empty.bin"));
            // Opening for writing is enough to create a file of zero bytes, and it is closed at
            // the end of this branch.
            QFile f(customPath);
            QVERIFY(f.open(QIODevice::WriteOnly));
        }
        // mkpath can create the folder only because init() has cleared the path; the next init()
        // removes it again.
        if (officialSize == -2)
            QVERIFY(QDir().mkpath(OFFICIAL_FIRMWARE_PATH()));
        else
            placeOfficialImage(officialSize);
        prepareSettings(mode, customPath, QStringLiteral("NULL"), QStringLiteral("NULL"));
        // The other owner has the lock before the click, so the page meets it as already taken.
        if (!holder.isEmpty())
            QVERIFY(serialWorker().open_serial(holder, QStringLiteral("ttyTEST0")).isGranted());

        FirmwareInterface page;
        if (!port.isEmpty())
            page.selectCard->portComboBox->addItem(port);
        page.selectCard->flashButton->click();

        const QList<InfoBar *> shown = bars(&page);
        // Exactly one bar: a refused start reports a single reason.
        QCOMPARE(shown.size(), 1);
        QCOMPARE(shown.first()->level(), InfoLevel::ERROR);
        QCOMPARE(shown.first()->title(), QStringLiteral("Error"));
        QCOMPARE(shown.first()->content(), message);
        QCOMPARE(shown.first()->duration(), 2000);
        QCOMPARE(shown.first()->position(), InfoBarPosition::BOTTOM_RIGHT);
        QVERIFY(shown.first()->isClosable());
        // A refused start must leave the controls usable, so that the user can correct the choice
        // and try again.
        QVERIFY(page.selectCard->flashButton->isEnabled());
        QVERIFY(page.selectCard->portComboBox->isEnabled());
        QVERIFY(page.selectCard->chooseButton->isEnabled());
        QVERIFY(toasts(&page).isEmpty());
        QVERIFY(page.flashToast.isNull());
        QVERIFY(!page.flashWorker);
        // A refusal must not change who has the lock: free before the click means free after it,
        // and another owner's lock must survive. That owner then releases it under its own name.
        if (holder.isEmpty()) {
            QVERIFY(lockIsFree());
        } else {
            QVERIFY(lockHeldBy(holder));
            serialWorker().close_serial(holder);
        }
    }
};

// The class is declared in a source file, so its generated meta-object code is included after it;
// without that the slots would be neither found nor linked.
QTEST_MAIN(tst_FirmwarePage)
#include "tst_firmware_page.moc"
