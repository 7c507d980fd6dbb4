// "Download Latest" on the firmware page against a local HTTPS server: the version document,
// the comparison with the stored version, the image download, and every failure leaving the old
// image, the card and the settings file as they were.
#include "https_test_server.h"
#include "log_capture.h"

#include "app_info_card.h"
#include "button.h"
#include "download_worker.h"
#include "firmware_interface.h"
#include "firmware_test_support.h"
#include "label.h"
#include "resources.h"
#include "statistics_widget.h"

#include <QJsonParseError>
#include <QNetworkAccessManager>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTranslator>

using namespace firmware_test;

namespace {

// imageBytes() starts with a zero byte and this with 0x5a, so a kept image cannot be mistaken for
// a downloaded one.
const QByteArray OLD_IMAGE(64, '\x5a');   // what placeOfficialImage(64) writes

// A missing image reads as empty, which differs from both the old and the new bytes the tests
// expect.
QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The content depends on the size alone, so a test can call this again for the expected bytes. i *
// 13 repeats every 256 bytes and i / 509 shifts it: bytes 0 and 256 are both 0, byte 512 is 1.
QByteArray imageBytes(int size)
{
    QByteArray image(size, '\0');
    for (int i = 0; i < size; ++i)
        image[i] = char(i * 13 + i / 509);
    return image;
}

// Files in the official image's folder (a temporary file left behind would show here).
QStringList filesBesideTheImage()
{
    QStringList files = QDir(CONFIG_FOLDER()).entryList(QDir::Files | QDir::Hidden);
    // The settings file may lie in the same folder. It is dropped from the list, so that the tests
    // can expect the image alone; whether settings were written is checked separately.
    files.removeAll(QStringLiteral("config.json"));
    return files;
}

// Reads the text the card shows, not the setting behind it, so a card that was not refreshed is
// noticed. `date` picks the release date, otherwise the version is returned.
QString figure(const FirmwareInterface &page, bool date)
{
    return (date ? page.infoCard->dateWidget : page.infoCard->versionWidget)->valueLabel->text();
}

// How an answer of the test server is set up in a data row.
enum class Answer { Plain, Silent, NoLength, CutShort, Redirect };

} // namespace

// Lets a test data column hold an Answer, which travels through QVariant. The macro has to stand
// at global scope, outside the unnamed namespace.
Q_DECLARE_METATYPE(Answer)

class tst_FirmwareUpdate : public QObject
{
    Q_OBJECT

    HttpsTestServer m_server;
    // Counts up over the whole run and is not reset between tests, because the server is shared by
    // them. The first path is /r1/…, the next /r2/….
    int m_route = 0;

    // A fresh path for every use, so that no answer or request count is shared.
    QString route(const QString &name) { return QStringLiteral("/r%1/%2").arg(++m_route).arg(name); }

    // A page that fetches its document from `docPath` and trusts the test server.
    void aim(FirmwareInterface &page, const QString &docPath, int timeoutMs = 0)
    {
        // Has to be called before the click that should use the address. It may be called again on
        // the same page to point the next check at another document.
        page.setFirmwareVersionUrl(m_server.url(docPath));
        page.setSslConfiguration(m_server.clientConfiguration());
        // With the default of 0 the page keeps its own timeout.
        if (timeoutMs > 0)
            page.setTransferTimeout(timeoutMs);
    }

    // Serves a version document at a new path and returns the path. "%IMG%" in the body is
    // replaced by `imageUrl`.
    QString serveDocument(const QByteArray &body, const QString &imageUrl = QString(), int status = 200)
    {
        const QString path = route(QStringLiteral("firmware_version.json"));
        // replace() changes the array in place, so it works on a copy of the const body. A body
        // without the placeholder is served as it is, and an empty `imageUrl` leaves an empty url.
        HttpsTestServer::Response answer = HttpsTestServer::Response::ok(QByteArray(body).replace("%IMG%", imageUrl.toUtf8()));
        answer.status = status;
        answer.reason = status == 200 ? QByteArray("OK") : QByteArray("Not Found");
        m_server.setResponse(path, answer);
        return path;
    }

    // The placeholder is kept in the text because data rows are built before the test function has
    // chosen the image path; serveDocument() fills it in. The arguments are not escaped, so they
    // must be valid inside a JSON string.
    static QByteArray document(const QByteArray &version, const QByteArray &date = "2026-06-01")
    {
        return "{\"version\":\"" + version + "\",\"release date\":\"" + date + "\",\"url\":\"%IMG%\"}";
    }

