// The client's settings: every item of Config, the Language serializer and the settings
// file as the client writes and reads it.
#include "config.h"
#include "log_capture.h"
#include "settings.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Gives an empty object when the file can't be opened or holds no JSON object, so a missing file
// shows up as a failed comparison in the caller.
QJsonObject readJson(const QString &file)
{
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QJsonDocument::fromJson(f.readAll()).object();
}

// Finds an item by key alone, without its group, which works because the keys used in the tables
// differ from each other. Returns null for an unknown key; the item stays owned by the
// configuration.
ConfigItem *itemByKey(Config &c, const QString &key)
{
    for (ConfigItem *item : c.items()) {
        if (item->key() == key)
            return item;
    }
    return nullptr;
}

} // namespace


// Most tests use a local Config bound to a file in a temporary folder through loadConfig, so they
// neither share values nor touch real settings. Only the first test goes through cfg().
class TestConfig : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void firstStartUsesDefaultsAndCreatesNothing()
    {
        // cfg() itself: loaded from AppData/config.json under the working directory.
        QTemporaryDir dir;
        const QString start = QDir::currentPath();
        // The settings path is resolved at its first use, so the directory must change before
        // cfg() is called. It is restored right after, and the path compared below still points
        // into the temporary folder.
        QVERIFY(QDir::setCurrent(dir.path()));
        Config &c = cfg();
        QDir::setCurrent(start);
        QCOMPARE(c.filePath(), CONFIG_FILE());
        // Loading also makes this object the store that qconfig() returns.
        QCOMPARE(&qconfig(), static_cast<QConfig *>(&c));
        // Neither the file nor its AppData folder may appear until a value is really changed.
        QVERIFY(!QFileInfo::exists(QFileInfo(CONFIG_FILE()).absolutePath()));

        QCOMPARE(c.micaEnabled.value(), QVariant(isWin11()));
        QCOMPARE(c.dpiScale.value(), QVariant(QStringLiteral("Auto")));
        QCOMPARE(c.languageValue(), Language::AUTO);
        QCOMPARE(c.checkUpdateAtStartUp.value(), QVariant(true));
        QCOMPARE(c.antiAliasing.value(), QVariant(false));
        QCOMPARE(c.firmwareMode.value(), QVariant(0));
        QCOMPARE(c.customFirmwarePath.value(), QVariant(QString()));
        // The default is the four-letter text NULL, not a null variant.
        QCOMPARE(c.localFirmwareVersion.value(), QVariant(QStringLiteral("NULL")));
        QCOMPARE(c.localReleaseDate.value(), QVariant(QStringLiteral("NULL")));
        QCOMPARE(c.themeMode.value().value<Theme>(), Theme::AUTO);
        QCOMPARE(c.get(c.dpiScale), c.dpiScale.value());
    }

    void itemsAreDeclaredAsTheSettingsFileExpects()
    {
        Config c;
        QStringList paths;
        QStringList restart;
        for (const ConfigItem *item : c.items()) {
            paths << item->path();
            if (item->restart())
                restart << item->key();
        }
        // A path is the group, a dot and the key. The order is that of registration, with the
        // inherited theme item first; renaming an entry would orphan values in existing settings
        // files.
        QCOMPARE(paths, (QStringList{
            "QFluentWidgets.ThemeMode", "MainWindow.MicaEnabled", "MainWindow.DpiScale",
            "MainWindow.Language", "Update.CheckUpdateAtStartUp", "Waveform.AntiAliasing",
            "Firmware.Mode", "Firmware.CustomPath", "Firmware.LocalVersion",
            "Firmware.LocalReleaseDate"}));
        QCOMPARE(restart, (QStringList{"DpiScale", "Language", "AntiAliasing"}));
        // The zoom options mix whole numbers, fractions and one text, so comparing them has to
        // respect types.
        QCOMPARE(c.dpiScale.options(), (QVariantList{1, 1.25, 1.5, 1.75, 2, QStringLiteral("Auto")}));
        QCOMPARE(c.firmwareMode.options(), (QVariantList{0, 1}));
        QCOMPARE(c.language.options().size(), 5);
        // AUTO comes last, after the four fixed languages at 0 to 3.
        QCOMPARE(c.language.options().at(4).value<Language>(), Language::AUTO);
    }

    void windowsBuildThreshold()
    {
        // The boundary is 22000: 21999 is still below it, and -1, the number reported off Windows,
        // must not count either.
        QVERIFY(!isWin11Build(21999));
        QVERIFY(isWin11Build(22000));
        QVERIFY(!isWin11Build(-1));
#ifndef Q_OS_WIN
        QCOMPARE(windowsBuildNumber(), -1);
        QVERIFY(!isWin11());
#endif
    }

    // Each row needs a value that differs from the item's default, because set() returns false for
    // an unchanged value and the test would stop there.
    void roundTripThroughTheFile_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<QJsonValue>("stored");
        // The default is isWin11() itself, so its negation is a real change on every platform.
        QTest::newRow("mica") << "MicaEnabled" << QVariant(!isWin11()) << QJsonValue(!isWin11());
        // Auto has no row here because it is the default; it gets its own test, which first moves
        // away from it.
        QTest::newRow("zoom 1") << "DpiScale" << QVariant(1) << QJsonValue(1);
        QTest::newRow("zoom 1.25") << "DpiScale" << QVariant(1.25) << QJsonValue(1.25);
        QTest::newRow("zoom 1.5") << "DpiScale" << QVariant(1.5) << QJsonValue(1.5);
        QTest::newRow("zoom 1.75") << "DpiScale" << QVariant(1.75) << QJsonValue(1.75);
        QTest::newRow("zoom 2") << "DpiScale" << QVariant(2) << QJsonValue(2);
        // Languages are stored as locale names and themes as words, so the stored column differs
        // from the value column for these rows.
        QTest::newRow("simplified") << "Language" << QVariant::fromValue(Language::CHINESE_SIMPLIFIED)
                                    << QJsonValue("zh_CN");
        QTest::newRow("traditional") << "Language" << QVariant::fromValue(Language::CHINESE_TRADITIONAL)
                                     << QJsonValue("zh_HK");
        QTest::newRow("english") << "Language" << QVariant::fromValue(Language::ENGLISH)
                                 << QJsonValue("en_US");
        QTest::newRow("japanese") << "Language" << QVariant::fromValue(Language::JAPANESE)
                                  << QJsonValue("ja_JP");
        QTest::newRow("update check") << "CheckUpdateAtStartUp" << QVariant(false) << QJsonValue(false);
        QTest::newRow("anti-aliasing") << "AntiAliasing" << QVariant(true) << QJsonValue(true);
        QTest::newRow("firmware mode") << "Mode" << QVariant(1) << QJsonValue(1);
        QTest::newRow("custom path") << "CustomPath" << QVariant(QStringLiteral("D:/固件/fw 1.bin"))
                                     << QJsonValue("D:/固件/fw 1.bin");
        QTest::newRow("version") << "LocalVersion" << QVariant(QStringLiteral("1.0.7"))
                                 << QJsonValue("1.0.7");
        QTest::newRow("date") << "LocalReleaseDate" << QVariant(QStringLiteral("2025-11-02"))
                              << QJsonValue("2025-11-02");
        QTest::newRow("theme dark") << "ThemeMode" << QVariant::fromValue(Theme::DARK)
                                    << QJsonValue("Dark");
        QTest::newRow("theme light") << "ThemeMode" << QVariant::fromValue(Theme::LIGHT)
                                     << QJsonValue("Light");
    }

    void roundTripThroughTheFile()
    {
        QFETCH(QString, key);
        QFETCH(QVariant, value);
        QFETCH(QJsonValue, stored);
        QTemporaryDir dir;
        // The AppData folder doesn't exist yet, so the first write has to create it.
        const QString file = dir.filePath(QStringLiteral("AppData/config.json"));
        {
            Config c;
            loadConfig(c, file);
            ConfigItem *item = itemByKey(c, key);
            QVERIFY(item);
            // Goes through the global store rather than c, so this passes only if loadConfig has
            // bound c to it.
            QVERIFY(qconfig().set(*item, value));
            const QJsonObject json = readJson(file);
            QCOMPARE(json.value(item->group()).toObject().value(key), stored);
            // Changing one item writes all five groups. QJsonObject returns its keys sorted, hence
            // the alphabetical order here.
            QCOMPARE(json.keys(), (QStringList{"Firmware", "MainWindow", "QFluentWidgets",
                                               "Update", "Waveform"}));
        }
        // The first configuration is gone by now, so the value can only come from the file.
        Config again;
        loadConfig(again, file);
        const QVariant read = itemByKey(again, key)->value();
        // Compared separately because configValuesEqual treats 1 and 1.0 as equal and would miss a
        // changed type.
        QCOMPARE(read.metaType(), value.metaType()); // 1 stays the whole number 1
        QVERIFY(configValuesEqual(read, value));
    }

    void zoomAutoIsStoredAsText()
    {
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("config.json"));
        Config c;
        loadConfig(c, file);
        // Auto is the default, so setting it at once would be no change and write nothing. Moving
        // to 1.75 first makes the next call a real change.
        QVERIFY(c.set(c.dpiScale, 1.75));
        QVERIFY(c.set(c.dpiScale, QStringLiteral("Auto")));
        QCOMPARE(readJson(file).value("MainWindow").toObject().value("DpiScale"), QJsonValue("Auto"));
        // Language and theme were never touched, yet are in the file with their default Auto,
        // since a save writes untouched items too.
        QCOMPARE(readJson(file).value("MainWindow").toObject().value("Language"), QJsonValue("Auto"));
        QCOMPARE(readJson(file).value("QFluentWidgets").toObject().value("ThemeMode"), QJsonValue("Auto"));
        Config again;
        loadConfig(again, file);
        QCOMPARE(again.dpiScale.value(), QVariant(QStringLiteral("Auto")));
    }

    // Where known is false, the language column is only a filler and is not compared.
    void languageSerializer_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("known");
        QTest::addColumn<Language>("language");
        QTest::newRow("Auto") << "Auto" << true << Language::AUTO;
        QTest::newRow("zh_CN") << "zh_CN" << true << Language::CHINESE_SIMPLIFIED;
        QTest::newRow("zh_HK") << "zh_HK" << true << Language::CHINESE_TRADITIONAL;
        QTest::newRow("en_US") << "en_US" << true << Language::ENGLISH;
        QTest::newRow("ja_JP") << "ja_JP" << true << Language::JAPANESE;
        // Short and hyphenated spellings are accepted on reading, but the last four rows show the
        // limits: case matters for Auto, and zh_TW is not mapped to another Chinese locale.
        QTest::newRow("hyphen") << "zh-CN" << true << Language::CHINESE_SIMPLIFIED;
        QTest::newRow("language only") << "ja" << true << Language::JAPANESE;
        QTest::newRow("lower-case auto") << "auto" << false << Language::AUTO;
        QTest::newRow("unknown name") << "xx_YY" << false << Language::AUTO;
        QTest::newRow("empty") << "" << false << Language::AUTO;
        QTest::newRow("other territory") << "zh_TW" << false << Language::AUTO;
    }

    void languageSerializer()
    {
        QFETCH(QString, text);
        QFETCH(bool, known);
        QFETCH(Language, language);
        const LanguageSerializer s;
        const QVariant v = s.deserialize(QJsonValue(text));
        // An unknown name must give an invalid variant, not AUTO, so that loading can tell a bad
        // entry from a real choice.
        QCOMPARE(v.isValid(), known);
        if (!known)
            return;
        QCOMPARE(v.value<Language>(), language);
        // Only canonical names are expected back unchanged: zh-CN is left out by its hyphen and ja
        // by its length of 2, since both are read as a member with a longer stored name.
        if (!text.contains(QLatin1Char('-')) && text.size() > 2)
            QCOMPARE(s.serialize(v), QJsonValue(text)); // the stored names round-trip
    }

    // Goes from member to locale name and back, so on a Japanese system JAPANESE must still return
    // as itself.
    void fixedLocaleWinsOverAutoOfTheSameSystem()
    {
        // Whatever the system locale, a fixed member is found before AUTO.
        for (Language l : {Language::CHINESE_SIMPLIFIED, Language::CHINESE_TRADITIONAL,
                           Language::ENGLISH, Language::JAPANESE})
            QCOMPARE(LanguageSerializer::fromText(languageLocale(l).name()), l);
    }

    // One bad entry must cost only its own item: the others in the same group and file are still
    // taken.
    void rejectedStoredValuesFallBackToDefaults()
    {
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("config.json"));
        QFile f(file);
        QVERIFY(f.open(QIODevice::WriteOnly));
        // Eight entries have a wrong type or an unknown value, such as the number 0 for a boolean
        // or 3 for the zoom. Only AntiAliasing and LocalReleaseDate are acceptable.
        f.write(R"({
            "MainWindow": {"MicaEnabled": "yes", "DpiScale": 3, "Language": "auto"},
            "Update": {"CheckUpdateAtStartUp": 0},
            "Waveform": {"AntiAliasing": true},
            "Firmware": {"Mode": 2, "CustomPath": null, "LocalVersion": 7, "LocalReleaseDate": "2025-01-01"},
            "QFluentWidgets": {"ThemeMode": "Purple"}
        })");
        f.close();
        Config c;
        // Starts after the Config is built and just before loading, so the count below covers the
        // messages of the load.
        LogCapture capture;
        loadConfig(c, file);
        const QString log = capture.text();
        QCOMPARE(c.micaEnabled.value(), QVariant(isWin11()));
        QCOMPARE(c.dpiScale.value(), QVariant(QStringLiteral("Auto")));
        QCOMPARE(c.languageValue(), Language::AUTO);
        QCOMPARE(c.checkUpdateAtStartUp.value(), QVariant(true));
        QCOMPARE(c.firmwareMode.value(), QVariant(0));
        QCOMPARE(c.customFirmwarePath.value(), QVariant(QString()));
        QCOMPARE(c.localFirmwareVersion.value(), QVariant(QStringLiteral("NULL")));
        QCOMPARE(c.themeMode.value().value<Theme>(), Theme::AUTO);
        // Accepted neighbours are kept.
        QCOMPARE(c.antiAliasing.value(), QVariant(true));
        QCOMPARE(c.localReleaseDate.value(), QVariant(QStringLiteral("2025-01-01")));
        // Each rejection is logged through the application logger.
        QCOMPARE(log.count(QStringLiteral("[WARNING]")), 8);
        QVERIFY(log.contains(QStringLiteral("MainWindow.Language")));
    }

    // The rows with 1 are the three items declared with the restart flag. The theme row expects 0
    // here but one themeChanged signal instead.
    void restartSignalOnlyForRestartItems_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<int>("restarts");
        QTest::newRow("language") << "Language" << QVariant::fromValue(Language::JAPANESE) << 1;
        QTest::newRow("zoom") << "DpiScale" << QVariant(1.25) << 1;
        QTest::newRow("anti-aliasing") << "AntiAliasing" << QVariant(true) << 1;
        QTest::newRow("update check") << "CheckUpdateAtStartUp" << QVariant(false) << 0;
        QTest::newRow("mica") << "MicaEnabled" << QVariant(!isWin11()) << 0;
        QTest::newRow("firmware mode") << "Mode" << QVariant(1) << 0;
        QTest::newRow("custom path") << "CustomPath" << QVariant(QStringLiteral("/fw.bin")) << 0;
        QTest::newRow("version") << "LocalVersion" << QVariant(QStringLiteral("1.0.0")) << 0;
        QTest::newRow("date") << "LocalReleaseDate" << QVariant(QStringLiteral("2025-01-01")) << 0;
        QTest::newRow("theme") << "ThemeMode" << QVariant::fromValue(Theme::DARK) << 0;
    }

    void restartSignalOnlyForRestartItems()
    {
        QFETCH(QString, key);
        QFETCH(QVariant, value);
        QFETCH(int, restarts);
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("config.json"));
        Config c;
        loadConfig(c, file);
        ConfigItem *item = itemByKey(c, key);
        // The spies are attached after loading, so they count only what the calls to set() below
        // emit.
        QSignalSpy restart(&c, &QConfig::appRestartSig);
        QSignalSpy theme(&c, &QConfig::themeChanged);

        QVERIFY(qconfig().set(*item, value));
        QCOMPARE(restart.count(), restarts);
        QCOMPARE(theme.count(), key == QLatin1String("ThemeMode") ? 1 : 0);
        // Removing the file proves that it was written, and clears the way for the check below: if
        // the repeated call wrote anything, the file would be back.
        QVERIFY(QFile::remove(file)); // written at once

        QVERIFY(!qconfig().set(*item, value)); // the same value again
        QCOMPARE(restart.count(), restarts);
        QCOMPARE(theme.count(), key == QLatin1String("ThemeMode") ? 1 : 0);
        QVERIFY(!QFileInfo::exists(file));     // nothing written
    }

    void failedWriteIsLoggedAndValueKept()
    {
        QTemporaryDir dir;
        // Creating the AppData folder must fail while a plain file has that name, which makes the
        // write fail without relying on permissions.
        QFile blocker(dir.filePath(QStringLiteral("AppData")));
        QVERIFY(blocker.open(QIODevice::WriteOnly)); // a file where the folder should be
        blocker.close();
        Config c;
        loadConfig(c, dir.filePath(QStringLiteral("AppData/config.json")));
        LogCapture capture;
        // The result says that the value changed, not that it reached the disk; the failure shows
        // only in the log.
        QVERIFY(c.set(c.localFirmwareVersion, QStringLiteral("2.0")));
        const QString log = capture.text();
        QCOMPARE(c.localFirmwareVersion.value(), QVariant(QStringLiteral("2.0")));
        QVERIFY2(log.contains(QStringLiteral("[ERROR]")), qPrintable(log));
        QVERIFY(log.contains(QStringLiteral("[Config]")));
    }
};

QTEST_GUILESS_MAIN(TestConfig)
#include "tst_config.moc"
