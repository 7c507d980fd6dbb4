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

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <future>
#include <sys/resource.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

// A small store with one item of each kind needed here: a validated boolean, an option list that
// asks for a restart, and a plain text without a validator. It collects its reports in a list so
// that tests can count and compare them.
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
        // Registers the members with the base class, which then loads and saves them. The items
        // are members of this object, so their addresses stay valid as long as it lives.
        addItem(flag);
        addItem(scale);
        addItem(path);
    }

    ConfigItem flag;
    OptionsConfigItem scale;
    ConfigItem path;
    // Mutable because report() is const but has to append here.
    mutable QStringList reports;

protected:
    // Replaces the output of the base class. The prefix keeps the level testable: "E " for an
    // error, "W " for anything else.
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

// Creates missing parent folders first. A failed QVERIFY leaves only this helper, so the calling
// test is marked as failed but still runs on.
void writeText(const QString &file, const QByteArray &text)
{
    QDir().mkpath(QFileInfo(file).absolutePath());
    QFile f(file);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(text);
}

// A settings file of exactly `size` bytes that sets General.Flag to false.
QByteArray paddedSettings(qint64 size)
{
    // The JSON takes 28 bytes, so size must be at least that. For 1 MiB, 1048576 - 28 = 1048548
    // spaces follow, which JSON allows after the last brace.
    QByteArray text("{\"General\": {\"Flag\": false}}");
    text.append(size - text.size(), ' ');
    return text;
}

// The virtual memory of this process now, in bytes (0 when unknown).
rlim_t currentAddressSpace()
{
    // The file exists only on systems with a Linux-style /proc; elsewhere the result is 0 and the
    // caller sets no memory limit.
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : status.readAll().split('\n')) {
        // The label is 7 characters long, and the number after it is in kB: a line with 2048 kB
        // gives 2048 * 1024 = 2097152 bytes.
        if (line.startsWith("VmSize:"))
            return rlim_t(line.mid(7).trimmed().split(' ').first().toULongLong()) * 1024;
    }
    return 0;
}

} // namespace

