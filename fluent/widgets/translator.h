#pragma once

#include <QLocale>
#include <QTranslator>

// The kit's own texts ("OK", "Cancel", "On", "Off", "Close") in Simplified Chinese, Traditional
// Chinese (Hong Kong and Taiwan) and Japanese; English needs no catalogue. Install it on the
// application like any translator.
class FluentTranslator : public QTranslator
{
    Q_OBJECT
public:
    explicit FluentTranslator(const QLocale &locale = QLocale(), QObject *parent = nullptr);
    void load(const QLocale &locale);
    bool isLoaded() const { return m_loaded; }

private:
    bool m_loaded = false;
};

// The catalogue of the kit's extension widgets (toasts, drawers, range sliders).
class ProTranslator : public QTranslator
{
    Q_OBJECT
public:
    explicit ProTranslator(const QLocale &locale = QLocale(), QObject *parent = nullptr);
    void load(const QLocale &locale);
    bool isLoaded() const { return m_loaded; }

private:
    bool m_loaded = false;
};