    // Clicks "Download Latest" and waits until the check's toast has its outcome; returns it.
    static QPointer<ProgressToast> runCheck(FirmwareInterface &page)
    {
        // The page creates its toast inside click(), so it can be picked up on the next line
        // without running the event loop.
        page.infoCard->installButton->click();
        // A copy is needed because the page lets go of its toast after a failure or "Already
        // Latest."; the QPointer becomes null if the toast itself is deleted.
        QPointer<ProgressToast> toast = page.toast;
        if (!toast)
            return toast;
        (void)QTest::qWaitFor([&] { return !toast || toast->state() != ProgressToast::State::Running; }, 20000);
        // The result of the wait is ignored. After 20 seconds without an outcome the toast comes
        // back still Running, and the caller's check of its state or title fails.
        return toast;
    }

private Q_SLOTS:
    void initTestCase()
    {
        initResources();
        QString error;
        QVERIFY2(m_server.start(&error), qPrintable(error));
    }

    void init()
    {
        // Runs before every test function and every data row. On a plain file or a missing path
        // this call does nothing, so just a folder in place of the image is removed.
        QDir(OFFICIAL_FIRMWARE_PATH()).removeRecursively();   // a folder left by a failed test
        placeOfficialImage(-1);
        prepareSettings(0, QString(), QStringLiteral("NULL"), QStringLiteral("NULL"));
    }

    void documentAddress()
    {
        // aim() is left out on purpose: the page must have the built-in address, and nothing is
        // fetched because the button is not clicked.
        FirmwareInterface page;
        QCOMPARE(page.firmwareVersionUrl(), QUrl(QString::fromLatin1(FIRMWARE_VERSION_URL)));
        QCOMPARE(page.firmwareVersionUrl().scheme(), QStringLiteral("https"));
        QCOMPARE(page.firmwareVersionUrl().path(), QStringLiteral("/resources/Zentrel/firmware_version.json"));
        QVERIFY(!page.toast && !page.versionManager && !page.worker);
    }

    // The stored version is the published one: nothing is downloaded, even without the image.
    void alreadyLatest()
    {
        placeOfficialImage(64);
        prepareSettings(0, QString(), QStringLiteral("1.2.0"), QStringLiteral("2026-05-01"));
        const QString image = route(QStringLiteral("fw.bin"));
        // The image is really available, so a download started by mistake would reach the server
        // and be counted instead of going unnoticed.
        m_server.setResponse(image, HttpsTestServer::Response::ok(imageBytes(1000), "application/octet-stream"));
        const QString doc = serveDocument(document("1.2.0", "2026-05-01"), m_server.url(image).toString());
        FirmwareInterface page;
        aim(page, doc);
        QFile::remove(OFFICIAL_FIRMWARE_PATH());   // deleted since the page was built

        LogCapture log;
        // runCheck() would return after the outcome. Clicking here lets the test look at the toast
        // and the manager while the check is still running.
        page.infoCard->installButton->click();
        QPointer<ProgressToast> toast = page.toast;
        QVERIFY(toast);
        QCOMPARE(toast->parentWidget(), &page);
        QCOMPARE(toast->title(), QStringLiteral("Checking for updates..."));
        QCOMPARE(toast->level(), InfoLevel::WARNING);
        // Held as a QPointer so that the end of the test can see the manager being deleted.
        QPointer<QNetworkAccessManager> manager = page.versionManager;
        QVERIFY(manager);
        // Being a child of the page, the manager goes with it if the page is destroyed during the
        // fetch.
        QCOMPARE(manager->parent(), &page);
        // The pointer is tested first in each poll, since the toast may be deleted while the event
        // loop runs.
        QTRY_VERIFY_WITH_TIMEOUT(toast && toast->state() == ProgressToast::State::Succeeded, 10000);

        QCOMPARE(toast->title(), QStringLiteral("Already Latest."));
        // After this outcome the page holds no current toast, although the toast itself still
        // shows its text. A finished download is different: there it stays current.
        QVERIFY(!page.toast);
        QVERIFY(!page.worker);
        QCOMPARE(m_server.requests(image), 0);
        QVERIFY(!QFileInfo::exists(OFFICIAL_FIRMWARE_PATH()));
        // Nothing new was learned, so the settings file is not even created.
        QVERIFY(!QFileInfo::exists(CONFIG_FILE()));
        QCOMPARE(figure(page, false), QStringLiteral("1.2.0"));
        // The cache is never asked: the request says so to every cache on the way.
        QVERIFY2(m_server.lastRequest(doc).contains("Cache-Control: no-cache"), m_server.lastRequest(doc).constData());
        QVERIFY(log.messages().contains(QStringLiteral("Latest version: 1.2.0, Release date: 2026-05-01, URL: ")
                                        + m_server.url(image).toString()));
        // The reply and its manager are released.
        QTRY_VERIFY(manager.isNull());
        QVERIFY(page.findChildren<QNetworkAccessManager *>().isEmpty());
    }

