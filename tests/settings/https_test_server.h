/*
 * Serves canned replies over TLS on the loopback address. start() makes a key and certificate,
 * loads both and hands them to m_server; from then on acceptAll() reads requests, looks the path
 * up in m_responses and counts it in m_requests. start() must have succeeded before url() and
 * clientConfiguration() are used, since the port and the certificate come from it. The server runs
 * in the caller's thread, so a test has to let the event loop run while it waits for a reply.
 */
#pragma once

// A small HTTPS server on 127.0.0.1 for tests of the client's web requests. Its self-signed
// certificate (for the address 127.0.0.1) is made by openssl when the server starts; a client
// trusts it only through clientConfiguration(), never through a global setting.

#include <QByteArray>
#include <QDir>
#include <QHash>
#include <QProcess>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslServer>
#include <QSslSocket>
#include <QTemporaryDir>
#include <QUrl>

class HttpsTestServer : public QObject
{
public:
    // An aggregate: callers fill it by position, so a changed field order changes the meaning of
    // their brace lists.
    struct Response
    {
        int status = 200;
        QByteArray reason = "OK";
        QByteArray contentType = "application/json";
        QByteArray body;
    };

    // Generates the certificate and listens on a free port of 127.0.0.1; false with a reason
    // in *error when it cannot.
    bool start(QString *error)
    {
        if (!m_dir.isValid())
            return fail(error, QStringLiteral("no temporary folder"));
        const QString key = m_dir.filePath(QStringLiteral("key.pem"));
        const QString cert = m_dir.filePath(QStringLiteral("cert.pem"));
        QProcess openssl;
        // openssl reports errors on stderr; merged, that text is in readAll() for the failure
        // message below.
        openssl.setProcessChannelMode(QProcess::MergedChannels);
        // -nodes leaves the key unencrypted, so QSslKey can read it without a pass phrase. The
        // address is in the certificate because the client compares it with the host in url().
        openssl.start(QStringLiteral("openssl"),
                      {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"), QStringLiteral("ec"),
                       QStringLiteral("-pkeyopt"), QStringLiteral("ec_paramgen_curve:prime256v1"),
                       QStringLiteral("-nodes"), QStringLiteral("-keyout"), key, QStringLiteral("-out"), cert,
                       QStringLiteral("-days"), QStringLiteral("2"), QStringLiteral("-subj"),
                       QStringLiteral("/CN=127.0.0.1"), QStringLiteral("-addext"),
                       QStringLiteral("subjectAltName=IP:127.0.0.1")});
        // waitForFinished() is also false when openssl could not be started or runs past 30
        // seconds.
        if (!openssl.waitForFinished(30000) || openssl.exitCode() != 0)
            return fail(error, QStringLiteral("openssl failed: ") + QString::fromLocal8Bit(openssl.readAll()));

        const QList<QSslCertificate> certs = QSslCertificate::fromPath(cert);
        QFile keyFile(key);
        if (certs.isEmpty() || !keyFile.open(QIODevice::ReadOnly))
            return fail(error, QStringLiteral("cannot read the generated certificate"));
        m_certificate = certs.first();
        // The algorithm must match "-newkey ec" above; with another one the key is null.
        const QSslKey privateKey(keyFile.readAll(), QSsl::Ec, QSsl::Pem, QSsl::PrivateKey);
        if (privateKey.isNull())
            return fail(error, QStringLiteral("cannot read the generated key"));

        QSslConfiguration serverConfig = QSslConfiguration::defaultConfiguration();
        serverConfig.setLocalCertificate(m_certificate);
        serverConfig.setPrivateKey(privateKey);
        serverConfig.setPeerVerifyMode(QSslSocket::VerifyNone);
        m_server.setSslConfiguration(serverConfig);
        // Connected before listen(), so no connection can arrive unnoticed.
        QObject::connect(&m_server, &QTcpServer::pendingConnectionAvailable, this, [this] { acceptAll(); });
        // Port 0 lets the system choose a free port, which url() then reads back.
        if (!m_server.listen(QHostAddress::LocalHost, 0))
            return fail(error, m_server.errorString());
        return true;
    }

    QUrl url(const QString &path) const
    {
        // The path is inserted last, so a percent sequence in it is not taken for a place marker.
        // It has to start with a slash.
        return QUrl(QStringLiteral("https://127.0.0.1:%1%2").arg(m_server.serverPort()).arg(path));
    }

    // Replaces an earlier response for the path. The lookup happens when a request is answered, so
    // this also works after start().
    void setResponse(const QString &path, const Response &response) { m_responses.insert(path, response); }

    // Trusts this server's certificate (and nothing else).
    QSslConfiguration clientConfiguration() const
    {
        QSslConfiguration config = QSslConfiguration::defaultConfiguration();
        // Replaces the whole list of authorities instead of adding to it.
        config.setCaCertificates({m_certificate});
        return config;
    }

    // GET requests answered, per path.
    int requests(const QString &path) const { return m_requests.value(path); }

private:
    static bool fail(QString *error, const QString &text)
    {
        if (error)
            *error = text;
        return false;
    }

    void acceptAll()
    {
        // Takes every waiting connection, as several may be queued by the time this runs.
        while (QTcpSocket *socket = m_server.nextPendingConnection()) {
            socket->setParent(this);
            // A request may come in pieces; the buffer keeps them between readyRead signals.
            auto *buffer = new QByteArray;
            QObject::connect(socket, &QObject::destroyed, this, [buffer] { delete buffer; });
            // Deletion is deferred because the socket is still emitting this signal.
            QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            QObject::connect(socket, &QIODevice::readyRead, socket, [this, socket, buffer] {
                buffer->append(socket->readAll());
                const qsizetype end = buffer->indexOf("\r\n\r\n");
                // The headers end with a blank line; until it is there, wait for more data.
                if (end < 0)
                    return;
                // "GET /accept HTTP/1.1" splits into three parts, and part 1 is the path. The
                // method is not looked at.
                const QList<QByteArray> requestLine = buffer->left(buffer->indexOf("\r\n")).split(' ');
                const QString path = requestLine.size() > 1 ? QString::fromLatin1(requestLine.at(1)) : QString();
                buffer->clear();
                ++m_requests[path];
                Response r = m_responses.value(path, Response{404, "Not Found", "text/plain", "missing"});
                QByteArray out = "HTTP/1.1 " + QByteArray::number(r.status) + ' ' + r.reason + "\r\n";
                out += "Content-Type: " + r.contentType + "\r\n";
                out += "Content-Length: " + QByteArray::number(r.body.size()) + "\r\n";
                out += "Connection: close\r\n\r\n";
                out += r.body;
                socket->write(out);
                socket->flush();
                // Closes after the pending bytes are written; the disconnected signal then
                // releases the socket.
                socket->disconnectFromHost();
            });
        }
    }

    QTemporaryDir m_dir;
    QSslServer m_server;
    QSslCertificate m_certificate;
    QHash<QString, Response> m_responses;
    QHash<QString, int> m_requests;
};
