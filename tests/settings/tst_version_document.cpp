// Reading the client version document and making server text fit for one log line.
#include "version_check.h"

#include <QTest>

class tst_VersionDocument : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void evaluate_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<QString>("fetched");
        QTest::addColumn<bool>("upToDate");

        QTest::newRow("equal") << QByteArray("{\"version\":\"0.1.4\"}") << true << "0.1.4" << true;
        QTest::newRow("other members ignored") << QByteArray("{\"a\":1,\"version\":\"0.1.4\",\"b\":[]}") << true << "0.1.4" << true;
        QTest::newRow("older") << QByteArray("{\"version\":\"0.1.3\"}") << true << "0.1.3" << false;
        QTest::newRow("newer") << QByteArray("{\"version\":\"1.0.0\"}") << true << "1.0.0" << false;
        QTest::newRow("trailing blank") << QByteArray("{\"version\":\"0.1.4 \"}") << true << "0.1.4 " << false;
        QTest::newRow("missing") << QByteArray("{}") << true << "" << false;
        QTest::newRow("empty") << QByteArray("{\"version\":\"\"}") << true << "" << false;
        QTest::newRow("number") << QByteArray("{\"version\":14}") << true << "14" << false;
        QTest::newRow("null") << QByteArray("{\"version\":null}") << true << "null" << false;
        QTest::newRow("object") << QByteArray("{\"version\":{\"v\":\"0.1.4\"}}") << true << "{\"v\":\"0.1.4\"}" << false;
        QTest::newRow("html") << QByteArray("<html></html>") << false << "" << false;
        QTest::newRow("empty body") << QByteArray() << false << "" << false;
        QTest::newRow("array") << QByteArray("[{\"version\":\"0.1.4\"}]") << false << "" << false;
        QTest::newRow("truncated") << QByteArray("{\"version\":\"0.1") << false << "" << false;
    }

    void evaluate()
    {
        QFETCH(QByteArray, body);
        QFETCH(bool, valid);
        QFETCH(QString, fetched);
        QFETCH(bool, upToDate);
        const VersionDocument doc = evaluateVersionDocument(body, QStringLiteral("0.1.4"));
        QCOMPARE(doc.valid, valid);
        QCOMPARE(doc.error.isEmpty(), valid);
        QCOMPARE(doc.fetched, fetched);
        QCOMPARE(doc.upToDate, upToDate);
    }

    void oneLogLine_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("line");
        QTest::newRow("plain") << "Host not found" << "Host not found";
        QTest::newRow("unicode kept") << QStringLiteral("版本 0.2 – ok") << QStringLiteral("版本 0.2 – ok");
        QTest::newRow("line breaks") << "a\nb\r\nc" << "a\\nb\\r\\nc";
        QTest::newRow("tab and escape") << QStringLiteral("a\t\x1b[31m") << "a\\t\\u001b[31m";
        QTest::newRow("backslash") << "a\\nb" << "a\\\\nb";
        QTest::newRow("nul and del") << QString(QChar(0)) + QChar(0x7f) << "\\u0000\\u007f";
        QTest::newRow("next line") << QString(QChar(0x85)) << "\\u0085";
        QTest::newRow("unicode separators") << QString(QChar(0x2028)) + QChar(0x2029) << "\\u2028\\u2029";
        // Long server text is cut to 300 characters (a few hundred once escaped).
        QTest::newRow("at the bound") << QString(300, 'v') << QString(300, 'v');
        QTest::newRow("cut") << QString(10 * 1024 * 1024, 'v')
                             << QString(300, 'v') + QStringLiteral("... (10485760 characters in all)");
        QTest::newRow("cut escaped") << QString(301, '\n') << QStringLiteral("\\n").repeated(300)
                                           + QStringLiteral("... (301 characters in all)");
        QTest::newRow("cut keeps whole characters") << QString(299, 'v') + QStringLiteral("😀😀")
                                                    << QString(299, 'v') + QStringLiteral("... (303 characters in all)");
    }

    void oneLogLine()
    {
        QFETCH(QString, text);
        QFETCH(QString, line);
        QCOMPARE(::oneLogLine(text), line);
    }
};

QTEST_APPLESS_MAIN(tst_VersionDocument)
#include "tst_version_document.moc"
