#pragma once

#include "config_keys.h"
#include "qconfig.h"

#include <QList>
#include <QLocale>
#include <QMetaType>

#include <optional>

// Interface languages, in the order the settings page lists them.
enum class Language { CHINESE_SIMPLIFIED, CHINESE_TRADITIONAL, ENGLISH, JAPANESE, AUTO };
Q_DECLARE_METATYPE(Language)

// The five members in declaration order.
const QList<Language> &allLanguages();

// The locale a member stands for: zh_CN, zh_HK, en_US, ja_JP; for AUTO the system locale
// as it was when first asked for.
QLocale languageLocale(Language language);

// Stores a Language as "Auto" or its locale name ("zh_CN", "zh_HK", "en_US", "ja_JP").
class LanguageSerializer : public ConfigSerializer
{
public:
    QJsonValue serialize(const QVariant &value) const override;
    // An invalid QVariant when the text names no member (see fromText).
    QVariant deserialize(const QJsonValue &value) const override;

    static QString toText(Language language);
    // AUTO for exactly "Auto"; otherwise the first member (in declaration order) whose
    // locale is the one Qt parses from text ("zh-CN" is zh_CN). Texts Qt cannot parse
    // as a locale name ("auto", "xx_YY") and locales of no member give nullopt.
    static std::optional<Language> fromText(const QString &text);
};

// Windows build number of the running system; -1 off Windows.
int windowsBuildNumber();
// True for Windows builds 22000 and later.
constexpr bool isWin11Build(int build) { return build >= 22000; }
// True when running on Windows build 22000 or later; false off Windows.
bool isWin11();

// The client's settings. Items, in declaration order, besides the kit's themeMode.
class Config : public QConfig
{
    Q_OBJECT

public:
    explicit Config(QObject *parent = nullptr);

    ConfigItem micaEnabled;           // bool, default isWin11()
    OptionsConfigItem dpiScale;       // 1, 1.25, 1.5, 1.75, 2 or "Auto"; restart
    OptionsConfigItem language;       // Language; restart
    ConfigItem checkUpdateAtStartUp;  // bool, default true
    ConfigItem antiAliasing;          // bool, default false; restart
    OptionsConfigItem firmwareMode;   // 0 official image, 1 custom file
    ConfigItem customFirmwarePath;    // text, "" when none chosen
    ConfigItem localFirmwareVersion;  // text, "NULL" when no official image is held
    ConfigItem localReleaseDate;      // text, "NULL" when no official image is held

    Language languageValue() const { return language.value().value<Language>(); }

protected:
    void report(Report level, const QString &message) const override;
};

// Prepares a freshly created configuration for use: themeMode is set to AUTO in memory
// only (nothing written, no signal), then the store is bound to config and reads path.
void loadConfig(Config &config, const QString &path);

// The one configuration, created and loaded from CONFIG_FILE() at first use.
Config &cfg();
