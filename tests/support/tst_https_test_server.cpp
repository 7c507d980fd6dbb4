// The local HTTPS test server answers as each scripted Response says, seen by Qt's own client.
#include "https_test_server.h"

#include <QElapsedTimer>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTest>

// QTest carries each data cell through the meta-type system, so Response is declared here before
// answers_data() makes it a column type.
Q_DECLARE_METATYPE(HttpsTestServer::Response)

class tst_HttpsTestServer : public QObject
{
    Q_OBJECT

    HttpsTestServer m_server;

    // What one request left behind, copied out because get() deletes the reply before it returns.
    struct Result
    {
        QNetworkReply::NetworkError error = QNetworkReply::NoError;
        // Stays 0 when no status line arrived: the attribute is then an invalid QVariant, whose
        // toInt() gives 0.
        int status = 0;
        QByteArray body;
        QUrl finalUrl;
        qint64 elapsedMs = 0;
    };

    // Runs one GET to its end while the event loop turns. Each call has its own manager, so no
    // connection is reused from one call to the next, and the manager's connections end with it.
    Result get(const QString &path, int transferTimeoutMs = 10000)
    {
        QNetworkAccessManager manager;
        QNetworkRequest request(m_server.url(path));
        request.setSslConfiguration(m_server.clientConfiguration());
        // Qt aborts a transfer that stands still this long and finishes it with
        // OperationCanceledError, which is how a silent route ends.
        request.setTransferTimeout(transferTimeoutMs);
        QElapsedTimer clock;
        clock.start();
        QNetworkReply *reply = manager.get(request);
        Result r;
        QObject::connect(reply, &QIODevice::readyRead, reply, [&] { r.body += reply->readAll(); });
        // On expiry this only warns; the fields below then hold whatever has arrived so far.
        if (!QTest::qWaitFor([&] { return reply->isFinished(); }, 30000))
            qWarning("no answer in 30 s");
        // Picks up bytes that came after the last readyRead; readAll() drains the reply, so
        // nothing is appended twice.
        r.body += reply->readAll();
        r.error = reply->error();
        r.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        // After a followed redirect the reply's URL is the last address, not the requested one.
        r.finalUrl = reply->url();
        r.elapsedMs = clock.elapsed();
        delete reply;
        return r;
    }

private Q_SLOTS:
    // Runs before the data functions, so the absolute redirect in answers_data() takes its URL
    // from a started server. Both redirect rows end at /target.
    void initTestCase()
    {
        QString error;
        QVERIFY2(m_server.start(&error), qPrintable(error));
        m_server.setResponse(QStringLiteral("/target"), HttpsTestServer::Response::ok("arrived", "text/plain"));
    }

    // Each row scripts one Response and says what the client must make of it. An empty finalPath
    // stands for the requested path itself, and a minElapsedMs of 0 sets no lower bound.
    void answers_data()
    {
        using R = HttpsTestServer::Response;
        QTest::addColumn<R>("response");
        QTest::addColumn<int>("timeoutMs");
        QTest::addColumn<int>("error");       // QNetworkReply::NetworkError
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("finalPath");
        QTest::addColumn<int>("minElapsedMs");

        const QByteArray data(100000, 'd');
        QTest::newRow("plain") << R::ok("{\"a\":1}") << 10000 << int(QNetworkReply::NoError) << 200
                               << QByteArray("{\"a\":1}") << QString() << 0;
        QTest::newRow("status") << R{503, "Service Unavailable", "text/plain", "busy"} << 10000
                                << int(QNetworkReply::ServiceUnavailableError) << 503 << QByteArray("busy")
                                << QString() << 0;
        QTest::newRow("delayed") << R{.body = "late", .delayMs = 400} << 10000 << int(QNetworkReply::NoError)
                                 << 200 << QByteArray("late") << QString() << 400;
        // Nothing is answered, so the client's own 300 ms timeout ends the request and the status
        // stays 0.
        QTest::newRow("silent") << R::silent() << 300 << int(QNetworkReply::OperationCanceledError) << 0
                                << QByteArray() << QString() << 300;
        // Without a length the client takes the closing of the connection as the end of the body,
        // so this is no error.
        QTest::newRow("no length") << R{.body = data, .contentLength = R::NoLength} << 10000
                                   << int(QNetworkReply::NoError) << 200 << data << QString() << 0;
        // Announces 101000 bytes and sends 100000: the early close is an error, yet the bytes
        // received are kept.
        QTest::newRow("short body") << R{.body = data, .contentLength = data.size() + 1000} << 10000
                                    << int(QNetworkReply::RemoteHostClosedError) << 200 << data << QString() << 0;
        QTest::newRow("redirect path") << R::redirect(QStringLiteral("/target")) << 10000
                                       << int(QNetworkReply::NoError) << 200 << QByteArray("arrived")
                                       << QStringLiteral("/target") << 0;
        QTest::newRow("redirect url") << R::redirect(m_server.url(QStringLiteral("/target")).toString(), 301)
                                      << 10000 << int(QNetworkReply::NoError) << 200 << QByteArray("arrived")
                                      << QStringLiteral("/target") << 0;
    }

