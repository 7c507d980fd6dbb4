#pragma once

#include "translator.h"

#include <QLocale>
#include <QString>
#include <QTranslator>
#include <QVariant>

// Pieces of the start-up sequence that main() runs in order (see main.cpp).

// The QT_SCALE_FACTOR text of an interface zoom value: the shortest decimal form ("1", "1.25",
// "1.5", "1.75", "2"); empty for "Auto" (and for anything that is not a number).
QString scaleFactorText(const QVariant &dpiScale);

// Interface zoom, before the application object exists: for a value other than "Auto",
// QT_ENABLE_HIGHDPI_SCALING = "0" and QT_SCALE_FACTOR = scaleFactorText(dpiScale); for "Auto"
// the environment is left as it is.
void applyInterfaceZoom(const QVariant &dpiScale);

// The three translators of the interface language, created in this order: the kit's, the kit
// extension's, the program's own (":/app/i18n/app.<locale>.qm"; none for English). install()
// puts them into the application in the same order, so the program's own translation wins;
// they are removed again when this object is destroyed.
class InterfaceTranslators
{
public:
    explicit InterfaceTranslators(const QLocale &locale);
    ~InterfaceTranslators();
    InterfaceTranslators(const InterfaceTranslators &) = delete;
    InterfaceTranslators &operator=(const InterfaceTranslators &) = delete;

    void install();

    FluentTranslator fluent;
    ProTranslator pro;
    QTranslator app;

private:
    bool m_installed = false;
};
