/*
 * Holds the start-up steps for interface zoom, translation and the recordings folder. Zoom is
 * passed to Qt through environment variables, which Qt reads when the application object is
 * created. The translators are loaded on construction but take effect only after install(). The
 * folder lock does all its work in its constructor, and the caller reads the outcome from state()
 * and message().
 */
#include "startup.h"

#include "config_keys.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLockFile>

QString scaleFactorText(const QVariant &dpiScale)
{
    if (dpiScale.typeId() == QMetaType::QString)
        return {};   // "Auto": the only text option
    bool ok = false;
    const double factor = dpiScale.toDouble(&ok);
    if (!ok)
        return {};
    return QString::number(factor, 'g', QLocale::FloatingPointShortest);
}

void applyInterfaceZoom(const QVariant &dpiScale)
{
    if (dpiScale.toString() == ConfigKeys::AUTO)
        return;
    const QString factor = scaleFactorText(dpiScale);
    if (factor.isEmpty())
        return;
    // Turns off the scaling Qt takes from the system, so that the two do not multiply: with a
    // system scale of 1.5, a zoom of 1.25 stays 1.25 instead of becoming 1.875.
    qputenv("QT_ENABLE_HIGHDPI_SCALING", "0");
    qputenv("QT_SCALE_FACTOR", factor.toLatin1());
}

InterfaceTranslators::InterfaceTranslators(const QLocale &locale) : fluent(locale), pro(locale)
{
    // The result is not checked: without a catalogue (English) the texts stay as they are.
    (void)app.load(locale, QStringLiteral("app"), QStringLiteral("."), QStringLiteral(":/app/i18n"));
}

InterfaceTranslators::~InterfaceTranslators()
{
    if (m_installed) {
        QCoreApplication::removeTranslator(&app);
        QCoreApplication::removeTranslator(&pro);
        QCoreApplication::removeTranslator(&fluent);
    }
}

void InterfaceTranslators::install()
{
    // Qt asks the translator installed last first, so this order decides which text wins when
    // several have one.
    QCoreApplication::installTranslator(&fluent);
    QCoreApplication::installTranslator(&pro);
    QCoreApplication::installTranslator(&app);
    m_installed = true;
}

RecordingsFolderLock::RecordingsFolderLock(const QString &folder)
{
    const QString absolute = QFileInfo(folder).absoluteFilePath();
    if (!QDir().mkpath(folder)) {
        m_message = QStringLiteral("The recordings folder %1 cannot be created; old recordings are kept.").arg(absolute);
        return;
    }
    m_lock = std::make_unique<QLockFile>(QDir(folder).filePath(QString::fromLatin1(FILE_NAME)));
    // Held for as long as the program runs: never stale by age, only when its process is gone.
    m_lock->setStaleLockTime(0);
    // A timeout of 0 means one attempt without waiting, so start-up is not held up by another
    // program's lock.
    if (m_lock->tryLock(0)) {
        m_state = State::Held;
        return;
    }
    if (m_lock->error() == QLockFile::LockFailedError) {
        // Stays 0 in the message if the lock's owner cannot be read.
        qint64 pid = 0;
        QString host, application;
        m_lock->getLockInfo(&pid, &host, &application);
        m_state = State::InUse;
        m_message = QStringLiteral("The recordings folder %1 is in use by another Zentrel program (process %2). "
                                   "Only one program may run per working folder; this one ends and deletes nothing.")
                        .arg(absolute)
                        .arg(pid);
        return;
    }
    m_message = QStringLiteral("The recordings folder %1 cannot be locked; old recordings are kept.").arg(absolute);
}

// Defined here, where QLockFile is a complete type, as the unique_ptr needs; destroying the lock
// file object also unlocks it.
RecordingsFolderLock::~RecordingsFolderLock() = default;