    void newImageIsStored_data()
    {
        QTest::addColumn<QByteArray>("doc");          // "%IMG%" stands for the image address
        QTest::addColumn<QString>("stored");          // version stored before
        QTest::addColumn<Answer>("answer");           // how the image is sent
        QTest::addColumn<QString>("version");         // stored and shown afterwards
        QTest::addColumn<QString>("date");

        QTest::newRow("newer") << document("1.3.0") << "1.2.0" << Answer::Plain << "1.3.0" << "2026-06-01";
        QTest::newRow("first download") << document("1.3.0") << "NULL" << Answer::Plain << "1.3.0" << "2026-06-01";
        // Versions are compared for equality, not order: 1.1.0 differs from the stored 1.2.0 and
        // is downloaded, so a release can be taken back.
        QTest::newRow("lower than stored") << document("1.1.0", "2025-01-01") << "1.2.0" << Answer::Plain << "1.1.0"
                                           << "2025-01-01";
        // A missing member becomes the text "Unknown". That differs from 1.2.0 too, so the image
        // is still fetched.
        QTest::newRow("no version") << QByteArray("{\"release date\":\"2026-06-01\",\"url\":\"%IMG%\"}") << "1.2.0"
                                    << Answer::Plain << "Unknown" << "2026-06-01";
        QTest::newRow("no release date") << QByteArray("{\"version\":\"1.3.0\",\"url\":\"%IMG%\"}") << "1.2.0"
                                         << Answer::Plain << "1.3.0" << "Unknown";
        // Values that are not strings are stored as their JSON text: the number 2 as "2" and null
        // as "null".
        QTest::newRow("members not text") << QByteArray("{\"version\":2,\"release date\":null,\"url\":\"%IMG%\"}")
                                          << "1.2.0" << Answer::Plain << "2" << "null";
        QTest::newRow("other members ignored")
            << QByteArray("{\"notes\":[1,2],\"version\":\"1.3.0\",\"release date\":\"d\",\"url\":\"%IMG%\",\"x\":{}}")
            << "1.2.0" << Answer::Plain << "1.3.0" << "d";
        QTest::newRow("no length") << document("1.3.0") << "1.2.0" << Answer::NoLength << "1.3.0" << "2026-06-01";
        // The redirect keeps scheme, host and port and changes just the path, so it is followed.
        QTest::newRow("redirect on the same server") << document("1.3.0") << "1.2.0" << Answer::Redirect << "1.3.0"
                                                      << "2026-06-01";
    }

    void newImageIsStored()
    {
        QFETCH(QByteArray, doc);
        QFETCH(QString, stored);
        QFETCH(Answer, answer);
        QFETCH(QString, version);
        QFETCH(QString, date);

        placeOfficialImage(64);
        prepareSettings(0, QString(), stored, QStringLiteral("2026-05-01"));
        const QByteArray image = imageBytes(200 * 1024);
        QString imagePath = route(QStringLiteral("fw.bin"));
        HttpsTestServer::Response reply = HttpsTestServer::Response::ok(image, "application/octet-stream");
        if (answer == Answer::NoLength)
            reply.contentLength = HttpsTestServer::Response::NoLength;
        m_server.setResponse(imagePath, reply);
        // The image stays registered at its first path. `imagePath` is then turned to the new one,
        // so the document names an address that merely redirects to the image.
        if (answer == Answer::Redirect) {
            const QString moved = route(QStringLiteral("moved.bin"));
            // The redirect target is a bare path such as /r5/fw.bin, which resolves to the same
            // server.
            m_server.setResponse(moved, HttpsTestServer::Response::redirect(imagePath));
            imagePath = moved;
        }
        FirmwareInterface page;
        aim(page, serveDocument(doc, m_server.url(imagePath).toString()));

        const QPointer<ProgressToast> toast = runCheck(page);
        QVERIFY(toast);
        QCOMPARE(toast->state(), ProgressToast::State::Succeeded);
        QCOMPARE(toast->title(), QStringLiteral("Firmware Download Complete."));
        QCOMPARE(toast->value(), 100);   // without a length the last report gives the total
        QCOMPARE(page.toast, toast);     // the toast stays current after a download
        QCOMPARE(readFile(OFFICIAL_FIRMWARE_PATH()), image);
        QCOMPARE(filesBesideTheImage(), QStringList{QStringLiteral("Zentrel_Firmware.bin")});
        // The setting in memory is checked here and the stored group below; a value that was set
        // but not saved would pass the first check and fail the second.
        QCOMPARE(cfg().localFirmwareVersion.value().toString(), version);
        QCOMPARE(cfg().localReleaseDate.value().toString(), date);
        const QJsonObject group = storedFirmwareGroup();
        QCOMPARE(group.value(QStringLiteral("LocalVersion")).toString(), version);
        QCOMPARE(group.value(QStringLiteral("LocalReleaseDate")).toString(), date);
        QCOMPARE(figure(page, false), version);
        QCOMPARE(figure(page, true), date);

        // The next check of the same document finds the stored version.
        const QPointer<ProgressToast> again = runCheck(page);
        // Each check has a toast of its own, so the one of the finished download is not used
        // again.
        QVERIFY(again && again != toast);
        // This holds for the row without a version as well: "Unknown" was stored, and the same
        // document reads as "Unknown" again.
        QCOMPARE(again->title(), QStringLiteral("Already Latest."));
    }

