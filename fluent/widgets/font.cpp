/*
 * Builds the kit's font from a pixel size and a weight, and can put it on a widget.
 */
#include "font.h"

#include <QStringList>
#include <QWidget>

QFont getFont(int pixelSize, QFont::Weight weight)
{
    QFont font;
    // Order matters: Qt takes the first installed family and turns to later ones for characters it
    // lacks, such as Chinese.
    font.setFamilies({QStringLiteral("Segoe UI"), QStringLiteral("Microsoft YaHei UI"),
                      QStringLiteral("PingFang SC"), QStringLiteral("Noto Sans"),
                      QStringLiteral("Nimbus Sans"), QStringLiteral("DejaVu Sans"),
                      QStringLiteral("Noto Sans CJK SC"), QStringLiteral("WenQuanYi Micro Hei"),
                      QStringLiteral("Droid Sans Fallback")});
    font.setPixelSize(pixelSize);
    font.setWeight(weight);
    font.setHintingPreference(QFont::PreferNoHinting);
    return font;
}

void setFont(QWidget *widget, int pixelSize, QFont::Weight weight)
{
    if (widget)
        widget->setFont(getFont(pixelSize, weight));
}
