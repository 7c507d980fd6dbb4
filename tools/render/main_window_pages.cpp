// The main window as the program shows it: at start (the waveform page) and on its settings page.
#include "render_registry.h"

#include "config.h"
#include "main_window.h"
#include "resources.h"
#include "setting_interface.h"

#include "style_sheet_base.h"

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
    return true;
}();

} // namespace
