// Start-up pieces: the interface zoom written to the environment (and read by Qt when the
// application object starts), and the three translators of the interface language.
#include "resources.h"
#include "startup.h"

#include <QApplication>
#include <QScreen>
#include <QTest>

#include <cstdlib>

// Test functions run in the order of their declaration. zoomReachesQt has to stay ahead of
// applyInterfaceZoom, whose rows overwrite the two environment variables that main() set and the
// first test reads.
class tst_Startup : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void zoomReachesQt()
    {
        // main() below applied 1.75 before the application object existed.
        QCOMPARE(qgetenv("QT_ENABLE_HIGHDPI_SCALING"), QByteArray("0"));
        QCOMPARE(qgetenv("QT_SCALE_FACTOR"), QByteArray("1.75"));
        // The environment only shows what was written; this shows that Qt took the factor over.
        QCOMPARE(QGuiApplication::primaryScreen()->devicePixelRatio(), 1.75);
    }

    void scaleFactorText_data()
    {
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<QString>("text");
        QTest::newRow("1") << QVariant(1) << "1";
        // Whole numbers lose their decimals whether they arrive as int or double: 1 and 1.0 both
        // give "1", while 1.25 keeps its digits.
        QTest::newRow("1.0 as read back") << QVariant(1.0) << "1";
        QTest::newRow("1.25") << QVariant(1.25) << "1.25";
        QTest::newRow("1.5") << QVariant(1.5) << "1.5";
        QTest::newRow("1.75") << QVariant(1.75) << "1.75";
        QTest::newRow("2") << QVariant(2) << "2";
        QTest::newRow("2.0") << QVariant(2.0) << "2";
        // Auto has no number to write, so its text is empty.
        QTest::newRow("Auto") << QVariant(QStringLiteral("Auto")) << "";
    }

    void scaleFactorText()
    {
        QFETCH(QVariant, value);
        QFETCH(QString, text);
        // The leading :: is required: inside the class the plain name means this test function,
        // which hides the free function under test.
        QCOMPARE(::scaleFactorText(value), text);
    }

    void applyInterfaceZoom_data()
    {
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<QByteArray>("presetFactor");   // in the environment at launch
        QTest::addColumn<QByteArray>("highDpi");       // expected; "<unset>" when untouched
        QTest::addColumn<QByteArray>("factor");
        QTest::newRow("1.75") << QVariant(1.75) << QByteArray() << QByteArray("0") << QByteArray("1.75");
        // A fixed zoom wins over a factor already in the environment: the preset 3 becomes 2.
        QTest::newRow("2") << QVariant(2) << QByteArray("3") << QByteArray("0") << QByteArray("2");
        QTest::newRow("1") << QVariant(1) << QByteArray() << QByteArray("0") << QByteArray("1");
        // Auto leaves a preset factor of 3 alone, and it does not touch the scaling switch either.
        QTest::newRow("Auto keeps the environment") << QVariant(QStringLiteral("Auto")) << QByteArray("3")
                                                    << QByteArray("<unset>") << QByteArray("3");
        QTest::newRow("Auto sets nothing") << QVariant(QStringLiteral("Auto")) << QByteArray()
                                           << QByteArray("<unset>") << QByteArray("<unset>");
    }

    void applyInterfaceZoom()
    {
        QFETCH(QVariant, value);
        QFETCH(QByteArray, presetFactor);
        QFETCH(QByteArray, highDpi);
        QFETCH(QByteArray, factor);
        // Both variables are still set from main() or the row before. Left in place, they would
        // hide an Auto that wrongly writes something, or fail the "<unset>" rows.
        qunsetenv("QT_ENABLE_HIGHDPI_SCALING");
        qunsetenv("QT_SCALE_FACTOR");
        // An empty preset means the variable stays unset, not that it is set to an empty value.
        if (!presetFactor.isEmpty())
            qputenv("QT_SCALE_FACTOR", presetFactor);
        ::applyInterfaceZoom(value);
        // qgetenv returns an empty array both for an unset variable and for an empty one; the
        // marker keeps the two apart.
        auto env = [](const char *name) {
            return qEnvironmentVariableIsSet(name) ? qgetenv(name) : QByteArray("<unset>");
        };
        QCOMPARE(env("QT_ENABLE_HIGHDPI_SCALING"), highDpi);
        QCOMPARE(env("QT_SCALE_FACTOR"), factor);
    }

    void translators_data()
    {
        QTest::addColumn<QLocale>("locale");
        QTest::addColumn<bool>("ownLoaded");
        QTest::addColumn<QString>("waveform");
        // Left empty in the two Chinese rows, where the comparison is then skipped.
        QTest::addColumn<QString>("cancel");   // the kit's text
        QTest::newRow("Japanese") << QLocale(QLocale::Japanese) << true << QStringLiteral("波形")
                                  << QStringLiteral("キャンセル");
        QTest::newRow("Simplified Chinese") << QLocale(QLocale::Chinese, QLocale::China) << true
                                            << QStringLiteral("实时波形") << QString();
        QTest::newRow("Traditional Chinese") << QLocale(QLocale::Chinese, QLocale::HongKong) << true
                                             << QStringLiteral("即時波形") << QString();
        // The source texts are English, so no translation file is expected and the lookups return
        // the source text itself.
        QTest::newRow("English") << QLocale(QLocale::English) << false << QStringLiteral("Waveform")
                                 << QStringLiteral("Cancel");
    }

    void translators()
    {
        QFETCH(QLocale, locale);
        QFETCH(bool, ownLoaded);
        QFETCH(QString, waveform);
        QFETCH(QString, cancel);
        {
            // The inner block ends the translators' lifetime before the last check, which expects
            // the English source text again in every row.
            InterfaceTranslators translators(locale);
            QCOMPARE(!translators.app.isEmpty(), ownLoaded);
            // The file name follows the locale name: Japanese gives ja_JP, hence app.ja_JP.qm.
            if (ownLoaded)
                QCOMPARE(translators.app.filePath(), QStringLiteral(":/app/i18n/app.") + locale.name() + ".qm");
            // The kit's translation loads for the same locales as the application's own: both or
            // neither.
            QCOMPARE(translators.fluent.isLoaded(), ownLoaded);
            translators.install();
            QCOMPARE(QCoreApplication::translate("MainWindow", "Waveform"), waveform);
            QCOMPARE(QCoreApplication::translate("MainWindow", "Zentrel Client"), QStringLiteral("Zentrel Client"));
            if (!cancel.isEmpty())
                QCOMPARE(QCoreApplication::translate("MessageBox", "Cancel"), cancel);
        }
        // Removed again with their owner.
        QCOMPARE(QCoreApplication::translate("MainWindow", "Waveform"), QStringLiteral("Waveform"));
    }
};

// Written out instead of using QTEST_MAIN, which would create the application object before the
// zoom could be set.
int main(int argc, char *argv[])
{
    initResources();
    qunsetenv("QT_SCALE_FACTOR");
    // Must come before the QApplication line: Qt reads the scale factor while that object starts,
    // and a later change would not reach the screen's pixel ratio.
    applyInterfaceZoom(QVariant(1.75));
    QApplication app(argc, argv);
    tst_Startup test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_startup.moc"
