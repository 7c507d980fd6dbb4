#pragma once

// Helpers of the firmware page tests: the settings file and the firmware items, the bars and
// toasts the page shows, and the serial-port lock.

#include "config.h"
#include "info_bar.h"
#include "progress_toast.h"
#include "serial_worker.h"
#include "settings.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>
#include <QWidget>

namespace firmware_test {

// The firmware items as the settings file holds them; an empty object when there is no file.
inline QJsonObject storedFirmwareGroup()
{
    QFile file(CONFIG_FILE());
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QJsonDocument::fromJson(file.readAll()).object().value(QLatin1String(ConfigKeys::GROUP_FIRMWARE)).toObject();
}

// Puts the firmware items and the language to the given values, then removes the settings
// file, so that a test sees exactly what the code under test writes (no file: nothing written).
inline void prepareSettings(int mode, const QString &customPath, const QString &version, const QString &date,
                            Language language = Language::ENGLISH)
{
    Config &config = cfg();
    qconfig().set(config.firmwareMode, mode);
    qconfig().set(config.customFirmwarePath, customPath);
    qconfig().set(config.localFirmwareVersion, version);
    qconfig().set(config.localReleaseDate, date);
    qconfig().set(config.language, QVariant::fromValue(language));
    QFile::remove(CONFIG_FILE());
}

// Writes (or with size -1 removes) the official image.
inline void placeOfficialImage(qint64 size)
{
    QFile::remove(OFFICIAL_FIRMWARE_PATH());
    if (size < 0)
        return;
    QDir().mkpath(CONFIG_FOLDER());
    QFile file(OFFICIAL_FIRMWARE_PATH());
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(QByteArray(size, '\x5a'));
}

// The bars shown on `page`, oldest first.
inline QList<InfoBar *> bars(QWidget *page)
{
    return page->findChildren<InfoBar *>(Qt::FindDirectChildrenOnly);
}

inline QList<ProgressToast *> toasts(QWidget *page)
{
    return page->findChildren<ProgressToast *>(Qt::FindDirectChildrenOnly);
}

// Closes every bar and toast of `page` at once (they delete themselves).
inline void clearFeedback(QWidget *page)
{
    for (InfoBar *bar : bars(page))
        delete bar;
    for (ProgressToast *toast : toasts(page))
        delete toast;
}

// Whether the lock is free: probes by taking it under a test name and giving it back.
inline bool lockIsFree()
{
    const auto probe = serialWorker().open_serial(QStringLiteral("Probe"), QStringLiteral("ttyPROBE"));
    if (!probe.isGranted())
        return false;
    serialWorker().close_serial(QStringLiteral("Probe"));
    return true;
}

inline bool lockHeldBy(const QString &owner)
{
    if (lockIsFree())
        return false;
    // Held: the owner itself may take it again (a no-op), anyone else is refused.
    return serialWorker().open_serial(owner, QStringLiteral("ttyPROBE")).isGranted();
}

} // namespace firmware_test