    void answers()
    {
        QFETCH(HttpsTestServer::Response, response);
        QFETCH(int, timeoutMs);
        QFETCH(int, error);
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, finalPath);
        QFETCH(int, minElapsedMs);

        // A path of its own for each row, such as /answers/short_body, keeps the request count
        // below at exactly 1.
        const QString path = QStringLiteral("/answers/") + QString::fromLatin1(QTest::currentDataTag()).replace(' ', '_');
        m_server.setResponse(path, response);
        const Result r = get(path, timeoutMs);
        QCOMPARE(int(r.error), error);
        QCOMPARE(r.status, status);
        // Sizes first, so that a truncated body fails with two numbers instead of a dump of its
        // bytes.
        QCOMPARE(r.body.size(), body.size());
        QCOMPARE(r.body, body);
        QCOMPARE(r.finalUrl.path(), finalPath.isEmpty() ? path : finalPath);
        // Qt timers are coarse (up to 5 % early).
        QVERIFY2(r.elapsedMs >= minElapsedMs * 9 / 10, qPrintable(QString::number(r.elapsedMs)));
        QCOMPARE(m_server.requests(path), 1);
        QVERIFY(m_server.lastRequest(path).startsWith("GET " + path.toLatin1() + " HTTP/1.1"));
    }

    // 24 MiB plus 7 is 25165831 bytes, an odd size that leaves a partial last block for
    // power-of-two block sizes. Five offsets, the first and last among them, are compared with
    // generatedByte().
    void generatedBodyIsStreamedWhole()
    {
        const qint64 size = 24 * 1024 * 1024 + 7;
        m_server.setResponse(QStringLiteral("/big"), HttpsTestServer::Response::generated(size));
        const Result r = get(QStringLiteral("/big"));
        QCOMPARE(r.error, QNetworkReply::NoError);
        QCOMPARE(qint64(r.body.size()), size);
        for (qint64 i : {qint64(0), qint64(25), qint64(26), size / 2, size - 1})
            QCOMPARE(r.body.at(i), HttpsTestServer::Response::generatedByte(i));
    }

    // Sends its request without get(), because the reply has to stay open while the server is
    // examined.
    void silentRouteHoldsItsConnection()
    {
        m_server.setResponse(QStringLiteral("/hold"), HttpsTestServer::Response::silent());
        QNetworkAccessManager manager;
        QNetworkRequest request(m_server.url(QStringLiteral("/hold")));
        request.setSslConfiguration(m_server.clientConfiguration());
        QNetworkReply *reply = manager.get(request);
        QTRY_COMPARE_WITH_TIMEOUT(m_server.requests(QStringLiteral("/hold")), 1, 10000);
        // Gives a wrongly sent answer time to arrive before the reply is checked as unfinished.
        QTest::qWait(300);
        QVERIFY(!reply->isFinished());
        QCOMPARE(m_server.openConnections(), 1);
        reply->abort();
        delete reply;
        // The server learns of the abort through its event loop, so the count is polled rather
        // than read once.
        QTRY_COMPARE_WITH_TIMEOUT(m_server.openConnections(), 0, 10000);
    }

    void queryFallsBackToPathAndUnknownIs404()
    {
        m_server.setResponse(QStringLiteral("/q"), HttpsTestServer::Response::ok("by path", "text/plain"));
        m_server.setResponse(QStringLiteral("/q?exact=1"), HttpsTestServer::Response::ok("by query", "text/plain"));
        QCOMPARE(get(QStringLiteral("/q?other=2")).body, QByteArray("by path"));
        QCOMPARE(get(QStringLiteral("/q?exact=1")).body, QByteArray("by query"));
        // Two requests went to /q with a query, but the one matching "/q?exact=1" is not counted
        // under the bare path.
        QCOMPARE(m_server.requests(QStringLiteral("/q")), 1);
        const Result missing = get(QStringLiteral("/nothing-here"));
        QCOMPARE(missing.status, 404);
        QCOMPARE(missing.error, QNetworkReply::ContentNotFoundError);
    }
};

QTEST_MAIN(tst_HttpsTestServer)
#include "tst_https_test_server.moc"
