#pragma once

#include <QLatin1String>

// Groups and keys of the settings file "config.json". Call sites use these names, never
// the literals.
namespace ConfigKeys {

inline constexpr QLatin1String GROUP_MAIN_WINDOW{"MainWindow"};
inline constexpr QLatin1String GROUP_UPDATE{"Update"};
inline constexpr QLatin1String GROUP_WAVEFORM{"Waveform"};
inline constexpr QLatin1String GROUP_FIRMWARE{"Firmware"};
// The widget kit's own group (theme mode).
inline constexpr QLatin1String GROUP_KIT{"QFluentWidgets"};

inline constexpr QLatin1String MICA_ENABLED{"MicaEnabled"};
inline constexpr QLatin1String DPI_SCALE{"DpiScale"};
inline constexpr QLatin1String LANGUAGE{"Language"};
inline constexpr QLatin1String CHECK_UPDATE_AT_START_UP{"CheckUpdateAtStartUp"};
inline constexpr QLatin1String ANTI_ALIASING{"AntiAliasing"};
inline constexpr QLatin1String FIRMWARE_MODE{"Mode"};
inline constexpr QLatin1String CUSTOM_FIRMWARE_PATH{"CustomPath"};
inline constexpr QLatin1String LOCAL_FIRMWARE_VERSION{"LocalVersion"};
inline constexpr QLatin1String LOCAL_RELEASE_DATE{"LocalReleaseDate"};
inline constexpr QLatin1String THEME_MODE{"ThemeMode"};

// Stored form of the automatic choice of dpiScale and language.
inline constexpr QLatin1String AUTO{"Auto"};
// Stored form of "no official firmware image held".
inline constexpr QLatin1String NO_FIRMWARE{"NULL"};

} // namespace ConfigKeys
