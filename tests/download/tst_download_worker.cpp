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

// A file that cannot be opened reads as empty. The tests compare with non-empty bytes, so a
// missing file still fails the comparison.
QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// QVERIFY and QCOMPARE return from this helper alone, so a failed write marks the test as failed
// but the caller runs on. The bytes are flushed when `f` goes out of scope, before the worker
// looks at the file.
void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    QCOMPARE(f.write(bytes), bytes.size());
}

}   // namespace

// The tests share one server and one folder, so each takes its own file name; otherwise the
// leftovers of one test could satisfy the checks of another.
class TestDownloadWorker : public QObject
{
    Q_OBJECT

private:
    HttpsTestServer m_server;
    QTemporaryDir m_dir;

    // Runs one download to its end and returns the `finished` arguments.
    QList<QVariant> download(DownloadWorker &worker)
    {
        // The spy must be attached before run(), which may emit `finished` before it returns; a
        // later spy would miss that result.
        QSignalSpy finished(&worker, &DownloadWorker::finished);
        worker.setSslConfiguration(m_server.clientConfiguration());
        worker.run();
        // QSignalSpy::wait() waits for a further emission. Called after the result had already
        // come, it would sit out the full 20 seconds.
        if (finished.isEmpty())
            finished.wait(20000);
        // Exactly one result, even when the event loop runs on.
        QTest::qWait(50);
        // An empty list stands for no result as well as for several. Callers check the size or the
        // whole list first, so that at(0) is not reached on an empty one.
        if (finished.size() != 1)
            return {};
        return finished.takeFirst();
    }

private Q_SLOTS:
    void initTestCase()
    {
        // When this function fails, Qt Test runs none of the test functions, so they use the
        // server and the folder without checking them again.
        QString error;
        QVERIFY2(m_server.start(&error), qPrintable(error));
        QVERIFY(m_dir.isValid());
    }

    void percentages_data()
    {
        QTest::addColumn<qint64>("received");
        QTest::addColumn<qint64>("total");
        QTest::addColumn<int>("percent");   // -1: nothing emitted
        // 512 * 100 / 1000 is 51.2, and the fraction is dropped.
        QTest::newRow("512 of 1000") << qint64(512) << qint64(1000) << 51;
        QTest::newRow("0 of 1000") << qint64(0) << qint64(1000) << 0;
        // 99.9 is cut to 99, not rounded up, so 100 is not shown while a byte is still to come.
        QTest::newRow("999 of 1000") << qint64(999) << qint64(1000) << 99;
        QTest::newRow("all") << qint64(1000) << qint64(1000) << 100;
        // The qint64 factor comes first, so the whole product is computed in 64 bits. 4000000000
        // is beyond the largest 32-bit int, 2147483647, and 3 bytes of it are 0 percent.
        QTest::newRow("beyond int range") << qint64(3) << qint64(4) * 1000 * 1000 * 1000 << 0;
        // Qt reports a total of -1 when the length of a reply is not known.
        QTest::newRow("unknown total") << qint64(512) << qint64(-1) << -1;
        // A percentage of zero would be a division by zero, so there is no value here either.
        QTest::newRow("zero total") << qint64(0) << qint64(0) << -1;
    }

    void percentages()
    {
        QFETCH(qint64, received);
        QFETCH(qint64, total);
        QFETCH(int, percent);
        // An empty optional becomes -1, which no row expects as a real percentage.
        const std::optional<int> got = DownloadWorker::percentReceived(received, total);
        QCOMPARE(got.value_or(-1), percent);
    }

    void storesTheBodyInMissingFolders()
    {
        QByteArray image(300 * 1024, '\0');
        // i * 7 alone repeats every 256 bytes; i / 251 shifts the pattern. Byte 0 is 0 and byte
        // 256 is 1 (1792 + 1, modulo 256), so a block stored twice or in the wrong place shows up.
        for (int i = 0; i < image.size(); ++i)
            image[i] = char(i * 7 + i / 251);
        m_server.setResponse(QStringLiteral("/image.bin"), HttpsTestServer::Response::ok(image, "application/octet-stream"));
        // Neither `new` nor `deeper` exists yet; the worker has to make both before it can write.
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
        // A 200 without a single byte counts as a failure, or the old image would be replaced by
        // an empty file.
        QTest::newRow("empty body") << 200 << QByteArray() << QStringLiteral("Network Error: ");
    }