    void progressFollowsTheTransfer()
    {
        // A slow image: the toast moves between 0 and 100 while it arrives.
        const QString imagePath = route(QStringLiteral("fw.bin"));
        // 8 MiB, or 8388608 bytes, produced by the server instead of being held in the test;
        // afterwards just the size is compared.
        m_server.setResponse(imagePath, HttpsTestServer::Response::generated(8 * 1024 * 1024));
        FirmwareInterface page;
        aim(page, serveDocument(document("1.3.0"), m_server.url(imagePath).toString()));
        page.infoCard->installButton->click();
        QPointer<ProgressToast> toast = page.toast;
        // The worker exists once the document has been read and the download has begun. Before
        // that there is no object to attach the spy to.
        QTRY_VERIFY_WITH_TIMEOUT(page.worker, 10000);
        QCOMPARE(toast->title(), QStringLiteral("Downloading firmware..."));
        // The transfer may already be running when the spy is attached, so early reports can be
        // missed. The checks rely on the last one alone.
        QSignalSpy progress(page.worker.get(), &DownloadWorker::progress);
        QTRY_VERIFY_WITH_TIMEOUT(toast->state() != ProgressToast::State::Running, 30000);
        QCOMPARE(toast->state(), ProgressToast::State::Succeeded);
        QVERIFY(!progress.isEmpty());
        QCOMPARE(progress.last().first().toInt(), 100);
        QCOMPARE(toast->value(), 100);
        QCOMPARE(QFileInfo(OFFICIAL_FIRMWARE_PATH()).size(), 8 * 1024 * 1024);
    }

    // Every failure shows its message for 3000 ms and changes nothing: image, card and settings
    // file stay as they were.
    void failuresChangeNothing_data()
    {
        QTest::addColumn<QByteArray>("doc");        // "%IMG%" stands for the image address
        QTest::addColumn<int>("docStatus");         // 0: the document is never answered
        QTest::addColumn<QString>("imageUrl");      // "" for the served image, or a literal address
        QTest::addColumn<Answer>("image");          // how the served image answers
        QTest::addColumn<int>("imageStatus");
        QTest::addColumn<QString>("message");       // the toast's last title
        QTest::addColumn<bool>("imageFetched");

        const QString urlMissing = QStringLiteral("Firmware URL not found in response");
        const QString notAllowed = QStringLiteral("Firmware URL is not allowed: ");
        const QString failed = QStringLiteral("Download failed.");
        const QString fetch = QStringLiteral("Failed to fetch version info: ");
        // initTestCase() runs before the data functions, so the server already has its port. The
        // refused addresses below are built from it, and several differ from an allowed one in a
        // single part.
        const QString host = m_server.url(QStringLiteral("/")).host();
        const int port = m_server.url(QStringLiteral("/")).port();

        // The star means that more text must follow the prefix; its wording comes from Qt and is
        // not compared.
        QTest::newRow("document 404") << document("1.3.0") << 404 << "" << Answer::Plain << 200
                                      << fetch + "*" << false;
        // Nothing arrives, so the transfer timeout cancels the request, and this is Qt's text for
        // it.
        QTest::newRow("document silent") << document("1.3.0") << 0 << "" << Answer::Plain << 200
                                         << fetch + "Operation canceled" << false;
        // A marker, not a title: the test function replaces it with the message Qt's own parser
        // gives for the same body.
        QTest::newRow("not JSON") << QByteArray("<html>Welcome</html>") << 200 << "" << Answer::Plain << 200
                                  << "<json>" << false;
        QTest::newRow("empty document") << QByteArray() << 200 << "" << Answer::Plain << 200 << "<json>" << false;
        QTest::newRow("not an object") << QByteArray("[{\"version\":\"1.3.0\",\"url\":\"%IMG%\"}]") << 200 << ""
                                       << Answer::Plain << 200
                                       << "the firmware version document is not a JSON object" << false;
        QTest::newRow("no url") << QByteArray("{\"version\":\"1.3.0\"}") << 200 << "" << Answer::Plain << 200
                                << urlMissing << false;
        QTest::newRow("empty url") << QByteArray("{\"version\":\"1.3.0\",\"url\":\"\"}") << 200 << ""
                                   << Answer::Plain << 200 << urlMissing << false;
        QTest::newRow("url not text") << QByteArray("{\"version\":\"1.3.0\",\"url\":7}") << 200 << ""
                                      << Answer::Plain << 200 << urlMissing << false;
        // The stored version is "1.0.0": the url is tested before the comparison.
        QTest::newRow("latest but no url") << QByteArray("{\"version\":\"1.0.0\"}") << 200 << "" << Answer::Plain
                                           << 200 << urlMissing << false;
        // A local path, in the image's own folder. QNetworkAccessManager can open file addresses,
        // so the refusal has to come from the page.
        const QString file = QStringLiteral("file://") + QFileInfo(OFFICIAL_FIRMWARE_PATH()).absolutePath()
                             + QStringLiteral("/other.bin");
        QTest::newRow("latest but file url") << document("1.0.0") << 200 << file << Answer::Plain << 200
                                             << notAllowed + file << false;
        QTest::newRow("file url") << document("1.3.0") << 200 << file << Answer::Plain << 200 << notAllowed + file
                                  << false;
        // Qt can also answer data addresses without a server; the page has to refuse them before a
        // request is made.
        const QString data = QStringLiteral("data:application/octet-stream;base64,AAECAw==");
        QTest::newRow("data url") << document("1.3.0") << 200 << data << Answer::Plain << 200 << notAllowed + data
                                  << false;
        // Host and port are those of the server; the scheme alone makes this address unacceptable.
        const QString http = QStringLiteral("http://%1:%2/fw.bin").arg(host).arg(port);
        QTest::newRow("http url") << document("1.3.0") << 200 << http << Answer::Plain << 200 << notAllowed + http
                                  << false;
        const QString otherHost = QStringLiteral("https://localhost:%1/fw.bin").arg(port);
        QTest::newRow("other host") << document("1.3.0") << 200 << otherHost << Answer::Plain << 200
                                    << notAllowed + otherHost << false;
        // The neighbouring port, kept within the valid range: port 1 would give 0, so 2 is taken
        // in that case.
        const QString otherPort = QStringLiteral("https://%1:%2/fw.bin").arg(host).arg(port == 1 ? 2 : port - 1);
        QTest::newRow("other port") << document("1.3.0") << 200 << otherPort << Answer::Plain << 200
                                    << notAllowed + otherPort << false;
        // A relative address is refused as it stands and not resolved against the address of the
        // document.
        QTest::newRow("relative url") << document("1.3.0") << 200 << "/fw.bin" << Answer::Plain << 200
                                      << notAllowed + "/fw.bin" << false;
        QTest::newRow("image 404") << document("1.3.0") << 200 << "" << Answer::Plain << 404 << failed << true;
        // Document and image both answer 200; the test function recognises this row by its name
        // and serves no bytes.
        QTest::newRow("empty image") << document("1.3.0") << 200 << "" << Answer::Plain << 200 << failed << true;
        QTest::newRow("image cut short") << document("1.3.0") << 200 << "" << Answer::CutShort << 200 << failed
                                         << true;
        QTest::newRow("image silent") << document("1.3.0") << 200 << "" << Answer::Silent << 200 << failed << true;
        QTest::newRow("image redirected away") << document("1.3.0") << 200 << "" << Answer::Redirect << 200
                                               << failed << true;
    }

