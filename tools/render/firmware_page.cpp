// Render target "firmware": the firmware page as it opens, with the settings of the working
// folder's AppData (nothing is written there unless the page's own start-up rule applies).
#include "content_host.h"
#include "render_registry.h"

#include "config.h"
#include "firmware_interface.h"
#include "resources.h"

#include "style_sheet_base.h"

#include <QVBoxLayout>

namespace {

QWidget *makeFirmwarePage()
{
    const Theme theme = qconfig().theme();
    initResources();
    cfg();
    setTheme(theme);
    // The page is transparent: it sits on the content layer of the main window, drawn here.
    const auto [host, layout] = makeContentHost(QMargins(24, 24, 9, 24));
    layout->addWidget(new FirmwareInterface(host));
    return host;
}

const bool registered = registerRenderTarget(
    {QStringLiteral("firmware"), {1000, 640}, makeFirmwarePage, QStringLiteral("Firmware page as it opens")});

} // namespace
