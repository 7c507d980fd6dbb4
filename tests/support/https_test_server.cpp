/*
 * Runs a small HTTPS server on the loopback address that answers test requests with prepared
 * responses. start creates a fresh self-signed certificate and listens; url and
 * clientConfiguration depend on its port and certificate, so they are useful only after it
 * succeeds. Each accepted socket gathers its request head, then handle picks the response by
 * target and send writes it, at once or after a delay. Large generated bodies are streamed by
 * pump, which resumes whenever the socket has written something, with the progress kept in
 * properties of that socket.
 */
#include "https_test_server.h"

#include <QFile>
#include <QPointer>
#include <QProcess>
#include <QSslKey>
#include <QSslSocket>
#include <QTimer>

namespace {

// Always returns false, so that start can store the reason and leave in one statement; a null
// error pointer is accepted.
bool fail(QString *error, const QString &text)
{
    if (error)
        *error = text;
    return false;
}

// Streaming state of a generated body, kept on its socket.
constexpr char kSentProperty[] = "httpsTestServerSent";
// Present only while a generated body is being streamed; pump uses it to tell such sockets from
// the rest.
constexpr char kTotalProperty[] = "httpsTestServerTotal";
constexpr qint64 kChunk = 64 * 1024;
constexpr qint64 kQueued = 256 * 1024;   // plain + encrypted bytes kept waiting at most

} // namespace

HttpsTestServer::Response HttpsTestServer::Response::ok(const QByteArray &body, const QByteArray &contentType)
{
    Response r;
    r.body = body;
    r.contentType = contentType;
    return r;
}

// Statuses other than 301, 307 and 308 get the reason "Found", which fits 302.
HttpsTestServer::Response HttpsTestServer::Response::redirect(const QString &location, int status)
{
    Response r;
    r.status = status;
    r.reason = status == 301 ? "Moved Permanently" : status == 307 ? "Temporary Redirect"
             : status == 308 ? "Permanent Redirect" : "Found";
    r.contentType = "text/plain";
    r.body = "moved";
    r.headers.append({"Location", location.toUtf8()});
    return r;
}

// handle still counts and records the request but writes nothing and leaves the connection open,
// so a client waits until it gives up.
HttpsTestServer::Response HttpsTestServer::Response::silent()
{
    Response r;
    r.answer = false;
    return r;
}

// Only the size is stored, so a huge body needs no memory here. A size of 0 takes the ordinary
// path in send and gives an empty body.
HttpsTestServer::Response HttpsTestServer::Response::generated(qint64 size, const QByteArray &contentType)
{
    Response r;
    r.contentType = contentType;
    r.generatedSize = size;
    return r;
}

bool HttpsTestServer::start(QString *error)
{
    if (!m_dir.isValid())
        return fail(error, QStringLiteral("no temporary folder"));
    const QString key = m_dir.filePath(QStringLiteral("key.pem"));
    const QString cert = m_dir.filePath(QStringLiteral("cert.pem"));
    QProcess openssl;
    // openssl reports problems on stderr; merging the channels puts that text into the error
    // message below.
    openssl.setProcessChannelMode(QProcess::MergedChannels);
    openssl.start(QStringLiteral("openssl"),
                  {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"), QStringLiteral("ec"),
                   QStringLiteral("-pkeyopt"), QStringLiteral("ec_paramgen_curve:prime256v1"),
                   QStringLiteral("-nodes"), QStringLiteral("-keyout"), key, QStringLiteral("-out"), cert,
                   QStringLiteral("-days"), QStringLiteral("2"), QStringLiteral("-subj"),
                   QStringLiteral("/CN=127.0.0.1"), QStringLiteral("-addext"),
                   QStringLiteral("subjectAltName=IP:127.0.0.1")});
    if (!openssl.waitForFinished(30000) || openssl.exitCode() != 0)
        return fail(error, QStringLiteral("openssl failed: ") + QString::fromLocal8Bit(openssl.readAll()));

    const QList<QSslCertificate> certs = QSslCertificate::fromPath(cert);
    QFile keyFile(key);
    if (certs.isEmpty() || !keyFile.open(QIODevice::ReadOnly))
        return fail(error, QStringLiteral("cannot read the generated certificate"));
    m_certificate = certs.first();
    // The algorithm given here has to match the "ec" key requested from openssl.
    const QSslKey privateKey(keyFile.readAll(), QSsl::Ec, QSsl::Pem, QSsl::PrivateKey);
    if (privateKey.isNull())
        return fail(error, QStringLiteral("cannot read the generated key"));

    QSslConfiguration serverConfig = QSslConfiguration::defaultConfiguration();
    serverConfig.setLocalCertificate(m_certificate);
    serverConfig.setPrivateKey(privateKey);
    serverConfig.setPeerVerifyMode(QSslSocket::VerifyNone);
    m_server.setSslConfiguration(serverConfig);
    QObject::connect(&m_server, &QTcpServer::pendingConnectionAvailable, this, [this] { acceptAll(); });
    // Port 0 lets the system choose a free port, so servers running side by side do not collide;
    // url() reads the chosen one back.
    if (!m_server.listen(QHostAddress::LocalHost, 0))
        return fail(error, m_server.errorString());
    return true;
}

QUrl HttpsTestServer::url(const QString &path) const
{
    return QUrl(QStringLiteral("https://127.0.0.1:%1%2").arg(m_server.serverPort()).arg(path));
}

QSslConfiguration HttpsTestServer::clientConfiguration() const
{
    QSslConfiguration config = QSslConfiguration::defaultConfiguration();
    // Replaces the system's authorities, so a client with this configuration accepts this server's
    // certificate but not those of public sites.
    config.setCaCertificates({m_certificate});
    return config;
}

