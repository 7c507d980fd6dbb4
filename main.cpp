// The Zentrel client: start-up sequence. Every step runs after the one before it; the first
// three run before any Qt application object exists.
#include "config.h"
#include "data_recorder.h"
#include "logger.h"
#include "main_window.h"
#include "resources.h"
#include "serial_worker.h"
#include "signal_bus.h"
#include "startup.h"

#include <QApplication>
#include <QMessageBox>

#include <cstdio>
#include <exception>

int main(int argc, char *argv[])
{
    const char *step = "configuration";
    try {
        // 1. The configuration, loaded from AppData/config.json (fixes CONFIG_FOLDER).
        Config &config = cfg();

        // 2. Shared objects and the resource bundle (no widgets yet).
        step = "shared objects";
        setup_logger();
        signalBus();
        serialWorker();
        initResources();

        // 3. Recordings of earlier runs, once the recordings folder is ours for the
        // program's lifetime: a second program in the same working folder deletes nothing.
        step = "old recordings";
        RecordingsFolderLock folderLock(QString::fromLatin1(BASE_DIR));
        if (folderLock.state() == RecordingsFolderLock::State::InUse) {
            std::fprintf(stderr, "Zentrel: %s\n", qPrintable(folderLock.message()));
            QApplication app(argc, argv);
            QMessageBox::critical(nullptr, QStringLiteral("Zentrel"), folderLock.message());
            return 1;
        }
        if (folderLock.state() == RecordingsFolderLock::State::Held) {
            DataRecorder::clean_stale_records(QString::fromLatin1(BASE_DIR), 0);
        } else {
            std::fprintf(stderr, "Zentrel: %s\n", qPrintable(folderLock.message()));
            logger.warning(folderLock.message());
        }

        // 4. Interface zoom, read by Qt when the application object starts.
        step = "interface zoom";
        applyInterfaceZoom(config.get(config.dpiScale));

        // 5, 6. The application object.
        step = "application";
        QApplication app(argc, argv);
        QApplication::setAttribute(Qt::AA_DontCreateNativeWidgetSiblings);

        // 7 to 9. Translators of the interface language: the kit's, the extension's, our own.
        step = "translators";
        const QLocale locale = languageLocale(config.languageValue());
        InterfaceTranslators translators(locale);
        translators.install();

        // 10, 11. The main window (it shows itself under its splash screen while it builds).
        step = "main window";
        MainWindow window;
        window.show();

        // 12. The event loop; its value is not passed on. Pages wait for their own worker
        // threads when the window is destroyed.
        step = "event loop";
        (void)app.exec();
        return 0;
    } catch (const std::exception &e) {
        std::fprintf(stderr, "Zentrel: start-up failed at step \"%s\": %s\n", step, e.what());
    } catch (...) {
        std::fprintf(stderr, "Zentrel: start-up failed at step \"%s\": unknown error\n", step);
    }
    return 1;
}
