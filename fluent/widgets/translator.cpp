/*
 * Loads the compiled catalogue for a locale from the application's resources and records whether
 * that succeeded; both translators share one loader and differ only in the catalogue's base name.
 */
#include "translator.h"

namespace {

bool loadCatalogue(QTranslator &translator, const QLocale &locale, const QString &name)
{
    // English is the source language: no catalogue.
    if (locale.language() == QLocale::English || locale.language() == QLocale::C)
        return false;
    // For ja_JP the kit's translator asks for fluent.ja_JP.qm; if that is absent, Qt goes on to
    // shorter names such as fluent.ja.qm.
    return translator.load(QStringLiteral(":/fluent/i18n/%1.%2.qm").arg(name, locale.name()));
}

}  // namespace

FluentTranslator::FluentTranslator(const QLocale &locale, QObject *parent) : QTranslator(parent) { load(locale); }

void FluentTranslator::load(const QLocale &locale)
{
    m_loaded = loadCatalogue(*this, locale, QStringLiteral("fluent"));
}

ProTranslator::ProTranslator(const QLocale &locale, QObject *parent) : QTranslator(parent) { load(locale); }

void ProTranslator::load(const QLocale &locale)
{
    m_loaded = loadCatalogue(*this, locale, QStringLiteral("fluent_pro"));
}