    void failuresChangeNothing()
    {
        QFETCH(QByteArray, doc);
        QFETCH(int, docStatus);
        QFETCH(QString, imageUrl);
        QFETCH(Answer, image);
        QFETCH(int, imageStatus);
        QFETCH(QString, message);
        QFETCH(bool, imageFetched);

        placeOfficialImage(64);
        prepareSettings(0, QString(), QStringLiteral("1.0.0"), QStringLiteral("2026-01-01"));

        const QString imagePath = route(QStringLiteral("fw.bin"));
        // Given an answer in the redirect row alone, but its request count must be 0 in every row.
        const QString target = route(QStringLiteral("elsewhere.bin"));   // where a redirect points
        // currentDataTag() is a plain character pointer. With a QByteArray on the other side the
        // text is compared, not the address.
        HttpsTestServer::Response reply = HttpsTestServer::Response::ok(
            QTest::currentDataTag() == QByteArray("empty image") ? QByteArray() : imageBytes(4096),
            "application/octet-stream");
        reply.status = imageStatus;
        reply.reason = imageStatus == 200 ? QByteArray("OK") : QByteArray("Not Found");
        // Replaces the whole answer, including the status set just above.
        if (image == Answer::Silent)
            reply = HttpsTestServer::Response::silent();
        // 4096 bytes are sent under an announced length of 4196.
        if (image == Answer::CutShort)
            reply.contentLength = reply.body.size() + 100;
        if (image == Answer::Redirect) {
            // Port and path stay the same and just the host name changes, which is enough to make
            // it another origin.
            QUrl away = m_server.url(target);
            away.setHost(QStringLiteral("localhost"));   // the same server under another name
            reply = HttpsTestServer::Response::redirect(away.toString());
            m_server.setResponse(target, HttpsTestServer::Response::ok(imageBytes(4096), "application/octet-stream"));
        }
        // Registered in the rows with a refused address too, so a count of 0 there shows that the
        // page did not ask.
        m_server.setResponse(imagePath, reply);
        const QString address = imageUrl.isEmpty() ? m_server.url(imagePath).toString() : imageUrl;
        QString docPath = serveDocument(doc, address, docStatus == 0 ? 200 : docStatus);
        // Overwrites the answer serveDocument() has just set for this path. The 200 passed above
        // is merely a placeholder.
        if (docStatus == 0)
            m_server.setResponse(docPath, HttpsTestServer::Response::silent());

        FirmwareInterface page;
        // 700 ms bounds the rows in which the server stays silent; they end as failures long
        // before runCheck() gives up.
        aim(page, docPath, 700);
        // Shows that the card starts with the stored version, so the same text at the end means it
        // was left alone.
        QCOMPARE(figure(page, false), QStringLiteral("1.0.0"));

        LogCapture log;
        const QPointer<ProgressToast> toast = runCheck(page);
        QVERIFY(toast);
        QCOMPARE(toast->state(), ProgressToast::State::Failed);
        // Asking the parser here avoids a fixed copy of its wording, which may change between Qt
        // releases.
        if (message == QStringLiteral("<json>")) {
            QJsonParseError error;
            QJsonDocument::fromJson(doc, &error);
            message = error.errorString();
        }
        // `message` is the fetched copy of this row, so it can be shortened here. The size check
        // makes sure that a reason really follows the prefix.
        if (message.endsWith(QLatin1Char('*'))) {
            message.chop(1);
            QVERIFY2(toast->title().startsWith(message) && toast->title().size() > message.size(),
                     qPrintable(toast->title()));
        } else {
            QCOMPARE(toast->title(), message);
        }
        QVERIFY(!page.toast);

        // Just whether the image was asked for is compared, not how often.
        QCOMPARE(m_server.requests(imagePath) > 0, imageFetched);
        QCOMPARE(m_server.requests(target), 0);
        QCOMPARE(readFile(OFFICIAL_FIRMWARE_PATH()), OLD_IMAGE);
        QCOMPARE(filesBesideTheImage(), QStringList{QStringLiteral("Zentrel_Firmware.bin")});
        // prepareSettings() leaves no file behind, so one found here would have been written by
        // the page.
        QVERIFY(!QFileInfo::exists(CONFIG_FILE()));
        QCOMPARE(cfg().localFirmwareVersion.value().toString(), QStringLiteral("1.0.0"));
        QCOMPARE(cfg().localReleaseDate.value().toString(), QStringLiteral("2026-01-01"));
        QCOMPARE(figure(page, false), QStringLiteral("1.0.0"));
        QCOMPARE(figure(page, true), QStringLiteral("2026-01-01"));
        // The manager may be deleted later through the event loop, so the check is repeated until
        // none is left.
        QTRY_VERIFY(page.findChildren<QNetworkAccessManager *>().isEmpty());
        // A document that was read is logged, its url as text or empty.
        if (docStatus == 200 && message.startsWith(QStringLiteral("Firmware URL")))
            QVERIFY2(log.messages().join('\n').contains(QStringLiteral("Latest version: ")), qPrintable(log.text()));
    }

