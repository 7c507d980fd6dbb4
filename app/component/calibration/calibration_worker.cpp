/*
 * Runs one calibration operation on its own thread and turns its outcome into a signal. The
 * constructor only stores the request; run() opens the port, builds client and session on it, and
 * lets runOperation check the arguments and pick the session call by name. Exceptions become a
 * message and an error kind. The atomic cancel flag, shared with the session, is the one piece of
 * state that changes across threads.
 */
#include "calibration_worker.h"

#include "calibration_session.h"
#include "serial_port.h"
#include "serial_protocol_client.h"

#include <exception>
#include <stdexcept>
#include <string>

namespace {

// Arguments that do not fit the operation, or an operation the session does not offer.
class OperationError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// Looks at the stored type, not at convertibility: a bool or the text "2" could be converted to a
// number but is refused.
bool isInteger(const QVariant &v)
{
    switch (v.metaType().id()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Long:
    case QMetaType::ULong:
        return true;
    default:
        return false;
    }
}

bool isNumber(const QVariant &v)
{
    const int id = v.metaType().id();
    return isInteger(v) || id == QMetaType::Double || id == QMetaType::Float;
}

std::string name(const QString &operation)
{
    return operation.toStdString();
}

void expectNoArguments(const QString &operation, const QVariantList &args)
{
    if (!args.isEmpty())
        throw OperationError(name(operation) + " takes no arguments, got " + std::to_string(args.size()));
}

struct RangeValues
{
    qint64 rangeId;
    double k;
    double bUa;
};

RangeValues rangeValues(const QString &operation, const QVariantList &args)
{
    // The count is checked first because the checks below index the list.
    if (args.size() != 3)
        throw OperationError(name(operation) + " takes 3 arguments (range id, gain, offset), got "
                             + std::to_string(args.size()));
    if (!isInteger(args[0]))
        throw OperationError(name(operation) + ": the range id must be an integer");
    if (!isNumber(args[1]) || !isNumber(args[2]))
        throw OperationError(name(operation) + ": the gain and the offset must be numbers");
    // Integers are accepted for gain and offset: {2, 1, -0.5} becomes range 2, k 1.0, bUa -0.5.
    // Whether the id names an existing range is not checked here.
    return {args[0].toLongLong(), args[1].toDouble(), args[2].toDouble()};
}

// Arguments are checked before the session method is called, so a malformed request starts no
// operation. The OperationError then lands in the std::exception handler of run() and is reported
// as "communication".
CalibrationResult runOperation(CalibrationSession &session, const QString &operation, const QVariantList &args)
{
    const std::string op = name(operation);
    if (op == CalibrationSession::READ_PARAMETERS) {
        expectNoArguments(operation, args);
        return CalibrationResult::fromReadback(session.read_parameters());
    }
    if (op == CalibrationSession::SET_RANGE_VALUES) {
        const RangeValues v = rangeValues(operation, args);
        return CalibrationResult::fromReadback(session.set_range_values(v.rangeId, v.k, v.bUa));
    }
    if (op == CalibrationSession::RESET_FACTORY) {
        expectNoArguments(operation, args);
        return CalibrationResult::fromReadback(session.reset_factory());
    }
    if (op == CalibrationSession::RUN_AUTO_ZERO) {
        expectNoArguments(operation, args);
        // Kept in a non-const local so that the statistics map can be moved out; the readback is
        // copied.
        AutoZeroResult result = session.run_auto_zero();
        return CalibrationResult::fromAutoZero(result.readback, std::move(result.statistics));
    }
    throw OperationError("unknown calibration operation \"" + op + "\"");
}

void registerTypes()
{
    // Signals emitted on the worker thread reach objects of another thread through queued
    // connections, which need registered types to copy the arguments. Registering again for each
    // worker is harmless.
    qRegisterMetaType<CalibrationResult>("CalibrationResult");
    qRegisterMetaType<ZeroStatistics>("ZeroStatistics");
}

} // namespace

