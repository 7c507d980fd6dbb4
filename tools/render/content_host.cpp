/*
 * Returns an unparented widget, owned by the caller, that fills itself with one opaque colour,
 * plus the empty layout for the page.
 */
#include "content_host.h"

#include "theme_tokens.h"

#include <QPalette>
#include <QVBoxLayout>
#include <QWidget>

ContentHost makeContentHost(const QMargins &margins)
{
    auto *host = new QWidget;
    host->setAutoFillBackground(true);
    QPalette palette = host->palette();
    const QColor base = fluent_tokens::current().windowBackground;
    const QColor layer = fluent_tokens::current().layerBackground;
    // Each channel is mixed by the layer's alpha: at alpha 0.5, base 0.2 and layer 1.0 give 0.1 +
    // 0.5 = 0.6.
    const double a = layer.alphaF();
    palette.setColor(QPalette::Window, QColor::fromRgbF(float(base.redF() * (1 - a) + layer.redF() * a),
                                                        float(base.greenF() * (1 - a) + layer.greenF() * a),
                                                        float(base.blueF() * (1 - a) + layer.blueF() * a)));
    host->setPalette(palette);
    auto *layout = new QVBoxLayout(host);
    layout->setContentsMargins(margins);
    return {host, layout};
}
