/*
 * Checks how icons, style sheets and labels react to the current theme. The theme is shared state:
 * setTheme() or a write to the config store changes it, and registered sheets are then applied
 * again to their widgets. ProbeSheet makes this visible by writing the theme's name into its text,
 * so a widget's styleSheet() tells which version it got. Every test starts from the light theme.
 */
#include "fluent_icon.h"
#include "label.h"
#include "qconfig.h"
#include "style_sheet_base.h"

#include <QFile>
#include <QPointer>
#include <QSignalSpy>
#include <QTest>

namespace {

// A sheet whose text names the theme it was made for.
class ProbeSheet final : public StyleSheetBase
{
public:
    QString path(Theme theme) const override
    {
        // AUTO is resolved at the time of the call, so the same sheet gives a different text after
        // a theme change.
        const bool dark = theme == Theme::AUTO ? isDarkTheme() : theme == Theme::DARK;
        return dark ? QStringLiteral("dark") : QStringLiteral("light");
    }
    QString content(Theme theme) const override
    {
        // The name sits in a CSS comment inside an empty rule, so the sheet can be parsed but
        // styles nothing.
        return QStringLiteral("QWidget{/*%1*/}").arg(path(theme));
    }
    std::unique_ptr<StyleSheetBase> clone() const override { return std::make_unique<ProbeSheet>(); }
};

}  // namespace

class tst_Theme : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Needed before each test because several of them leave the theme dark.
    void init() { setTheme(Theme::LIGHT); }

    void iconColourByTheme()
    {
        QCOMPARE(getIconColor(Theme::LIGHT), QStringLiteral("black"));
        QCOMPARE(getIconColor(Theme::DARK), QStringLiteral("white"));
        // AUTO follows the current theme, light from init() and dark after the switch below, while
        // an explicit theme ignores it.
        QCOMPARE(getIconColor(Theme::AUTO), QStringLiteral("black"));
        setTheme(Theme::DARK);
        QCOMPARE(getIconColor(Theme::AUTO), QStringLiteral("white"));
        QCOMPARE(getIconColor(Theme::LIGHT), QStringLiteral("black"));
    }

    void everyKitIconHasBothDrawings()
    {
        const QList<const FluentIcon *> icons{
            &FluentIcon::BRUSH, &FluentIcon::CLOSE, &FluentIcon::DELETE, &FluentIcon::FEEDBACK, &FluentIcon::FOLDER,
            &FluentIcon::HELP, &FluentIcon::LANGUAGE, &FluentIcon::PALETTE, &FluentIcon::PLAY_SOLID,
            &FluentIcon::SHARE, &FluentIcon::SPEED_HIGH, &FluentIcon::SPEED_MEDIUM, &FluentIcon::SPEED_OFF,
            &FluentIcon::SYNC, &FluentIcon::TRANSPARENT, &FluentIcon::UPDATE, &FluentIcon::ZOOM};
        for (const FluentIcon *icon : icons) {
            for (Theme theme : {Theme::LIGHT, Theme::DARK}) {
                const QString path = icon->path(theme);
                QVERIFY2(QFile::exists(path), qPrintable(path));
                // A file can exist and still fail to draw, so the pixmap is checked as well as the
                // path.
                QVERIFY(!icon->icon(theme).pixmap(16, 16).isNull());
            }
        }
        QCOMPARE(FluentIcon::HELP.path(Theme::DARK), QStringLiteral(":/fluent/icons/Help_white.svg"));
        for (const InfoBarIcon *icon : {&InfoBarIcon::INFORMATION, &InfoBarIcon::SUCCESS, &InfoBarIcon::WARNING,
                                        &InfoBarIcon::ERROR}) {
            QVERIFY(QFile::exists(icon->path(Theme::LIGHT)));
            QVERIFY(QFile::exists(icon->path(Theme::DARK)));
        }
    }

    void recolouredIconUsesTheColour()
    {
        const QImage image = FluentIcon::PLAY_SOLID.icon(Theme::LIGHT, QColor(255, 0, 0)).pixmap(32, 32).toImage();
        const QColor centre = image.pixelColor(15, 16);
        // The sampled point has to lie inside the drawing: the colour of a nearly transparent
        // pixel would say nothing about the recolouring.
        QVERIFY(centre.alpha() > 200);
        QCOMPARE(centre.red(), 255);
        QCOMPARE(centre.green(), 0);
    }

    void appliedSheetFollowsTheTheme()
    {
        auto widget = std::make_unique<QWidget>();
        ProbeSheet sheet;
        sheet.apply(widget.get());
        QVERIFY(StyleSheetManager::instance().isRegistered(widget.get()));
        QCOMPARE(widget->styleSheet(), QStringLiteral("QWidget{/*light*/}"));
        // Connected after the sheet is applied, so only refreshes caused by the later theme
        // changes are counted.
        QSignalSpy refreshed(&StyleSheetManager::instance(), &StyleSheetManager::themeRefreshed);
        setTheme(Theme::DARK);
        QCOMPARE(widget->styleSheet(), QStringLiteral("QWidget{/*dark*/}"));
        QVERIFY(refreshed.count() >= 1);
        // A theme change made directly in the store reaches the sheets too.
        qconfig().set(qconfig().themeMode, QVariant::fromValue(Theme::LIGHT), false);
        QCOMPARE(widget->styleSheet(), QStringLiteral("QWidget{/*light*/}"));
        // Kept only as a key for the lookup after the widget is gone; it must not be dereferenced
        // there.
        QWidget *raw = widget.get();
        widget.reset();
        QVERIFY(!StyleSheetManager::instance().isRegistered(raw));
    }

    void sheetFromFileIsReadAsUtf8()
    {
        // Overrides the path but not content(), so the base class's own file reading is what gets
        // tested.
        class FileSheet final : public StyleSheetBase
        {
        public:
            explicit FileSheet(QString p) : m_p(std::move(p)) {}
            QString path(Theme) const override { return m_p; }
            std::unique_ptr<StyleSheetBase> clone() const override { return std::make_unique<FileSheet>(m_p); }
            QString m_p;
        };
        QFile f(QStringLiteral("sheet.qss"));
        QVERIFY(f.open(QIODevice::WriteOnly));
        // The font name takes several bytes per character in UTF-8, so decoding with another
        // charset would change the text.
        f.write(QStringLiteral("QLabel{font-family:\"微软雅黑\"}").toUtf8());
        // Closing flushes the text to disk before content() opens the file by name.
        f.close();
        QCOMPARE(FileSheet(QStringLiteral("sheet.qss")).content(), QStringLiteral("QLabel{font-family:\"微软雅黑\"}"));
        // A file that cannot be found yields an empty text, not an error.
        QCOMPARE(FileSheet(QStringLiteral("missing.qss")).content(), QString());
    }

    void labelsShowPlainTextAndFollowTheTheme()
    {
        BodyLabel label(QStringLiteral("<b>COM7</b>"));
        // The tags must appear as typed, so text holding markup is not turned into formatting.
        QCOMPARE(label.textFormat(), Qt::PlainText);
        const QColor light = label.palette().color(QPalette::WindowText);
        setTheme(Theme::DARK);
        const QColor dark = label.palette().color(QPalette::WindowText);
        // Light theme needs dark text and dark theme light text; the limits leave room for shades
        // other than pure black and white.
        QVERIFY(light.lightness() < 100);
        QVERIFY(dark.lightness() > 200);
    }
};

QTEST_MAIN(tst_Theme)
#include "tst_theme.moc"
