#pragma once

#include <QFont>

class QWidget;

// The kit's typeface: Segoe UI / Microsoft YaHei / PingFang with portable fallbacks.
QFont getFont(int pixelSize = 14, QFont::Weight weight = QFont::Normal);

// Sets the kit's font of `pixelSize` and `weight` on a widget.
void setFont(QWidget *widget, int pixelSize = 14, QFont::Weight weight = QFont::Normal);
