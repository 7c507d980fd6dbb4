// Start-up smoke runs of the program itself, offscreen, in a temporary working directory:
// recordings of earlier runs are deleted (and logged) before the window appears, other files
// stay, no settings file is created, and the start-up update check follows its setting.
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

namespace {

const QStringList kRecordings{
    QStringLiteral("record_1700000000.bin"),    QStringLiteral("record_1700000000.L1.bin"),
    QStringLiteral("record_1700000000.L2.bin"), QStringLiteral("record_1700000000.L5.bin"),
    QStringLiteral("record_1600000000.bin"),
};
// Not recordings: other names, other case, other extension.
const QStringList kOthers{
    QStringLiteral("notes.txt"), QStringLiteral("Record_1700000000.bin"), QStringLiteral("record_1700000000.csv"),
    QStringLiteral("Zentrel_Firmware.bin"),
};

void writeOld(const QString &path)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write("data");
    QVERIFY(f.setFileTime(QDateTime::currentDateTime().addDays(-1), QFileDevice::FileModificationTime));
}

QString programPath()
{
    return qEnvironmentVariable("ZENTREL_BINARY_DIR") + QStringLiteral("/main");
}

} // namespace

class tst_StartupSmoke : public QObject
{
    Q_OBJECT

    // Starts the program in dir and returns once `until` has been logged, or after `settle` ms
    // when `until` is empty; the program is then ended. Returns its standard output.
    static QString run(const QString &dir, const QString &until, int settle)
    {
        QProcess program;
        program.setWorkingDirectory(dir);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        program.setProcessEnvironment(env);
        program.start(programPath(), {});
        if (!program.waitForStarted(10000))
            return QStringLiteral("<not started>");
        QString out;
        QDeadlineTimer deadline(until.isEmpty() ? settle : 60000);
        while (!deadline.hasExpired() && program.state() == QProcess::Running) {
            program.waitForReadyRead(100);
            out += QString::fromUtf8(program.readAllStandardOutput());
            if (!until.isEmpty() && out.contains(until))
                break;
        }
        program.kill();
        program.waitForFinished(10000);
        out += QString::fromUtf8(program.readAllStandardOutput());
        return out;
    }

private Q_SLOTS:
    void initTestCase() { QVERIFY2(QFile::exists(programPath()), qPrintable(programPath())); }

    void oldRecordingsGoBeforeTheWindow()
    {
        QTemporaryDir dir;
        QDir(dir.path()).mkdir(QStringLiteral("AppData"));
        for (const QString &name : kRecordings + kOthers)
            writeOld(dir.filePath(QStringLiteral("AppData/") + name));

        const QString marker = QStringLiteral("[UpdateCheck] emitting startup update-check signal");
        const QString out = run(dir.path(), marker, 0);
        QVERIFY2(out.contains(marker), qPrintable(out));

        const qsizetype windowAt = out.indexOf(marker);
        for (const QString &name : kRecordings) {
            const QString line = QStringLiteral("[INFO] data_recorder.cpp:");
            const QString deleted = QStringLiteral(" - [Clean] Deleted stale record: AppData/") + name + QLatin1Char('\n');
            const qsizetype at = out.indexOf(deleted);
            QVERIFY2(at >= 0, qPrintable(name + QStringLiteral(" in\n") + out));
            QVERIFY(at < windowAt);   // before the window was built
            QVERIFY(out.lastIndexOf(line, at) >= 0);
            QVERIFY(!QFile::exists(dir.filePath(QStringLiteral("AppData/") + name)));
        }
        for (const QString &name : kOthers)
            QVERIFY2(QFile::exists(dir.filePath(QStringLiteral("AppData/") + name)), qPrintable(name));
        QCOMPARE(out.count(QStringLiteral("[Clean] Deleted stale record: ")), kRecordings.size());
        // Loading the settings never writes them.
        QVERIFY(!QFile::exists(dir.filePath(QStringLiteral("AppData/config.json"))));
    }

