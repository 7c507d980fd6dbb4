/*
 * Runs a firmware update as one blocking sequence on the worker thread: reboot request at
 * 1,500,000 baud, boot loader search at 115,200, YMODEM upload, closing menu command. The sequence
 * is a lambda in run() whose optional Outcome decides the ending: a value is emitted through
 * finished, nullopt ends silently, and an escaping std::exception becomes a failure with its text.
 * The port pointer lives outside that lambda, so one place closes it afterwards. m_running is
 * shared with the thread calling stop(); the search loop and the progress callback read it, the
 * upload itself does not.
 */
#include "flash_worker.h"

#include "calibration_protocol.h"
#include "logger.h"
#include "serial_port.h"
#include "serial_worker.h"
#include "serial_ymodem_port.h"
#include "ymodem_sender.h"

#include <QStringDecoder>

#include <chrono>
#include <exception>
#include <memory>
#include <optional>

namespace {

const QString kOwner = QStringLiteral("FirmwareInterface");
constexpr qint32 kRebootBaud = 1500000;
constexpr double kRebootReadTimeoutS = 0.2;
constexpr qint32 kBootBaud = 115200;
constexpr double kBootReadTimeoutS = 0.1;
// Writes give up after this long (a 1029-byte packet takes 89 ms at 115,200 baud), so a
// stalled device cannot hold the thread, the port and the lock for good.
constexpr double kWriteTimeoutS = 2.0;
constexpr unsigned long kLockPauseMs = 1000;
constexpr auto kSearchWindow = std::chrono::seconds(5);
constexpr unsigned long kProbePauseMs = 200;
constexpr unsigned long kPassPauseMs = 50;
constexpr unsigned long kPortErrorPauseMs = 500;
constexpr unsigned long kFinalPauseMs = 500;
const QString kBootKeyword = QStringLiteral("##ZENT_BOOT##");
const QString kMenuText = QStringLiteral("Main Menu");

// UTF-8 with invalid sequences dropped.
QString decode(const Bytes &bytes)
{
    // A fresh decoder per call keeps no state between reads: a multi-byte character split over two
    // reads is dropped, while the ASCII texts searched for are unaffected.
    QStringDecoder decoder(QStringDecoder::Utf8);
    QString text = decoder.decode(QByteArrayView(reinterpret_cast<const char *>(bytes.data()),
                                                 static_cast<qsizetype>(bytes.size())));
    text.remove(QChar::ReplacementCharacter);
    return text;
}

// Every byte waiting, decoded; the empty text when none is waiting.
QString readWaiting(SerialPortAdapter &serial)
{
    const std::size_t waiting = serial.in_waiting();
    if (waiting == 0)
        return {};
    // Asks for no more than is already waiting, so the read need not sit out the port's time-out.
    return decode(serial.read(waiting));
}

void writeCommand(SerialPortAdapter &serial, char command)
{
    serial.write(Bytes{static_cast<std::uint8_t>(command)});
}

// Swallows close errors because it also runs while another error is being handled. The pointer is
// null afterwards, which the search loop takes as the signal to open the port again.
void closeQuietly(std::unique_ptr<SerialPortAdapter> &serial)
{
    if (!serial)
        return;
    try {
        serial->close();
    } catch (...) {
    }
    serial.reset();
}

struct Outcome
{
    bool success;
    QString message;
};

} // namespace

FlashWorker::FlashWorker(const QString &port, const QString &file_path)
    : QThread(nullptr), m_port(port), m_filePath(file_path)
{
}

FlashWorker::~FlashWorker()
{
    // run() uses this object's members, and a QThread must not be destroyed while its thread runs.
    stop();
}

void FlashWorker::stop()
{
    // Never set back to true, so a stopped worker cannot be reused. An upload already under way is
    // not cut short; wait() then lasts until it ends.
    m_running.store(false);
    wait();
}

void FlashWorker::on_progress(qint64 current, qint64 total)
{
    // The total is a divisor, so zero is turned away here. Otherwise 3072 of 10000 bytes gives 30,
    // cut from 30.72.
    if (!m_running.load() || total <= 0)
        return;
    Q_EMIT progress(static_cast<int>(static_cast<double>(current) / static_cast<double>(total) * 100.0));
}

