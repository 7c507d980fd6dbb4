// YmodemSender against lrzsz's receiver (rb --ymodem) on a pseudo-terminal made by socat:
// the files arrive byte-identical under their names.
#include "image_files.h"
#include "serial_port.h"
#include "serial_ymodem_port.h"
#include "ymodem_sender.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

class TestYmodemRb : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        if (QStandardPaths::findExecutable("rb").isEmpty() || QStandardPaths::findExecutable("socat").isEmpty())
            QSKIP("rb (lrzsz) and socat are needed");
    }

    void toRb_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<qint64>("size");
        QTest::newRow("empty") << "empty.bin" << qint64(0);
        QTest::newRow("1025 bytes") << "a.bin" << qint64(1025);
        QTest::newRow("2048 bytes") << "b.bin" << qint64(2048);
        QTest::newRow("300 KB") << "Zentrel_Firmware.bin" << qint64(300 * 1024 + 123);
        QTest::newRow("UTF-8 name") << QString::fromUtf8("固件-ü.bin") << qint64(3000);
    }
    void toRb()
    {
        QFETCH(QString, name);
        QFETCH(qint64, size);
        QTemporaryDir dir;
        QVERIFY(QDir(dir.path()).mkdir("out") && QDir(dir.path()).mkdir("in"));
        const QString source = dir.filePath("out/" + name);
        const QByteArray data = pattern(size, static_cast<quint32>(size) + 1);
        {
            QFile f(source);
            QVERIFY(f.open(QIODevice::WriteOnly));
            QCOMPARE(f.write(data), size);
        }
        const QString link = dir.filePath("tty");
        QProcess socat;
        socat.setWorkingDirectory(dir.filePath("in"));
        socat.setProcessChannelMode(QProcess::ForwardedChannels);
        // rb's messages go to a file, never onto the line; the line stays a second after rb
        // ends so that its last ACK is not lost. rb talks to socat over a socket pair: with
        // a pseudo-terminal on rb's side as well, its last ACK is lost about every second run.
        socat.start("socat", {"PTY,link=" + link + ",raw,echo=0",
                              "SYSTEM:rb --ymodem -y 2>>../rb.log; sleep 1"});
        QVERIFY(socat.waitForStarted(5000));
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(link), 5000);

        YmodemSender::Result result;
        QList<qint64> reported;
        QElapsedTimer clock;
        {
            SerialPortAdapter port;
            port.open(link, 115200, 0.1, 2.0);
            SerialYmodemPort ymodemPort(port);
            YmodemSender sender(ymodemPort, [&](qint64 current, qint64) { reported << current; });
            clock.start();
            result = sender.send_file(source);
        }
        const qint64 ms = clock.elapsed();
        QVERIFY(socat.waitForFinished(10000));
        QFile log(dir.filePath("rb.log"));
        log.open(QIODevice::ReadOnly);
        QVERIFY2(result.success, qPrintable(result.message + " / rb: " + QString::fromUtf8(log.readAll())));
        QCOMPARE(result.message, QStringLiteral("Success"));
        qInfo("%s: %lld bytes in %lld ms", qPrintable(name), size, ms);

        QFile received(dir.filePath("in/" + name));
        QVERIFY2(received.open(QIODevice::ReadOnly), qPrintable(QDir(dir.filePath("in")).entryList().join(',')));
        QCOMPARE(received.size(), size);
        QVERIFY(received.readAll() == data);
        QCOMPARE(reported.size(), (size + 1023) / 1024);
        if (size > 0)
            QCOMPARE(reported.last(), size);
    }
};

QTEST_GUILESS_MAIN(TestYmodemRb)
#include "tst_ymodem_rb.moc"
