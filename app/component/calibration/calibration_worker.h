#pragma once

// One calibration operation on a thread of its own. The page creates a worker per
// operation, connects its signals, starts it and may cancel it; run() opens the port,
// runs the session operation, reports exactly one resultReady or errorRaised and closes
// the port on every path. The worker logs nothing.

#include "calibration_limits.h"
#include "calibration_protocol.h"

#include <QMetaType>
#include <QString>
#include <QThread>
#include <QVariantList>

#include <atomic>
#include <map>
#include <memory>
#include <optional>

// The value of resultReady: the readback of "read_parameters", "set_range_values" and
// "reset_factory", or the pair of "run_auto_zero" (verified readback and the zero
// statistics of ranges 1, 2, 3). isAutoZero() tells the two apart. A default-constructed
// result is empty (hasReadback() false); the worker never emits one.
class CalibrationResult
{
public:
    CalibrationResult() = default;
    static CalibrationResult fromReadback(const CalibrationReadback &readback);
    static CalibrationResult fromAutoZero(const CalibrationReadback &readback,
                                          std::map<int, ZeroStatistics> statistics);

    bool hasReadback() const { return m_readback.has_value(); }
    bool isAutoZero() const { return m_autoZero; }
    // The readback (single result, or the verified readback of the pair). Throws
    // std::bad_optional_access on an empty result.
    const CalibrationReadback &readback() const { return m_readback.value(); }
    // Range id (1, 2, 3) -> statistics; empty unless isAutoZero().
    const std::map<int, ZeroStatistics> &statistics() const { return m_statistics; }

private:
    std::optional<CalibrationReadback> m_readback;
    std::map<int, ZeroStatistics> m_statistics;
    bool m_autoZero = false;
};

Q_DECLARE_METATYPE(CalibrationResult)
Q_DECLARE_METATYPE(ZeroStatistics)

class CalibrationWorker : public QThread
{
    Q_OBJECT

public:
    // Port settings of run().
    static constexpr qint32 BAUD_RATE = 1500000;
    static constexpr double READ_TIMEOUT_S = 0.01;

    // Error kinds of errorRaised.
    static constexpr const char *KIND_POSSIBLY_COMMITTED = "possibly_committed";
    static constexpr const char *KIND_NUMERIC = "numeric";
    static constexpr const char *KIND_CANCELLED = "cancelled";
    static constexpr const char *KIND_COMMUNICATION = "communication";

    // `port`: the device name as the port registry returned it (no description);
    // `operation`: "read_parameters", "set_range_values", "reset_factory" or
    // "run_auto_zero"; `operationArgs`: its arguments in order (for "set_range_values" the
    // range id as an integer, gain k and offset in uA as numbers; none for the others).
    // Nothing is opened or sent here.
    CalibrationWorker(const QString &port, const QString &operation, const QVariantList &operationArgs = {},
                      QObject *parent = nullptr);
    // A worker destroyed while it runs is cancelled and waited for.
    ~CalibrationWorker() override;

    // Asks a running "run_auto_zero" to stop at its next check; returns at once. Safe from
    // any thread at any time, before the start as well. The other operations run to their end.
    void cancel();
    bool isCancelled() const;

    QString port() const { return m_port; }
    QString operation() const { return m_operation; }
    QVariantList operationArgs() const { return m_operationArgs; }

Q_SIGNALS:
    // (range id 1..3, samples of that range collected so far) during "run_auto_zero".
    void progressChanged(int rangeId, int count);
    // Once per range of "run_auto_zero".
    void statisticsReady(int rangeId, const ZeroStatistics &statistics);
    // "range:1", "range:2", "range:3", "commit", "verify", "restore".
    void stageChanged(const QString &stage);
    // Once, when the operation returns.
    void resultReady(const CalibrationResult &result);
    // Once, when the operation or the port fails. `possiblyCommitted` is true exactly for
    // the kind "possibly_committed"; the other kinds are "numeric", "cancelled",
    // "communication".
    void errorRaised(const QString &message, bool possiblyCommitted, const QString &errorKind);

protected:
    void run() override;

private:
    const QString m_port;
    const QString m_operation;
    const QVariantList m_operationArgs;
    const std::shared_ptr<std::atomic<bool>> m_cancelEvent;
};
