// Render target "firmware": the firmware page as it opens, with the settings of the working
// folder's AppData (nothing is written there unless the page's own start-up rule applies).
#include "render_registry.h"

#include "config.h"
#include "firmware_interface.h"
#include "resources.h"

#include "style_sheet_base.h"
#include "theme_tokens.h"

#include <QVBoxLayout>

namespace {

QWidget *makeFirmwarePage()
{
    const Theme theme = qconfig().theme();
    initResources();
    cfg();
    setTheme(theme);
    // The page is transparent: it sits on the content layer of the main window, drawn here.
    auto *host = new QWidget;
    host->setAutoFillBackground(true);
    QPalette palette = host->palette();
    const QColor base = fluent_tokens::current().windowBackground;
    const QColor layer = fluent_tokens::current().layerBackground;
    const double a = layer.alphaF();
    palette.setColor(QPalette::Window, QColor::fromRgbF(float(base.redF() * (1 - a) + layer.redF() * a),
                                                        float(base.greenF() * (1 - a) + layer.greenF() * a),
                                                        float(base.blueF() * (1 - a) + layer.blueF() * a)));
    host->setPalette(palette);
    auto *layout = new QVBoxLayout(host);
    layout->setContentsMargins(24, 24, 9, 24);
    layout->addWidget(new FirmwareInterface(host));
    return host;
}

const bool registered = registerRenderTarget(
    {QStringLiteral("firmware"), {1000, 640}, makeFirmwarePage, QStringLiteral("Firmware page as it opens")});

} // namespace