    // A flash holds the image open from the moment it takes its size: a download that
    // completes meanwhile puts a new file at the path and leaves the open one whole.
    void openImageKeepsItsBytesDuringADownload()
    {
        placeOfficialImage(64);
        QFile sending(OFFICIAL_FIRMWARE_PATH());
        QVERIFY(sending.open(QIODevice::ReadOnly));
        const qint64 size = sending.size();
        // Moves the position of the open file to 16; the later read continues from there.
        QCOMPARE(sending.read(16), OLD_IMAGE.left(16));

        const QString imagePath = route(QStringLiteral("fw.bin"));
        m_server.setResponse(imagePath, HttpsTestServer::Response::ok(imageBytes(5000), "application/octet-stream"));
        FirmwareInterface page;
        aim(page, serveDocument(document("1.3.0"), m_server.url(imagePath).toString()));
        QCOMPARE(runCheck(page)->title(), QStringLiteral("Firmware Download Complete."));

        // `sending` still refers to the file opened before the download, so it reports 64 bytes
        // although the path now leads to one of 5000.
        QCOMPARE(sending.size(), size);
        // 16 of the 64 bytes were read before, so the remaining 48 must come back unchanged.
        QCOMPARE(sending.readAll(), OLD_IMAGE.mid(16));
        // Opening the path again reaches the new file.
        QCOMPARE(readFile(OFFICIAL_FIRMWARE_PATH()), imageBytes(5000));
    }

    void folderInPlaceOfTheImage()
    {
        // The image cannot be written: the download fails, the folder stays.
        QDir().mkpath(OFFICIAL_FIRMWARE_PATH());
        const QString imagePath = route(QStringLiteral("fw.bin"));
        m_server.setResponse(imagePath, HttpsTestServer::Response::ok(imageBytes(1000), "application/octet-stream"));
        FirmwareInterface page;
        aim(page, serveDocument(document("1.3.0"), m_server.url(imagePath).toString()));
        const QPointer<ProgressToast> toast = runCheck(page);
        QVERIFY(toast);
        QCOMPARE(toast->title(), QStringLiteral("Download failed."));
        QVERIFY(QFileInfo(OFFICIAL_FIRMWARE_PATH()).isDir());
        QVERIFY(!QFileInfo::exists(CONFIG_FILE()));
        // Clears the path for the next test. If a check above fails, the function returns early
        // and init() removes the folder instead.
        QDir(OFFICIAL_FIRMWARE_PATH()).removeRecursively();
    }