    void failuresKeepTheOldFile()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, prefix);
        // Status and body size make the name unique for each row: "missing" has 7 bytes, so the
        // first row uses /fail-404-7.bin.
        const QString path = QStringLiteral("/fail-%1-%2.bin").arg(status).arg(body.size());
        HttpsTestServer::Response answer = HttpsTestServer::Response::ok(body, "application/octet-stream");
        answer.status = status;
        answer.reason = status == 200 ? QByteArray("OK") : QByteArray("Error");
        m_server.setResponse(path, answer);
        const QString target = m_dir.filePath(QStringLiteral("kept-%1-%2.bin").arg(status).arg(body.size()));
        writeFile(target, "old image");

        DownloadWorker worker(m_server.url(path).toString(), target);
        const QList<QVariant> result = download(worker);
        // This check comes first because download() returns an empty list when there was not
        // exactly one result.
        QCOMPARE(result.size(), 2);
        QCOMPARE(result.at(0).toBool(), false);
        QVERIFY2(result.at(1).toString().startsWith(prefix), qPrintable(result.at(1).toString()));
        QCOMPARE(readFile(target), QByteArray("old image"));
    }

    void saveToAFolderFails()
    {
        m_server.setResponse(QStringLiteral("/small.bin"), HttpsTestServer::Response::ok("data", "application/octet-stream"));
        const QString target = m_dir.filePath(QStringLiteral("a-folder"));
        // A folder stands at the save path itself, so the transfer has nowhere to put its file
        // although the server answers normally.
        QVERIFY(QDir().mkpath(target));
        DownloadWorker worker(m_server.url(QStringLiteral("/small.bin")).toString(), target);
        const QList<QVariant> result = download(worker);
        QCOMPARE(result, (QList<QVariant>{false, QStringLiteral("Cannot write to file: ") + target}));
        QVERIFY(QFileInfo(target).isDir());
    }

    void folderThatCannotBeMade()
    {
        // A plain file takes the place of a parent folder, so `sub` cannot be created below it.
        const QString blocker = m_dir.filePath(QStringLiteral("plain-file"));
        writeFile(blocker, "x");
        DownloadWorker worker(m_server.url(QStringLiteral("/small.bin")).toString(),
                              blocker + QStringLiteral("/sub/image.bin"));
        // download() is not used here: it runs the event loop, and the count below must be taken
        // right after run() returns.
        QSignalSpy finished(&worker, &DownloadWorker::finished);
        worker.run();
        // Reported inside run(), with no request sent.
        QCOMPARE(finished.size(), 1);
        QCOMPARE(finished.at(0).at(0).toBool(), false);
    }

    void transferFailures_data()
    {
        QTest::addColumn<QString>("path");
        QTest::newRow("silent server") << QStringLiteral("/silent.bin");
        QTest::newRow("body cut short") << QStringLiteral("/short.bin");
        QTest::newRow("redirect to another origin") << QStringLiteral("/away.bin");
    }

    // A stalled, truncated or redirected-away transfer ends as one failure and keeps the file.
    void transferFailures()
    {
        QFETCH(QString, path);
        const QByteArray data(5000, 'x');
        // Each row sets up all three answers but fetches just the one named by `path`.
        m_server.setResponse(QStringLiteral("/silent.bin"), HttpsTestServer::Response::silent());
        HttpsTestServer::Response shortAnswer = HttpsTestServer::Response::ok(data, "application/octet-stream");
        // The header announces 5100 bytes while the body has 5000, so the transfer ends 100 bytes
        // short.
        shortAnswer.contentLength = data.size() + 100;
        m_server.setResponse(QStringLiteral("/short.bin"), shortAnswer);
        // Same host, other port: another origin.
        m_server.setResponse(QStringLiteral("/away.bin"),
                             HttpsTestServer::Response::redirect(QStringLiteral("https://localhost:%1/small.bin")
                                                                     .arg(m_server.url(QString()).port())));
        const QString target = m_dir.filePath(QStringLiteral("transfer-%1").arg(QTest::currentDataTag()));
        writeFile(target, "old image");

        DownloadWorker worker(m_server.url(path).toString(), target);
        // The silent server is given up after half a second, well inside the 20 seconds download()
        // waits.
        worker.setTransferTimeout(500);
        const QList<QVariant> result = download(worker);
        QCOMPARE(result.size(), 2);
        QCOMPARE(result.at(0).toBool(), false);
        QVERIFY2(result.at(1).toString().startsWith(QLatin1String("Network Error: ")),
                 qPrintable(result.at(1).toString()));
        QCOMPARE(readFile(target), QByteArray("old image"));
    }

    void bodyWithoutLength()
    {
        const QByteArray data(70000, 'y');
        m_server.setResponse(QStringLiteral("/nolength.bin"),
                             {.body = data, .contentLength = HttpsTestServer::Response::NoLength});
        const QString target = m_dir.filePath(QStringLiteral("nolength.bin"));
        DownloadWorker worker(m_server.url(QStringLiteral("/nolength.bin")).toString(), target);
        QSignalSpy progress(&worker, &DownloadWorker::progress);
        QCOMPARE(download(worker), (QList<QVariant>{true, target}));
        QCOMPARE(readFile(target), data);
        // No total is known until the end: at most the final report, which is whole.
        for (const QList<QVariant> &p : progress)
            QCOMPARE(p.at(0).toInt(), 100);
    }

    void abortDuringDownload()
    {
        m_server.setResponse(QStringLiteral("/hang.bin"), HttpsTestServer::Response::silent());
        const QString target = m_dir.filePath(QStringLiteral("aborted.bin"));
        writeFile(target, "old image");
        DownloadWorker worker(m_server.url(QStringLiteral("/hang.bin")).toString(), target);
        worker.setSslConfiguration(m_server.clientConfiguration());
        QSignalSpy finished(&worker, &DownloadWorker::finished);
        worker.run();
        // The abort has to hit a transfer under way, so the test waits until the server has seen
        // the request.
        QTRY_COMPARE(m_server.requests(QStringLiteral("/hang.bin")), 1);
        worker.abort();
        QTRY_COMPARE(finished.size(), 1);
        // Leaves time for a second report, which the next check would catch.
        QTest::qWait(50);
        QCOMPARE(finished.size(), 1);
        QCOMPARE(finished.at(0).at(0).toBool(), false);
        QVERIFY(finished.at(0).at(1).toString().startsWith(QLatin1String("Network Error: ")));
        QCOMPARE(readFile(target), QByteArray("old image"));
    }

    // A worker destroyed mid-transfer reports nothing and leaves nothing behind.
    void destroyedDuringDownload()
    {
        m_server.setResponse(QStringLiteral("/hang2.bin"), HttpsTestServer::Response::silent());
        // The counter is declared outside the inner block, so it outlives the worker and can be
        // read after the destructor has run.
        int reports = 0;
        {
            DownloadWorker worker(m_server.url(QStringLiteral("/hang2.bin")).toString(),
                                  m_dir.filePath(QStringLiteral("destroyed.bin")));
            worker.setSslConfiguration(m_server.clientConfiguration());
            connect(&worker, &DownloadWorker::finished, this, [&reports] { ++reports; });
            worker.run();
            QTRY_COMPARE(m_server.requests(QStringLiteral("/hang2.bin")), 1);
        }
        // Events still queued after the destruction get their chance to run before the counter is
        // read.
        QTest::qWait(100);
        QCOMPARE(reports, 0);
        QVERIFY(!QFile::exists(m_dir.filePath(QStringLiteral("destroyed.bin"))));
    }

    void abortBeforeRunDoesNothing()
    {
        DownloadWorker worker(m_server.url(QStringLiteral("/small.bin")).toString(),
                              m_dir.filePath(QStringLiteral("never.bin")));
        QSignalSpy finished(&worker, &DownloadWorker::finished);
        // run() was not called, so there is no transfer to end and no result to report.
        worker.abort();
        QTest::qWait(50);
        QVERIFY(finished.isEmpty());
        QVERIFY(!QFile::exists(m_dir.filePath(QStringLiteral("never.bin"))));
    }
};

// Network replies need an event loop but no display, so a core application is enough.
QTEST_GUILESS_MAIN(TestDownloadWorker)
#include "tst_download_worker.moc"
