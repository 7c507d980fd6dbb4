// The resource bundle: its exact file list, its pictures, the style sheets readable
// before any application object exists, and the compiled translations.
#include "resources.h"

#include <QDirIterator>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QLocale>
#include <QRegularExpression>
#include <QSet>
#include <QSvgRenderer>
#include <QTest>
#include <QTranslator>
#include <QtEndian>

#include <map>

namespace {

// Filled by main before it creates the application object and read later by a test slot, since by
// the time a slot runs it is too late to try this.
bool g_openedBeforeApp = false;
QByteArray g_readBeforeApp;

// Stems that exist in a black and a white variant. The filled waveform is absent because the
// bundle has no such picture.
const QStringList kStems{"Settings", "SettingsFilled", "Waveform", "Firmware", "FirmwareFilled",
                         "Calibration", "Link", "LinkClose", "Expand", "Live"};

// Four sheets in two themes, three translations, ten stems in two colours and five single files: 8
// + 3 + 20 + 5 = 36 paths. They come grouped by kind, so a caller that compares with a directory
// listing has to sort them.
QStringList expectedPaths()
{
    QStringList paths;
    for (const char *sheet : {"setting_interface", "firmware_interface", "calibration_interface",
                              "wave_interface"})
        for (const char *theme : {"light", "dark"})
            paths << QStringLiteral(":/app/qss/%1/%2.qss").arg(QLatin1String(theme), QLatin1String(sheet));
    for (const char *locale : {"zh_CN", "zh_HK", "ja_JP"})
        paths << QStringLiteral(":/app/i18n/app.%1.qm").arg(QLatin1String(locale));
    for (const QString &stem : kStems)
        for (const char *colour : {"black", "white"})
            paths << QStringLiteral(":/app/images/icons/%1_%2.svg").arg(stem, QLatin1String(colour));
    paths << ":/app/images/icons/File.svg" << ":/app/images/icons/Choose.svg"
          << ":/app/images/logo.png" << ":/app/images/cali_logo.svg" << ":/app/images/firmware_logo.svg";
    return paths;
}

// Returns an empty string when the file cannot be opened. The callers notice because they look for
// specific rules, colours or declarations.
QString readText(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(f.readAll());
}

// One message of a compiled translation file.
struct QmMessage
{
    QByteArray context;
    QByteArray source;
    QString translation;
};

// ok stays false until the walk over the blocks has finished, so a file cut short inside a block
// can leave messages here while ok is false.
struct QmFile
{
    QString language;
    QList<QmMessage> messages;
    bool ok = false;
};

// Reads the blocks of a .qm file: the language block and every message record.
QmFile parseQm(const QByteArray &data)
{
    static const unsigned char magic[16] = {0x3C, 0xB8, 0x64, 0x18, 0xCA, 0xEF, 0x9C, 0x95,
                                            0xCD, 0x21, 0x1C, 0xBF, 0x60, 0xA1, 0xBD, 0xDD};
    QmFile qm;
    if (data.size() < 16 || memcmp(data.constData(), magic, 16) != 0)
        return qm;
    const auto *p = reinterpret_cast<const uchar *>(data.constData());
    qsizetype pos = 16;
    // A block header takes five bytes, so the loop ends when fewer remain. Such a remainder is
    // ignored and the result still counts as ok.
    while (pos + 5 <= data.size()) {
        const uchar tag = p[pos];
        const quint32 len = qFromBigEndian<quint32>(p + pos + 1);
        pos += 5;
        // Compares with the bytes left instead of adding len to pos, so a huge length cannot
        // overflow. Returning here leaves ok false.
        if (len > quint64(data.size() - pos))
            return qm;
        const QByteArray block = data.mid(pos, len);
        pos += len;
        if (tag == 0xa7) { // language
            qm.language = QString::fromUtf8(block);
        } else if (tag == 0x69) { // messages
            const auto *m = reinterpret_cast<const uchar *>(block.constData());
            qsizetype i = 0;
            QmMessage msg;
            // A message is a run of tagged fields closed by tag 1, and i moves past each field
            // before the next tag is read.
            while (i < block.size()) {
                const uchar t = m[i++];
                if (t == 1) { // end of message
                    qm.messages << msg;
                    // Starts the next message empty, so a field it lacks is not inherited from the
                    // one before.
                    msg = QmMessage();
                    continue;
                }
                // This field has a fixed four bytes and no length in front. Reading it as a length
                // would put the rest of the block out of step.
                if (t == 5) { // obsolete hash
                    i += 4;
                    continue;
                }
                const quint32 n = qFromBigEndian<quint32>(m + i);
                i += 4;
                // This length marks a null string with no bytes behind it. Treating it as a real
                // size would jump far past the block.
                if (n == 0xffffffffu)
                    continue;
                const QByteArray bytes = block.mid(i, n);
                i += n;
                if (t == 3) {
                    // Translations are stored as big-endian UTF-16, two bytes per unit, so four
                    // Chinese characters take n = 8 bytes and give a string of length 4.
                    QString s(n / 2, Qt::Uninitialized);
                    for (quint32 k = 0; k < n / 2; ++k)
                        s[k] = QChar(qFromBigEndian<quint16>(m + i - n + 2 * k));
                    msg.translation = s;
                } else if (t == 6) {
                    msg.source = bytes;
                } else if (t == 7) {
                    msg.context = bytes;
                }
            }
        }
    }
    qm.ok = true;
    return qm;
}

} // namespace

