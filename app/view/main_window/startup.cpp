#include "startup.h"

#include "config_keys.h"

#include <QCoreApplication>

QString scaleFactorText(const QVariant &dpiScale)
{
    if (dpiScale.typeId() == QMetaType::QString)
        return {};   // "Auto": the only text option
    bool ok = false;
    const double factor = dpiScale.toDouble(&ok);
    if (!ok)
        return {};
    return QString::number(factor, 'g', QLocale::FloatingPointShortest);
}

void applyInterfaceZoom(const QVariant &dpiScale)
{
    if (dpiScale.toString() == ConfigKeys::AUTO)
        return;
    const QString factor = scaleFactorText(dpiScale);
    if (factor.isEmpty())
        return;
    qputenv("QT_ENABLE_HIGHDPI_SCALING", "0");
    qputenv("QT_SCALE_FACTOR", factor.toLatin1());
}

InterfaceTranslators::InterfaceTranslators(const QLocale &locale) : fluent(locale), pro(locale)
{
    // The result is not checked: without a catalogue (English) the texts stay as they are.
    (void)app.load(locale, QStringLiteral("app"), QStringLiteral("."), QStringLiteral(":/app/i18n"));
}

InterfaceTranslators::~InterfaceTranslators()
{
    if (m_installed) {
        QCoreApplication::removeTranslator(&app);
        QCoreApplication::removeTranslator(&pro);
        QCoreApplication::removeTranslator(&fluent);
    }
}

void InterfaceTranslators::install()
{
    QCoreApplication::installTranslator(&fluent);
    QCoreApplication::installTranslator(&pro);
    QCoreApplication::installTranslator(&app);
    m_installed = true;
}
