/*
 * Turns the current theme into style sheets and keeps widgets in step with it. Applying a sheet
 * sets its text on the widget and stores a clone in one shared manager, which asks that clone for
 * new text at each refresh. A refresh runs in a fixed order: application palette and sheet,
 * registered widgets, the themeRefreshed signal, then repaints of the top-level windows. The
 * system's own light or dark choice is read from the palette once and cached, which has to happen
 * before the first refresh overwrites that palette.
 */
#include "style_sheet_base.h"

#include "theme_tokens.h"

#include <QApplication>
#include <QFile>
#include <QPalette>
#include <QStyle>
#include <QWidget>

#include <algorithm>

namespace {

// Resolves AUTO at the moment of the call, so callers only have to tell DARK from LIGHT.
Theme effectiveTheme(Theme theme)
{
    if (theme == Theme::AUTO)
        return isDarkTheme() ? Theme::DARK : Theme::LIGHT;
    return theme;
}

// Plain Qt widgets used next to the kit (spin boxes, line edits, scroll bars, tool tips)
// follow the theme through the application palette and one small application sheet.
QString applicationSheet(bool dark)
{
    const auto &p = dark ? fluent_tokens::dark() : fluent_tokens::light();
    // HexArgb writes the alpha first, the form Qt style sheets read, so translucent tokens keep
    // their alpha: the light controlBorder, black with alpha 19, becomes #13000000.
    const QString fill = p.controlFill.name(QColor::HexArgb);
    const QString fillHover = p.controlFillHover.name(QColor::HexArgb);
    const QString border = p.controlBorder.name(QColor::HexArgb);
    const QString bottom = p.controlBottomBorder.name(QColor::HexArgb);
    const QString text = p.textPrimary.name(QColor::HexArgb);
    const QString accent = fluent_tokens::accent().name(QColor::HexArgb);
    const QString handle = (dark ? QColor(255, 255, 255, 90) : QColor(0, 0, 0, 90)).name(QColor::HexArgb);
    const QString focusFill = (dark ? QColor(30, 30, 30, 180) : QColor(255, 255, 255)).name(QColor::HexArgb);
    // The placeholders are filled by position in one arg() call, so %10 is the tenth argument and
    // not %1 followed by a zero; keep the numbers and the argument order in step.
    return QStringLiteral(
               "QAbstractSpinBox, QLineEdit {"
               " background: %1; border: 1px solid %3; border-bottom: 1px solid %4;"
               " border-radius: 5px; padding: 4px 8px; color: %5;"
               " selection-background-color: %6; min-height: 22px; }"
               "QAbstractSpinBox:hover, QLineEdit:hover { background: %2; }"
               "QAbstractSpinBox:focus, QLineEdit:focus { background: %8; border-bottom: 2px solid %6; }"
               "QAbstractSpinBox:disabled, QLineEdit:disabled { color: %9; }"
               "QAbstractSpinBox::up-button, QAbstractSpinBox::down-button { width: 0px; border: none; }"
               "QToolTip { background: %10; color: %5; border: 1px solid %3; border-radius: 4px; padding: 4px 8px; }"
               "QScrollBar:vertical { background: transparent; width: 8px; margin: 2px; }"
               "QScrollBar:horizontal { background: transparent; height: 8px; margin: 2px; }"
               "QScrollBar::handle { background: %7; border-radius: 2px; min-height: 30px; min-width: 30px; }"
               "QScrollBar::add-line, QScrollBar::sub-line, QScrollBar::add-page, QScrollBar::sub-page"
               " { background: transparent; border: none; width: 0px; height: 0px; }")
        .arg(fill, fillHover, border, bottom, text, accent, handle, focusFill,
             p.textDisabled.name(QColor::HexArgb), p.flyoutBackground.name(QColor::HexArgb));
}

bool g_systemDarkKnown = false;
bool g_systemDark = false;

// Judges the platform theme by contrast: a window colour darker than its text means dark, so a
// window lightness of 240 behind text of 0 gives false. Without an application object it answers
// false and leaves the cache unset, so a later call can still read the real palette.
bool systemPrefersDark()
{
    if (g_systemDarkKnown)
        return g_systemDark;
    auto *app = qobject_cast<QGuiApplication *>(QCoreApplication::instance());
    if (!app)
        return false;
    const QPalette pal = QGuiApplication::palette();
    g_systemDark = pal.color(QPalette::Window).lightness() < pal.color(QPalette::WindowText).lightness();
    g_systemDarkKnown = true;
    return g_systemDark;
}

void applyApplicationTheme()
{
    systemPrefersDark();   // remember the platform's choice before the palette changes
    auto *app = qobject_cast<QApplication *>(QCoreApplication::instance());
    if (!app)
        return;
    const bool dark = isDarkTheme();
    const auto &t = dark ? fluent_tokens::dark() : fluent_tokens::light();
    QPalette pal = app->palette();
    const QColor base = dark ? QColor(39, 39, 39) : QColor(255, 255, 255);
    pal.setColor(QPalette::Window, t.windowBackground);
    pal.setColor(QPalette::WindowText, t.textPrimary);
    pal.setColor(QPalette::Base, base);
    pal.setColor(QPalette::AlternateBase, t.windowBackground);
    pal.setColor(QPalette::Text, t.textPrimary);
    pal.setColor(QPalette::Button, dark ? QColor(45, 45, 45) : QColor(251, 251, 251));
    pal.setColor(QPalette::ButtonText, t.textPrimary);
    pal.setColor(QPalette::ToolTipBase, t.flyoutBackground);
    pal.setColor(QPalette::ToolTipText, t.textPrimary);
    pal.setColor(QPalette::PlaceholderText, t.textSecondary);
    pal.setColor(QPalette::Highlight, fluent_tokens::accent());
    pal.setColor(QPalette::HighlightedText, t.textOnAccent);
    pal.setColor(QPalette::Link, fluent_tokens::accent());
    // setColor() without a group writes the role for every colour group, so the disabled colours
    // must come after the general ones or they would be overwritten.
    pal.setColor(QPalette::Disabled, QPalette::WindowText, t.textDisabled);
    pal.setColor(QPalette::Disabled, QPalette::Text, t.textDisabled);
    pal.setColor(QPalette::Disabled, QPalette::ButtonText, t.textDisabled);
    app->setPalette(pal);
    app->setStyleSheet(applicationSheet(dark));
}

}  // namespace

