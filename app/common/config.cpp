/*
 * Defines the client's settings with their defaults, allowed values and stored forms, and loads
 * them on first use. cfg() creates the single Config, and loadConfig presets the theme before the
 * file is read into it. The language setting passes through LanguageSerializer, which writes a
 * locale name and finds the member again by comparing parsed locales. The Windows build number
 * decides just the default of micaEnabled.
 */
#include "config.h"

#include "logger.h"
#include "settings.h"

#include <QOperatingSystemVersion>

namespace {

QVariantList languageOptions()
{
    QVariantList options;
    for (Language l : allLanguages())
        options << QVariant::fromValue(l);
    return options;
}

// Compares the three identifying parts because QLocale's own == also takes number options into
// account.
bool sameLocale(const QLocale &a, const QLocale &b)
{
    return a.language() == b.language() && a.script() == b.script()
        && a.territory() == b.territory();
}

bool micaDefault()
{
    // The static asks the system for its build once; later calls reuse the answer.
    static const bool value = isWin11();
    return value;
}

} // namespace

const QList<Language> &allLanguages()
{
    // AUTO has to stay last: fromText returns the first match, and AUTO stands for the system
    // locale. On a zh_CN system the text "zh_CN" must give CHINESE_SIMPLIFIED, not AUTO.
    static const QList<Language> all{Language::CHINESE_SIMPLIFIED, Language::CHINESE_TRADITIONAL,
                                     Language::ENGLISH, Language::JAPANESE, Language::AUTO};
    return all;
}

QLocale languageLocale(Language language)
{
    switch (language) {
    case Language::CHINESE_SIMPLIFIED:
        return QLocale(QLocale::Chinese, QLocale::China);
    case Language::CHINESE_TRADITIONAL:
        return QLocale(QLocale::Chinese, QLocale::HongKong);
    case Language::ENGLISH:
        // With no territory given, Qt picks the language's default one, which makes this en_US and
        // the Japanese locale ja_JP.
        return QLocale(QLocale::English);
    case Language::JAPANESE:
        return QLocale(QLocale::Japanese);
    case Language::AUTO:
        break;
    }
    // Taken once, so a locale changed while the program runs does not alter what AUTO means.
    static const QLocale system = QLocale::system();
    return system;
}

QString LanguageSerializer::toText(Language language)
{
    // Must come before the locale lookup. On a Japanese system AUTO would otherwise be stored as
    // "ja_JP" and read back as JAPANESE, losing the automatic choice.
    if (language == Language::AUTO)
        return ConfigKeys::AUTO;
    return languageLocale(language).name();
}

std::optional<Language> LanguageSerializer::fromText(const QString &text)
{
    if (text == ConfigKeys::AUTO)
        return Language::AUTO;
    const QLocale parsed(text);
    // Qt answers a name it cannot parse with the C locale.
    if (parsed.language() == QLocale::C && text != QLatin1String("C"))
        return std::nullopt;
    // AUTO takes part in this search through the system locale: on a German system "de_DE" matches
    // none of the four fixed locales and then gives AUTO.
    for (Language l : allLanguages()) {
        if (sameLocale(languageLocale(l), parsed))
            return l;
    }
    return std::nullopt;
}

QJsonValue LanguageSerializer::serialize(const QVariant &value) const
{
    return toText(value.value<Language>());
}

QVariant LanguageSerializer::deserialize(const QJsonValue &value) const
{
    // A number, null or other non-string value ends the same way as an unknown name, as an invalid
    // QVariant.
    if (!value.isString())
        return {};
    const std::optional<Language> l = fromText(value.toString());
    return l ? QVariant::fromValue(*l) : QVariant();
}

int windowsBuildNumber()
{
#ifdef Q_OS_WIN
    // Windows reports its build as the third version part: 10.0.22631 gives 22631.
    return QOperatingSystemVersion::current().microVersion();
#else
    // Being below 22000, this makes isWin11() false without a platform test of its own.
    return -1;
#endif
}