// Tests work on a SampleConfig and files in a temporary folder. Several change state of the whole
// process, such as resource limits, the bound store or the dark-theme probe, and must put it back
// before they end.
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
        // Numbers are equal across numeric types, but a boolean or a text never equals a number,
        // even where QVariant could convert one into the other.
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
        // Swapped arguments must give the same answer, so that no type on the left side gets
        // special treatment.
        QCOMPARE(configValuesEqual(b, a), equal);
    }

    void optionsKeepTheOptionsType()
    {
        const OptionsValidator v({1, 1.25, QStringLiteral("Auto")});
        // JSON reads a stored 1.0 as an integer and 1.25 as a double: both become options.
        QCOMPARE(v.correct(QVariant(1.0), QVariant()).typeId(), QMetaType::Int);
        // The second argument of correct() is the fallback. It is invalid here, so an Int can only
        // come from the matching option.
        QCOMPARE(v.correct(QVariant(qlonglong(1)), QVariant()).typeId(), QMetaType::Int);
        QCOMPARE(v.correct(QVariant(1.25), QVariant()).toDouble(), 1.25);
        // 3 matches no option, so the fallback is returned.
        QCOMPARE(v.correct(QVariant(3), QStringLiteral("Auto")), QVariant(QStringLiteral("Auto")));
        // Converted to a number, true would match the option 1; it must be refused all the same.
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
        // The length is given because the first byte is NUL and would otherwise end the text at
        // once.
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
        // This store starts with LIGHT, unlike the client's Config, which starts with AUTO.
        QCOMPARE(c.themeMode.value().value<Theme>(), Theme::LIGHT);
        // A missing file is a normal first start and is not reported; a file that exists but can't
        // be used is.
        QCOMPARE(!c.reports.isEmpty(), reported);
        if (content.isEmpty()) {
            QVERIFY(!QFileInfo::exists(dir.filePath(QStringLiteral("AppData"))));
        } else {
            QFile f(file);
            QVERIFY(f.open(QIODevice::ReadOnly));
            // The broken content stays byte for byte, so a user can still repair it by hand.
            QCOMPARE(f.readAll(), content); // untouched
        }
    }

    // Only a regular file of at most 1 MiB is read, without blocking; anything else counts as
    // a broken file: defaults, one report.
    void loadingOnlyReadsABoundedRegularFile_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("read");   // the file's Flag=false taken
        QTest::newRow("fifo") << "fifo" << false;
        QTest::newRow("link to /dev/zero") << "zero" << false;
        QTest::newRow("folder") << "folder" << false;
        QTest::newRow("1 MiB + 1 byte") << "oversized" << false;
        QTest::newRow("exactly 1 MiB") << "largest" << true;
    }

    void loadingOnlyReadsABoundedRegularFile()
    {
        QFETCH(QString, kind);
        QFETCH(bool, read);
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("config.json"));
        const QByteArray name = QFile::encodeName(file);
        // Opening a FIFO for reading normally waits for a writer, /dev/zero never ends, and a
        // folder has no content to read. The remaining two kinds are regular files on either side
        // of the size limit.
        if (kind == QLatin1String("fifo"))
            QCOMPARE(::mkfifo(name.constData(), 0600), 0);
        else if (kind == QLatin1String("zero"))
            QVERIFY(QFile::link(QStringLiteral("/dev/zero"), file));
        else if (kind == QLatin1String("folder"))
            QVERIFY(QDir().mkpath(file));
        else
            writeText(file, paddedSettings(QConfig::MaxFileSize + (kind == QLatin1String("oversized") ? 1 : 0)));

        // Loaded on a thread of its own, so that a load that blocks fails the test instead of
        // hanging it; memory is bounded so that one that reads without end fails at once.
        std::signal(SIGXFSZ, SIG_IGN);
        rlimit savedMemory{};
        QCOMPARE(getrlimit(RLIMIT_AS, &savedMemory), 0);
        // Only the endless source needs the limit, and only where the current size is known;
        // otherwise a limit computed from 0 could be below what the process already uses.
        if (kind == QLatin1String("zero") && currentAddressSpace() > 0) {
            rlimit bounded = savedMemory;
            // Leaves 1 GiB (1 << 30) beyond the current use. Only the soft limit is lowered, so
            // the process may raise it again afterwards.
            bounded.rlim_cur = currentAddressSpace() + (rlim_t(1) << 30);
            QCOMPARE(setrlimit(RLIMIT_AS, &bounded), 0);
        }
        SampleConfig c;
        // A future from a packaged_task doesn't wait in its destructor, unlike one from
        // std::async, so the wait below really is limited to 10 seconds.
        std::packaged_task<void()> task([&] { c.load(file); });
        std::future<void> done = task.get_future();
        std::thread loader(std::move(task));
        const bool finished = done.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
        if (!finished) {
            // Give the blocked reader a writer that leaves at once: it sees the end.
            const int fd = ::open(name.constData(), O_WRONLY | O_NONBLOCK);
            // With O_NONBLOCK, opening a FIFO for writing fails when nobody is reading, so the
            // descriptor can be negative here.
            if (fd >= 0)
                ::close(fd);
        }
        // The loader uses c by reference, so it must have ended before c is read or destroyed. It
        // must also be joined before a failing check returns, since destroying a joinable
        // std::thread ends the program.
        loader.join();
        // Restored before the first check that can leave the function, or the limit would stay for
        // the tests that follow.
        setrlimit(RLIMIT_AS, &savedMemory);
        QVERIFY2(finished, "loading blocked");

        // The default is true and the file says false, so the flag is false exactly when the file
        // was read.
        QCOMPARE(c.flag.value(), QVariant(!read));
        QCOMPARE(c.reports.size(), read ? 0 : 1);
        if (!read) {
            QVERIFY2(c.reports.first().startsWith(QStringLiteral("W [Config] ") + file + QStringLiteral(" is not a settings file (")),
                     qPrintable(c.reports.first()));
        }
    }

    void saveKeepsGroupsAndKeysItDoesNotKnow()
    {
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("config.json"));
        writeText(file, R"({"General": {"Flag": true, "Extra": [1, {"a": null}]},
                            "Future": {"Mode": "x", "Level": 2.5},
                            "Note": "written by hand",
                            "Files": {"Path": "p", "Other": false}})");
        // Besides the changed flag, the result gains Scale and ThemeMode, which the file lacked: a
        // save adds the known items and leaves unknown keys, groups and even a plain text at the
        // top level alone. Objects are compared, so key order and spacing don't matter.
        const QJsonObject expected = QJsonDocument::fromJson(R"({
            "General": {"Flag": false, "Scale": "Auto", "Extra": [1, {"a": null}]},
            "Future": {"Mode": "x", "Level": 2.5},
            "Note": "written by hand",
            "Files": {"Path": "p", "Other": false},
            "QFluentWidgets": {"ThemeMode": "Light"}})").object();
        SampleConfig c;
        c.load(file);
        QVERIFY(c.set(c.flag, false));
        QCOMPARE(readJson(file), expected);

        // Kept across further saves and the next start.
        QVERIFY(c.set(c.scale, 2));
        SampleConfig again;
        again.load(file);
        // The reloaded Scale is 2, so going back to Auto is a real change and brings the file back
        // to the expected content.
        QVERIFY(again.set(again.scale, QStringLiteral("Auto")));
        QCOMPARE(readJson(file), expected);
        QVERIFY(again.reports.isEmpty());
    }

    void saveReplacesOnlyARegularFile()
    {
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("config.json"));
        QCOMPARE(::mkfifo(QFile::encodeName(file).constData(), 0600), 0);
        SampleConfig c;
        c.load(file);
        // Loading the FIFO has already given a report; clearing it leaves only the one from the
        // save.
        c.reports.clear();
        QSignalSpy failed(&c, &QConfig::saveFailed);
        QVERIFY(c.set(c.flag, false));
        QCOMPARE(failed.size(), 1);
        QCOMPARE(c.lastSaveError(), QStringLiteral("Cannot write %1: it is not a regular file").arg(file));
        QCOMPARE(c.reports, QStringList{QStringLiteral("E [Config] ") + c.lastSaveError()});
        struct stat st{};
        // lstat looks at the entry itself. It must still be the FIFO, which shows that the save
        // didn't put a new file in its place.
        QCOMPARE(::lstat(QFile::encodeName(file).constData(), &st), 0);
        QVERIFY(S_ISFIFO(st.st_mode));
    }

    void loadingTakesAcceptedValuesAndRejectsOthers()
    {
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("config.json"));
        // Holds two bad values, Flag and Path. The unknown key and the Flag in the group Extra are
        // not errors and must not be reported or taken for General.Flag.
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
        // Exactly two, in the order in which the items were registered.
        QCOMPARE(c.reports.size(), 2);
        QVERIFY(c.reports.at(0).contains(QStringLiteral("General.Flag")));
        QVERIFY(c.reports.at(1).contains(QStringLiteral("Files.Path")));
    }

    void setWritesOnlyRealChangesAndSignalsRestartOnce()
    {
        QTemporaryDir dir;
        // The folder sub doesn't exist, so it also shows that unchanged values create no folder
        // and that the first real change does.
        const QString file = dir.filePath(QStringLiteral("sub/config.json"));
        SampleConfig c;
        c.load(file);
        QSignalSpy restart(&c, &QConfig::appRestartSig);
        QSignalSpy theme(&c, &QConfig::themeChanged);
        QSignalSpy changed(&c.scale, &ConfigItem::valueChanged);

        // Both calls pass the value already held, which is the default, so there is no write and
        // no signal.
        QVERIFY(!c.set(c.scale, QStringLiteral("Auto")));
        QVERIFY(!c.set(c.flag, true));
        QVERIFY(!QFileInfo::exists(file));
        QCOMPARE(restart.count(), 0);

        QVERIFY(c.set(c.scale, 1.25));
        QCOMPARE(restart.count(), 1);
        QCOMPARE(changed.count(), 1);
        QCOMPARE(readJson(file).value(QStringLiteral("General")).toObject()
                     .value(QStringLiteral("Scale")).toDouble(), 1.25);
        // The value is already 1.25, so a listener that asks the user to restart isn't called
        // twice.
        QVERIFY(!c.set(c.scale, 1.25));
        QCOMPARE(restart.count(), 1);

        QVERIFY(c.set(c.flag, false)); // no restart flag
        QCOMPARE(restart.count(), 1);
        QCOMPARE(readJson(file).value(QStringLiteral("General")).toObject()
                     .value(QStringLiteral("Flag")), QJsonValue(false));
        QCOMPARE(theme.count(), 0);

        QVERIFY(c.set(c.themeMode, QVariant::fromValue(Theme::AUTO)));
        QCOMPARE(theme.count(), 1);
        // The signal carries the chosen mode AUTO, not the light or dark theme that results from
        // it.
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
        // Moves away from the default first, so that the correction in the next call changes 2 to
        // Auto and returns true.
        QVERIFY(c.set(c.scale, 2));
        QVERIFY(c.set(c.scale, 3)); // not an option: the default
        QCOMPARE(c.scale.value(), QVariant(QStringLiteral("Auto")));
        // Checked before the last call, so it covers the one rejected value.
        QCOMPARE(c.reports.size(), 1);
        QVERIFY(!c.set(c.scale, 2.0 + 1.0)); // corrects to the held default: no change
    }

    void fileHoldsEveryItemAndReloads()
    {
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("config.json"));
        {
            // The inner scope destroys this configuration, so the values read further down come
            // from the file alone.
            SampleConfig c;
            c.load(file);
            QVERIFY(c.set(c.path, QStringLiteral("C:/Firmware/\u00fcber.bin")));
            QVERIFY(c.set(c.scale, 2));
            QVERIFY(c.set(c.themeMode, QVariant::fromValue(Theme::DARK)));
        }
        const QJsonObject json = readJson(file);
        // Three groups in sorted order; General holds Flag too, although it was never set.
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
        // A successful write first, so that there is an old file whose survival can be checked.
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
        // Exceeding this limit normally raises SIGXFSZ, which ends the process. With the signal
        // ignored, the write fails with an error instead, as on a full disk.
        small.rlim_cur = 16;
        QSignalSpy failed(&c, &QConfig::saveFailed);
        QCOMPARE(setrlimit(RLIMIT_FSIZE, &small), 0);
        // The result is kept in a variable and checked later, because a failing check here would
        // return with the limit still set.
        const bool changed = c.set(c.path, QStringLiteral("a path long enough to need more room"));
        // The limit holds for the whole process, including a log file of the test run, so it is
        // lifted before any check prints.
        setrlimit(RLIMIT_FSIZE, &saved);

        QVERIFY(changed);
        QCOMPARE(failed.size(), 1);
        // The first argument is the item whose change could not be saved, the second the reason.
        QCOMPARE(failed.first().at(0).value<ConfigItem *>(), &c.path);
        const QString reason = failed.first().at(1).toString();
        QVERIFY2(reason.startsWith(QStringLiteral("Cannot write ") + file + QStringLiteral(": "))
                     && reason.endsWith(QStringLiteral("; the previous file is kept")),
                 qPrintable(reason));
        QCOMPARE(c.lastSaveError(), reason);
        QCOMPARE(c.path.value().toString(), QStringLiteral("a path long enough to need more room"));
        QCOMPARE(c.reports.size(), 1);
        QVERIFY(c.reports.at(0).startsWith(QStringLiteral("E ")));
        QFile after(file);
        QVERIFY(after.open(QIODevice::ReadOnly));
        // The old content is complete: the failed save never wrote into the existing file.
        QCOMPARE(after.readAll(), old);
        // Hidden files are listed too, so a leftover with a leading dot would be noticed.
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden),
                 QStringList{QStringLiteral("config.json")}); // no temporary left behind

        // The next successful write carries the value kept in memory.
        QVERIFY(c.set(c.flag, true));
        // Still the one failure from before; the successful save also clears lastSaveError().
        QCOMPARE(failed.size(), 1);
        QVERIFY(c.lastSaveError().isEmpty());
        SampleConfig again;
        again.load(file);
        // Only Flag was set in the last save, yet Path arrives too, because a save writes what all
        // items hold in memory.
        QCOMPARE(again.path.value().toString(), QStringLiteral("a path long enough to need more room"));
    }

    void writeIntoUnusableFolderIsReported()
    {
        QTemporaryDir dir;
        writeText(dir.filePath(QStringLiteral("AppData")), "a file, not a folder");
        SampleConfig c;
        c.load(dir.filePath(QStringLiteral("AppData/config.json")));
        QSignalSpy failed(&c, &QConfig::saveFailed);
        QVERIFY(c.set(c.flag, false));
        QCOMPARE(c.flag.value(), QVariant(false));
        QCOMPARE(c.reports.size(), 1);
        QVERIFY(c.reports.at(0).startsWith(QStringLiteral("E ")));
        QCOMPARE(failed.size(), 1);
        // QString::arg replaces both places of %1 with the same folder.
        QCOMPARE(failed.first().at(1).toString(),
                 QStringLiteral("Cannot create the folder %1 for the settings file: %1 is a file")
                     .arg(dir.filePath(QStringLiteral("AppData"))));
    }

    void storeIsTheLoadedConfiguration()
    {
        QConfig *before = &qconfig();
        // Listens on the store that was bound before, to see whether its listeners still hear
        // changes made while another configuration is bound.
        QSignalSpy storeTheme(before, &QConfig::themeChanged);
        QTemporaryDir dir;
        {
            SampleConfig c;
            // The second argument makes c the store that qconfig() returns from now on.
            qconfig().load(dir.filePath(QStringLiteral("config.json")), &c);
            QCOMPARE(&qconfig(), static_cast<QConfig *>(&c));
            // The store's operations act on the item's configuration and its file.
            QVERIFY(qconfig().set(c.themeMode, QVariant::fromValue(Theme::DARK)));
            // The free function follows the bound configuration, so it sees the value just set on
            // c.
            QVERIFY(isDarkTheme());
            QVERIFY(QFileInfo::exists(dir.filePath(QStringLiteral("config.json"))));
        }
        // Leaving the scope destroyed c. Without unbinding, qconfig() would now refer to a dead
        // object.
        QCOMPARE(&qconfig(), before); // a destroyed configuration is unbound
        QCOMPARE(storeTheme.count(), 1); // listeners of the default store still heard it
    }

    void automaticThemeFollowsTheSystemProbe_data()
    {
        QTest::addColumn<Theme>("mode");
        QTest::addColumn<bool>("systemDark");
        QTest::addColumn<Theme>("effective");
        // The probe decides only for AUTO; the last two rows set it against a fixed mode, which
        // must win.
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
        // Sets the item directly, without the store, so no file is involved.
        c.themeMode.setValue(QVariant::fromValue(mode));
        // The probe is static and shared by all configurations. The flag is captured by value, so
        // the probe doesn't depend on this function's variables.
        QConfig::setSystemDarkProbe([systemDark] { return systemDark; });
        QCOMPARE(c.theme(), effective);
        // Removes the probe again so that it doesn't affect later rows. Without one, AUTO counts
        // as LIGHT and a fixed mode is unchanged.
        QConfig::setSystemDarkProbe({});
        QCOMPARE(c.theme(), mode == Theme::AUTO ? Theme::LIGHT : mode);
    }
};

QTEST_GUILESS_MAIN(TestQConfig)
#include "tst_qconfig.moc"