void FlashWorker::run()
{
    std::unique_ptr<SerialPortAdapter> serial;
    std::optional<Outcome> outcome;
    try {
        // Each return below leaves only this lambda, so closing the port and reporting still
        // follow.
        outcome = [&]() -> std::optional<Outcome> {
            Q_EMIT info_msg(tr("Connecting..."));

            // Reboot request: one-way, no reply. A failure here is only a warning: the meter
            // may already sit in its boot loader.
            try {
                // Local to this block, so this adapter is gone before the search opens the same
                // port at another speed.
                SerialPortAdapter app;
                app.open(m_port, kRebootBaud, kRebootReadTimeoutS, kWriteTimeoutS);
                app.write(encode_firmware_update_request());
                app.flush();
                app.close();
            } catch (const std::exception &e) {
                const QString built = QStringLiteral("connect failed: ") + QString::fromUtf8(e.what())
                    + QStringLiteral(", checking Bootloader...");
                Q_EMIT warn_msg(tr(built.toUtf8().constData()));
            }

            serialWorker().close_serial(kOwner);
            QThread::msleep(kLockPauseMs);

            Q_EMIT info_msg(tr("Searching for Bootloader (115200)..."));
            // Only OCCUPIED ends the run; with another state the search goes ahead and does its
            // own opening and retrying.
            if (serialWorker().open_serial(kOwner, m_port) == SerialWorker::PortState::OCCUPIED)
                return Outcome{false, QStringLiteral("Serial port was occupied during reconnection attempt.")};

            bool handshake_success = false;
            const auto start = std::chrono::steady_clock::now();
            // The window is checked between passes, so a pass begun just inside it still
            // completes. A silent pass pauses for 200 + 50 ms, which allows at most about 20
            // probes in the five seconds.
            while (std::chrono::steady_clock::now() - start < kSearchWindow) {
                if (!m_running.load())
                    return std::nullopt;
                try {
                    if (!serial || !serial->is_open()) {
                        serial.reset();
                        auto opened = std::make_unique<SerialPortAdapter>();
                        opened->open(m_port, kBootBaud, kBootReadTimeoutS, kWriteTimeoutS);
                        serial = std::move(opened);
                        logger.info(QStringLiteral(">>> Port ") + m_port + QStringLiteral(" opened at 115200."));
                    }
                    // Waiting bytes are searched for the keyword; a silent line is probed with '0'
                    // and must answer with the menu. Bytes without the keyword are consumed, so a
                    // later pass can find the line silent and probe.
                    if (serial->in_waiting() > 0) {
                        // Only the keyword counts in what was already waiting.
                        if (readWaiting(*serial).contains(kBootKeyword)) {
                            logger.info(QStringLiteral(">>> Handshake detected! Sending '0'..."));
                            writeCommand(*serial, '0');
                            QThread::msleep(kProbePauseMs);
                            // The answer to this '0' is dropped unread: here the keyword alone
                            // settles the handshake.
                            serial->reset_input_buffer();
                            handshake_success = true;
                            break;
                        }
                    } else {
                        writeCommand(*serial, '0');
                        QThread::msleep(kProbePauseMs);
                        if (readWaiting(*serial).contains(kMenuText)) {
                            logger.info(QStringLiteral("Main Menu detected!"));
                            handshake_success = true;
                            break;
                        }
                    }
                    QThread::msleep(kPassPauseMs);
                } catch (const SerialPortError &) {
                    // A port that fails to open or vanishes during the reboot is no failure yet:
                    // the next pass opens it anew, until the window closes. Exceptions of other
                    // types leave the loop and end the run.
                    closeQuietly(serial);
                    QThread::msleep(kPortErrorPauseMs);
                }
            }
            if (!handshake_success)
                return Outcome{false, tr("Bootloader not found.")};

            // A successful handshake implies an open port, so the pointer is set here. The command
            // must go out before the sender starts, which then waits for the receiver's 'C'.
            writeCommand(*serial, '1');
            Q_EMIT info_msg(tr("Uploading Firmware..."));

            // Both objects borrow the port and die with the lambda, before closeQuietly() destroys
            // the adapter.
            SerialYmodemPort ymodemPort(*serial);
            YmodemSender sender(ymodemPort, [this](qint64 current, qint64 total) { on_progress(current, total); });
            const YmodemSender::Result sent = sender.send_file(m_filePath);
            if (!sent.success)
                return Outcome{false, QStringLiteral("Flash Failed: ") + sent.message};

            Q_EMIT progress(100);
            QThread::msleep(kFinalPauseMs);
            writeCommand(*serial, '3');
            return Outcome{true, tr("Firmware updated successfully!")};
        }();
    } catch (const std::exception &e) {
        outcome = Outcome{false, QString::fromUtf8(e.what())};
    }
    // The page releases the lock on finished: the port must be closed by then.
    closeQuietly(serial);
    // Empty only when stop() ended the search.
    if (outcome)
        Q_EMIT finished(outcome->success, outcome->message);
}
