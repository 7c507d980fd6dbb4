// Icon and StyleSheet: their members, their path rules by theme, and a page sheet that
// follows a theme change.
#include "icon.h"
#include "resources.h"
#include "style_sheet.h"

#include <QApplication>
#include <QFile>
#include <QTest>
#include <QWidget>

namespace {

// A file that cannot be opened gives an empty string, which equals the sheet of an unstyled
// widget. A test that compares with this needs another check on the content.
QString readText(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

// Changes the configured theme directly, without going through setTheme, which the sheet test uses
// for a change that a page has to follow.
void setEffectiveTheme(Theme theme)
{
    qconfig().set(qconfig().themeMode, QVariant::fromValue(theme), false);
}

} // namespace

class TestIconStyleSheet : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        initResources();
    }

    // Runs after each test function and each data row. The configuration is shared by the whole
    // process, so a dark or automatic theme would otherwise leak into the next case.
    void cleanup()
    {
        setEffectiveTheme(Theme::LIGHT);
    }

    void membersInDeclarationOrder()
    {
        QStringList icons;
        // Compares names and order together, so a new member has to be added to the list at its
        // declared place.
        for (const Icon *icon : Icon::members())
            icons << icon->value();
        QCOMPARE(icons, (QStringList{"Settings", "SettingsFilled", "Waveform", "WaveformFilled",
                                     "Firmware", "FirmwareFilled", "Calibration", "Link",
                                     "LinkClose", "Expand", "Live"}));
        QStringList sheets;
        for (const StyleSheet *sheet : StyleSheet::members())
            sheets << sheet->value();
        QCOMPARE(sheets, (QStringList{"setting_interface", "firmware_interface",
                                      "calibration_interface", "wave_interface"}));
    }

    void pathsByTheme_data()
    {
        QTest::addColumn<Theme>("effective");
        QTest::addColumn<Theme>("asked");
        QTest::addColumn<QString>("iconPath");
        QTest::addColumn<QString>("sheetPath");
        // The rows show that AUTO takes the configured theme, while an explicit theme wins over
        // it. Light selects the black icon and the light folder, dark the white icon and the dark
        // folder.
        QTest::newRow("auto in light") << Theme::LIGHT << Theme::AUTO
                                       << ":/app/images/icons/Settings_black.svg"
                                       << ":/app/qss/light/wave_interface.qss";
        QTest::newRow("auto in dark") << Theme::DARK << Theme::AUTO
                                      << ":/app/images/icons/Settings_white.svg"
                                      << ":/app/qss/dark/wave_interface.qss";
        QTest::newRow("light in dark") << Theme::DARK << Theme::LIGHT
                                       << ":/app/images/icons/Settings_black.svg"
                                       << ":/app/qss/light/wave_interface.qss";
        QTest::newRow("dark in light") << Theme::LIGHT << Theme::DARK
                                       << ":/app/images/icons/Settings_white.svg"
                                       << ":/app/qss/dark/wave_interface.qss";
    }

    void pathsByTheme()
    {
        QFETCH(Theme, effective);
        QFETCH(Theme, asked);
        QFETCH(QString, iconPath);
        QFETCH(QString, sheetPath);
        setEffectiveTheme(effective);
        QCOMPARE(Icon::SETTINGS.path(asked), iconPath);
        QCOMPARE(StyleSheet::WAVE_INTERFACE.path(asked), sheetPath);
    }

    void automaticModeNeverNamesAnAutoFolder()
    {
        setEffectiveTheme(Theme::AUTO);
        const QString path = StyleSheet::SETTING_INTERFACE.path();
        // With AUTO configured the outcome depends on the system running the test, so either real
        // folder is accepted. A path with an auto folder would match neither.
        QVERIFY(path == ":/app/qss/light/setting_interface.qss"
                || path == ":/app/qss/dark/setting_interface.qss");
        QCOMPARE(Icon::LINK.path(Theme::DARK), QStringLiteral(":/app/images/icons/Link_white.svg"));
    }

    void everyPathNamesABundleFile()
    {
        for (Theme theme : {Theme::LIGHT, Theme::DARK}) {
            for (const Icon *icon : Icon::members()) {
                const bool exists = QFile::exists(icon->path(theme));
                // WAVEFORM_FILLED is a member without a picture in the bundle, and the comparison
                // requires exactly that. Adding its files makes this fail until the exception is
                // removed.
                QCOMPARE(exists, icon != &Icon::WAVEFORM_FILLED);
                QVERIFY(icon->path(theme).startsWith(QLatin1String(":/app/images/icons/")));
            }
            for (const StyleSheet *sheet : StyleSheet::members())
                QVERIFY2(QFile::exists(sheet->path(theme)), qPrintable(sheet->path(theme)));
        }
        const QIcon link = Icon::LINK.icon(Theme::LIGHT);
        // A path that exists does not show that the picture can be drawn. Asking for a 16 x 16
        // pixmap makes Qt render the SVG.
        QVERIFY(!link.pixmap(QSize(16, 16)).isNull());
    }

    void appliedSheetFollowsTheTheme()
    {
        setEffectiveTheme(Theme::LIGHT);
        QWidget page;
        StyleSheet::SETTING_INTERFACE.apply(&page);
        QCOMPARE(page.styleSheet(), readText(":/app/qss/light/setting_interface.qss"));
        // The page is not touched again after apply, so the new text can come only from the theme
        // change reaching it.
        setTheme(Theme::DARK);
        QCOMPARE(page.styleSheet(), readText(":/app/qss/dark/setting_interface.qss"));
        // Looks for text specific to the dark sheet, which also rules out that the comparison
        // above matched two empty strings.
        QVERIFY(page.styleSheet().contains(QLatin1String("color: white")));
        setTheme(Theme::LIGHT);
        QCOMPARE(page.styleSheet(), readText(":/app/qss/light/setting_interface.qss"));
    }
};

// Supplies a QApplication, which the QWidget and the pixmap in these tests require.
QTEST_MAIN(TestIconStyleSheet)
#include "tst_icon_style_sheet.moc"