CalibrationResult CalibrationResult::fromReadback(const CalibrationReadback &readback)
{
    CalibrationResult r;
    r.m_readback = readback;
    return r;
}

CalibrationResult CalibrationResult::fromAutoZero(const CalibrationReadback &readback,
                                                  std::map<int, ZeroStatistics> statistics)
{
    CalibrationResult r;
    r.m_readback = readback;
    r.m_statistics = std::move(statistics);
    // An explicit flag, so the kind of result does not depend on whether the map has entries.
    r.m_autoZero = true;
    return r;
}

CalibrationWorker::CalibrationWorker(const QString &port, const QString &operation,
                                     const QVariantList &operationArgs, QObject *parent)
    : QThread(parent), m_port(port), m_operation(operation), m_operationArgs(operationArgs),
      m_cancelEvent(std::make_shared<std::atomic<bool>>(false))
{
    registerTypes();
}

CalibrationWorker::~CalibrationWorker()
{
    // Destroying a running thread would abort the process: end the operation first.
    if (isRunning()) {
        // The order matters: waiting without the request would last for the full operation. An
        // operation that does not look at the flag still runs to its end, and the destructor
        // blocks until then.
        cancel();
        wait();
    }
}

void CalibrationWorker::cancel()
{
    // Nothing clears the flag again, so a cancelled worker stays cancelled.
    m_cancelEvent->store(true);
}

bool CalibrationWorker::isCancelled() const
{
    return m_cancelEvent->load();
}

void CalibrationWorker::run()
{
    // Declared outside the try block so that the port can be closed and the outcome reported after
    // any handler. Client and session live inside it and are gone before the port closes.
    SerialPortAdapter port;
    std::optional<CalibrationResult> result;
    QString message;
    QString kind;
    try {
        port.open(m_port, BAUD_RATE, READ_TIMEOUT_S, WRITE_TIMEOUT);
        // Drops bytes that arrived earlier, before the session starts reading replies.
        port.reset_input_buffer();
        SerialProtocolClient client(port);
        CalibrationSessionOptions options;
        options.cancel_event = m_cancelEvent;
        // The callbacks may capture this because the session ends within run(), while the worker
        // still exists.
        options.progress = [this](int rangeId, int count) { Q_EMIT progressChanged(rangeId, count); };
        options.statistics_ready = [this](int rangeId, const ZeroStatistics &statistics) {
            Q_EMIT statisticsReady(rangeId, statistics);
        };
        options.stage_changed = [this](const std::string &stage) {
            Q_EMIT stageChanged(QString::fromStdString(stage));
        };
        CalibrationSession session(client, std::move(options));
        result = runOperation(session, m_operation, m_operationArgs);
    } catch (const CalibrationPossiblyCommitted &e) {
        message = QString::fromStdString(e.what());
        kind = QString::fromLatin1(KIND_POSSIBLY_COMMITTED);
    } catch (const ZeroCalibrationError &e) {
        message = QString::fromStdString(e.what());
        kind = QString::fromLatin1(KIND_NUMERIC);
    } catch (const CalibrationCancelled &e) {
        message = QString::fromStdString(e.what());
        kind = QString::fromLatin1(KIND_CANCELLED);
    } catch (const std::exception &e) {
        // The first matching handler wins, so this general one must stay below the specific kinds
        // or it could take their exceptions. Port failures and rejected arguments end here.
        message = QString::fromStdString(e.what());
        kind = QString::fromLatin1(KIND_COMMUNICATION);
    } catch (...) {
        // An exception leaving run() would terminate the whole process.
        message = QStringLiteral("unexpected calibration failure");
        kind = QString::fromLatin1(KIND_COMMUNICATION);
    }
    // The port is given back before the outcome is reported, so that whoever reacts to
    // it finds the port free.
    port.close();
    // result is filled only if runOperation returned; after any exception it is still empty. That
    // makes the two signals mutually exclusive.
    if (result)
        Q_EMIT resultReady(*result);
    else
        Q_EMIT errorRaised(message, kind == QLatin1String(KIND_POSSIBLY_COMMITTED), kind);
}
