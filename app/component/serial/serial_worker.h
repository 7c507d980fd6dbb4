#pragma once

#include <QMutex>
#include <QObject>
#include <QString>

#include <optional>

// The process-wide serial-port ownership registry: one logical lock over the meter's
// port, taken and given back by owner name (the page class names "WaveInterface",
// "CalibrationInterface", "FirmwareInterface"). It never touches an operating-system port.
//
// Called from the GUI thread and from the firmware flashing thread; every call is atomic
// (one mutex guards the holder), and the signal and the log line are produced after the
// mutex is released, by the calling thread, signal first.
class SerialWorker : public QObject
{
    Q_OBJECT
public:
    // The two refusals of open_serial.
    enum class PortState { OCCUPIED = 1, NAME_EMPTY = 2 };
    Q_ENUM(PortState)

    // What open_serial answers: a refusal, or the device name of a grant.
    class OpenResult
    {
    public:
        static OpenResult granted(const QString &deviceName) { return OpenResult(deviceName); }
        static OpenResult refused(PortState state) { return OpenResult(state); }

        bool isGranted() const { return !m_state.has_value(); }
        // The refusal; empty for a grant.
        std::optional<PortState> state() const { return m_state; }
        // The device name of a grant; empty for a refusal.
        const QString &deviceName() const { return m_deviceName; }

        bool operator==(PortState state) const { return m_state == state; }

    private:
        explicit OpenResult(const QString &deviceName) : m_deviceName(deviceName) {}
        explicit OpenResult(PortState state) : m_state(state) {}

        std::optional<PortState> m_state;
        QString m_deviceName;
    };

    explicit SerialWorker(QObject *parent = nullptr);

    // Takes the lock for owner_name. port_name is the selector text ("name: description");
    // a grant returns the text before its first colon, trimmed.
    OpenResult open_serial(const QString &owner_name, const QString &port_name);
    // Gives the lock back when owner_name holds it; the empty owner name forces the release.
    void close_serial(const QString &owner_name);

Q_SIGNALS:
    void serialStatusChanged(bool occupied, const QString &owner);

private:
    // Acquire step; sets holder to a copy of the holder's name as seen inside the mutex.
    // Returns true when granted; newlyTaken tells whether the lock was free before.
    bool try_acquire_serial(const QString &owner_name, QString &holder, bool &newlyTaken);

    QMutex m_mutex;
    std::optional<QString> _serial_owner;
};

// The one registry of the process, created at first use (the start-up sequence uses it
// before the application object exists) and kept for the whole run.
SerialWorker &serialWorker();
