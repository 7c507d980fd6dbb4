#pragma once

#include "translator.h"

#include <QLocale>
#include <QString>
#include <QTranslator>
#include <QVariant>

#include <memory>

class QLockFile;

// Pieces of the start-up sequence that main() runs in order (see main.cpp).

// The QT_SCALE_FACTOR text of an interface zoom value: the shortest decimal form ("1", "1.25",
// "1.5", "1.75", "2"); empty for "Auto" (and for anything that is not a number).
QString scaleFactorText(const QVariant &dpiScale);

// Interface zoom, before the application object exists: for a value other than "Auto",
// QT_ENABLE_HIGHDPI_SCALING = "0" and QT_SCALE_FACTOR = scaleFactorText(dpiScale); for "Auto"
// the environment is left as it is.
void applyInterfaceZoom(const QVariant &dpiScale);

// The three translators of the interface language, created in this order: the kit's, the kit
// extension's, the program's own (":/app/i18n/app.<locale>.qm"; none for English). install()
// puts them into the application in the same order, so the program's own translation wins;
// they are removed again when this object is destroyed.
class InterfaceTranslators
{
public:
    explicit InterfaceTranslators(const QLocale &locale);
    ~InterfaceTranslators();
    InterfaceTranslators(const InterfaceTranslators &) = delete;
    InterfaceTranslators &operator=(const InterfaceTranslators &) = delete;

    void install();

    FluentTranslator fluent;
    ProTranslator pro;
    QTranslator app;

private:
    bool m_installed = false;
};

// The lock on the recordings folder (folder/"instance.lock", a QLockFile), taken before the
// old recordings are deleted and held for the program's lifetime: a second program started
// in the same working folder finds it InUse and must delete nothing. The folder is created
// when missing. Unavailable when the lock file cannot be made (a read-only folder, say);
// message() then says why. A lock left by a program that crashed is taken over.
class RecordingsFolderLock
{
public:
    enum class State { Held, InUse, Unavailable };
    static constexpr const char *FILE_NAME = "instance.lock";

    explicit RecordingsFolderLock(const QString &folder);
    ~RecordingsFolderLock();
    RecordingsFolderLock(const RecordingsFolderLock &) = delete;
    RecordingsFolderLock &operator=(const RecordingsFolderLock &) = delete;

    State state() const { return m_state; }
    // For InUse and Unavailable: one sentence for the user (standard error, message box).
    const QString &message() const { return m_message; }

private:
    std::unique_ptr<QLockFile> m_lock;
    State m_state = State::Unavailable;
    QString m_message;
};
