// Reading the client version document.
#include "version_check.h"

#include <QTest>

// Each row of evaluate_data gives a body and the expected result, and evaluate checks it against
// the fixed client version 0.1.4.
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
        // A higher version is not up to date either: the rows expect equality with 0.1.4, not an
        // ordering.
        QTest::newRow("newer") << QByteArray("{\"version\":\"1.0.0\"}") << true << "1.0.0" << false;
        // The text is compared and returned untrimmed, so one trailing blank is enough to make it
        // differ.
        QTest::newRow("trailing blank") << QByteArray("{\"version\":\"0.1.4 \"}") << true << "0.1.4 " << false;
        QTest::newRow("missing") << QByteArray("{}") << true << "" << false;
        QTest::newRow("empty") << QByteArray("{\"version\":\"\"}") << true << "" << false;
        // A value that is not a string still leaves the document valid and is fetched as its JSON
        // text: 14 gives "14" and null gives "null".
        QTest::newRow("number") << QByteArray("{\"version\":14}") << true << "14" << false;
        QTest::newRow("null") << QByteArray("{\"version\":null}") << true << "null" << false;
        QTest::newRow("object") << QByteArray("{\"version\":{\"v\":\"0.1.4\"}}") << true << "{\"v\":\"0.1.4\"}" << false;
        // From here on the body is not a complete JSON object, which is what makes it invalid; an
        // array around a good object fails too.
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
        // The error text must be empty exactly when the document is valid.
        QCOMPARE(doc.error.isEmpty(), valid);
        QCOMPARE(doc.fetched, fetched);
        QCOMPARE(doc.upToDate, upToDate);
    }
};

QTEST_APPLESS_MAIN(tst_VersionDocument)
#include "tst_version_document.moc"