    void noStartUpCheckWhenSwitchedOff()
    {
        QTemporaryDir dir;
        QDir(dir.path()).mkdir(QStringLiteral("AppData"));
        writeOld(dir.filePath(QStringLiteral("AppData/record_1700000000.bin")));
        const QByteArray settings = "{\"Update\": {\"CheckUpdateAtStartUp\": false}}\n";
        {
            QFile f(dir.filePath(QStringLiteral("AppData/config.json")));
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(settings);
        }
        const QString out = run(dir.path(), QString(), 4000);
        QVERIFY2(out.contains(QStringLiteral("[Clean] Deleted stale record: AppData/record_1700000000.bin")),
                 qPrintable(out));
        QVERIFY2(!out.contains(QStringLiteral("[UpdateCheck]")), qPrintable(out));
        QVERIFY(!out.contains(QStringLiteral("Error checking for updates")));
        QFile f(dir.filePath(QStringLiteral("AppData/config.json")));
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), settings);
    }

    void startsWithoutRecordingFolder()
    {
        QTemporaryDir dir;
        const QString marker = QStringLiteral("[UpdateCheck] emitting startup update-check signal");
        const QString out = run(dir.path(), marker, 0);
        QVERIFY2(out.contains(marker), qPrintable(out));
        QVERIFY(!out.contains(QStringLiteral("[Clean]")));
        // The recordings folder is made for its lock, and holds nothing else.
        const QStringList left = QDir(dir.filePath(QStringLiteral("AppData"))).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
        QVERIFY2(left.isEmpty() || left == QStringList{QStringLiteral("instance.lock")}, qPrintable(left.join(' ')));
    }

    // A second program in the same working folder deletes nothing of the first one's live
    // recording, says why on standard error and in a message box, and shows no window.
    void secondProgramInTheSameFolderDeletesNothing()
    {
        QTemporaryDir dir;
        QProcess first;
        first.setWorkingDirectory(dir.path());
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        first.setProcessEnvironment(env);
        first.start(programPath(), {});
        QVERIFY(first.waitForStarted(10000));
        const QString marker = QStringLiteral("[UpdateCheck] emitting startup update-check signal");
        QString firstOut;
        QVERIFY(QTest::qWaitFor([&] {
            first.waitForReadyRead(50);
            firstOut += QString::fromUtf8(first.readAllStandardOutput());
            return firstOut.contains(marker);
        }, 60000));
        // The first program's recording, written after its start.
        for (const QString &name : {QStringLiteral("record_1800000000.bin"), QStringLiteral("record_1800000000.L1.bin")}) {
            QFile f(dir.filePath(QStringLiteral("AppData/") + name));
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(QByteArray(160, 'r'));
        }

        QProcess second;
        second.setWorkingDirectory(dir.path());
        second.setProcessEnvironment(env);
        second.start(programPath(), {});
        QVERIFY(second.waitForStarted(10000));
        QString err;
        QVERIFY(QTest::qWaitFor([&] {
            second.waitForReadyRead(50);
            err += QString::fromUtf8(second.readAllStandardError());
            return err.contains(QStringLiteral("is in use"));
        }, 30000));
        QVERIFY2(err.contains(QStringLiteral("The recordings folder ") + QDir(dir.filePath(QStringLiteral("AppData"))).canonicalPath()
                              + QStringLiteral(" is in use by another Zentrel program (process ")
                              + QString::number(first.processId()) + QLatin1Char(')')),
                 qPrintable(err));
        // Its message box is up: a top-level message box, and no main window.
        QTest::qWait(500);
        QVERIFY(second.state() == QProcess::Running);
        const QString secondOut = QString::fromUtf8(second.readAllStandardOutput());
        QVERIFY2(!secondOut.contains(QStringLiteral("[Clean]")) && !secondOut.contains(marker), qPrintable(secondOut));
        second.kill();
        second.waitForFinished(10000);

        for (const QString &name : {QStringLiteral("record_1800000000.bin"), QStringLiteral("record_1800000000.L1.bin")})
            QCOMPARE(QFileInfo(dir.filePath(QStringLiteral("AppData/") + name)).size(), 160);
        QVERIFY(first.state() == QProcess::Running);
        first.kill();
        first.waitForFinished(10000);

        // A lock left by a program that ended without releasing it is taken over.
        const QString out = run(dir.path(), marker, 0);
        QVERIFY2(out.contains(marker), qPrintable(out));
        QVERIFY(out.contains(QStringLiteral("[Clean] Deleted stale record: AppData/record_1800000000.bin")));
    }
};

QTEST_GUILESS_MAIN(tst_StartupSmoke)
#include "tst_startup_smoke.moc"
