// The main window as the program shows it: at start (the waveform page) and on its settings page.
#include "render_registry.h"

#include "config.h"
#include "main_window.h"
#include "resources.h"
#include "setting_interface.h"
#include "startup.h"
#include "wave_interface.h"

#include "data_provider.h"
#include "demo_recording.h"

#include "style_sheet_base.h"

#include <QTimer>

#include <memory>

namespace {

MainWindow *makeMainWindow()
{
    // The tool has set the theme to draw in; loading the configuration must not reset it.
    const Theme theme = qconfig().theme();
    initResources();
    Config &config = cfg();
    setTheme(theme);
    // No version check from the tool: switched off in memory while the window is built, then
    // shown as stored (nothing is written).
    const QVariant checkAtStart = config.checkUpdateAtStartUp.value();
    config.checkUpdateAtStartUp.setValue(false);
    auto *window = new MainWindow;
    config.checkUpdateAtStartUp.setValue(checkAtStart);
    return window;
}

// The main window in Japanese at its minimum width, with the demonstration recording loaded.
MainWindow *makeJapaneseWindowAtMinimumWidth()
{
    // Installed for the rest of the run (and never removed, so nothing is left for after
    // the application object is gone).
    static auto *translators = new InterfaceTranslators(QLocale(QLocale::Japanese));
    translators->install();
    MainWindow *window = makeMainWindow();
    WaveInterface *page = window->waveInterface;
    const QString path = demoRecordingPath();
    QTimer::singleShot(50, page, [page, path] {
        page->data_provider = std::make_unique<LODDataLoader>(path);
        page->total_duration = page->data_provider->get_global_stats().max_t;
        page->_set_mode(QStringLiteral("LIVE_FOLLOW"));
        page->update_plot_loop();
    });
    return window;
}

const bool registered = [] {
    registerRenderTarget({QStringLiteral("main-window"), {960, 780}, [] { return makeMainWindow(); },
                          QStringLiteral("MainWindow at start (waveform page)")});
    registerRenderTarget({QStringLiteral("main-window-settings"), {960, 780},
                          [] {
                              MainWindow *window = makeMainWindow();
                              window->switchTo(window->settingInterface);
                              return window;
                          },
                          QStringLiteral("MainWindow on its settings page")});
    registerRenderTarget({QStringLiteral("main-window-ja-min"), {760, 780},
                          [] { return makeJapaneseWindowAtMinimumWidth(); },
                          QStringLiteral("MainWindow in Japanese at its minimum width, a recording loaded")});
    return true;
}();

} // namespace
