// The kit's configuration store: loading, the set operation, the settings file and the
// effective theme, on a small configuration of its own.
#include "qconfig.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <sys/resource.h>

namespace {

class SampleConfig : public QConfig
{
public:
    SampleConfig()
        : flag(QStringLiteral("General"), QStringLiteral("Flag"), true,
               std::make_shared<BoolValidator>()),
          scale(QStringLiteral("General"), QStringLiteral("Scale"), QStringLiteral("Auto"),
                std::make_shared<OptionsValidator>(
                    QVariantList{1, 1.25, 2, QStringLiteral("Auto")}),
                {}, true),
          path(QStringLiteral("Files"), QStringLiteral("Path"), QString())
    {
        addItem(flag);
        addItem(scale);
        addItem(path);
    }

    ConfigItem flag;
    OptionsConfigItem scale;
    ConfigItem path;
    mutable QStringList reports;

protected:
    void report(Report level, const QString &message) const override
    {
        reports << (level == Report::Error ? QStringLiteral("E ") : QStringLiteral("W ")) + message;
    }
};

QJsonObject readJson(const QString &file)
{
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QJsonDocument::fromJson(f.readAll()).object();
}

void writeText(const QString &file, const QByteArray &text)
{
    QDir().mkpath(QFileInfo(file).absolutePath());
    QFile f(file);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(text);
}

} // namespace