class TestResources : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void styleSheetReadableBeforeTheApplicationExists()
    {
        QVERIFY(g_openedBeforeApp);
        // Checks the content as well as the open call, so an entry that opens but yields nothing
        // is caught.
        QVERIFY(g_readBeforeApp.startsWith("SettingInterface, #scrollWidget {"));
    }

    void bundleHoldsExactlyTheListedFiles()
    {
        QStringList found;
        QDirIterator it(QStringLiteral(":/app"), QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext())
            found << it.next();
        // The iterator promises no order, so both lists are sorted before the comparison. A
        // surplus file fails the test just as a missing one does.
        found.sort();
        QStringList expected = expectedPaths();
        expected.sort();
        // Checks the expected list itself, so a stem dropped from it by mistake shows here and not
        // as a puzzling difference in the next line.
        QCOMPARE(expected.size(), 36);
        QCOMPARE(found, expected);
        QVERIFY(!QFile::exists(QStringLiteral(":/app/images/icons/WaveformFilled_black.svg")));
    }

    void picturesAreValidAndColouredAsDrawn()
    {
        for (const QString &path : expectedPaths()) {
            // isValid tells whether the SVG could be parsed, which catches a damaged picture that
            // is present under the right name.
            if (path.endsWith(QLatin1String(".svg")))
                QVERIFY2(QSvgRenderer(path).isValid(), qPrintable(path));
        }
        const QImage logo(QStringLiteral(":/app/images/logo.png"));
        QCOMPARE(logo.size(), QSize(192, 192));
        QVERIFY(logo.hasAlphaChannel());
        QCOMPARE(qAlpha(logo.pixel(2, 2)), 0); // transparent background
        int opaque = 0; // a blue glyph: every visible pixel is blue
        for (int y = 0; y < logo.height(); ++y) {
            for (int x = 0; x < logo.width(); ++x) {
                const QColor c = logo.pixelColor(x, y);
                // Pixels less than half opaque are passed over, as the smooth edges of the glyph
                // fade into the background.
                if (c.alpha() < 128)
                    continue;
                ++opaque;
                QVERIFY(c.blue() > c.red() + 60 && c.blue() > c.green());
            }
        }
        // An empty picture would pass the colour loop without testing a pixel. The limit is 36,864
        // / 20 = 1,843 pixels, about a twentieth of the area.
        QVERIFY(opaque > 192 * 192 / 20);

        // The two variants of a stem differ only in their colour.
        const QRegularExpression colour(QStringLiteral("#[0-9a-fA-F]{6}"));
        for (const QString &stem : kStems) {
            const QString black = readText(QStringLiteral(":/app/images/icons/%1_black.svg").arg(stem));
            const QString white = readText(QStringLiteral(":/app/images/icons/%1_white.svg").arg(stem));
            QSet<QString> blackColours;
            for (const auto &m : colour.globalMatch(black))
                blackColours << m.captured().toLower();
            // Demands exactly one colour in the black variant. It also ensures that the set is not
            // empty before its first element is read below.
            QCOMPARE(blackColours, QSet<QString>{stem == QLatin1String("Waveform") ? "#2c2c2c" : "#000000"});
            QString recoloured = black;
            // replace is case-sensitive and the stored colour is in lower case, so a black file
            // that writes its hex letters in capitals would not be recoloured and the comparison
            // would fail.
            recoloured.replace(*blackColours.begin(), QStringLiteral("#ffffff"));
            QCOMPARE(recoloured, white);
        }
        const auto coloursOf = [&](const QString &path) {
            QSet<QString> set;
            for (const auto &m : colour.globalMatch(readText(path)))
                set << m.captured().toUpper();
            return set;
        };
        // contains with a set asks for a subset: the named colours must appear, and others may
        // appear beside them. The helper turns colours into capitals, so the names here are
        // written that way.
        QVERIFY(coloursOf(":/app/images/icons/File.svg").contains(QSet<QString>{"#F9B552", "#FFCF5C"}));
        QVERIFY(coloursOf(":/app/images/icons/Choose.svg").contains("#0590DF"));
        QVERIFY(coloursOf(":/app/images/cali_logo.svg").contains(QSet<QString>{"#FB8C00", "#FFA726"}));
        QVERIFY(coloursOf(":/app/images/firmware_logo.svg")
                    .contains(QSet<QString>{"#59D362", "#5B87E5", "#ED7474", "#FFAA56"}));
    }

    void styleSheetsHoldTheirRules_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QStringList>("selectors");
        // The order of the selectors matters, because the test compares them as a list in the
        // order of the file.
        const QStringList scroll{"CalibrationInterface, #scrollWidget", "QScrollArea"};
        QTest::newRow("calibration light") << ":/app/qss/light/calibration_interface.qss" << scroll;
        QTest::newRow("calibration dark") << ":/app/qss/dark/calibration_interface.qss" << scroll;
        const QStringList firmware{"FirmwareInterface, #scrollWidget", "QScrollArea"};
        QTest::newRow("firmware light") << ":/app/qss/light/firmware_interface.qss" << firmware;
        QTest::newRow("firmware dark") << ":/app/qss/dark/firmware_interface.qss" << firmware;
        const QStringList settings{"SettingInterface, #scrollWidget", "QScrollArea", "QLabel#settingLabel"};
        QTest::newRow("settings light") << ":/app/qss/light/setting_interface.qss" << settings;
        QTest::newRow("settings dark") << ":/app/qss/dark/setting_interface.qss" << settings;
        const QString values = "#avgVoltage, #avgCurrent, #peakVoltage, #peakCurrent, #avgPower, "
                               "#totalTime, #timeRange, #duration, #energy";
        const QStringList colours{"#avgVoltage, #peakVoltage", "#avgCurrent, #peakCurrent",
                                  "#avgPower, #energy", "#totalTime, #timeRange, #duration"};
        QTest::newRow("wave light") << ":/app/qss/light/wave_interface.qss"
                                    << (QStringList{"WaveInterface", values} + colours);
        // The dark wave sheet styles the statistics card and its title in addition to what the
        // light one has. Since the match is exact, adding those rules to the light sheet breaks
        // its row.
        QTest::newRow("wave dark") << ":/app/qss/dark/wave_interface.qss"
                                   << (QStringList{"WaveInterface", "#statsCard", "#statsTitle", values} + colours);
    }

    void styleSheetsHoldTheirRules()
    {
        QFETCH(QString, path);
        QFETCH(QStringList, selectors);
        const QString text = readText(path);
        QStringList found;
        // Captures everything between the previous closing brace and the next opening one as the
        // selector. A comment in front of a rule would be captured with it and fail the
        // comparison.
        const QRegularExpression rule(QStringLiteral("([^{}]+)\\{([^}]*)\\}"));
        for (const auto &m : rule.globalMatch(text))
            found << m.captured(1).trimmed();
        QCOMPARE(found, selectors);
    }

    void themedDeclarations_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QStringList>("declarations");
        // These are plain substrings, so spacing and the final semicolon have to match the sheet
        // exactly.
        QTest::newRow("settings light") << ":/app/qss/light/setting_interface.qss"
                                        << QStringList{"color: black;"};
        QTest::newRow("settings dark") << ":/app/qss/dark/setting_interface.qss"
                                       << QStringList{"color: white;"};
        QTest::newRow("wave light") << ":/app/qss/light/wave_interface.qss"
                                    << QStringList{"font-size: 24px;", "color: #d13438;", "color: #0078d4;",
                                                   "color: #1e8449;", "color: #333333;"};
        QTest::newRow("wave dark") << ":/app/qss/dark/wave_interface.qss"
                                   << QStringList{"background-color: rgba(255, 255, 255, 0.05);",
                                                  "border: 1px solid rgba(255, 255, 255, 0.1);",
                                                  "border-radius: 8px;",
                                                  "font-family: \"Segoe UI\", \"Microsoft YaHei\";",
                                                  "font-size: 12px;", "color: rgba(255, 255, 255, 0.7);",
                                                  "color: #ff5e63;", "color: #4cc2ff;",
                                                  "color: #28a745;", "color: #ffffff;"};
    }

    void themedDeclarations()
    {
        QFETCH(QString, path);
        QFETCH(QStringList, declarations);
        const QString text = readText(path);
        for (const QString &d : declarations)
            QVERIFY2(text.contains(d), qPrintable(path + QStringLiteral(": ") + d));
        // Searches the whole text for the card, where the selector test looks at the rule heads
        // alone.
        if (path.contains(QLatin1String("light/wave")))
            QVERIFY(!text.contains(QLatin1String("statsCard")));
    }

    void translationFilesHoldEveryEntry_data()
    {
        QTest::addColumn<QString>("locale");
        QTest::newRow("zh_CN") << "zh_CN";
        QTest::newRow("zh_HK") << "zh_HK";
        QTest::newRow("ja_JP") << "ja_JP";
    }

    void translationFilesHoldEveryEntry()
    {
        QFETCH(QString, locale);
        QFile f(QStringLiteral(":/app/i18n/app.%1.qm").arg(locale));
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QmFile qm = parseQm(f.readAll());
        // Comes before the counts, so a file that could not be read to its end is reported as such
        // and not as missing messages.
        QVERIFY(qm.ok);
        QCOMPARE(qm.language, locale);
        QCOMPARE(qm.messages.size(), 180);

        // The numbers add up to the 180 messages checked above. Moving a text from one context to
        // another keeps the total and still fails here, and so does a context that is not listed.
        const std::map<QByteArray, int> expected{
            {"MainWindow", 7},           {"SettingInterface", 37},   {"WaveInterface", 19},
            {"StatsCard", 6},            {"AnalysisDrawerView", 9},  {"SerialPortComboBox", 1},
            {"CalibrationInterface", 35}, {"CalibrationCard", 20},   {"CalibrationAppInfoCard", 7},
            {"FirmwareInterface", 18},   {"AppInfoCard", 7},         {"SelectCard", 9},
            {"FlashWorker", 5}};
        std::map<QByteArray, int> counted;
        QSet<QByteArray> keys;
        for (const QmMessage &m : qm.messages) {
            ++counted[m.context];
            // A key is the context and the source together, since the same text may occur in
            // several contexts: "Help" is translated differently in MainWindow and in
            // SettingInterface. The separator keeps the two parts from running into each other.
            keys << m.context + '\x04' + m.source;
            QVERIFY2(!m.translation.isEmpty(), m.context + ": " + m.source);
            // Placeholders survive translation unchanged.
            const QRegularExpression ph(QStringLiteral("\\{[^}]*\\}"));
            QStringList a, b;
            for (const auto &x : ph.globalMatch(QString::fromUtf8(m.source)))
                a << x.captured();
            for (const auto &x : ph.globalMatch(m.translation))
                b << x.captured();
            // Word order differs between languages, so the placeholders may move and are compared
            // sorted. Lists, unlike sets, also notice a placeholder that occurs twice on one side.
            a.sort();
            b.sort();
            QCOMPARE(b, a);
        }
        QVERIFY(counted == expected);
        QCOMPARE(keys.size(), 180); // no key twice

        // Every file holds the same keys.
        QFile zh(QStringLiteral(":/app/i18n/app.zh_CN.qm"));
        QVERIFY(zh.open(QIODevice::ReadOnly));
        QSet<QByteArray> reference;
        // Takes the simplified Chinese file as the common measure. For its own row this compares
        // the file with itself; the other two rows carry the test.
        for (const QmMessage &m : parseQm(zh.readAll()).messages)
            reference << m.context + '\x04' + m.source;
        QCOMPARE(keys, reference);
    }

    void spotTranslations_data()
    {
        QTest::addColumn<QString>("locale");
        QTest::addColumn<QString>("context");
        QTest::addColumn<QString>("source");
        QTest::addColumn<QString>("translation");
        QTest::newRow("zh_CN nav") << "zh_CN" << "MainWindow" << "Waveform" << "实时波形";
        QTest::newRow("zh_HK nav") << "zh_HK" << "MainWindow" << "Firmware" << "韌體升級";
        // A translation equal to its source must still be stored. translate gives an empty string
        // for an unknown key, so this row separates an identical entry from a missing one.
        QTest::newRow("ja identical") << "ja_JP" << "MainWindow" << "Firmware" << "Firmware";
        QTest::newRow("ja copyright") << "ja_JP" << "SettingInterface" << "Copyright" << "Copyright";
        // Together with the row below it shows that one source text yields two translations,
        // chosen by the context.
        QTest::newRow("same text, other context") << "zh_CN" << "SettingInterface" << "Help" << "帮助";
        QTest::newRow("zh_CN help nav") << "zh_CN" << "MainWindow" << "Help" << "帮助文档";
        QTest::newRow("zh_HK restart") << "zh_HK" << "SettingInterface"
                                       << "Configuration takes effect after restart" << "配置在重啟軟件後生效";
        QTest::newRow("ja dialog") << "ja_JP" << "MainWindow"
                                   << "recorded raw data will be cleared before exit, confirm?"
                                   << "原始データは消去されます。よろしいですか？";
        QTest::newRow("zh_CN flashing") << "zh_CN" << "FlashWorker" << "Bootloader not found." << "BootLoader未找到.";
        QTest::newRow("ja flashing") << "ja_JP" << "FlashWorker" << "Connecting..." << "接続中…";
        QTest::newRow("zh_HK flashing") << "zh_HK" << "FlashWorker" << "Firmware updated successfully!"
                                        << "韌體傳輸成功!";
        QTest::newRow("ja stats") << "ja_JP" << "StatsCard" << "Peak Current" << "ピーク電流";
        QTest::newRow("zh_HK select") << "zh_HK" << "SerialPortComboBox" << "Select serial port" << "選擇串口";
    }

    void spotTranslations()
    {
        QFETCH(QString, locale);
        QFETCH(QString, context);
        QFETCH(QString, source);
        QFETCH(QString, translation);
        QTranslator t;
        QVERIFY(t.load(QStringLiteral(":/app/i18n/app.%1.qm").arg(locale)));
        QCOMPARE(t.language(), locale);
        // The translator is asked directly and need not be installed. The temporary byte arrays
        // live until the end of the full expression, so their pointers stay valid during the call.
        QCOMPARE(t.translate(context.toUtf8().constData(), source.toUtf8().constData()), translation);
        // An unknown context must give nothing, which shows that the match above did not come from
        // the source text alone.
        QVERIFY(t.translate("NoSuchContext", source.toUtf8().constData()).isEmpty());
    }

    void multiLineSourceKeepsItsLineBreaks()
    {
        QTranslator t;
        QVERIFY(t.load(QStringLiteral(":/app/i18n/app.zh_HK.qm")));
        // The key has to match byte for byte, including both line breaks and the micro sign in
        // UTF-8. Any difference gives an empty result, which the count of line breaks then
        // reveals.
        const QString tr = t.translate("CalibrationInterface",
            "Confirm manual calibration for {name}?\nOld: gain={old_k:.6f}, zero offset={old_b:.2f} µA\n"
            "New: gain={new_k:.6f}, zero offset={new_b:.2f} µA");
        QCOMPARE(tr.count(QLatin1Char('\n')), 2);
        QVERIFY(tr.contains(QStringLiteral("{old_k:.6f}")));
    }

    void startUpLoadFindsTheLocaleFile_data()
    {
        QTest::addColumn<QLocale>("locale");
        QTest::addColumn<QString>("language"); // empty: no file
        QTest::newRow("simplified") << QLocale(QLocale::Chinese, QLocale::China) << "zh_CN";
        QTest::newRow("traditional") << QLocale(QLocale::Chinese, QLocale::HongKong) << "zh_HK";
        QTest::newRow("japanese") << QLocale(QLocale::Japanese) << "ja_JP";
        // No English file is in the bundle, so loading has to fail and the source texts stay in
        // use.
        QTest::newRow("english") << QLocale(QLocale::English) << "";
    }

    void startUpLoadFindsTheLocaleFile()
    {
        QFETCH(QLocale, locale);
        QFETCH(QString, language);
        QTranslator t;
        // Builds the name from the base name, the separator and the locale, as in app.zh_CN.qm,
        // and looks for it in the given folder.
        const bool loaded = t.load(locale, QStringLiteral("app"), QStringLiteral("."),
                                   QStringLiteral(":/app/i18n"));
        QCOMPARE(loaded, !language.isEmpty());
        // After a failed load the translator must be empty and report no language, which is why
        // one empty string in the data settles all three checks.
        QCOMPARE(t.isEmpty(), language.isEmpty());
        QCOMPARE(t.language(), language);
    }
};

int main(int argc, char *argv[])
{
    // The bundle is registered and readable before any application object exists.
    initResources();
    QFile sheet(QStringLiteral(":/app/qss/light/setting_interface.qss"));
    // The results are kept in globals because no test object exists yet. Moving these lines below
    // the application object would leave the slot that reads them with nothing to prove.
    g_openedBeforeApp = sheet.open(QIODevice::ReadOnly);
    g_readBeforeApp = sheet.readAll();
    sheet.close();

    // The tests need images and SVG but no widgets, so a QGuiApplication is enough. It is created
    // before the test object and therefore outlives it.
    QGuiApplication app(argc, argv);
    TestResources test;
    // The exit code is the result of qExec, which is zero when no test failed.
    return QTest::qExec(&test, argc, argv);
}

#include "tst_resources.moc"
