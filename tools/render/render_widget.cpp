// render_widget: draws a registered widget or page offscreen to PNG files, in the light and/or
// the dark theme.
//
//   render_widget --list
//   render_widget <name> [--theme light|dark|both] [--out <folder>] [--size WxH]
//
// Writes <folder>/<name>-light.png and/or <folder>/<name>-dark.png (folder: the working folder).
#include "render_registry.h"

#include "style_sheet_base.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QDir>
#include <QElapsedTimer>
#include <QImage>
#include <QTextStream>
#include <QWidget>

#include <memory>

namespace {

// Runs the event loop for about ms milliseconds instead of sleeping, so timers, layout and
// painting go on meanwhile. The clock is read between passes, so it can overrun a little.
void settle(int ms)
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < ms)
        QApplication::processEvents(QEventLoop::AllEvents, 20);
}

// Builds, shows and saves one target in one theme; false means that no widget was made or the PNG
// could not be written. The theme is set before make() because makeMainWindow() reads the current
// theme and restores it after loading the configuration.
bool render(const RenderTarget &target, Theme theme, const QSize &size, const QString &path)
{
    setTheme(theme);
    // Owned here and deleted on return, so each theme gets a newly built widget.
    std::unique_ptr<QWidget> widget(target.make());
    if (!widget)
        return false;
    // A default QSize is -1 x -1 and so invalid, which selects the target's own size.
    widget->resize(size.isValid() ? size : target.size);
    widget->show();
    // The wait also covers the targets' own timers: "wave-zoomed" loads at 50 ms and moves the
    // mouse 50 ms later.
    settle(700);   // let entrance animations finish
    const QImage image = widget->grab().toImage();
    return image.save(path);
}

}  // namespace

int main(int argc, char *argv[])
{
    // Must come before QApplication, which picks its platform plugin when constructed. A value
    // already set in the environment is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Renders a widget or page to PNG in light and dark."));
    parser.addHelpOption();
    parser.addPositionalArgument(QStringLiteral("name"), QStringLiteral("Target to render"));
    QCommandLineOption listOption(QStringLiteral("list"), QStringLiteral("List the targets"));
    QCommandLineOption themeOption(QStringLiteral("theme"), QStringLiteral("light, dark or both"),
                                   QStringLiteral("theme"), QStringLiteral("both"));
    QCommandLineOption outOption(QStringLiteral("out"), QStringLiteral("Output folder"), QStringLiteral("folder"),
                                 QStringLiteral("."));
    QCommandLineOption sizeOption(QStringLiteral("size"), QStringLiteral("Size WxH"), QStringLiteral("size"));
    parser.addOptions({listOption, themeOption, outOption, sizeOption});
    // Exits the process itself on --help or an unknown option.
    parser.process(app);

    QTextStream out(stdout);
    if (parser.isSet(listOption)) {
        for (const RenderTarget &t : renderTargets())
            out << t.name << "\t" << t.size.width() << "x" << t.size.height() << "\t" << t.description << "\n";
        return 0;
    }
    const QStringList args = parser.positionalArguments();
    if (args.size() != 1) {
        // Does not return: it exits with code 2, so args.first() below has an element.
        parser.showHelp(2);
    }
    const RenderTarget *target = nullptr;
    for (const RenderTarget &t : renderTargets()) {
        // With no break, the last registered of two equal names wins.
        if (t.name == args.first())
            target = &t;
    }
    if (!target) {
        QTextStream(stderr) << "unknown target: " << args.first() << " (see --list)\n";
        return 2;
    }
    QSize size;
    if (parser.isSet(sizeOption)) {
        const QStringList wh = parser.value(sizeOption).split(QLatin1Char('x'));
        // "800x600" gives two parts; "800" gives one, leaving the size invalid and the target's
        // own in use.
        if (wh.size() == 2)
            size = QSize(wh[0].toInt(), wh[1].toInt());
    }
    const QString themeName = parser.value(themeOption);
    QList<QPair<QString, Theme>> themes;
    if (themeName == QLatin1String("light") || themeName == QLatin1String("both"))
        themes.append({QStringLiteral("light"), Theme::LIGHT});
    if (themeName == QLatin1String("dark") || themeName == QLatin1String("both"))
        themes.append({QStringLiteral("dark"), Theme::DARK});
    // QImage::save does not create folders.
    QDir().mkpath(parser.value(outOption));
    int failures = 0;
    for (const auto &[suffix, theme] : themes) {
        const QString path = QDir(parser.value(outOption)).filePath(target->name + QLatin1Char('-') + suffix + ".png");
        if (render(*target, theme, size, path)) {
            out << "wrote " << path << "\n";
        } else {
            QTextStream(stderr) << "failed: " << path << "\n";
            // A failure does not stop the remaining theme; it only turns the exit code to 1.
            ++failures;
        }
    }
    return failures ? 1 : 0;
}
