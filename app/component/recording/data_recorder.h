#pragma once

#include "level_write_cadence.h"
#include "record_file.h"
#include "recording_format.h"

#include <QMutex>
#include <QString>
#include <QThread>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>
#include <variant>
#include <vector>

class ADCFrame;
class ControlFrame;
class Level0Batch;
class LevelWriter;
class PendingSamples;
class MixedStreamParser;
class SampleDecoder;
class SerialPortAdapter;

// The recordings folder or a recording file could not be created or opened.
class RecorderSetupError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// The capture thread of one recording.
//
// Constructed on the GUI thread: takes the recording's time stamp, creates the folder
// BASE_DIR and opens the level-0 and level-1 files (throws RecorderSetupError when it
// cannot). run() opens the meter's port on the capture thread, reads the meter's
// calibration once, then reads the stream until stop(): every ADC frame is decoded, its
// samples go to the level-0 file in batches of at least L0_BATCH_ROWS rows (one write each,
// rows built by the decoder in place) and, right before each batch write, to the level-1
// writer (also before the level records of an idle line and at the end). Once running it
// raises nothing: errors are logged, and the capture ends with its files closed, every
// decoded sample written.
//
// Only is_running is shared between the threads; the recording files are the output.
class DataRecorder : public QThread
{
    Q_OBJECT

public:
    static constexpr qint32 BAUD_RATE = 1500000;
    static constexpr double READ_TIMEOUT_S = 0.01;
    // Bounds a write that the device never takes, so that stop() cannot hang on it.
    static constexpr double WRITE_TIMEOUT_S = 1.0;
    static constexpr double CALIBRATION_TIMEOUT_S = 0.5;
    static constexpr std::size_t READ_CHUNK = 4096;
    static constexpr std::size_t L0_BATCH_ROWS = 1000;
    // Rows kept while level-0 writes keep failing (10 s at the meter's 10,000 samples/s);
    // reaching it ends the capture.
    static constexpr std::size_t MAX_PENDING_L0_ROWS = 100000;
    // Read time-outs in a row after which the level records waiting for the next level-0
    // batch are written anyway (the stream has paused or ended).
    static constexpr int IDLE_READS_BEFORE_LEVEL_WRITE = 10;

    // `port` is the serial device name handed out by the port registry. `l0_write` replaces
    // the system call that writes the level-0 file (tests); empty means the real one.
    explicit DataRecorder(const QString &port, RecordFile::WriteFunction l0_write = {});
    // Stops and waits for a running capture first.
    ~DataRecorder() override;

    DataRecorder(const DataRecorder &) = delete;
    DataRecorder &operator=(const DataRecorder &) = delete;

    // Ends the read loop and waits, without a time limit, until run() has returned.
    // Idempotent; returns at once when the thread never started or has finished.
    void stop();

    const QString &port() const { return m_port; }
    std::int64_t timestamp() const { return m_timestamp; }
    const QString &base_dir() const { return m_base_dir; }
    // The level-0 file, BASE_DIR/record_<timestamp>.bin; exists from construction on.
    const QString &path_l0() const { return m_path_l0; }

    // The error that ended the capture (the text of its "[DataRecorder] Error: " line, such
    // as "could not open port ttyACM0: Permission denied"); empty while the capture runs
    // and after an end through stop(). Readable from any thread.
    QString last_error() const;

    // True when BASE_DIR holds at least one entry named "record_*.bin" (case-sensitive),
    // level files included; false also when the folder does not exist.
    static bool is_data_present();

    // Deletes every "record_*.bin" entry of folder last modified more than max_days × 86400 s
    // before the call, logging one info line per deleted file and one warning per file that
    // cannot be handled. Does nothing when folder does not exist; raises nothing.
    static void clean_stale_records(const QString &folder = QString::fromLatin1(BASE_DIR),
                                    int max_days = 3);

Q_SIGNALS:
    // Rows written by one level-0 batch write, and rows written since construction.
    // Emitted on the capture thread.
    void dataUpdated(int added, int total);

protected:
    void run() override;

private:
    void _read_device_calibration();
    void _process_stream(std::span<const std::uint8_t> data);
    // The decoder's sink: a frame's rows go to the level-0 batch and its samples wait for
    // the level-1 writer; then the batch write when due.
    struct FrameSink;
    friend struct FrameSink;
    void take_frame(std::size_t n);
    // Hands the waiting samples to the level-1 writer (logging its error).
    void push_level_samples();
    void cleanup();
    void throw_if_failed() const;
    void log_level_write_error(const std::string &text);
    void set_last_error(const QString &text);
    // Writes the level records waiting in the level chain (one write per level file) and
    // ends the capture when too many wait. Rethrows the first write error.
    void write_level_records();
    // write_level_records() after a level-0 batch write, when the cadence says so.
    void write_level_records_with_batch();

    QString m_port;
    std::atomic<bool> m_is_running{true};
    std::int64_t m_timestamp = 0;
    QString m_base_dir;
    QString m_path_l0;
    std::unique_ptr<Level0Batch> m_l0_batch;        // file_l0 and its pending rows
    std::unique_ptr<LevelWriter> m_root_aggregator; // level 1, head of the pyramid chain
    std::unique_ptr<PendingSamples> m_level_samples; // decoded, not yet in level 1
    std::unique_ptr<FrameSink> m_frame_sink;        // the decoder's sink, outlives it
    std::unique_ptr<SampleDecoder> m_decoder;       // time base and calibration tables
    std::unique_ptr<MixedStreamParser> m_stream_parser;
    std::vector<std::variant<ADCFrame, ControlFrame>> m_events; // frames of the chunk in hand
    std::unique_ptr<SerialPortAdapter> m_ser;       // created and destroyed inside run()
    std::int64_t m_total_points = 0;
    // Pending rows at which the next level-0 write is tried: L0_BATCH_ROWS, and after a
    // failed write another L0_BATCH_ROWS rows later, so a failing disk is not hit per frame.
    std::size_t m_next_write_rows = L0_BATCH_ROWS;
    // When the level records go with a level-0 batch.
    LevelWriteCadence m_level_cadence;
    // Set on the capture thread when the capture must end (pending level-0 rows at bound).
    std::string m_failure;
    // The port's own error when it vanished during the calibration request.
    std::exception_ptr m_port_failure;
    // The text of the latest failed level-0 write, carried into the bound's error.
    std::string m_last_l0_error;
    // Level write errors are logged at most once per second while the same error repeats.
    std::string m_last_level_error;
    std::chrono::steady_clock::time_point m_last_level_log{};
    int m_suppressed_level_errors = 0;

    mutable QMutex m_error_mutex;
    QString m_last_error; // guarded by m_error_mutex
};