class TestQConfig : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void valueEquality_data()
    {
        QTest::addColumn<QVariant>("a");
        QTest::addColumn<QVariant>("b");
        QTest::addColumn<bool>("equal");
        QTest::newRow("int and whole double") << QVariant(1) << QVariant(1.0) << true;
        QTest::newRow("int and longlong") << QVariant(2) << QVariant(qlonglong(2)) << true;
        QTest::newRow("fractions") << QVariant(1.25) << QVariant(1.25) << true;
        QTest::newRow("different numbers") << QVariant(1.5) << QVariant(1.75) << false;
        QTest::newRow("bool is no number") << QVariant(true) << QVariant(1) << false;
        QTest::newRow("text is no number") << QVariant(QStringLiteral("1")) << QVariant(1) << false;
        QTest::newRow("texts") << QVariant(QStringLiteral("Auto")) << QVariant(QStringLiteral("Auto")) << true;
        QTest::newRow("text case") << QVariant(QStringLiteral("auto")) << QVariant(QStringLiteral("Auto")) << false;
        QTest::newRow("enum") << QVariant::fromValue(Theme::DARK) << QVariant::fromValue(Theme::DARK) << true;
        QTest::newRow("enum members") << QVariant::fromValue(Theme::DARK) << QVariant::fromValue(Theme::AUTO) << false;
    }

    void valueEquality()
    {
        QFETCH(QVariant, a);
        QFETCH(QVariant, b);
        QFETCH(bool, equal);
        QCOMPARE(configValuesEqual(a, b), equal);
        QCOMPARE(configValuesEqual(b, a), equal);
    }

    void optionsKeepTheOptionsType()
    {
        const OptionsValidator v({1, 1.25, QStringLiteral("Auto")});
        // JSON reads a stored 1.0 as an integer and 1.25 as a double: both become options.
        QCOMPARE(v.correct(QVariant(1.0), QVariant()).typeId(), QMetaType::Int);
        QCOMPARE(v.correct(QVariant(qlonglong(1)), QVariant()).typeId(), QMetaType::Int);
        QCOMPARE(v.correct(QVariant(1.25), QVariant()).toDouble(), 1.25);
        QCOMPARE(v.correct(QVariant(3), QStringLiteral("Auto")), QVariant(QStringLiteral("Auto")));
        QVERIFY(!v.validate(QVariant(true)));
        QVERIFY(!BoolValidator().validate(QVariant(1)));
        QVERIFY(BoolValidator().validate(QVariant(false)));
    }

    void loadingMissingOrBrokenFileKeepsDefaultsAndWritesNothing_data()
    {
        QTest::addColumn<QByteArray>("content"); // empty: no file at all
        QTest::addColumn<bool>("reported");
        QTest::newRow("missing") << QByteArray() << false;
        QTest::newRow("not json") << QByteArray("{\"General\": {\"Flag\": fal") << true;
        QTest::newRow("array") << QByteArray("[1, 2, 3]") << true;
        QTest::newRow("binary") << QByteArray("\x00\xff\x10", 3) << true;
    }

    void loadingMissingOrBrokenFileKeepsDefaultsAndWritesNothing()
    {
        QFETCH(QByteArray, content);
        QFETCH(bool, reported);
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("AppData/config.json"));
        if (!content.isEmpty())
            writeText(file, content);

        SampleConfig c;
        c.load(file);
        QCOMPARE(c.flag.value(), QVariant(true));
        QCOMPARE(c.scale.value(), QVariant(QStringLiteral("Auto")));
        QCOMPARE(c.path.value(), QVariant(QString()));
        QCOMPARE(c.themeMode.value().value<Theme>(), Theme::LIGHT);
        QCOMPARE(!c.reports.isEmpty(), reported);
        if (content.isEmpty()) {
            QVERIFY(!QFileInfo::exists(dir.filePath(QStringLiteral("AppData"))));
        } else {
            QFile f(file);
            QVERIFY(f.open(QIODevice::ReadOnly));
            QCOMPARE(f.readAll(), content); // untouched
        }
    }

    void loadingTakesAcceptedValuesAndRejectsOthers()
    {
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("config.json"));
        writeText(file, R"({"General": {"Flag": 0, "Scale": 1.0, "Unknown": 5},
                            "Files": {"Path": 12},
                            "QFluentWidgets": {"ThemeMode": "Dark"},
                            "Extra": {"Flag": false}})");
        SampleConfig c;
        c.load(file);
        QCOMPARE(c.flag.value(), QVariant(true));          // 0 is no boolean: default
        QCOMPARE(c.scale.value().typeId(), QMetaType::Int); // 1.0 is the option 1
        QCOMPARE(c.scale.value().toInt(), 1);
        QCOMPARE(c.path.value(), QVariant(QString()));      // a text item holds texts only
        QCOMPARE(c.themeMode.value().value<Theme>(), Theme::DARK);
        QCOMPARE(c.theme(), Theme::DARK);
        QCOMPARE(c.reports.size(), 2);
        QVERIFY(c.reports.at(0).contains(QStringLiteral("General.Flag")));
        QVERIFY(c.reports.at(1).contains(QStringLiteral("Files.Path")));
    }

    void setWritesOnlyRealChangesAndSignalsRestartOnce()
    {
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("sub/config.json"));
        SampleConfig c;
        c.load(file);
        QSignalSpy restart(&c, &QConfig::appRestartSig);
        QSignalSpy theme(&c, &QConfig::themeChanged);
        QSignalSpy changed(&c.scale, &ConfigItem::valueChanged);

        QVERIFY(!c.set(c.scale, QStringLiteral("Auto")));
        QVERIFY(!c.set(c.flag, true));
        QVERIFY(!QFileInfo::exists(file));
        QCOMPARE(restart.count(), 0);

        QVERIFY(c.set(c.scale, 1.25));
        QCOMPARE(restart.count(), 1);
        QCOMPARE(changed.count(), 1);
        QCOMPARE(readJson(file).value(QStringLiteral("General")).toObject()
                     .value(QStringLiteral("Scale")).toDouble(), 1.25);
        QVERIFY(!c.set(c.scale, 1.25));
        QCOMPARE(restart.count(), 1);

        QVERIFY(c.set(c.flag, false)); // no restart flag
        QCOMPARE(restart.count(), 1);
        QCOMPARE(readJson(file).value(QStringLiteral("General")).toObject()
                     .value(QStringLiteral("Flag")), QJsonValue(false));
        QCOMPARE(theme.count(), 0);

        QVERIFY(c.set(c.themeMode, QVariant::fromValue(Theme::AUTO)));
        QCOMPARE(theme.count(), 1);
        QCOMPARE(theme.at(0).at(0).value<Theme>(), Theme::AUTO);
        QCOMPARE(restart.count(), 1);
        QCOMPARE(readJson(file).value(QStringLiteral("QFluentWidgets")).toObject()
                     .value(QStringLiteral("ThemeMode")), QJsonValue(QStringLiteral("Auto")));
        QVERIFY(c.reports.isEmpty());
    }

    void setCorrectsInvalidValues()
    {
        QTemporaryDir dir;
        SampleConfig c;
        c.load(dir.filePath(QStringLiteral("config.json")));
        QVERIFY(c.set(c.scale, 2));
        QVERIFY(c.set(c.scale, 3)); // not an option: the default
        QCOMPARE(c.scale.value(), QVariant(QStringLiteral("Auto")));
        QCOMPARE(c.reports.size(), 1);
        QVERIFY(!c.set(c.scale, 2.0 + 1.0)); // corrects to the held default: no change
    }

    void fileHoldsEveryItemAndReloads()
    {
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("config.json"));
        {
            SampleConfig c;
            c.load(file);
            QVERIFY(c.set(c.path, QStringLiteral("C:/Firmware/\u00fcber.bin")));
            QVERIFY(c.set(c.scale, 2));
            QVERIFY(c.set(c.themeMode, QVariant::fromValue(Theme::DARK)));
        }
        const QJsonObject json = readJson(file);
        QCOMPARE(json.keys(), (QStringList{QStringLiteral("Files"), QStringLiteral("General"),
                                           QStringLiteral("QFluentWidgets")}));
        QCOMPARE(json.value(QStringLiteral("General")).toObject().keys(),
                 (QStringList{QStringLiteral("Flag"), QStringLiteral("Scale")}));
        SampleConfig again;
        again.load(file);
        QCOMPARE(again.path.value().toString(), QStringLiteral("C:/Firmware/\u00fcber.bin"));
        QCOMPARE(again.scale.value(), QVariant(2));
        QCOMPARE(again.themeMode.value().value<Theme>(), Theme::DARK);
        QVERIFY(again.reports.isEmpty());
    }

    void failedWriteKeepsOldFileAndValueInMemory()
    {
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("config.json"));
        SampleConfig c;
        c.load(file);
        QVERIFY(c.set(c.flag, false));
        QFile before(file);
        QVERIFY(before.open(QIODevice::ReadOnly));
        const QByteArray old = before.readAll();
        before.close();

        // A full disk mid-write: no file may grow beyond 16 bytes while the store writes.
        std::signal(SIGXFSZ, SIG_IGN);
        rlimit saved{};
        QCOMPARE(getrlimit(RLIMIT_FSIZE, &saved), 0);
        rlimit small = saved;
        small.rlim_cur = 16;
        QCOMPARE(setrlimit(RLIMIT_FSIZE, &small), 0);
        const bool changed = c.set(c.path, QStringLiteral("a path long enough to need more room"));
        setrlimit(RLIMIT_FSIZE, &saved);

        QVERIFY(changed);
        QCOMPARE(c.path.value().toString(), QStringLiteral("a path long enough to need more room"));
        QCOMPARE(c.reports.size(), 1);
        QVERIFY(c.reports.at(0).startsWith(QStringLiteral("E ")));
        QFile after(file);
        QVERIFY(after.open(QIODevice::ReadOnly));
        QCOMPARE(after.readAll(), old);
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden),
                 QStringList{QStringLiteral("config.json")}); // no temporary left behind

        // The next successful write carries the value kept in memory.
        QVERIFY(c.set(c.flag, true));
        SampleConfig again;
        again.load(file);
        QCOMPARE(again.path.value().toString(), QStringLiteral("a path long enough to need more room"));
    }

    void writeIntoUnusableFolderIsReported()
    {
        QTemporaryDir dir;
        writeText(dir.filePath(QStringLiteral("AppData")), "a file, not a folder");
        SampleConfig c;
        c.load(dir.filePath(QStringLiteral("AppData/config.json")));
        QVERIFY(c.set(c.flag, false));
        QCOMPARE(c.flag.value(), QVariant(false));
        QCOMPARE(c.reports.size(), 1);
        QVERIFY(c.reports.at(0).startsWith(QStringLiteral("E ")));
    }

    void storeIsTheLoadedConfiguration()
    {
        QConfig *before = &qconfig();
        QSignalSpy storeTheme(before, &QConfig::themeChanged);
        QTemporaryDir dir;
        {
            SampleConfig c;
            qconfig().load(dir.filePath(QStringLiteral("config.json")), &c);
            QCOMPARE(&qconfig(), static_cast<QConfig *>(&c));
            // The store's operations act on the item's configuration and its file.
            QVERIFY(qconfig().set(c.themeMode, QVariant::fromValue(Theme::DARK)));
            QVERIFY(isDarkTheme());
            QVERIFY(QFileInfo::exists(dir.filePath(QStringLiteral("config.json"))));
        }
        QCOMPARE(&qconfig(), before); // a destroyed configuration is unbound
        QCOMPARE(storeTheme.count(), 1); // listeners of the default store still heard it
    }

    void automaticThemeFollowsTheSystemProbe_data()
    {
        QTest::addColumn<Theme>("mode");
        QTest::addColumn<bool>("systemDark");
        QTest::addColumn<Theme>("effective");
        QTest::newRow("auto, light system") << Theme::AUTO << false << Theme::LIGHT;
        QTest::newRow("auto, dark system") << Theme::AUTO << true << Theme::DARK;
        QTest::newRow("light on dark system") << Theme::LIGHT << true << Theme::LIGHT;
        QTest::newRow("dark on light system") << Theme::DARK << false << Theme::DARK;
    }

    void automaticThemeFollowsTheSystemProbe()
    {
        QFETCH(Theme, mode);
        QFETCH(bool, systemDark);
        QFETCH(Theme, effective);
        SampleConfig c;
        c.themeMode.setValue(QVariant::fromValue(mode));
        QConfig::setSystemDarkProbe([systemDark] { return systemDark; });
        QCOMPARE(c.theme(), effective);
        QConfig::setSystemDarkProbe({});
        QCOMPARE(c.theme(), mode == Theme::AUTO ? Theme::LIGHT : mode);
    }
};

QTEST_GUILESS_MAIN(TestQConfig)
#include "tst_qconfig.moc"
