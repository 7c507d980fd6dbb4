// The client version check of the settings page, against a local HTTPS server.
#include "https_test_server.h"
#include "log_capture.h"

#include "config.h"
#include "resources.h"
#include "setting_interface.h"
#include "settings.h"
#include "signal_bus.h"

#include "button.h"
#include "info_bar.h"
#include "message_box.h"
#include "setting_card.h"

#include <QDesktopServices>
#include <QDir>
#include <QElapsedTimer>
#include <QNetworkAccessManager>
#include <QNetworkRequest>
#include <QPointer>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTest>

// Collects the addresses handed to the system browser.
class UrlCatcher : public QObject
{
    Q_OBJECT
public:
    // In the order they were opened; init() empties the list before each test.
    QList<QUrl> urls;
public Q_SLOTS:
    // Found by its name through setUrlHandler(), so it must stay a slot with this signature.
    void open(const QUrl &url) { urls << url; }
};

namespace {

// How a check can end. NewVersion covers any version text that differs from the client's own, an
// older or empty one included.
enum class Outcome { UpToDate, NewVersion, Failed };

// The search is recursive. A search from the window also finds the bars of the page inside it,
// while a search from the page misses those that belong to the window itself.
QList<InfoBar *> barsTitled(QWidget *parent, const QString &title)
{
    QList<InfoBar *> out;
    for (InfoBar *bar : parent->findChildren<InfoBar *>()) {
        if (bar->title() == title)
            out << bar;
    }
    return out;
}

} // namespace

// Lets the types travel through the data tables, where values are stored as meta types between
// addColumn() and QFETCH.
Q_DECLARE_METATYPE(Outcome)
Q_DECLARE_METATYPE(HttpsTestServer::Response)

class tst_VersionCheck : public QObject
{
    Q_OBJECT

    HttpsTestServer m_server;
    // A member, because it is the https handler from initTestCase() to cleanupTestCase() and has
    // to outlive the single tests.
    UrlCatcher m_browser;

    // A window holding the page, so that bars on the window and bars on the page differ.
    struct Fixture
    {
        QWidget window;
        // Owned by the window through its parent and deleted with it, so it must not be deleted
        // here.
        SettingInterface *page;
        // Needs a started server, as the address and the certificate come from it. Both are set
        // before a check can begin, and trust is given to this one page, not to the program.
        explicit Fixture(const HttpsTestServer &server, const QString &path)
        {
            window.resize(1000, 800);
            page = new SettingInterface(&window);
            page->setClientVersionUrl(server.url(path));
            page->setSslConfiguration(server.clientConfiguration());
            window.show();
        }
    };

    // True once a check has ended in any of the three ways. The tests poll this first and then
    // look at which bar it was, so a wrong ending fails at once instead of after the full wait.
    static bool outcomeShown(Fixture &f)
    {
        return !barsTitled(&f.window, QStringLiteral("Already Up to Date!")).isEmpty()
            || !barsTitled(&f.window, QStringLiteral("New Version Available!")).isEmpty()
            || !barsTitled(f.page, QStringLiteral("Update Check Failed")).isEmpty();
    }

private Q_SLOTS:
    // One server and one browser handler serve all the tests. Tests keep apart by using a path of
    // their own, which also keeps their request counts separate.
    void initTestCase()
    {
        initResources();
        // The working folder is kept between runs: start from the defaults.
        QDir(QStringLiteral("AppData")).removeRecursively();
        cfg();
        QString error;
        // On failure the server's own reason, such as openssl's output, is printed and no test is
        // run.
        QVERIFY2(m_server.start(&error), qPrintable(error));
        // Installed before any check can offer a download, so that an accepted offer cannot open a
        // real browser.
        QDesktopServices::setUrlHandler(QStringLiteral("https"), &m_browser, "open");
    }

    // The handler is taken away while m_browser still exists.
    void cleanupTestCase() { QDesktopServices::unsetUrlHandler(QStringLiteral("https")); }

