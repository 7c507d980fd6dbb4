/*
 * Turns icon names, file paths and QIcons into drawings through one render path. An icon supplies
 * a path for a theme, renderSvg() loads that file through a cache, optionally recolours it and
 * draws it, and FluentIconEngine wraps the same path so that a QIcon draws on demand at the
 * requested size. IconSource sits on top and holds either such an icon or a ready QIcon. An AUTO
 * theme is resolved when the path is asked for, so each paint uses the theme of that moment.
 */
#include "fluent_icon.h"

#include <QFile>
#include <QHash>
#include <QIconEngine>
#include <QImage>
#include <QPainter>
#include <QPixmap>
#include <QRegularExpression>
#include <QSvgRenderer>

namespace {

// Keeps contents for the life of the process, keyed by path. A failed read is cached as empty data
// too, so a file that appears or changes later isn't picked up.
QByteArray readFile(const QString &path)
{
    static QHash<QString, QByteArray> cache;
    auto it = cache.constFind(path);
    if (it != cache.constEnd())
        return *it;
    QFile file(path);
    QByteArray data;
    if (file.open(QIODevice::ReadOnly))
        data = file.readAll();
    cache.insert(path, data);
    return data;
}

// Replaces the black/white paint of a single-colour drawing by `color`.
QByteArray recolour(QByteArray svg, const QColor &color)
{
    if (!color.isValid())
        return svg;
    QString text = QString::fromUtf8(svg);
    // Matches only fill and stroke attributes with one of the listed values. With red, fill="#000"
    // becomes fill="#ff0000", while fill="none" and other colours stay as they are.
    static const QRegularExpression paint(
        QStringLiteral(R"re((fill|stroke)\s*=\s*"(#000000|#000|#ffffff|#fff|black|white|#2c2c2c|currentColor)")re"),
        QRegularExpression::CaseInsensitiveOption);
    const QString replacement = QStringLiteral("\\1=\"%1\"").arg(color.name(QColor::HexRgb));
    text.replace(paint, replacement);
    // The hex name above carries no alpha, so transparency goes on the svg element instead: alpha
    // 128 gives an opacity of about 0.5.
    if (color.alpha() < 255)
        text.replace(QStringLiteral("<svg "),
                     QStringLiteral("<svg opacity=\"%1\" ").arg(color.alphaF()));
    return text.toUtf8();
}

void renderSvg(QPainter *painter, const QRectF &rect, const QString &path, const QColor &color)
{
    const QByteArray data = readFile(path);
    if (data.isEmpty())
        return;
    QSvgRenderer renderer(color.isValid() ? recolour(data, color) : data);
    if (!renderer.isValid()) {
        // Not an SVG: draw it as an image.
        QImage image;
        // Loads the original bytes, not the recoloured ones, so raster images keep their own
        // colours. They are stretched to fill the rectangle.
        if (image.loadFromData(data)) {
            painter->save();
            painter->setRenderHint(QPainter::SmoothPixmapTransform);
            painter->drawImage(rect, image);
            painter->restore();
        }
        return;
    }
    renderer.render(painter, rect);
}

class FluentIconEngine final : public QIconEngine
{
public:
    FluentIconEngine(std::shared_ptr<const FluentIconBase> icon, Theme theme, QColor color)
        : m_icon(std::move(icon)), m_theme(theme), m_color(color)
    {
    }

    void paint(QPainter *painter, const QRect &rect, QIcon::Mode mode, QIcon::State) override
    {
        painter->save();
        // The opacity replaces the painter's current one; save() and restore() keep it from
        // leaking to the caller.
        if (mode == QIcon::Disabled)
            painter->setOpacity(0.5);
        else if (mode == QIcon::Selected)
            painter->setOpacity(0.7);
        m_icon->render(painter, rect, m_theme, m_color);
        painter->restore();
    }

    QPixmap pixmap(const QSize &size, QIcon::Mode mode, QIcon::State state) override
    {
        QImage image(size, QImage::Format_ARGB32_Premultiplied);
        // A new QImage has undefined pixels, so it must be cleared before an icon with transparent
        // parts is drawn.
        image.fill(Qt::transparent);
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        paint(&painter, QRect(QPoint(0, 0), size), mode, state);
        painter.end();
        return QPixmap::fromImage(image);
    }

    // Copies share the one icon object, which is const and so can't change under them.
    QIconEngine *clone() const override { return new FluentIconEngine(m_icon, m_theme, m_color); }

private:
    std::shared_ptr<const FluentIconBase> m_icon;
    Theme m_theme;
    QColor m_color;
};

// A plain file icon (SVG or image) seen through the FluentIconBase interface.
class FileIcon final : public FluentIconBase
{
public:
    explicit FileIcon(QString path) : m_path(std::move(path)) {}
    // The same file serves both themes, so the theme is ignored.
    QString path(Theme) const override { return m_path; }
    std::unique_ptr<FluentIconBase> clone() const override { return std::make_unique<FileIcon>(m_path); }

private:
    QString m_path;
};

}  // namespace

// Names the drawing's colour, not the theme: a dark theme gives "white".
QString getIconColor(Theme theme)
{
    if (theme == Theme::AUTO)
        return isDarkTheme() ? QStringLiteral("white") : QStringLiteral("black");
    return theme == Theme::DARK ? QStringLiteral("white") : QStringLiteral("black");
}

QIcon FluentIconBase::icon(Theme theme, const QColor &color) const
{
    // The engine gets its own copy, so the QIcon may outlive the object it was made from.
    std::shared_ptr<const FluentIconBase> self(clone().release());
    return QIcon(new FluentIconEngine(std::move(self), theme, color));
}

void FluentIconBase::render(QPainter *painter, const QRectF &rect, Theme theme, const QColor &color) const
{
    renderSvg(painter, rect, path(theme), color);
}

// The file name is the resource stem that path() completes, so it must match the resource exactly,
// as in PLAY_SOLID with "PlaySolid".
#define ZENTREL_FLUENT_ICON(member, file) const FluentIcon FluentIcon::member{QStringLiteral(file)};
ZENTREL_FLUENT_ICON(BRUSH, "Brush")
ZENTREL_FLUENT_ICON(CLOSE, "Close")
ZENTREL_FLUENT_ICON(DELETE, "Delete")
ZENTREL_FLUENT_ICON(FEEDBACK, "Feedback")
ZENTREL_FLUENT_ICON(FOLDER, "Folder")
ZENTREL_FLUENT_ICON(HELP, "Help")
ZENTREL_FLUENT_ICON(LANGUAGE, "Language")
ZENTREL_FLUENT_ICON(PALETTE, "Palette")
ZENTREL_FLUENT_ICON(PLAY_SOLID, "PlaySolid")
ZENTREL_FLUENT_ICON(SHARE, "Share")
ZENTREL_FLUENT_ICON(SPEED_HIGH, "SpeedHigh")
ZENTREL_FLUENT_ICON(SPEED_MEDIUM, "SpeedMedium")
ZENTREL_FLUENT_ICON(SPEED_OFF, "SpeedOff")
ZENTREL_FLUENT_ICON(SYNC, "Sync")
ZENTREL_FLUENT_ICON(TRANSPARENT, "Transparent")
ZENTREL_FLUENT_ICON(UPDATE, "Update")
ZENTREL_FLUENT_ICON(ZOOM, "Zoom")
ZENTREL_FLUENT_ICON(CHEVRON_DOWN, "ChevronDown")
ZENTREL_FLUENT_ICON(ACCEPT, "Accept")
ZENTREL_FLUENT_ICON(LINK, "Link")
#undef ZENTREL_FLUENT_ICON

QString FluentIcon::path(Theme theme) const
{
    // For CLOSE in a dark theme this gives ":/fluent/icons/Close_white.svg".
    return QStringLiteral(":/fluent/icons/%1_%2.svg").arg(m_name, getIconColor(theme));
}

std::unique_ptr<FluentIconBase> FluentIcon::clone() const { return std::make_unique<FluentIcon>(m_name); }

const InfoBarIcon InfoBarIcon::INFORMATION{QStringLiteral("Info")};
const InfoBarIcon InfoBarIcon::SUCCESS{QStringLiteral("Success")};
const InfoBarIcon InfoBarIcon::WARNING{QStringLiteral("Warning")};
const InfoBarIcon InfoBarIcon::ERROR{QStringLiteral("Error")};

QString InfoBarIcon::path(Theme theme) const
{
    // These files are named after the theme rather than the drawing colour, so a dark theme picks
    // "Info_dark.svg" where FluentIcon would pick a "_white" file.
    const bool dark = theme == Theme::AUTO ? isDarkTheme() : theme == Theme::DARK;
    return QStringLiteral(":/fluent/icons/info_bar/%1_%2.svg")
        .arg(m_name, dark ? QStringLiteral("dark") : QStringLiteral("light"));
}

std::unique_ptr<FluentIconBase> InfoBarIcon::clone() const { return std::make_unique<InfoBarIcon>(m_name); }

IconSource::IconSource(const QString &path)
{
    // An empty path leaves m_fluent unset, so icon() and render() fall through to the QIcon.
    if (!path.isEmpty())
        m_fluent = std::make_shared<FileIcon>(path);
}

QIcon IconSource::icon(Theme theme, const QColor &color) const
{
    if (m_fluent)
        return m_fluent->icon(theme, color);
    // A plain QIcon is returned unchanged; theme and colour apply only to icons held in m_fluent.
    return m_qicon;
}

void IconSource::render(QPainter *painter, const QRectF &rect, Theme theme, const QColor &color) const
{
    if (m_fluent) {
        m_fluent->render(painter, rect, theme, color);
        return;
    }
    if (!m_qicon.isNull())
        m_qicon.paint(painter, rect.toAlignedRect());
}