bool isWin11()
{
    return isWin11Build(windowsBuildNumber());
}

Config::Config(QObject *parent)
    : QConfig(parent),
      micaEnabled(ConfigKeys::GROUP_MAIN_WINDOW, ConfigKeys::MICA_ENABLED, micaDefault(),
                  std::make_shared<BoolValidator>()),
      dpiScale(ConfigKeys::GROUP_MAIN_WINDOW, ConfigKeys::DPI_SCALE, QString(ConfigKeys::AUTO),
               std::make_shared<OptionsValidator>(
                   QVariantList{1, 1.25, 1.5, 1.75, 2, QString(ConfigKeys::AUTO)}),
               {}, true),
      language(ConfigKeys::GROUP_MAIN_WINDOW, ConfigKeys::LANGUAGE, QVariant::fromValue(Language::AUTO),
               std::make_shared<OptionsValidator>(languageOptions()),
               std::make_shared<LanguageSerializer>(), true),
      checkUpdateAtStartUp(ConfigKeys::GROUP_UPDATE, ConfigKeys::CHECK_UPDATE_AT_START_UP, true,
                           std::make_shared<BoolValidator>()),
      antiAliasing(ConfigKeys::GROUP_WAVEFORM, ConfigKeys::ANTI_ALIASING, false,
                   std::make_shared<BoolValidator>(), {}, true),
      firmwareMode(ConfigKeys::GROUP_FIRMWARE, ConfigKeys::FIRMWARE_MODE, 0,
                   std::make_shared<OptionsValidator>(QVariantList{0, 1}), {}, false),
      customFirmwarePath(ConfigKeys::GROUP_FIRMWARE, ConfigKeys::CUSTOM_FIRMWARE_PATH, QString(),
                         {}, std::make_shared<ConfigSerializer>()),
      localFirmwareVersion(ConfigKeys::GROUP_FIRMWARE, ConfigKeys::LOCAL_FIRMWARE_VERSION,
                           QString(ConfigKeys::NO_FIRMWARE), {}, std::make_shared<ConfigSerializer>()),
      localReleaseDate(ConfigKeys::GROUP_FIRMWARE, ConfigKeys::LOCAL_RELEASE_DATE,
                       QString(ConfigKeys::NO_FIRMWARE), {}, std::make_shared<ConfigSerializer>())
{
    // The casts give the braced list one element type, ConfigItem*, which the loop needs to deduce
    // it. A new item has to be named here too, or it never reaches addItem.
    for (ConfigItem *item : {static_cast<ConfigItem *>(&micaEnabled), static_cast<ConfigItem *>(&dpiScale),
                             static_cast<ConfigItem *>(&language), &checkUpdateAtStartUp,
                             &antiAliasing, static_cast<ConfigItem *>(&firmwareMode),
                             &customFirmwarePath, &localFirmwareVersion, &localReleaseDate})
        addItem(*item);
}

// Any level other than Error is logged as a warning. The logged position is the call in this
// method, not the place that reported the problem.
void Config::report(Report level, const QString &message) const
{
    if (level == Report::Error)
        logger.error(message);
    else
        logger.warning(message);
}

void loadConfig(Config &config, const QString &path)
{
    // Set before the load, so that it serves as the starting value and cannot replace a theme read
    // from the file.
    config.themeMode.setValue(QVariant::fromValue(Theme::AUTO));
    qconfig().load(path, &config);
}

Config &cfg()
{
    // Loading is part of the static's initialization, so concurrent first callers wait for a
    // loaded object. Code reached from loadConfig must not call cfg(), since re-entering that
    // initialization is undefined. The object is never deleted and stays usable during shutdown.
    static Config *config = [] {
        auto *c = new Config;
        loadConfig(*c, CONFIG_FILE());
        return c;
    }();
    return *config;
}