int HttpsTestServer::openConnections() const
{
    int n = 0;
    // Finds the sockets because acceptAll makes them children of this object; those already
    // closing are not counted.
    for (QSslSocket *socket : findChildren<QSslSocket *>()) {
        if (socket->state() == QAbstractSocket::ConnectedState)
            ++n;
    }
    return n;
}

void HttpsTestServer::acceptAll()
{
    while (QTcpSocket *tcp = m_server.nextPendingConnection()) {
        auto *socket = qobject_cast<QSslSocket *>(tcp);
        if (!socket) {
            tcp->deleteLater();
            continue;
        }
        socket->setParent(this);
        // The socket is also the context of the connections below, so their handlers vanish with
        // it.
        QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        QObject::connect(socket, &QIODevice::readyRead, socket, [this, socket] {
            // The request head is gathered on the socket until its blank line; a body is ignored.
            if (socket->property("httpsTestServerDone").toBool()) {
                socket->readAll();
                return;
            }
            // A head may arrive in pieces. Joining them before the search also finds a blank line
            // that was split between two reads.
            const QByteArray head = socket->property("httpsTestServerHead").toByteArray() + socket->readAll();
            const qsizetype end = head.indexOf("\r\n\r\n");
            if (end < 0) {
                socket->setProperty("httpsTestServerHead", head);
                return;
            }
            // Set before handling, so bytes arriving during a delayed answer cannot trigger a
            // second one.
            socket->setProperty("httpsTestServerDone", true);
            handle(socket, head.left(end));
        });
        // pump counts both plain and encrypted bytes as waiting, so progress on either can make
        // room for more.
        QObject::connect(socket, &QIODevice::bytesWritten, socket, [this, socket] { pump(socket); });
        QObject::connect(socket, &QSslSocket::encryptedBytesWritten, socket, [this, socket] { pump(socket); });
    }
}

void HttpsTestServer::handle(QSslSocket *socket, const QByteArray &head)
{
    const QList<QByteArray> requestLine = head.left(head.indexOf("\r\n")).split(' ');
    QString target = requestLine.size() > 1 ? QString::fromLatin1(requestLine.at(1)) : QString();
    // An exact match including the query wins. Otherwise the query is cut, so "/a?x=1" is answered
    // and counted as "/a" unless it was registered itself.
    if (!m_responses.contains(target) && target.contains(QLatin1Char('?')))
        target = target.left(target.indexOf(QLatin1Char('?')));
    ++m_requests[target];
    m_lastRequest.insert(target, head);
    // Unknown targets get a 404, but they have already been counted and recorded above.
    const Response r = m_responses.value(target, Response{404, "Not Found", "text/plain", "missing"});
    if (!r.answer)
        return;
    if (r.delayMs > 0) {
        // With the socket as context, the delayed answer is dropped if the socket is destroyed
        // first.
        QTimer::singleShot(r.delayMs, socket, [this, socket, r] { send(socket, r); });
        return;
    }
    send(socket, r);
}

void HttpsTestServer::send(QSslSocket *socket, const Response &r)
{
    const qint64 size = r.generatedSize > 0 ? r.generatedSize : r.body.size();
    QByteArray out = "HTTP/1.1 " + QByteArray::number(r.status) + ' ' + r.reason + "\r\n";
    out += "Content-Type: " + r.contentType + "\r\n";
    // NoLength omits the header, leaving the close to mark the end of the body. BodyLength
    // announces the real size; another value is sent as it stands, even if it differs from what
    // follows.
    if (r.contentLength != Response::NoLength) {
        const qint64 announced = r.contentLength == Response::BodyLength ? size : r.contentLength;
        out += "Content-Length: " + QByteArray::number(announced) + "\r\n";
    }
    for (const auto &[name, value] : r.headers)
        out += name + ": " + value + "\r\n";
    out += "Connection: close\r\n\r\n";
    if (r.generatedSize <= 0) {
        out += r.body;
        socket->write(out);
        socket->disconnectFromHost();   // closes once everything written has left
        return;
    }
    socket->write(out);
    socket->setProperty(kSentProperty, qint64(0));
    socket->setProperty(kTotalProperty, r.generatedSize);
    pump(socket);
}

void HttpsTestServer::pump(QSslSocket *socket)
{
    // The write signals reach this for every socket; ordinary responses have no total and stop
    // here.
    const QVariant totalValue = socket->property(kTotalProperty);
    if (!totalValue.isValid() || socket->state() != QAbstractSocket::ConnectedState)
        return;
    const qint64 total = totalValue.toLongLong();
    qint64 sent = socket->property(kSentProperty).toLongLong();
    static const QByteArray pattern = [] {
        // The 26 spare bytes let a full chunk start at any phase of the pattern. The second chunk
        // starts at byte 65536, and 65536 % 26 is 16, so it reads up to offset 65552 of 65562.
        QByteArray p(kChunk + 26, Qt::Uninitialized);
        for (qint64 i = 0; i < p.size(); ++i)
            p[i] = Response::generatedByte(i);
        return p;
    }();
    while (sent < total && socket->bytesToWrite() + socket->encryptedBytesToWrite() < kQueued) {
        const qint64 n = qMin(kChunk, total - sent);
        socket->write(pattern.constData() + sent % 26, n);
        sent += n;
    }
    socket->setProperty(kSentProperty, sent);
    if (sent >= total) {
        // Removing the total makes later write signals return early, so the disconnect is
        // requested once; it takes effect after the queued bytes have left.
        socket->setProperty(kTotalProperty, QVariant());
        socket->disconnectFromHost();
    }
}
