/*
 * Checks the fixed locations the client depends on: the settings folder with the two file paths
 * under it, and the web addresses with the client's own number. The folder is resolved once, from
 * the working directory at the first call, so the first test has to switch directories before it
 * asks for a path.
 */
#include "settings.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

class TestSettings : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void pathsFollowWorkingDirectoryAtFirstUse()
    {
        QTemporaryDir first;
        QTemporaryDir second;
        const QString start = QDir::currentPath();
        QVERIFY(QDir::setCurrent(first.path()));
        const QString folder = QDir(first.path()).absoluteFilePath(QStringLiteral("AppData"));
        QCOMPARE(CONFIG_FOLDER(), folder);
        // A second move must change nothing: later calls return the folder resolved in the first
        // directory.
        QVERIFY(QDir::setCurrent(second.path()));
        QCOMPARE(CONFIG_FOLDER(), folder);
        QCOMPARE(CONFIG_FILE(), folder + QStringLiteral("/config.json"));
        QCOMPARE(OFFICIAL_FIRMWARE_PATH(), folder + QStringLiteral("/Zentrel_Firmware.bin"));
        QVERIFY(!QFileInfo::exists(folder)); // resolving creates nothing
        // Leaves the temporary folder before both are deleted at the end of the scope.
        QDir::setCurrent(start);
    }

    void endpointsAreHttps()
    {
        for (const char *url : {HELP_URL, DOC_URL, FEEDBACK_URL, DOWNLOAD_URL, CLIENT_VERSION_URL,
                                FIRMWARE_VERSION_URL, RELEASE_NOTES_URL, REPO_URL})
            QVERIFY2(QString::fromLatin1(url).startsWith(QStringLiteral("https://")), url);
        QCOMPARE(QString::fromLatin1(VERSION), QStringLiteral("0.1.4"));
        // Only the path is compared, so the host may change without breaking this test.
        QCOMPARE(QUrl(QString::fromLatin1(RELEASE_NOTES_URL)).path(),
                 QStringLiteral("/content/Zentrel/others/release_note.html"));
    }
};

QTEST_GUILESS_MAIN(TestSettings)
#include "tst_settings.moc"
