/*
 * Grants one named owner at a time a logical hold on the serial port and signals when it is taken
 * or given back. open_serial takes the hold and reduces the selector text to a device name;
 * close_serial releases it. Both emit only after unlocking, so a directly connected slot can call
 * back in without deadlock.
 */
#include "serial_worker.h"

#include "logger.h"

#include <QMutexLocker>

SerialWorker::SerialWorker(QObject *parent) : QObject(parent) {}

bool SerialWorker::try_acquire_serial(const QString &owner_name, QString &holder, bool &newlyTaken)
{
    QMutexLocker lock(&m_mutex);
    newlyTaken = false;
    if (!_serial_owner.has_value()) {
        _serial_owner = owner_name;
        holder = owner_name;
        newlyTaken = true;
        return true;
    }
    // An owner that already holds the lock is granted again with newlyTaken false, so open_serial
    // emits no second signal.
    holder = *_serial_owner;
    return *_serial_owner == owner_name;
}

SerialWorker::OpenResult SerialWorker::open_serial(const QString &owner_name, const QString &port_name)
{
    if (port_name.isEmpty()) {
        logger.warning(QStringLiteral("the port name is empty. Serial port is not selected."));
        return OpenResult::refused(PortState::NAME_EMPTY);
    }

    QString holder;
    bool newlyTaken = false;
    const bool granted = try_acquire_serial(owner_name, holder, newlyTaken);
    if (!granted) {
        logger.warning(QStringLiteral("Serial port is occupied by ") + holder + QStringLiteral("."));
        return OpenResult::refused(PortState::OCCUPIED);
    }
    if (newlyTaken)
        Q_EMIT serialStatusChanged(true, owner_name);

    // "COM7: USB serial" gives "COM7"; a text without a colon is used whole.
    const qsizetype colon = port_name.indexOf(QLatin1Char(':'));
    const QString device = colon < 0 ? port_name : port_name.left(colon);
    return OpenResult::granted(device.trimmed());
}

void SerialWorker::close_serial(const QString &owner_name)
{
    QString previous;
    {
        QMutexLocker lock(&m_mutex);
        if (!_serial_owner.has_value())
            return;
        // A caller that is not the holder changes nothing and emits nothing; an empty name skips
        // this test.
        if (!owner_name.isEmpty() && *_serial_owner != owner_name)
            return;
        previous = *_serial_owner;
        _serial_owner.reset();
    }

    Q_EMIT serialStatusChanged(false, QString());
    if (owner_name.isEmpty())
        logger.warning(QStringLiteral("Serial port lock was forcibly released from '") + previous
                       + QStringLiteral("'."));
    else
        logger.info(QStringLiteral("Serial port released by ") + owner_name + QStringLiteral("."));
}

SerialWorker &serialWorker()
{
    // Never deleted, so it outlives the destruction of other statics at exit; concurrent first
    // calls still create just one.
    static SerialWorker *registry = new SerialWorker; // lives until the process ends
    return *registry;
}
