#pragma once

#include "qconfig.h"   // Theme, isDarkTheme() (fluent/config)

#include <QColor>
#include <QIcon>
#include <QString>

#include <memory>

class QPainter;
class QRectF;

// Icons that follow the theme.
//
// A FluentIconBase names an SVG per theme (`path(theme)`): the kit draws the black variant in
// the light theme and the white one in the dark theme, and calls path() again at every paint, so
// a theme change shows the other variant at the next paint. `icon(theme, color)` gives a Qt icon;
// a valid `color` recolours the drawing (black/white strokes and fills are replaced).

// "white" for DARK, "black" for LIGHT; for AUTO "white" when the effective theme is dark.
QString getIconColor(Theme theme = Theme::AUTO);

class FluentIconBase
{
public:
    virtual ~FluentIconBase() = default;

    virtual QString path(Theme theme = Theme::AUTO) const = 0;
    virtual std::unique_ptr<FluentIconBase> clone() const = 0;

    // A Qt icon drawing the SVG at path(theme) at any size (recoloured when `color` is valid).
    // With theme AUTO the icon follows the theme in force at each paint.
    virtual QIcon icon(Theme theme = Theme::AUTO, const QColor &color = QColor()) const;

    // Draws the SVG of path(theme) into `rect` (recoloured when `color` is valid).
    void render(QPainter *painter, const QRectF &rect, Theme theme = Theme::AUTO,
                const QColor &color = QColor()) const;
};

// The kit's own icon set: our own single-colour SVG drawings, black and white, in the kit's
// resource (":/fluent/icons/<Name>_<black|white>.svg"). Members are objects, so that
// `FluentIcon::HELP` can be passed wherever an icon is taken.
class FluentIcon final : public FluentIconBase
{
public:
    static const FluentIcon BRUSH;
    static const FluentIcon CLOSE;
    static const FluentIcon DELETE;
    static const FluentIcon FEEDBACK;
    static const FluentIcon FOLDER;
    static const FluentIcon HELP;
    static const FluentIcon LANGUAGE;
    static const FluentIcon PALETTE;
    static const FluentIcon PLAY_SOLID;
    static const FluentIcon SHARE;
    static const FluentIcon SPEED_HIGH;
    static const FluentIcon SPEED_MEDIUM;
    static const FluentIcon SPEED_OFF;
    static const FluentIcon SYNC;
    static const FluentIcon TRANSPARENT;
    static const FluentIcon UPDATE;
    static const FluentIcon ZOOM;
    // Used by the kit itself.
    static const FluentIcon CHEVRON_DOWN;
    static const FluentIcon ACCEPT;
    static const FluentIcon LINK;

    explicit FluentIcon(QString name) : m_name(std::move(name)) {}
    QString name() const { return m_name; }
    QString path(Theme theme = Theme::AUTO) const override;
    std::unique_ptr<FluentIconBase> clone() const override;

private:
    QString m_name;
};

// The coloured icons of the info bars and toasts. Their drawings keep their own colours
// (a filled circle in the level colour with a white or black glyph, by theme).
class InfoBarIcon final : public FluentIconBase
{
public:
    static const InfoBarIcon INFORMATION;
    static const InfoBarIcon SUCCESS;
    static const InfoBarIcon WARNING;
    static const InfoBarIcon ERROR;

    explicit InfoBarIcon(QString name) : m_name(std::move(name)) {}
    QString name() const { return m_name; }
    QString path(Theme theme = Theme::AUTO) const override;   // ":/fluent/icons/info_bar/<Name>_<light|dark>.svg"
    std::unique_ptr<FluentIconBase> clone() const override;

private:
    QString m_name;
};

// What a kit widget accepts as its icon: a themed kit/app icon (FluentIconBase), a plain QIcon,
// or nothing. Copyable value.
class IconSource
{
public:
    IconSource() = default;
    IconSource(const FluentIconBase &icon) : m_fluent(icon.clone().release()) {}   // NOLINT implicit
    IconSource(const QIcon &icon) : m_qicon(icon) {}                                // NOLINT implicit
    // An SVG or image file drawn as it is (not themed), e.g. a resource path.
    IconSource(const QString &path);                                                 // NOLINT implicit
    IconSource(const char *path) : IconSource(QString::fromUtf8(path)) {}            // NOLINT implicit

    bool isNull() const { return !m_fluent && m_qicon.isNull(); }
    const FluentIconBase *fluent() const { return m_fluent.get(); }

    // The icon for the theme in force now (or for `theme`).
    QIcon icon(Theme theme = Theme::AUTO, const QColor &color = QColor()) const;
    void render(QPainter *painter, const QRectF &rect, Theme theme = Theme::AUTO,
                const QColor &color = QColor()) const;

private:
    std::shared_ptr<const FluentIconBase> m_fluent;
    QIcon m_qicon;
};
