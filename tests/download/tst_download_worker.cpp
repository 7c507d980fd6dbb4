// The download worker against a local HTTPS server: the body lands atomically at the save path,
// every failure is one `finished(false, …)` and leaves an existing file as it was.

#include "download_worker.h"
#include "https_test_server.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

namespace {

QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    QCOMPARE(f.write(bytes), bytes.size());
}

}   // namespace

class TestDownloadWorker : public QObject
{
    Q_OBJECT

private:
    HttpsTestServer m_server;
    QTemporaryDir m_dir;

    // Runs one download to its end and returns the `finished` arguments.
    QList<QVariant> download(DownloadWorker &worker, QSignalSpy *progress = nullptr)
    {
        QSignalSpy finished(&worker, &DownloadWorker::finished);
        worker.setSslConfiguration(m_server.clientConfiguration());
        worker.run();
        if (finished.isEmpty())
            finished.wait(20000);
        // Exactly one result, even when the event loop runs on.
        QTest::qWait(50);
        if (finished.size() != 1)
            return {};
        Q_UNUSED(progress);
        return finished.takeFirst();
    }

private Q_SLOTS:
    void initTestCase()
    {
        QString error;
        QVERIFY2(m_server.start(&error), qPrintable(error));
        QVERIFY(m_dir.isValid());
    }

    void percentages_data()
    {
        QTest::addColumn<qint64>("received");
        QTest::addColumn<qint64>("total");
        QTest::addColumn<int>("percent");   // -1: nothing emitted
        QTest::newRow("512 of 1000") << qint64(512) << qint64(1000) << 51;
        QTest::newRow("0 of 1000") << qint64(0) << qint64(1000) << 0;
        QTest::newRow("999 of 1000") << qint64(999) << qint64(1000) << 99;
        QTest::newRow("all") << qint64(1000) << qint64(1000) << 100;
        QTest::newRow("beyond int range") << qint64(3) << qint64(4) * 1000 * 1000 * 1000 << 0;
        QTest::newRow("unknown total") << qint64(512) << qint64(-1) << -1;
        QTest::newRow("zero total") << qint64(0) << qint64(0) << -1;
    }

    void percentages()
    {
        QFETCH(qint64, received);
        QFETCH(qint64, total);
        QFETCH(int, percent);
        const std::optional<int> got = DownloadWorker::percentReceived(received, total);
        QCOMPARE(got.value_or(-1), percent);
    }

    void storesTheBodyInMissingFolders()
    {
        QByteArray image(300 * 1024, '\0');
        for (int i = 0; i < image.size(); ++i)
            image[i] = char(i * 7 + i / 251);
        m_server.setResponse(QStringLiteral("/image.bin"), {200, "OK", "application/octet-stream", image});
        const QString target = m_dir.filePath(QStringLiteral("new/deeper/Zentrel_Firmware.bin"));

        DownloadWorker worker(m_server.url(QStringLiteral("/image.bin")).toString(), target);
        QSignalSpy progress(&worker, &DownloadWorker::progress);
        const QList<QVariant> result = download(worker);
        QCOMPARE(result, (QList<QVariant>{true, target}));
        QCOMPARE(readFile(target), image);
        QVERIFY(!progress.isEmpty());
        QCOMPARE(progress.last().at(0).toInt(), 100);
        // No temporary file is left beside the image.
        QCOMPARE(QDir(QFileInfo(target).absolutePath()).entryList(QDir::Files | QDir::Hidden),
                 QStringList{QStringLiteral("Zentrel_Firmware.bin")});
    }

    void failuresKeepTheOldFile_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("prefix");
        QTest::newRow("404") << 404 << QByteArray("missing") << QStringLiteral("Network Error: ");
        QTest::newRow("500") << 500 << QByteArray("oops") << QStringLiteral("Network Error: ");
        QTest::newRow("empty body") << 200 << QByteArray() << QStringLiteral("Network Error: ");
    }

    void failuresKeepTheOldFile()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, prefix);
        const QString path = QStringLiteral("/fail-%1-%2.bin").arg(status).arg(body.size());
        m_server.setResponse(path, {status, status == 200 ? QByteArray("OK") : QByteArray("Error"),
                                    "application/octet-stream", body});
        const QString target = m_dir.filePath(QStringLiteral("kept-%1-%2.bin").arg(status).arg(body.size()));
        writeFile(target, "old image");

        DownloadWorker worker(m_server.url(path).toString(), target);
        const QList<QVariant> result = download(worker);
        QCOMPARE(result.size(), 2);
        QCOMPARE(result.at(0).toBool(), false);
        QVERIFY2(result.at(1).toString().startsWith(prefix), qPrintable(result.at(1).toString()));
        QCOMPARE(readFile(target), QByteArray("old image"));
    }

    void saveToAFolderFails()
    {
        m_server.setResponse(QStringLiteral("/small.bin"), {200, "OK", "application/octet-stream", "data"});
        const QString target = m_dir.filePath(QStringLiteral("a-folder"));
        QVERIFY(QDir().mkpath(target));
        DownloadWorker worker(m_server.url(QStringLiteral("/small.bin")).toString(), target);
        const QList<QVariant> result = download(worker);
        QCOMPARE(result, (QList<QVariant>{false, QStringLiteral("Cannot write to file: ") + target}));
        QVERIFY(QFileInfo(target).isDir());
    }

    void folderThatCannotBeMade()
    {
        const QString blocker = m_dir.filePath(QStringLiteral("plain-file"));
        writeFile(blocker, "x");
        DownloadWorker worker(m_server.url(QStringLiteral("/small.bin")).toString(),
                              blocker + QStringLiteral("/sub/image.bin"));
        QSignalSpy finished(&worker, &DownloadWorker::finished);
        worker.run();
        // Reported inside run(), with no request sent.
        QCOMPARE(finished.size(), 1);
        QCOMPARE(finished.at(0).at(0).toBool(), false);
    }

    void abortBeforeRunDoesNothing()
    {
        DownloadWorker worker(m_server.url(QStringLiteral("/small.bin")).toString(),
                              m_dir.filePath(QStringLiteral("never.bin")));
        QSignalSpy finished(&worker, &DownloadWorker::finished);
        worker.abort();
        QTest::qWait(50);
        QVERIFY(finished.isEmpty());
        QVERIFY(!QFile::exists(m_dir.filePath(QStringLiteral("never.bin"))));
    }
};

QTEST_GUILESS_MAIN(TestDownloadWorker)
#include "tst_download_worker.moc"