    void serverTextIsLoggedOnOneLine()
    {
        // The doubled backslashes reach the server as JSON escapes, and parsing turns them into a
        // real line break, carriage return and escape character. The empty url ends the check
        // after the document has been logged, so no download adds lines.
        const QString doc = serveDocument(
            "{\"version\":\"1.3\\n[00:00:00] [ERROR] x\",\"release date\":\"a\\r\\u001b[31m\",\"url\":\"\"}");
        FirmwareInterface page;
        aim(page, doc);
        LogCapture log;
        runCheck(page);
        // An unescaped line break in the version would split the entry and make this count 2.
        QCOMPARE(log.lines().size(), 1);
        // The start of the line is not compared. The expected text has the control characters
        // written out, with a backslash and a letter for the line break.
        QVERIFY2(log.lines().first().endsWith(
                     QStringLiteral("Latest version: 1.3\\n[00:00:00] [ERROR] x, Release date: a\\r\\u001b[31m, URL: ")),
                 qPrintable(log.text()));
    }

    // A second click while a download runs: a new toast becomes current, the first stays as it
    // was, the first transfer is abandoned and the new check's outcome shows on the new toast.
    void secondClickWhileDownloading()
    {
        placeOfficialImage(64);
        prepareSettings(0, QString(), QStringLiteral("1.0.0"), QStringLiteral("2026-01-01"));
        const QString imagePath = route(QStringLiteral("fw.bin"));
        HttpsTestServer::Response slow = HttpsTestServer::Response::ok(imageBytes(4096), "application/octet-stream");
        // Keeps the first download waiting for a second and a half, long enough for the second
        // click to fall into it.
        slow.delayMs = 1500;
        m_server.setResponse(imagePath, slow);
        FirmwareInterface page;
        aim(page, serveDocument(document("1.3.0"), m_server.url(imagePath).toString()));

        page.infoCard->installButton->click();
        const QPointer<ProgressToast> first = page.toast;
        // The second click must come after the image request was sent; earlier it would interrupt
        // the fetch of the document instead.
        QTRY_VERIFY_WITH_TIMEOUT(m_server.requests(imagePath) == 1, 10000);
        QCOMPARE(first->title(), QStringLiteral("Downloading firmware..."));
        const QPointer<QNetworkAccessManager> firstManager = page.versionManager;

        page.infoCard->installButton->click();
        const QPointer<ProgressToast> second = page.toast;
        QVERIFY(second && second != first);
        QCOMPARE(second->title(), QStringLiteral("Checking for updates..."));
        // Holds whether or not the first manager has been deleted by now, as long as the page has
        // a new one.
        QVERIFY(page.versionManager != firstManager);

        QTRY_VERIFY_WITH_TIMEOUT(second->state() != ProgressToast::State::Running, 20000);
        QCOMPARE(second->state(), ProgressToast::State::Succeeded);
        QCOMPARE(second->title(), QStringLiteral("Firmware Download Complete."));
        // One request of the abandoned transfer and one of the new check. The first download did
        // not store its version, so the second one was not "Already Latest."
        QCOMPARE(m_server.requests(imagePath), 2);
        // The first toast was never touched again.
        QTest::qWait(300);
        QVERIFY(first);
        // No outcome was ever given to the abandoned toast, so it still counts as running.
        QCOMPARE(first->state(), ProgressToast::State::Running);
        QCOMPARE(first->title(), QStringLiteral("Downloading firmware..."));
        QCOMPARE(readFile(OFFICIAL_FIRMWARE_PATH()), imageBytes(4096));
        QCOMPARE(storedFirmwareGroup().value(QStringLiteral("LocalVersion")).toString(), QStringLiteral("1.3.0"));
    }

    // The page may go while its document or its image is still on the way.
    void pageDestroyedMidTransfer_data()
    {
        QTest::addColumn<bool>("downloading");
        QTest::newRow("fetching the document") << false;
        QTest::newRow("downloading the image") << true;
    }

