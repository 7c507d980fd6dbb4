#pragma once

#include <QString>

// Fixed settings of the build: version, About-card rights line, web endpoints and the
// folder that holds the settings file and the downloaded firmware image.

inline constexpr const char *VERSION = "0.1.4";
inline constexpr int YEAR = 2026;
inline constexpr const char *AUTHOR = "Zentrel Instruments";

inline constexpr const char *HELP_URL = "https://www.zentrel.example/meter/introduction";
inline constexpr const char *DOC_URL = "https://www.zentrel.example/";
inline constexpr const char *FEEDBACK_URL = "https://www.zentrel.example/community";
inline constexpr const char *DOWNLOAD_URL = "https://www.zentrel.example/download";
inline constexpr const char *CLIENT_VERSION_URL = "https://www.zentrel.example/api/client/version.json";
inline constexpr const char *FIRMWARE_VERSION_URL = "https://www.zentrel.example/resources/Zentrel/firmware_version.json";
inline constexpr const char *RELEASE_NOTES_URL = "https://www.zentrel.example/content/Zentrel/others/release_note.html";
inline constexpr const char *REPO_URL = "https://code.zentrel.example/zentrel/meter-client";

// Packaged-build flag and the switch that keeps DEBUG logging in packaged builds.
inline constexpr bool IS_FROZEN = false;
inline constexpr bool FORCE_DEBUG = true;

// "AppData" made absolute against the working directory at first use; the three paths
// keep these values for the whole run. The folder is not created here.
const QString &CONFIG_FOLDER();
const QString &CONFIG_FILE();
const QString &OFFICIAL_FIRMWARE_PATH();
