#pragma once

#include "qconfig.h"   // Theme, qconfig(), isDarkTheme() (fluent/config)

#include <QColor>
#include <QObject>
#include <QPointer>
#include <QString>

#include <memory>
#include <vector>

class QWidget;

// Style sheets that follow the theme.
//
// A StyleSheetBase names a Qt style sheet per theme (`path(theme)`), reads it (`content(theme)`)
// and sets it on a widget (`apply(widget)`). Applying registers the widget with the
// StyleSheetManager, which sets the sheet of the new theme on every registered widget whenever
// the theme changes (through setTheme() or the store's themeChanged signal). A widget leaves the
// registry when it is destroyed.

class StyleSheetBase
{
public:
    virtual ~StyleSheetBase() = default;

    // Resource or file path of the sheet for `theme` (AUTO means the effective theme).
    virtual QString path(Theme theme = Theme::AUTO) const = 0;

    // The sheet text for `theme`: the file at path(theme) read as UTF-8; empty when unreadable.
    virtual QString content(Theme theme = Theme::AUTO) const;

    // A copy of this sheet reference (kept by the manager for re-application).
    virtual std::unique_ptr<StyleSheetBase> clone() const = 0;

    // Sets content(theme) as the widget's style sheet and registers the widget, so that the
    // sheet of the new theme is set again on every theme change.
    void apply(QWidget *widget, Theme theme = Theme::AUTO) const;
};

// A style sheet given as literal text for light and dark (kit-internal and custom sheets).
class CustomStyleSheet final : public StyleSheetBase
{
public:
    CustomStyleSheet(QString lightQss, QString darkQss);
    QString path(Theme theme = Theme::AUTO) const override;   // always empty
    QString content(Theme theme = Theme::AUTO) const override;
    std::unique_ptr<StyleSheetBase> clone() const override;

private:
    QString m_light;
    QString m_dark;
};

class StyleSheetManager : public QObject
{
    Q_OBJECT
public:
    static StyleSheetManager &instance();

    void registerWidget(QWidget *widget, const StyleSheetBase &sheet);
    void deregisterWidget(QWidget *widget);
    bool isRegistered(const QWidget *widget) const;
    int count() const;

    // Sets the current theme's sheet on every registered widget, then emits themeRefreshed.
    void updateStyleSheets();

Q_SIGNALS:
    // Emitted after a theme change has been applied; kit widgets that paint themselves repaint.
    void themeRefreshed();

private:
    StyleSheetManager();
    struct Entry
    {
        QPointer<QWidget> widget;
        std::unique_ptr<StyleSheetBase> sheet;
    };
    std::vector<Entry> m_entries;
};

// Sets the theme in the configuration store (saved when `save` is true), and re-applies
// the registered style sheets and repaints kit widgets. LIGHT, DARK or AUTO.
void setTheme(Theme theme, bool save = false);

// The accent colour of the kit (Fluent blue); theme_tokens.h derives its variants by theme.
QColor themeColor();
