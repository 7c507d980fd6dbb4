// The settings page offscreen: cards, texts, restart notice, theme, mica switch, links.
#include "config.h"
#include "resources.h"
#include "setting_interface.h"
#include "settings.h"
#include "signal_bus.h"

#include "button.h"
#include "combo_box.h"
#include "info_bar.h"
#include "label.h"
#include "scroll_area.h"
#include "setting_card.h"
#include "style_sheet_base.h"

#include <QApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QSignalSpy>
#include <QScopeGuard>
#include <QTest>
#include <QTranslator>

#include <csignal>
#include <sys/resource.h>
#include <unistd.h>

// Stands in for the system browser. QDesktopServices calls the handler by its slot name, so open()
// has to stay a slot taking one QUrl.
class UrlCatcher : public QObject
{
    Q_OBJECT
public:
    QList<QUrl> urls;
public Q_SLOTS:
    void open(const QUrl &url) { urls << url; }
};

namespace {

// Finds the notices by their English title. The search is recursive, so bars deeper in the page
// count too.
QList<InfoBar *> restartNotices(SettingInterface &page)
{
    QList<InfoBar *> out;
    for (InfoBar *bar : page.findChildren<InfoBar *>()) {
        if (bar->title() == QLatin1String("Updated successfully"))
            out << bar;
    }
    return out;
}

// Deletes at once, not with deleteLater(), so that a count taken right afterwards starts from zero
// without the event loop running.
void dropBars(QWidget &page)
{
    qDeleteAll(page.findChildren<InfoBar *>());
}

// The title must match exactly, and bars at any depth below the parent are found.
QList<InfoBar *> barsTitled(QWidget &parent, const QString &title)
{
    QList<InfoBar *> out;
    for (InfoBar *bar : parent.findChildren<InfoBar *>()) {
        if (bar->title() == title)
            out << bar;
    }
    return out;
}

// Gives an empty array both for an unreadable file and for an empty one, so a caller that compares
// contents must first check that it got something.
QByteArray fileBytes(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QStringList comboTexts(ComboBoxSettingCard *card)
{
    QStringList out;
    for (int i = 0; i < card->comboBox->count(); ++i)
        out << card->comboBox->itemText(i);
    return out;
}

// The user picks option `index` of a combo-box card.
void pick(ComboBoxSettingCard *card, int index)
{
    // The selection is set first, so a slot on activated() finds the new option already current.
    // The signal is then sent by hand, also when the index stays the same; the "unchanged" rows of
    // restartNotice() depend on that.
    card->comboBox->setCurrentIndex(index);
    Q_EMIT card->comboBox->activated(index);
}

// Widgets in layout order. An item that holds no widget gives a null entry, which makes the
// comparisons in cardsInOrderWithTheirTexts() fail instead of going unseen.
QList<QWidget *> layoutWidgets(QLayout *layout)
{
    QList<QWidget *> out;
    for (int i = 0; i < layout->count(); ++i)
        out << layout->itemAt(i)->widget();
    return out;
}

} // namespace

// The tests share the one configuration behind cfg() and its file, which is reset once in
// initTestCase(). A value set by one test is still there in the next, so a test that needs a
// certain start value sets it itself.
class tst_SettingInterface : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        initResources();
        // The working folder is kept between runs: start from the defaults.
        QDir(QStringLiteral("AppData")).removeRecursively();
        // Called for its effect alone: the configuration is first asked for here after the old
        // folder is gone, so values of an earlier run cannot come back from it.
        cfg();
        // No version check reaches the network from these tests.
        qconfig().set(cfg().checkUpdateAtStartUp, false);
    }

    // Compares the freshly built page with fixed lists: first the title and geometry, then the
    // groups, then the cards with their texts, last the options. A new card or group has to be
    // added here in its place.
    void cardsInOrderWithTheirTexts()
    {
        SettingInterface page;
        QCOMPARE(page.objectName(), QStringLiteral("settingInterface"));
        QCOMPARE(QString::fromLatin1(page.metaObject()->className()), QStringLiteral("SettingInterface"));
        QCOMPARE(page.scrollWidget->objectName(), QStringLiteral("scrollWidget"));
        QCOMPARE(page.settingLabel->objectName(), QStringLiteral("settingLabel"));
        QCOMPARE(page.settingLabel->text(), QStringLiteral("Settings"));
        QCOMPARE(page.settingLabel->parentWidget(), &page);   // outside the scrolled content
        QCOMPARE(page.settingLabel->pos(), QPoint(36, 50));
        QCOMPARE(page.widget(), page.scrollWidget);
        page.resize(1000, 800);
        // Shown before the geometry is read, because the layout has to be applied for the viewport
        // to have its final place.
        page.show();
        QCOMPARE(page.viewport()->geometry().top(), 100);   // the title band
        // QRect::bottom() is the last row inside the rectangle, hence the extra 1. With a height
        // of 800 the viewport runs from row 100 to row 779, and 800 - 779 - 1 leaves the margin of
        // 20.
        QCOMPARE(page.height() - page.viewport()->geometry().bottom() - 1, 20);
        QCOMPARE(page.horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
        QCOMPARE(page.settingLabel->font().pixelSize(), 23);

        const QList<QWidget *> groups = layoutWidgets(page.expandLayout);
        // A failing QCOMPARE leaves the method, so past this point the widgets are known to be
        // these four groups. The static casts below rest on that.
        QCOMPARE(groups, (QList<QWidget *>{page.personalGroup, page.updateSoftwareGroup, page.waveformGroup,
                                           page.aboutGroup}));
        QStringList titles;
        for (QWidget *g : groups) {
            auto *group = static_cast<SettingCardGroup *>(g);
            titles << group->titleLabel->text();
            QCOMPARE(group->titleLabel->font().pixelSize(), 16);
        }
        QCOMPARE(titles, (QStringList{"Personalization", "Software update", "Waveform", "About"}));
        QCOMPARE(page.expandLayout->spacing(), 28);
        QCOMPARE(page.expandLayout->contentsMargins(), QMargins(36, 10, 36, 0));

        struct Row { SettingCard *card; QString title; QString content; };
        // The version is written out here, so it has to be changed together with the client's
        // version. AUTHOR is read as UTF-8 to keep letters outside Latin-1 intact.
        const QString rights = QStringLiteral("© Copyright 2026, ") + QString::fromUtf8(AUTHOR)
            + QStringLiteral(". Version 0.1.4");
        const QList<Row> rows{
            {page.micaCard, "Mica effect", "Apply semi transparent to windows and surfaces"},
            {page.themeCard, "Application theme", "Change the appearance of your application"},
            {page.zoomCard, "Interface zoom", "Change the size of widgets and fonts"},
            {page.languageCard, "Language", "Set your preferred language for UI"},
            {page.updateOnStartUpCard, "Check for updates when the application starts",
             "The new version will be more stable and have more features"},
            {page.antiAliasingCard, "Enable Anti-aliasing", "Makes the waveform look smoother, but may consume more CPU"},
            {page.helpCard, "Help", "Discover new features and data sheets about Zentrel"},
            {page.feedbackCard, "Provide feedback", "Help us improve our products by providing feedback"},
            {page.aboutCard, "About", rights},
        };
        // The cards of the groups are joined into one list, so a card in the wrong group or in the
        // wrong order shows up at its index.
        QList<QWidget *> cards;
        for (QWidget *g : groups)
            cards += layoutWidgets(static_cast<SettingCardGroup *>(g)->cardLayout);
        // Catches an extra or missing card, and keeps the index in the loop below within both
        // lists.
        QCOMPARE(cards.size(), rows.size());
        for (int i = 0; i < rows.size(); ++i) {
            QCOMPARE(cards.at(i), rows.at(i).card);
            QCOMPARE(rows.at(i).card->titleLabel->text(), rows.at(i).title);
            QCOMPARE(rows.at(i).card->contentLabel->text(), rows.at(i).content);
        }
        QCOMPARE(page.helpCard->linkButton->text(), QStringLiteral("Open help page"));
        QCOMPARE(page.helpCard->linkButton->url(), QUrl(QString::fromLatin1(HELP_URL)));
        QCOMPARE(page.feedbackCard->button->text(), QStringLiteral("Provide feedback"));
        QCOMPARE(page.aboutCard->button->text(), QStringLiteral("Check update"));

        // The order matters beyond the texts: restartNotice_data() names options by index, such as
        // zoom 1 for "125%", zoom 5 for the system setting and language 3 for Japanese.
        QCOMPARE(comboTexts(page.themeCard), (QStringList{"Light", "Dark", "Use system setting"}));
        QCOMPARE(comboTexts(page.zoomCard),
                 (QStringList{"100%", "125%", "150%", "175%", "200%", "Use system setting"}));
        QCOMPARE(comboTexts(page.languageCard),
                 (QStringList{QStringLiteral("简体中文"), QStringLiteral("繁體中文"), "English", QStringLiteral("日本語"),
                              "Use system setting"}));
    }

    // The translator is installed before the page is built, so the page's texts are already looked
    // up in Japanese when its labels are filled.
    void textsUnderJapanese()
    {
        QTranslator japanese;
        QVERIFY(japanese.load(QLocale(QLocale::Japanese), QStringLiteral("app"), QStringLiteral("."),
                              QStringLiteral(":/app/i18n")));
        QCoreApplication::installTranslator(&japanese);
        // Removes the translator on an early return too. Locals go in reverse order: the page
        // first, then this guard, then the translator itself.
        auto removeLater = qScopeGuard([&] { QCoreApplication::removeTranslator(&japanese); });
        SettingInterface page;
        QCOMPARE(page.settingLabel->text(), QStringLiteral("設定"));
        QCOMPARE(page.personalGroup->titleLabel->text(), QStringLiteral("パーソナライズ"));
        QCOMPARE(page.aboutCard->button->text(), QStringLiteral("更新を確認"));
        QCOMPARE(page.aboutCard->contentLabel->text(),
                 QStringLiteral("© Copyright 2026, ") + QString::fromUtf8(AUTHOR) + QStringLiteral(". バージョン 0.1.4"));
        // The language names stay in their own language under every translation; the last option
        // alone is translated.
        QCOMPARE(comboTexts(page.languageCard),
                 (QStringList{QStringLiteral("简体中文"), QStringLiteral("繁體中文"), "English", QStringLiteral("日本語"),
                              QStringLiteral("システム設定を使用")}));
        QCOMPARE(comboTexts(page.zoomCard).first(), QStringLiteral("100%"));
    }

    // Each row sets one card to "before", then to "after", and gives the number of restart notices
    // the second step brings. Zoom, language and anti-aliasing need a restart; mica, the update
    // check and the theme do not.
    void restartNotice_data()
    {
        QTest::addColumn<QString>("card");
        QTest::addColumn<int>("before");   // option index (or 0/1 for switches) set first
        QTest::addColumn<int>("after");    // what the user then chooses
        QTest::addColumn<int>("notices");

        QTest::newRow("zoom 125%") << "zoom" << 5 << 1 << 1;
        // Choosing the current option again is no change, so there is no notice.
        QTest::newRow("zoom unchanged") << "zoom" << 1 << 1 << 0;
        QTest::newRow("language Japanese") << "language" << 4 << 3 << 1;
        QTest::newRow("language unchanged") << "language" << 3 << 3 << 0;
        QTest::newRow("anti-aliasing on") << "antiAliasing" << 0 << 1 << 1;
        QTest::newRow("anti-aliasing off") << "antiAliasing" << 1 << 0 << 1;
        QTest::newRow("mica") << "mica" << 0 << 1 << 0;
        QTest::newRow("update at start") << "updateOnStartUp" << 1 << 0 << 0;
        QTest::newRow("theme") << "theme" << 0 << 1 << 0;
    }

    // Plays the two choices of a row on a visible page. The result is checked twice, by the
    // configuration's signal and by the bars on the page, so a signal without a bar fails as well.
    void restartNotice()
    {
        QFETCH(QString, card);
        QFETCH(int, before);
        QFETCH(int, after);
        QFETCH(int, notices);
        SettingInterface page;
        page.resize(1000, 800);
        page.show();

        // Maps the row's card name to the control. A name without a branch here changes nothing,
        // so a new card in the table needs one.
        auto choose = [&](int value) {
            if (card == QLatin1String("zoom"))
                pick(page.zoomCard, value);
            else if (card == QLatin1String("language"))
                pick(page.languageCard, value);
            else if (card == QLatin1String("theme"))
                pick(page.themeCard, value);
            else if (card == QLatin1String("antiAliasing"))
                page.antiAliasingCard->switchButton->setChecked(value != 0);
            else if (card == QLatin1String("mica"))
                page.micaCard->switchButton->setChecked(value != 0);
            else if (card == QLatin1String("updateOnStartUp"))
                page.updateOnStartUpCard->switchButton->setChecked(value != 0);
        };
        choose(before);
        // The first choice may itself be a change and bring a notice, depending on what the
        // previous row left behind. Its bars are deleted and the spy is created after it, so what
        // is counted comes from the second choice.
        dropBars(page);
        QSignalSpy restart(&cfg(), &QConfig::appRestartSig);
        choose(after);
        QCOMPARE(restart.count(), notices);
        const QList<InfoBar *> bars = restartNotices(page);
        QCOMPARE(bars.size(), notices);
        for (InfoBar *bar : bars) {
            QCOMPARE(bar->level(), InfoLevel::SUCCESS);
            QCOMPARE(bar->content(), QStringLiteral("Configuration takes effect after restart"));
            QCOMPARE(bar->duration(), 1500);
            QCOMPARE(bar->parentWidget(), &page);
            QCOMPARE(bar->position(), InfoBarPosition::TOP_RIGHT);
        }
        // Index 1 is "125%", which is stored as the factor 1.25 and not as an index.
        if (card == QLatin1String("zoom") && after == 1)
            QCOMPARE(cfg().dpiScale.value().toDouble(), 1.25);
        if (card == QLatin1String("language") && after == 3)
            QCOMPARE(cfg().languageValue(), Language::JAPANESE);
        // Every change is in the settings file at once.
        QVERIFY(QFile::exists(CONFIG_FILE()));
        // The theme row ends on Dark; the tests that follow start from Light.
        setTheme(Theme::LIGHT);
    }

    // A change on the page that cannot be saved: an error bar on the page says so and why;
    // the previous file stays and the value holds in memory.
    void failedSaveShowsAnErrorBar_data()
    {
        // One row for each way to make the save fail. The reason is just a part of the message,
        // since the full text may hold a path or a number.
        QTest::addColumn<QString>("cause");
        QTest::addColumn<QString>("reason");   // what the bar's text holds
        QTest::newRow("folder is a file") << "file" << "Cannot create the folder ";
        QTest::newRow("read-only folder") << "read-only" << "Cannot write ";
        QTest::newRow("full disk") << "full" << "bytes written";
    }

    // Blocks the settings file in the row's way, flips the anti-aliasing switch on the page and
    // checks the bar, the file and the value in memory. A second change, made outside the page,
    // then has to fail without a bar.
    void failedSaveShowsAnErrorBar()
    {
        QFETCH(QString, cause);
        QFETCH(QString, reason);
        const QString folder = QFileInfo(CONFIG_FILE()).absolutePath();
        // Makes sure that a good file exists, that saving works before the obstacle is set up, and
        // that switching to true later is a real change.
        qconfig().set(cfg().antiAliasing, false);
        QVERIFY(cfg().lastSaveError().isEmpty());
        // What has to survive the failed save: in the "file" case the plain file that takes the
        // folder's place, otherwise the settings file.
        const QString witness = cause == QLatin1String("file") ? folder : CONFIG_FILE();
        // Runs on every way out, including a skip. The order counts: write permission comes back
        // first, then the blocking file goes, and the last line can save again. The page is
        // declared later, so it is already destroyed by then.
        auto restore = qScopeGuard([&] {
            QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
            if (QFileInfo(folder).isFile())
                QFile::remove(folder);
            qconfig().set(cfg().antiAliasing, false);
        });
        if (cause == QLatin1String("file")) {
            // A plain file under the folder's own name keeps the folder from being created.
            QVERIFY(QDir(folder).removeRecursively());
            QFile in(folder);
            QVERIFY(in.open(QIODevice::WriteOnly));
            in.write("in the way");
        } else if (cause == QLatin1String("read-only")) {
            QVERIFY(QFile::setPermissions(folder, QFile::ReadOwner | QFile::ExeOwner));
            // Asks the system instead of trusting the permission bits, because root may write in
            // spite of them and the save would then succeed.
            if (::access(QFile::encodeName(folder).constData(), W_OK) == 0)
                QSKIP("this user may write into a read-only folder (root)");
        }
        const QByteArray before = fileBytes(witness);
        // fileBytes() gives an empty array on failure, and two empty arrays would compare equal
        // later on.
        QVERIFY(!before.isEmpty());

        SettingInterface page;
        page.resize(1000, 800);
        page.show();
        // Writing past the file size limit raises SIGXFSZ, which ends the process by default. When
        // it is ignored, the write call returns an error that the program can report.
        std::signal(SIGXFSZ, SIG_IGN);
        rlimit saved{};
        QCOMPARE(getrlimit(RLIMIT_FSIZE, &saved), 0);
        if (cause == QLatin1String("full")) {
            rlimit small = saved;
            // The soft limit alone is lowered. An unprivileged process cannot raise its hard limit
            // again, so lowering that would last for the rest of the run.
            small.rlim_cur = 16;   // no file grows beyond 16 bytes: the write runs out of room
            QCOMPARE(setrlimit(RLIMIT_FSIZE, &small), 0);
        }
        page.antiAliasingCard->switchButton->setChecked(true);
        // The limit holds for every file this process writes, so it is lifted right after the
        // click. In the other two cases this puts back the values already in force.
        setrlimit(RLIMIT_FSIZE, &saved);

        const QList<InfoBar *> bars = barsTitled(page, QStringLiteral("Settings Not Saved"));
        QCOMPARE(bars.size(), 1);
        QCOMPARE(bars.first()->parentWidget(), &page);
        QCOMPARE(bars.first()->level(), InfoLevel::ERROR);
        QCOMPARE(bars.first()->content(), QStringLiteral("The settings could not be saved: ") + cfg().lastSaveError());
        QVERIFY2(bars.first()->content().contains(reason), qPrintable(bars.first()->content()));
        // Not "takes effect after restart": it does not.
        QVERIFY(restartNotices(page).isEmpty());
        // A save that emptied or cut the old file before failing would show here.
        QCOMPARE(fileBytes(witness), before);
        QCOMPARE(cfg().antiAliasing.value().toBool(), true);

        // A change made elsewhere (the firmware page) is not reported on this page.
        dropBars(page);
        if (cause == QLatin1String("full")) {
            const rlimit small{16, saved.rlim_max};
            QCOMPARE(setrlimit(RLIMIT_FSIZE, &small), 0);
        }
        // The added letter makes the value differ from the stored one whatever it was, so this is
        // a change that has to be saved.
        qconfig().set(cfg().customFirmwarePath, cfg().customFirmwarePath.value().toString() + QLatin1Char('x'));
        setrlimit(RLIMIT_FSIZE, &saved);
        // Proves that this save failed too; without it, the missing bar below would say nothing.
        QVERIFY(!cfg().lastSaveError().isEmpty());
        QVERIFY(barsTitled(page, QStringLiteral("Settings Not Saved")).isEmpty());
    }

    // Goes from Light to Dark and back, and reads the colours from both the style sheet text and
    // the label's palette. Lightness runs from 0 to 255, so 128 parts dark text from light text.
    void themeSwitchRestylesThePage()
    {
        SettingInterface page;
        page.show();
        pick(page.themeCard, 0);   // Light
        QCOMPARE(qconfig().theme(), Theme::LIGHT);
        QVERIFY(page.styleSheet().contains(QStringLiteral("color: black")));
        QVERIFY(page.settingLabel->palette().color(QPalette::WindowText).lightness() < 128);
        dropBars(page);

        pick(page.themeCard, 1);   // Dark
        QCOMPARE(cfg().themeMode.value().value<Theme>(), Theme::DARK);
        QCOMPARE(qconfig().theme(), Theme::DARK);
        QVERIFY(page.styleSheet().contains(QStringLiteral("color: white")));
        // Applies the new style sheet to the label now, so that its palette is current when it is
        // read.
        page.settingLabel->ensurePolished();
        QVERIFY(page.settingLabel->palette().color(QPalette::WindowText).lightness() > 128);
        QVERIFY(restartNotices(page).isEmpty());

        // Checks the way back and also leaves Light for the tests after this one.
        pick(page.themeCard, 0);
        QVERIFY(page.styleSheet().contains(QStringLiteral("color: black")));
    }

    void cardsKeepTheirBackground_data()
    {
        QTest::addColumn<Theme>("theme");
        QTest::newRow("light") << Theme::LIGHT;
        QTest::newRow("dark") << Theme::DARK;
    }

    // The scrolled content's "QWidget{background:transparent}" reaches every card; the cards
    // still draw their own rounded background.
    void cardsKeepTheirBackground()
    {
        QFETCH(Theme, theme);
        setTheme(theme);
        // The theme is shared by the whole program, so it is put back even when a check fails.
        auto restore = qScopeGuard([] { setTheme(Theme::LIGHT); });
        SettingInterface page;
        page.resize(1000, 800);
        page.show();
        for (SettingCard *card : {static_cast<SettingCard *>(page.themeCard), static_cast<SettingCard *>(page.aboutCard)}) {
            const QImage image = card->grab().toImage();
            // A point halfway across and four rows above the lower edge, away from the rounded
            // corners. An alpha of 0 there would mean that the card drew no background.
            const QRgb middle = image.pixel(image.width() / 2, image.height() - 4);
            QVERIFY2(qAlpha(middle) > 0, card->titleLabel->text().toUtf8());
        }
    }

    // The switch is enabled on Windows 11 alone, but setChecked() also works on a disabled
    // control. So the path from the switch to the signal and the stored value is tested on other
    // systems too.
    void micaSwitch()
    {
        SettingInterface page;
        QCOMPARE(page.micaCard->isEnabled(), isWin11());
#ifndef Q_OS_WIN
        QVERIFY(!page.micaCard->isEnabled());
#endif
        QCOMPARE(page.micaCard->isChecked(), cfg().micaEnabled.value().toBool());
        QSignalSpy mica(&signalBus(), &SignalBus::micaEnableChanged);
        // The opposite of the present state, so that the call below is a change whatever an
        // earlier test left behind.
        const bool next = !page.micaCard->isChecked();
        page.micaCard->switchButton->setChecked(next);
        QCOMPARE(mica.count(), 1);
        QCOMPARE(mica.first().at(0).toBool(), next);
        QCOMPARE(cfg().micaEnabled.value().toBool(), next);
    }

    void linksOpenInTheBrowser()
    {
        UrlCatcher browser;
        // Takes over addresses with the https scheme for the whole program, so the clicks below
        // reach the catcher and start no browser.
        QDesktopServices::setUrlHandler(QStringLiteral("https"), &browser, "open");
        SettingInterface page;
        QSignalSpy checks(&signalBus(), &SignalBus::checkUpdateSig);
        page.feedbackCard->button->click();
        page.helpCard->linkButton->click();
        // Removed before the first comparison, because a failing one returns from the method and
        // the catcher is a local object.
        QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
        // The addresses stand in the order of the clicks: feedback first, then help.
        QCOMPARE(browser.urls,
                 (QList<QUrl>{QUrl(QString::fromLatin1(FEEDBACK_URL)), QUrl(QString::fromLatin1(HELP_URL))}));
        // Neither link may start a version check.
        QCOMPARE(checks.count(), 0);
    }
};

// Makes the application object and runs the slots. The moc file is included below because the
// classes with Q_OBJECT are defined in this source file.
QTEST_MAIN(tst_SettingInterface)
#include "tst_setting_interface.moc"