QString StyleSheetBase::content(Theme theme) const
{
    QFile file(path(theme));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll());
}

// The theme argument counts only for this first setting: the registry does not keep it and later
// refreshes ask for AUTO, so a widget given DARK here follows the effective theme from the next
// refresh on. A null widget is ignored.
void StyleSheetBase::apply(QWidget *widget, Theme theme) const
{
    if (!widget)
        return;
    widget->setStyleSheet(content(theme));
    StyleSheetManager::instance().registerWidget(widget, *this);
}

CustomStyleSheet::CustomStyleSheet(QString lightQss, QString darkQss)
    : m_light(std::move(lightQss)), m_dark(std::move(darkQss))
{
}

QString CustomStyleSheet::path(Theme) const { return {}; }

QString CustomStyleSheet::content(Theme theme) const
{
    return effectiveTheme(theme) == Theme::DARK ? m_dark : m_light;
}

std::unique_ptr<StyleSheetBase> CustomStyleSheet::clone() const
{
    return std::make_unique<CustomStyleSheet>(m_light, m_dark);
}

StyleSheetManager &StyleSheetManager::instance()
{
    static StyleSheetManager *manager = new StyleSheetManager;   // lives for the whole run
    return *manager;
}

StyleSheetManager::StyleSheetManager()
{
    // AUTO follows the system: decided from the application palette as the platform gave it,
    // read before the kit sets a palette of its own.
    QConfig::setSystemDarkProbe([] { return systemPrefersDark(); });
    connect(&qconfig(), &QConfig::themeChanged, this, [this] { updateStyleSheets(); });
}

// Keeps one entry per widget. A repeated call swaps the stored sheet and returns before connect(),
// so the destroyed handler is not connected again. The sheet is cloned because the caller's object
// may be a temporary.
void StyleSheetManager::registerWidget(QWidget *widget, const StyleSheetBase &sheet)
{
    auto it = std::find_if(m_entries.begin(), m_entries.end(),
                           [widget](const Entry &e) { return e.widget == widget; });
    if (it != m_entries.end()) {
        it->sheet = sheet.clone();
        return;
    }
    m_entries.push_back(Entry{widget, sheet.clone()});
    connect(widget, &QObject::destroyed, this, [this, widget] { deregisterWidget(widget); });
}

// Qt clears QPointers before it emits destroyed, so on that path the entry is found by isNull()
// and the pointer comparison alone would miss it. The comparison serves direct calls for a living
// widget.
void StyleSheetManager::deregisterWidget(QWidget *widget)
{
    m_entries.erase(std::remove_if(m_entries.begin(), m_entries.end(),
                                   [widget](const Entry &e) {
                                       return e.widget.isNull() || e.widget == widget;
                                   }),
                    m_entries.end());
}

bool StyleSheetManager::isRegistered(const QWidget *widget) const
{
    return std::any_of(m_entries.begin(), m_entries.end(),
                       [widget](const Entry &e) { return e.widget == widget; });
}

int StyleSheetManager::count() const
{
    return int(std::count_if(m_entries.begin(), m_entries.end(),
                             [](const Entry &e) { return !e.widget.isNull(); }));
}

void StyleSheetManager::updateStyleSheets()
{
    applyApplicationTheme();
    // The loop walks m_entries directly, so nothing triggered by setStyleSheet() may register a
    // new widget or destroy a registered one meanwhile: either would invalidate the iterators.
    for (auto &entry : m_entries) {
        if (entry.widget)
            entry.widget->setStyleSheet(entry.sheet->content(Theme::AUTO));
    }
    Q_EMIT themeRefreshed();
    // Painted kit widgets take their colours at paint time; repaint every visible window.
    if (auto *app = qobject_cast<QApplication *>(QCoreApplication::instance())) {
        for (QWidget *w : app->topLevelWidgets())
            w->update();
    }
}

void setTheme(Theme theme, bool save)
{
    StyleSheetManager::instance();   // installs the system theme probe before AUTO is resolved
    qconfig().set(qconfig().themeMode, QVariant::fromValue(theme), save);
    // Refreshes whether or not the store emits themeChanged; if it does emit, the refresh simply
    // runs again with the same result.
    StyleSheetManager::instance().updateStyleSheets();
}

QColor themeColor() { return QColor(0, 120, 212); }