    void init() { m_browser.urls.clear(); }

    // Pairs a server reply with the ending it must lead to and the text expected in the log. The
    // comparison with the client's 0.1.4 is by exact text, so whatever differs counts as a new
    // version; a reply that is no JSON object counts as a failure.
    void outcome_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<Outcome>("outcome");
        QTest::addColumn<QString>("logged");   // expected log text ("" to skip)

        QTest::newRow("same version") << 200 << QByteArray("{\"version\":\"0.1.4\",\"notes\":\"x\"}")
                                      << Outcome::UpToDate
                                      << QStringLiteral("Latest version: 0.1.4, Current version: 0.1.4");
        // There is no ordering of versions: 0.1.3 is offered just like 0.2.0.
        QTest::newRow("older") << 200 << QByteArray("{\"version\":\"0.1.3\"}") << Outcome::NewVersion
                               << QStringLiteral("Latest version: 0.1.3, Current version: 0.1.4");
        QTest::newRow("newer") << 200 << QByteArray("{\"version\":\"0.2.0\"}") << Outcome::NewVersion
                               << QStringLiteral("Latest version: 0.2.0, Current version: 0.1.4");
        // A missing field is treated as an empty version, not as an error.
        QTest::newRow("missing") << 200 << QByteArray("{\"other\":\"0.1.4\"}") << Outcome::NewVersion
                                 << QStringLiteral("Latest version: , Current version: 0.1.4");
        QTest::newRow("empty") << 200 << QByteArray("{\"version\":\"\"}") << Outcome::NewVersion
                               << QStringLiteral("Latest version: , Current version: 0.1.4");
        // The blank is neither trimmed nor lost; it makes the text differ and shows as a double
        // blank in the log.
        QTest::newRow("leading blank") << 200 << QByteArray("{\"version\":\" 0.1.4\"}") << Outcome::NewVersion
                                       << QStringLiteral("Latest version:  0.1.4, Current version: 0.1.4");
        QTest::newRow("prefix letter") << 200 << QByteArray("{\"version\":\"v0.1.4\"}") << Outcome::NewVersion
                                       << QStringLiteral("Latest version: v0.1.4, Current version: 0.1.4");
        // A number is turned into text, here 0.14, and then compared like any other version.
        QTest::newRow("not text") << 200 << QByteArray("{\"version\":0.14}") << Outcome::NewVersion
                                  << QStringLiteral("Latest version: 0.14, Current version: 0.1.4");
        QTest::newRow("404") << 404 << QByteArray("gone") << Outcome::Failed
                             << QStringLiteral("Error checking for updates: ");
        QTest::newRow("html page") << 200 << QByteArray("<html><body>Welcome</body></html>") << Outcome::Failed
                                   << QStringLiteral("Error checking for updates: ");
        // Valid JSON, but not an object, so there is no field to read.
        QTest::newRow("array") << 200 << QByteArray("[\"0.1.4\"]") << Outcome::Failed
                               << QStringLiteral("Error checking for updates: ");
        QTest::newRow("bare string") << 200 << QByteArray("\"0.1.4\"") << Outcome::Failed
                                     << QStringLiteral("Error checking for updates: ");
    }

    // Runs one whole check against the server and compares everything it leaves behind: bars,
    // question boxes, log lines, opened addresses and the network manager.
    void outcome()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(Outcome, outcome);
        QFETCH(QString, logged);

        // Each row gets its own path. Blanks are replaced because a URL would carry them in
        // encoded form and the server's lookup by plain path would miss: "same version" becomes
        // /outcome/same_version.
        const QString path = QStringLiteral("/outcome/") + QString::fromLatin1(QTest::currentDataTag()).replace(' ', '_');
        m_server.setResponse(path, {status, status == 200 ? "OK" : "Not Found", "application/json", body});
        Fixture f(m_server, path);

        QStringList boxes;
        // Set up before the check starts, so that the question is answered without a user.
        // Returning false means Cancel; the title, text and parent of each box are noted for
        // comparison below.
        MessageBox::ScopedAnswer cancel([&](MessageBox &box) {
            boxes << box.title() + QLatin1Char('|') + box.content() + QLatin1Char('|')
                    + (box.parentWidget() == &f.window ? "window" : "other");
            return false;
        });
        LogCapture log;
        Q_EMIT signalBus().checkUpdateSig();
        // Read straight after the signal, so the check must have created its manager before the
        // emit returned. QPointer turns null when the manager is deleted, which is tested at the
        // end.
        QPointer<QNetworkAccessManager> manager = f.page->networkManager;
        QVERIFY(manager);
        // Also runs the event loop, without which neither the client nor the server in this same
        // thread would make progress.
        QTRY_VERIFY_WITH_TIMEOUT(outcomeShown(f), 10000);

        const auto upToDate = barsTitled(&f.window, QStringLiteral("Already Up to Date!"));
        const auto newer = barsTitled(&f.window, QStringLiteral("New Version Available!"));
        const auto failed = barsTitled(f.page, QStringLiteral("Update Check Failed"));
        // Each ending demands exactly one bar of its own kind and none of the other two.
        switch (outcome) {
        case Outcome::UpToDate:
            QCOMPARE(upToDate.size(), 1);
            QCOMPARE(upToDate.first()->parentWidget(), &f.window);
            QCOMPARE(upToDate.first()->content(), QStringLiteral("You are using the latest version."));
            QCOMPARE(upToDate.first()->duration(), 2000);
            QCOMPARE(upToDate.first()->level(), InfoLevel::INFORMATION);
            QVERIFY(newer.isEmpty() && failed.isEmpty());
            QVERIFY(boxes.isEmpty());
            break;
        case Outcome::NewVersion:
            QCOMPARE(newer.size(), 1);
            QCOMPARE(newer.first()->parentWidget(), &f.window);
            QCOMPARE(newer.first()->content(),
                     QStringLiteral("Please visit the official website to download the latest version."));
            QCOMPARE(newer.first()->duration(), 3000);
            QVERIFY(upToDate.isEmpty() && failed.isEmpty());
            // Comparing the whole list also proves that the question was asked just once, on the
            // window.
            QCOMPARE(boxes, QStringList{QStringLiteral("Update Client|Do you want to download the latest version?|window")});
            break;
        case Outcome::Failed:
            QCOMPARE(failed.size(), 1);
            QCOMPARE(failed.first()->parentWidget(), f.page);   // on the page, not the window
            QCOMPARE(failed.first()->level(), InfoLevel::ERROR);
            QCOMPARE(failed.first()->duration(), 3000);
            QVERIFY(!failed.first()->content().isEmpty());
            QVERIFY(upToDate.isEmpty() && newer.isEmpty());
            // The window search includes the page, so a size of 1 means the bar on the page was
            // not doubled by one on the window.
            QVERIFY(barsTitled(&f.window, QStringLiteral("Update Check Failed")).size() == 1);
            QVERIFY(boxes.isEmpty());
            QVERIFY(log.text().contains(QStringLiteral("[ERROR]")));
            // The log and the bar have to give the same reason.
            QVERIFY(log.text().contains(QStringLiteral("Error checking for updates: ") + failed.first()->content()));
            break;
        }
        // On failure the captured log is printed, as the bare condition would not show what was
        // logged.
        QVERIFY2(log.text().contains(logged), qPrintable(log.text()));
        if (outcome != Outcome::Failed)
            QVERIFY(log.text().contains(QStringLiteral("[INFO]")));
        // Cancel opened nothing.
        QVERIFY(m_browser.urls.isEmpty());
        // The check's reply and manager are released.
        QTRY_VERIFY(manager.isNull());
        QVERIFY(f.page->findChildren<QNetworkAccessManager *>().isEmpty());
    }

    // The counterpart to the cancelled offers in outcome(): the question is answered with yes, and
    // exactly one address has to be opened.
    void acceptingTheOfferOpensTheDownloadPage()
    {
        m_server.setResponse(QStringLiteral("/accept"), {200, "OK", "application/json", "{\"version\":\"9.9.9\"}"});
        Fixture f(m_server, QStringLiteral("/accept"));
        MessageBox::ScopedAnswer ok(true);
        Q_EMIT signalBus().checkUpdateSig();
        QTRY_VERIFY_WITH_TIMEOUT(outcomeShown(f), 10000);
        // There is no further wait, so the address has to be opened by the time the bar is seen.
        QCOMPARE(m_browser.urls, QList<QUrl>{QUrl(QString::fromLatin1(DOWNLOAD_URL))});
    }

    // The JSON escapes decode to a real line break, a carriage return and an escape character. In
    // the log they have to stand as visible text again, such as a backslash followed by n, so that
    // server text cannot begin a line or colour a terminal.
    void serverTextIsLoggedOnOneLine()
    {
        // A version and an HTTP reason phrase that try to start log lines of their own.
        m_server.setResponse(QStringLiteral("/forged"),
                             {200, "OK", "application/json",
                              "{\"version\":\"0.2.0\\n[00:00:00] [ERROR] forged.py:1 - x\\r\\u001b[31m\"}"});
        Fixture f(m_server, QStringLiteral("/forged"));
        MessageBox::ScopedAnswer cancel(false);
        LogCapture log;
        Q_EMIT signalBus().checkUpdateSig();
        QTRY_VERIFY_WITH_TIMEOUT(outcomeShown(f), 10000);
        const QStringList lines = log.text().split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        // Counting the lines is the real test: an unescaped line break would give a second one.
        QCOMPARE(lines.size(), 1);
        QVERIFY(lines.first().endsWith(
            QStringLiteral("Latest version: 0.2.0\\n[00:00:00] [ERROR] forged.py:1 - x\\r\\u001b[31m, Current version: 0.1.4")));
        QVERIFY(!log.text().contains(QChar(0x1b)));
    }

    void unreachableServer()
    {
        // Listening and closing again yields a port number on which nothing answers, so the
        // connection is refused.
        QTcpServer probe;
        QVERIFY(probe.listen(QHostAddress::LocalHost, 0));
        const quint16 port = probe.serverPort();
        probe.close();
        QWidget window;
        auto *page = new SettingInterface(&window);
        // No trust settings are needed, because the connection fails before any certificate is
        // seen.
        page->setClientVersionUrl(QUrl(QStringLiteral("https://127.0.0.1:%1/version.json").arg(port)));
        window.show();
        LogCapture log;
        Q_EMIT signalBus().checkUpdateSig();
        QTRY_VERIFY_WITH_TIMEOUT(!barsTitled(page, QStringLiteral("Update Check Failed")).isEmpty(), 10000);
        const QString content = barsTitled(page, QStringLiteral("Update Check Failed")).first()->content();
        QVERIFY(!content.isEmpty());
        // The wording comes from the network library, so the test compares the log with the bar
        // and not with a fixed text.
        QVERIFY(log.text().contains(QStringLiteral("Error checking for updates: ") + content));
    }

    // Leaves out setSslConfiguration(), so the page uses its default trust, in which the
    // self-signed certificate is unknown.
    void untrustedCertificateFails()
    {
        // Without the test's trust settings the local certificate is refused.
        m_server.setResponse(QStringLiteral("/untrusted"), {200, "OK", "application/json", "{\"version\":\"0.1.4\"}"});
        QWidget window;
        auto *page = new SettingInterface(&window);
        page->setClientVersionUrl(m_server.url(QStringLiteral("/untrusted")));
        window.show();
        Q_EMIT signalBus().checkUpdateSig();
        QTRY_VERIFY_WITH_TIMEOUT(!barsTitled(page, QStringLiteral("Update Check Failed")).isEmpty(), 10000);
        QVERIFY(barsTitled(&window, QStringLiteral("Already Up to Date!")).isEmpty());
        // The handshake broke off before a request was sent. A count of 1 would mean that the
        // client had talked to a server it does not trust.
        QCOMPARE(m_server.requests(QStringLiteral("/untrusted")), 0);
    }

    // An address with the http scheme must end in the failure path without a connection being
    // opened. The listener takes no connection off its queue, so a single attempt would stay
    // visible there.
    void plainHttpIsNeverFetched()
    {
        QTcpServer plain;
        QVERIFY(plain.listen(QHostAddress::LocalHost, 0));
        QWidget window;
        auto *page = new SettingInterface(&window);
        page->setClientVersionUrl(QUrl(QStringLiteral("http://127.0.0.1:%1/version.json").arg(plain.serverPort())));
        window.show();
        LogCapture log;
        Q_EMIT signalBus().checkUpdateSig();
        QTRY_VERIFY(!barsTitled(page, QStringLiteral("Update Check Failed")).isEmpty());
        QVERIFY(log.text().contains(QStringLiteral("Error checking for updates: ")));
        // Gives a late connection time to arrive; checked at once, the empty queue would prove
        // little.
        QTest::qWait(200);
        QVERIFY(!plain.hasPendingConnections());
        QTRY_VERIFY(page->findChildren<QNetworkAccessManager *>().isEmpty());
    }

    // The second check starts while the first is under way. Neither cancels the other: both reach
    // the server, both show a bar and both release their manager.
    void twoChecksInARow()
    {
        m_server.setResponse(QStringLiteral("/twice"), {200, "OK", "application/json", "{\"version\":\"0.1.4\"}"});
        Fixture f(m_server, QStringLiteral("/twice"));
        Q_EMIT signalBus().checkUpdateSig();
        // Taken between the two signals, because the page's pointer refers to the newer manager
        // after the second one.
        QPointer<QNetworkAccessManager> first = f.page->networkManager;
        Q_EMIT signalBus().checkUpdateSig();
        QPointer<QNetworkAccessManager> second = f.page->networkManager;
        QVERIFY(first && second && first != second);
        QTRY_COMPARE_WITH_TIMEOUT(barsTitled(&f.window, QStringLiteral("Already Up to Date!")).size(), 2, 10000);
        QCOMPARE(m_server.requests(QStringLiteral("/twice")), 2);
        QTRY_VERIFY(first.isNull() && second.isNull());
    }

    void checkUsesQtsTransferTimeout()
    {
        SettingInterface page;
        // The constant is an enumerator, so it is cast for QCOMPARE, which wants the same type on
        // both sides.
        QCOMPARE(page.transferTimeout(), int(QNetworkRequest::DefaultTransferTimeoutConstant));
    }

    // A server that accepts the request and never answers ends the check after the transfer
    // time-out (shortened here), through the normal failure path.
    void neverAnsweringServerFails()
    {
        m_server.setResponse(QStringLiteral("/silent"), HttpsTestServer::Response::silent());
        Fixture f(m_server, QStringLiteral("/silent"));
        // Set before the check starts; 500 ms is also where the "0.5 s" in the expected message
        // comes from.
        f.page->setTransferTimeout(500);
        LogCapture log;
        Q_EMIT signalBus().checkUpdateSig();
        QPointer<QNetworkAccessManager> manager = f.page->networkManager;
        QTRY_VERIFY_WITH_TIMEOUT(outcomeShown(f), 10000);
        const auto failed = barsTitled(f.page, QStringLiteral("Update Check Failed"));
        // The time-out ends as one ordinary failure bar, with a reason of its own wording.
        QCOMPARE(failed.size(), 1);
        QCOMPARE(failed.first()->content(), QStringLiteral("the server sent nothing for 0.5 s"));
        QVERIFY(log.text().contains(QStringLiteral("[ERROR]")));
        QVERIFY(log.text().contains(QStringLiteral("Error checking for updates: the server sent nothing for 0.5 s")));
        // A check that timed out must release its manager like any other.
        QTRY_VERIFY(manager.isNull());
        QTRY_COMPARE_WITH_TIMEOUT(m_server.openConnections(), 0, 10000);
    }

    void pageClosedWhileACheckWaits()
    {
        m_server.setResponse(QStringLiteral("/waiting"), HttpsTestServer::Response::silent());
        // On the heap, so that the test can destroy the window and the page in the middle of a
        // check.
        auto *window = new QWidget;
        auto *page = new SettingInterface(window);
        page->setClientVersionUrl(m_server.url(QStringLiteral("/waiting")));
        page->setSslConfiguration(m_server.clientConfiguration());
        window->show();
        LogCapture log;
        Q_EMIT signalBus().checkUpdateSig();
        // Waits until the server has the request, so that the window is closed while the check is
        // truly waiting for a reply.
        QTRY_COMPARE_WITH_TIMEOUT(m_server.requests(QStringLiteral("/waiting")), 1, 10000);
        delete window;
        QTRY_COMPARE_WITH_TIMEOUT(m_server.openConnections(), 0, 10000);
        // Closing the page is not a failed check, so the abandoned request must not be logged as
        // one.
        QVERIFY2(!log.text().contains(QStringLiteral("Error checking for updates")), qPrintable(log.text()));
    }

    // No more than 64 KiB of reply is read: a longer one fails the check as soon as it
    // announces or sends more, whatever its length.
    void oversizedReplyFails_data()
    {
        using R = HttpsTestServer::Response;
        QTest::addColumn<R>("response");
        QTest::addColumn<bool>("tooLarge");
        QByteArray atBound("{\"version\":\"0.1.4\"}");
        // Blanks after the object are valid JSON, so the padding changes the size but not the
        // meaning. The object takes 19 bytes and 65517 blanks bring it to 65536.
        atBound.append(SettingInterface::MaxVersionDocumentSize - atBound.size(), ' ');
        QTest::newRow("at the bound") << R::ok(atBound) << false;
        QTest::newRow("one byte over") << R::ok(atBound + ' ') << true;
        QTest::newRow("256 MiB announced") << R::generated(256 << 20, "application/json") << true;
        // Without an announced length the client cannot refuse by the header and has to count the
        // bytes that arrive.
        R unannounced = R::generated(256 << 20, "application/json");
        unannounced.contentLength = R::NoLength;
        QTest::newRow("256 MiB without length") << unannounced << true;
        R atBoundUnannounced = R::ok(atBound);
        atBoundUnannounced.contentLength = R::NoLength;
        QTest::newRow("at the bound without length") << atBoundUnannounced << false;
    }

    // Replies up to the bound must end as up to date, larger ones with the size error. The elapsed
    // time shows that a large reply is refused early.
    void oversizedReplyFails()
    {
        QFETCH(HttpsTestServer::Response, response);
        QFETCH(bool, tooLarge);
        const QString path = QStringLiteral("/large/") + QString::fromLatin1(QTest::currentDataTag()).replace(' ', '_');
        m_server.setResponse(path, response);
        Fixture f(m_server, path);
        LogCapture log;
        QElapsedTimer clock;
        clock.start();
        Q_EMIT signalBus().checkUpdateSig();
        // Waits longer than the 10 seconds allowed below, so a slow refusal is reported with its
        // measured time and not as a missing bar.
        QTRY_VERIFY_WITH_TIMEOUT(outcomeShown(f), 20000);
        const auto failed = barsTitled(f.page, QStringLiteral("Update Check Failed"));
        // A reply of exactly the permitted size is read and compared as usual; the checks below
        // are for refused ones.
        if (!tooLarge) {
            QCOMPARE(barsTitled(&f.window, QStringLiteral("Already Up to Date!")).size(), 1);
            return;
        }
        QCOMPARE(failed.size(), 1);
        QCOMPARE(failed.first()->content(), QStringLiteral("the version document is larger than 65536 bytes"));
        QVERIFY(log.text().contains(QStringLiteral("Error checking for updates: the version document is larger")));
        // Refused long before the whole reply could have arrived.
        QVERIFY2(clock.elapsed() < 10000, qPrintable(QString::number(clock.elapsed())));
        QTRY_COMPARE_WITH_TIMEOUT(m_server.openConnections(), 0, 10000);
    }

    // Server text reaches the log cut to a few hundred characters: a long version, a long
    // HTTP reason phrase.
    void longServerTextIsCutInTheLog_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("reason");
        QTest::addColumn<QByteArray>("body");
        // About 60000 bytes stay below the 65536 limit, so the check succeeds and it is the log
        // that has to shorten the text.
        QTest::newRow("version") << 200 << QByteArray("OK")
                                 << "{\"version\":\"" + QByteArray(60000, 'v') + "\"}";
        // Here the long text is in the status line, and it reaches the log through the failure
        // path.
        QTest::newRow("reason phrase") << 500 << QByteArray(4000, 'r') << QByteArray("{}");
    }

    // Sends the long text through a whole check and measures the log line it leaves, which must be
    // short, single and marked as cut.
    void longServerTextIsCutInTheLog()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, reason);
        QFETCH(QByteArray, body);
        const QString path = QStringLiteral("/long/") + QString::fromLatin1(QTest::currentDataTag()).replace(' ', '_');
        m_server.setResponse(path, {status, reason, "application/json", body});
        Fixture f(m_server, path);
        // Answers the offer that the long version brings; the row with status 500 ends without
        // one.
        MessageBox::ScopedAnswer cancel(false);
        LogCapture log;
        Q_EMIT signalBus().checkUpdateSig();
        QTRY_VERIFY_WITH_TIMEOUT(outcomeShown(f), 10000);
        const QStringList lines = log.lines();
        QCOMPARE(lines.size(), 1);
        // The bound is for the whole line, with room for what the log puts before the text.
        QVERIFY2(lines.first().size() < 800, qPrintable(QString::number(lines.first().size())));
        // The line also has to give the full length, so a reader can tell that text was left out.
        QVERIFY2(lines.first().contains(QStringLiteral(" characters in all)")), qPrintable(lines.first()));
        // The beginning of the text is kept, so the line still tells what happened.
        QVERIFY(lines.first().contains(status == 200 ? QStringLiteral("Latest version: vvv")
                                                     : QStringLiteral("Error checking for updates: ")));
    }

    // Starts from the real button and not from the signal. One click has to give one signal, one
    // bar and one request, so a doubled connection at either end would show up as a count of 2.
    void checkUpdateButtonStartsOneCheck()
    {
        m_server.setResponse(QStringLiteral("/button"), {200, "OK", "application/json", "{\"version\":\"0.1.4\"}"});
        Fixture f(m_server, QStringLiteral("/button"));
        QSignalSpy requested(&signalBus(), &SignalBus::checkUpdateSig);
        f.page->aboutCard->button->click();
        QCOMPARE(requested.count(), 1);
        QTRY_COMPARE_WITH_TIMEOUT(barsTitled(&f.window, QStringLiteral("Already Up to Date!")).size(), 1, 10000);
        QCOMPARE(m_server.requests(QStringLiteral("/button")), 1);
    }
};

// The widgets need a full application object, which this macro creates before the slots run in the
// order of their declaration.
QTEST_MAIN(tst_VersionCheck)
#include "tst_version_check.moc"
