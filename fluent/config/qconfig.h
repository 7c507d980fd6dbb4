#pragma once

#include "config_item.h"

#include <QJsonObject>
#include <QList>
#include <QMetaType>
#include <QObject>
#include <QString>

#include <functional>

// Colour theme. The effective theme is always LIGHT or DARK; AUTO follows the system.
enum class Theme { LIGHT, DARK, AUTO };
Q_DECLARE_METATYPE(Theme)

// "Light", "Dark", "Auto".
QString themeValue(Theme theme);

// A configuration: a set of items and the settings file they are saved to.
//
// The settings file is one JSON object with one member per group, each an object that
// maps the group's item keys to their stored forms. load() only ever reads it, and only a
// regular file of at most MaxFileSize bytes; set() rewrites it whole, atomically (a
// temporary file renamed over the old one), whenever an item takes a new value. Groups and
// keys of the file that match no item (a newer version's settings, a user's additions) are
// written back unchanged. A failed write is reported, leaves the previous file and the value
// in memory, and is announced by saveFailed.
//
// The kit's own theme item themeMode (group "QFluentWidgets", key "ThemeMode") belongs
// to every configuration. Derived configurations declare their items as members and
// register them with addItem() in their constructor.
class QConfig : public QObject
{
    Q_OBJECT

public:
    enum class Report { Warning, Error };

    // No settings file is larger; a larger file is not read.
    static constexpr qint64 MaxFileSize = 1024 * 1024;

    explicit QConfig(QObject *parent = nullptr);
    ~QConfig() override;

    OptionsConfigItem themeMode;

    // Every registered item, themeMode first, then in registration order.
    const QList<ConfigItem *> &items() const { return m_items; }

    QVariant get(const ConfigItem &item) const { return item.value(); }

    // The store's set operation. The value is corrected by the item's validator; when it
    // equals the held value nothing happens and false is returned. Otherwise the item
    // takes it, the settings file of the item's configuration is written (when save is
    // true), appRestartSig is emitted for an item with the restart flag and themeChanged
    // for themeMode. Returns true when the value changed (even if the write failed).
    bool set(ConfigItem &item, const QVariant &value, bool save = true);

    // Binds the store to config (this configuration when config is nullptr) and to the
    // settings file at path, then reads the file. A missing, unreadable or malformed file
    // leaves every item as it is; a stored value that its item does not accept is
    // reported and ignored, as if it were missing (the item keeps the value it held, its
    // default on a fresh configuration). A path that is not a regular file (a folder, a
    // pipe, a device) or a file larger than MaxFileSize counts as broken; reading never
    // blocks. Never creates or writes the file.
    void load(const QString &path, QConfig *config = nullptr);

    // Writes every item, and every group and key read from the file that matches no item,
    // to the settings file; false (a report, and lastSaveError()) on failure.
    bool save();

    // Why the last save() failed, in one sentence; empty after a successful one.
    const QString &lastSaveError() const { return m_saveError; }

    const QString &filePath() const { return m_file; }

    // The settings file's JSON form of the items (without the file's unknown members).
    QJsonObject toJson() const;

    // The effective theme, LIGHT or DARK: themeMode unless it is AUTO; for AUTO the
    // system's choice once an application object exists and a probe is installed,
    // otherwise LIGHT.
    Theme theme() const;

    // The probe that tells whether the system prefers a dark theme. Installed by the
    // widget layer (it reads the application palette, which Qt Core cannot see).
    static void setSystemDarkProbe(std::function<bool()> probe);

Q_SIGNALS:
    // An item with the restart flag took a new value.
    void appRestartSig();
    // themeMode took a new value (the item's value, AUTO possible; theme() resolves it).
    void themeChanged(Theme theme);
    // set() gave item a new value but the settings file could not be written; reason says
    // why (the value stays in memory, the previous file on disk).
    void saveFailed(ConfigItem *item, const QString &reason);

protected:
    // Registers an item of this configuration (a member of the derived class).
    void addItem(ConfigItem &item);

    // Where the configuration's warnings and errors go; Qt's message handler by default.
    virtual void report(Report level, const QString &message) const;

private:
    void readFile();
    // The file's bytes, or an empty array with a reason in *why when it is not a regular
    // file or is too large, or cannot be opened or read (then *unreadable is set).
    QByteArray readBounded(QString *why, bool *unreadable) const;

    QList<ConfigItem *> m_items;
    QString m_file;
    QJsonObject m_stored;   // the file's object as last read or written
    QString m_saveError;
};

// The one configuration store: the configuration bound by the last load(), or the kit's
// own default configuration before any load.
QConfig &qconfig();

// True when the store's effective theme is dark.
bool isDarkTheme();
