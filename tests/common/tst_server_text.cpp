// Text from web servers: one log line per text, JSON members as text.
#include "server_text.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

// Each table slot ending in _data fills rows of input and expected text, and Qt Test then runs the
// slot of the same name once per row. A new case therefore needs only a new row.
class tst_ServerText : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void oneLogLine_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("line");
        QTest::newRow("plain") << "Host not found" << "Host not found";
        QTest::newRow("unicode kept") << QStringLiteral("版本 0.2 – ok") << QStringLiteral("版本 0.2 – ok");
        QTest::newRow("line breaks") << "a\nb\r\nc" << "a\\nb\\r\\nc";
        // The bracket ends the hex escape because it is no hex digit, so the input is tab, ESC,
        // then the plain text [31m.
        QTest::newRow("tab and escape") << QStringLiteral("a\t\x1b[31m") << "a\\t\\u001b[31m";
        QTest::newRow("backslash") << "a\\nb" << "a\\\\nb";
        // Built from QChar values because a C string would end at the NUL.
        QTest::newRow("nul and del") << QString(QChar(0)) + QChar(0x7f) << "\\u0000\\u007f";
        QTest::newRow("next line") << QString(QChar(0x85)) << "\\u0085";
        QTest::newRow("unicode separators") << QString(QChar(0x2028)) + QChar(0x2029) << "\\u2028\\u2029";
        // Long server text is cut to 300 characters (a few hundred once escaped).
        QTest::newRow("at the bound") << QString(300, 'v') << QString(300, 'v');
        // The count in the suffix is the length of the whole input, 10 * 1024 * 1024 = 10485760,
        // not of the part kept.
        QTest::newRow("cut") << QString(10 * 1024 * 1024, 'v')
                             << QString(300, 'v') + QStringLiteral("... (10485760 characters in all)");
        // The bound applies before escaping: 300 of the 301 line breaks are kept and each becomes
        // two characters, so 600 characters precede the suffix.
        QTest::newRow("cut escaped") << QString(301, '\n') << QStringLiteral("\\n").repeated(300)
                                           + QStringLiteral("... (301 characters in all)");
        // Each emoji is a surrogate pair, so the length is 299 + 2 + 2 = 303. A cut at 300 would
        // split the first pair, so the text ends at 299.
        QTest::newRow("cut keeps whole characters") << QString(299, 'v') + QStringLiteral("😀😀")
                                                    << QString(299, 'v') + QStringLiteral("... (303 characters in all)");
    }

    void oneLogLine()
    {
        QFETCH(QString, text);
        QFETCH(QString, line);
        // The slot hides the free function of the same name; without the leading :: this would
        // name the slot itself.
        QCOMPARE(::oneLogLine(text), line);
    }

    void jsonValueText_data()
    {
        QTest::addColumn<QByteArray>("document");   // the member "m" of this object is read
        QTest::addColumn<QString>("text");
        QTest::newRow("text") << QByteArray("{\"m\":\"1.2.0\"}") << "1.2.0";
        QTest::newRow("text with quotes kept raw") << QByteArray("{\"m\":\"a\\\"b\"}") << "a\"b";
        QTest::newRow("empty text") << QByteArray("{\"m\":\"\"}") << "";
        // A missing member gives an undefined QJsonValue and so empty text, while a stored null
        // gives the word "null".
        QTest::newRow("absent") << QByteArray("{}") << "";
        QTest::newRow("integer") << QByteArray("{\"m\":2}") << "2";
        QTest::newRow("fraction") << QByteArray("{\"m\":1.5}") << "1.5";
        QTest::newRow("true") << QByteArray("{\"m\":true}") << "true";
        QTest::newRow("null") << QByteArray("{\"m\":null}") << "null";
        // Containers come back as compact JSON: the space after the comma is dropped.
        QTest::newRow("array") << QByteArray("{\"m\":[1, \"a\"]}") << "[1,\"a\"]";
        QTest::newRow("object") << QByteArray("{\"m\":{\"v\": \"1\"}}") << "{\"v\":\"1\"}";
    }

    void jsonValueText()
    {
        QFETCH(QByteArray, document);
        QFETCH(QString, text);
        const QJsonObject object = QJsonDocument::fromJson(document).object();
        QCOMPARE(::jsonValueText(object.value(QLatin1String("m"))), text);
    }
};

QTEST_APPLESS_MAIN(tst_ServerText)
#include "tst_server_text.moc"
