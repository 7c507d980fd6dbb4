/*
 * Works out the settings folder and its two file paths together, once, and hands out references to
 * the stored strings.
 */
#include "settings.h"

#include <QDir>

namespace {

struct ResolvedPaths {
    QString folder;
    QString file;
    QString firmware;
};

const ResolvedPaths &paths()
{
    static const ResolvedPaths resolved = [] {
        ResolvedPaths p;
        // Started in /home/u, this gives /home/u/AppData; a later change of directory has no
        // effect.
        p.folder = QDir::current().absoluteFilePath(QStringLiteral("AppData"));
        p.file = QDir(p.folder).filePath(QStringLiteral("config.json"));
        p.firmware = QDir(p.folder).filePath(QStringLiteral("Zentrel_Firmware.bin"));
        return p;
    }();
    return resolved;
}

} // namespace

const QString &CONFIG_FOLDER() { return paths().folder; }
const QString &CONFIG_FILE() { return paths().file; }
const QString &OFFICIAL_FIRMWARE_PATH() { return paths().firmware; }