    void pageDestroyedMidTransfer()
    {
        QFETCH(bool, downloading);
        placeOfficialImage(64);
        prepareSettings(0, QString(), QStringLiteral("1.0.0"), QStringLiteral("2026-01-01"));
        const QString imagePath = route(QStringLiteral("fw.bin"));
        // The image does not answer in either row. In the first row the document is silenced as
        // well, which stops the page one stage earlier.
        m_server.setResponse(imagePath, HttpsTestServer::Response::silent());
        QString doc = serveDocument(document("1.3.0"), m_server.url(imagePath).toString());
        if (!downloading)
            m_server.setResponse(doc, HttpsTestServer::Response::silent());

        // Created on the heap so that the test decides the moment of its destruction.
        auto *page = new FirmwareInterface;
        aim(*page, doc);
        page->infoCard->installButton->click();
        // Waits until the request of the chosen stage has reached the server, so the page is
        // deleted with exactly that transfer open.
        QTRY_VERIFY_WITH_TIMEOUT(m_server.requests(downloading ? imagePath : doc) == 1, 10000);
        delete page;
        // Late network events are delivered here; a handler that still used the deleted page would
        // show itself now.
        QTest::qWait(200);
        QCOMPARE(readFile(OFFICIAL_FIRMWARE_PATH()), OLD_IMAGE);
        QVERIFY(!QFileInfo::exists(CONFIG_FILE()));
    }

    void translatedTexts_data()
    {
        QTest::addColumn<QString>("locale");
        QTest::addColumn<QStringList>("texts");   // checking, latest, fetch failed, downloading, complete, failed
        QTest::newRow("zh_CN") << "zh_CN"
                               << QStringList{"检查更新中...", "已是最新.", "获取版本信息失败: ", "下载固件中...",
                                              "固件下载完成.", "下载失败."};
        QTest::newRow("zh_HK") << "zh_HK"
                               << QStringList{"檢測更新中...", "已是最新。", "獲取版本信息失敗: ", "下載固件中...",
                                              "韌體下載成功.", "下載失敗."};
        QTest::newRow("ja_JP") << "ja_JP"
                               << QStringList{"更新をチェックして...", "すでに最新です.", "バージョン情報の取得失敗: ",
                                              "ファームウェアをダウンロードして...", "ファームウェアのダウンロードは完了.",
                                              "ダウンロード失敗."};
    }

    void translatedTexts()
    {
        QFETCH(QString, locale);
        QFETCH(QStringList, texts);
        QTranslator translator;
        // The translations are compiled into the resources, which initTestCase() has registered.
        QVERIFY(translator.load(QStringLiteral(":/app/i18n/app.%1.qm").arg(locale)));
        QCoreApplication::installTranslator(&translator);
        // A failed check returns from the function early. The guard removes the translator even
        // then, or the following tests would see translated titles.
        const auto cleanup = qScopeGuard([&] { QCoreApplication::removeTranslator(&translator); });
        prepareSettings(0, QString(), QStringLiteral("1.0.0"), QStringLiteral("2026-01-01"));

        // Built after the translator is installed, so texts looked up during construction are
        // translated too.
        FirmwareInterface page;
        const QString goodImage = route(QStringLiteral("fw.bin"));
        HttpsTestServer::Response slow = HttpsTestServer::Response::ok(imageBytes(2048), "application/octet-stream");
        // Without a delay the download could finish between two polls, and the "downloading" title
        // would not be seen.
        slow.delayMs = 300;
        m_server.setResponse(goodImage, slow);

        // Checking, then downloading, then complete.
        aim(page, serveDocument(document("1.3.0"), m_server.url(goodImage).toString()));
        page.infoCard->installButton->click();
        QPointer<ProgressToast> toast = page.toast;
        // Checked before the event loop runs again, while the first title must still be there.
        QCOMPARE(toast->title(), texts[0]);
        // The title changes after the document has been read, so the comparison is repeated until
        // it matches.
        QTRY_COMPARE_WITH_TIMEOUT(toast->title(), texts[3], 10000);
        QTRY_VERIFY_WITH_TIMEOUT(toast->state() != ProgressToast::State::Running, 10000);
        QCOMPARE(toast->title(), texts[4]);
        // Already the latest.
        QCOMPARE(runCheck(page)->title(), texts[1]);
        // The document fails: the translated prefix with Qt's text after it.
        aim(page, serveDocument("{}", QString(), 404));
        const QString fetchFailed = runCheck(page)->title();
        // Just the prefix is translated by the page's texts; the longer size shows that the reason
        // follows it.
        QVERIFY2(fetchFailed.startsWith(texts[2]) && fetchFailed.size() > texts[2].size(), qPrintable(fetchFailed));
        // The image fails.
        aim(page, serveDocument(document("1.4.0"), m_server.url(route(QStringLiteral("missing.bin"))).toString()));
        // 1.3.0 is stored by now, so the document has to name 1.4.0 to get as far as the download.
        // Nothing was registered for the path of the image.
        QCOMPARE(runCheck(page)->title(), texts[5]);
        // The untranslated ones.
        aim(page, serveDocument("{\"version\":\"1.4.0\"}"));
        // The failed download did not store 1.4.0. The missing url is reported in English in all
        // three locales.
        QCOMPARE(runCheck(page)->title(), QStringLiteral("Firmware URL not found in response"));
    }
};

// The tests create widgets, so a full application object is needed and not just a core one.
QTEST_MAIN(tst_FirmwareUpdate)
#include "tst_firmware_update.moc"
