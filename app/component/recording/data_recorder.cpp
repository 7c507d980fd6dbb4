#include "data_recorder.h"

#include "calibration_protocol.h"
#include "level0_batch.h"
#include "level_writer.h"
#include "logger.h"
#include "pending_samples.h"
#include "sample_decoder.h"
#include "serial_port.h"
#include "serial_protocol_client.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <climits>
#include <exception>
#include <filesystem>
#include <system_error>
#include <variant>

#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

namespace {

// Entries of folder whose names match "record_*.bin" exactly (case-sensitive), in the order
// the directory listing returns them.
QStringList record_entries(const QDir &dir)
{
    QDir listing(dir);
    listing.setNameFilters({QStringLiteral("record_*.bin")});
    listing.setFilter(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System
                      | QDir::CaseSensitive);
    listing.setSorting(QDir::Unsorted);
    return listing.entryList();
}

} // namespace

bool DataRecorder::is_data_present()
{
    const QDir dir(QString::fromLatin1(BASE_DIR));
    if (!dir.exists())
        return false;
    return !record_entries(dir).isEmpty();
}

void DataRecorder::clean_stale_records(const QString &folder, int max_days)
{
    const QDir dir(folder);
    if (!QFileInfo(folder).isDir())
        return;
    // Whole nanoseconds on both sides, so that a file written just before the call counts
    // as older than the call.
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    const __int128 now_ns = static_cast<__int128>(now.tv_sec) * 1000000000 + now.tv_nsec;
    const __int128 limit_ns = static_cast<__int128>(max_days) * 86400 * 1000000000;
    for (const QString &name : record_entries(dir)) {
        const QString path = dir.filePath(name);
        const QByteArray native = QFile::encodeName(path);
        auto skip = [&path, &native](int error_number) {
            logger.warning(QStringLiteral("[Clean] Skipped %1: %2")
                               .arg(path, QString::fromStdString(os_error_text(error_number) + ": '"
                                                                 + native.toStdString() + "'")));
        };
        struct stat st{};
        if (::stat(native.constData(), &st) != 0) {
            skip(errno);
            continue;
        }
        const __int128 mtime_ns = static_cast<__int128>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
        if (!(now_ns - mtime_ns > limit_ns))
            continue;
        if (::unlink(native.constData()) != 0) {
            skip(errno);
            continue;
        }
        logger.info(QStringLiteral("[Clean] Deleted stale record: %1").arg(path));
    }
}

// ---------------------------------------------------------------------------------------
// The capture thread

namespace {

QString text_of(const std::exception &error)
{
    return QString::fromStdString(error.what());
}

// The calibration a meter that does not answer is recorded with.
constexpr CalibrationValues NEUTRAL_CALIBRATION(1.0, 0.0, 1.0, 0.0, 1.0, 0.0);

} // namespace

struct DataRecorder::FrameSink final : SampleDecoder::RowSink
{
    explicit FrameSink(DataRecorder &recorder)
        : owner(recorder)
    {
    }
    Space space_for(std::size_t count) override
    {
        return {owner.m_l0_batch->reserve(count), owner.m_level_samples->room(count)};
    }
    void take_frame(std::size_t n) override { owner.take_frame(n); }

    DataRecorder &owner;
};

DataRecorder::DataRecorder(const QString &port, RecordFile::WriteFunction l0_write)
    : QThread(nullptr)
    , m_port(port)
    , m_timestamp(QDateTime::currentSecsSinceEpoch())
    , m_base_dir(QString::fromLatin1(BASE_DIR))
{
    std::error_code ec;
    const std::filesystem::path folder(QFile::encodeName(m_base_dir).toStdString());
    std::filesystem::create_directories(folder, ec);
    if (ec || !std::filesystem::is_directory(folder)) {
        const int code = ec ? ec.value() : ENOTDIR;
        throw RecorderSetupError(os_error_text(code) + ": '" + m_base_dir.toStdString() + "'");
    }

    m_path_l0 = QDir(m_base_dir).filePath(QStringLiteral("record_%1.bin").arg(m_timestamp));
    try {
        m_l0_batch = std::make_unique<Level0Batch>(m_path_l0, std::move(l0_write));
        m_root_aggregator = std::make_unique<LevelWriter>(m_base_dir, m_timestamp, 1);
        // Level records are written with the level-0 batches, one write per level file.
        m_root_aggregator->set_batched(true);
    } catch (const std::exception &error) {
        throw RecorderSetupError(error.what());
    }
    m_level_samples = std::make_unique<PendingSamples>();
    m_frame_sink = std::make_unique<FrameSink>(*this);
    m_decoder = std::make_unique<SampleDecoder>(*m_frame_sink);
    m_stream_parser = std::make_unique<MixedStreamParser>();
}

DataRecorder::~DataRecorder()
{
    stop();
}

void DataRecorder::stop()
{
    m_is_running.store(false);
    if (QThread::currentThread() != this)
        wait();
}

void DataRecorder::run()
{
    try {
        m_ser = std::make_unique<SerialPortAdapter>();
        m_ser->open(m_port, BAUD_RATE, READ_TIMEOUT_S, WRITE_TIMEOUT_S);
        m_ser->reset_input_buffer();
        _read_device_calibration();
        throw_if_failed();
        logger.info(QStringLiteral("[DataRecorder] Started. L0: ") + m_path_l0);
        if (m_port_failure)
            std::rethrow_exception(m_port_failure);

        // Each pass waits on the port, at most the read time-out, until bytes are there, then
        // takes everything waiting (up to READ_CHUNK bytes, a larger backlog over several
        // passes without waiting) into one buffer that serves every pass. A stream costs one
        // wake-up and two system calls per arrival, an idle line one wake-up per time-out,
        // and the loop sees stop() within one time-out.
        std::vector<std::uint8_t> chunk(READ_CHUNK);
        int idle_reads = 0;
        while (m_is_running.load()) {
            const std::size_t got = m_ser->read_some(chunk.data(), chunk.size());
            idle_reads = got > 0 ? 0 : idle_reads + 1;
            if (got > 0) {
                _process_stream(std::span<const std::uint8_t>(chunk.data(), got));
            } else if (idle_reads == IDLE_READS_BEFORE_LEVEL_WRITE
                       && (m_level_samples->size() > 0 || m_root_aggregator->unwritten_in_chain() > 0)) {
                // A line idle for a while: the samples not yet in a level-0 batch go to the
                // level-1 writer, and the level records finished meanwhile to their files. A
                // failure is reported with a later batch, which tries again.
                push_level_samples();
                if (m_root_aggregator->unwritten_in_chain() > 0) {
                    m_level_cadence.written(LevelWriteCadence::Clock::now());
                    try {
                        write_level_records();
                    } catch (...) {
                    }
                }
            }
            throw_if_failed();
        }
    } catch (const std::exception &error) {
        logger.error(QStringLiteral("[DataRecorder] Error: ") + text_of(error));
        set_last_error(text_of(error));
    } catch (...) {
        logger.error(QStringLiteral("[DataRecorder] Error: unknown error"));
        set_last_error(QStringLiteral("unknown error"));
    }
    cleanup();
}

QString DataRecorder::last_error() const
{
    QMutexLocker lock(&m_error_mutex);
    return m_last_error;
}

void DataRecorder::set_last_error(const QString &text)
{
    QMutexLocker lock(&m_error_mutex);
    m_last_error = text;
}

void DataRecorder::_read_device_calibration()
{
    SerialProtocolClient client(*m_ser);
    try {
        TransactOptions options;
        options.timeout = CALIBRATION_TIMEOUT_S;
        options.retries = 0;
        const ControlFrame response = client.transact(Command::CAL_GET, {}, options);
        const CalibrationReadback readback = decode_calibration_payload(response.payload());
        m_decoder->_set_calibration(readback.values());
        logger.info(QStringLiteral("[DataRecorder] Loaded device calibration."));
    } catch (const std::exception &error) {
        m_decoder->_set_calibration(NEUTRAL_CALIBRATION);
        logger.warning(QStringLiteral("[DataRecorder] Calibration unavailable, using defaults: ")
                       + text_of(error));
        // A port that is gone ends the capture once the frames already received are kept;
        // the error line then carries the port's own text.
        if (dynamic_cast<const SerialPortError *>(&error))
            m_port_failure = std::current_exception();
    }

    // The read loop goes on with the parser that served the request, bytes held included.
    *m_stream_parser = std::move(client.parser);
    while (!client.adc_frames.empty()) {
        const ADCFrame &frame = client.adc_frames.front();
        m_decoder->process_packet(frame.raw(), frame.timestamp_us(), frame.sample_count());
        client.adc_frames.pop_front();
    }
}

void DataRecorder::_process_stream(std::span<const std::uint8_t> data)
{
    // The event list is kept between chunks, so its storage is reused.
    m_events.clear();
    m_stream_parser->feed_into(data, m_events);
    for (const StreamFrame &event : m_events) {
        if (const ADCFrame *frame = std::get_if<ADCFrame>(&event))
            m_decoder->process_packet(frame->raw(), frame->timestamp_us(), frame->sample_count());
        // Control frames arriving after the calibration request have no effect.
    }
    m_events.clear();
}

void DataRecorder::push_level_samples()
{
    // A failing level file must not hold the level-0 file back: its error is logged as a
    // write error (not as a parse error of a frame) and the capture goes on.
    try {
        m_level_samples->push_to(*m_root_aggregator, *m_l0_batch);
    } catch (const std::exception &error) {
        log_level_write_error(error.what());
    } catch (...) {
        log_level_write_error("unknown error");
    }
}

void DataRecorder::take_frame(std::size_t n)
{
    m_l0_batch->commit(n);
    m_level_samples->commit(n);

    if (m_l0_batch->size() >= m_next_write_rows) {
        // Every sample reaches the level-1 writer before the batch holding it is written
        // (in one call: whole blocks are reduced several at a time).
        push_level_samples();
        try {
            const std::size_t added = m_l0_batch->write();
            m_next_write_rows = L0_BATCH_ROWS;
            m_total_points += static_cast<std::int64_t>(added);
            Q_EMIT dataUpdated(static_cast<int>(added),
                               static_cast<int>(std::min<std::int64_t>(m_total_points, INT_MAX)));
        } catch (const std::exception &error) {
            // The rows stay pending; the append helper resumes where this write stopped.
            logger.error(QStringLiteral("L0 write error: ") + text_of(error));
            m_last_l0_error = error.what();
            m_next_write_rows = m_l0_batch->size() + L0_BATCH_ROWS;
            if (m_l0_batch->size() >= MAX_PENDING_L0_ROWS && m_failure.empty()) {
                m_failure = "level-0 writes keep failing (" + m_last_l0_error + ") and "
                    + std::to_string(m_l0_batch->size()) + " rows are pending, reaching the bound of "
                    + std::to_string(MAX_PENDING_L0_ROWS) + " pending rows";
            }
        }
        write_level_records_with_batch();
    }
}

void DataRecorder::write_level_records_with_batch()
{
    // The level files follow with what their levels finished meanwhile, at most about once
    // per read period of the page (every batch at the meter's rate).
    const auto now = LevelWriteCadence::Clock::now();
    if (!m_level_cadence.due(now, m_root_aggregator->pending_in_chain()))
        return;
    m_level_cadence.written(now);
    try {
        write_level_records();
    } catch (const std::exception &error) {
        log_level_write_error(error.what());
    } catch (...) {
        log_level_write_error("unknown error");
    }
}

void DataRecorder::log_level_write_error(const std::string &text)
{
    // A level that cannot be written fails at every record it completes (up to a hundred
    // times a second): the same error is logged again only after a second, with the count
    // of repeats left out meanwhile.
    const auto now = std::chrono::steady_clock::now();
    if (text == m_last_level_error && now - m_last_level_log < std::chrono::seconds(1)) {
        ++m_suppressed_level_errors;
        return;
    }
    QString line = QStringLiteral("Level write error: ") + QString::fromStdString(text);
    if (text == m_last_level_error && m_suppressed_level_errors > 0)
        line += QStringLiteral(" (%1 more since the last line)").arg(m_suppressed_level_errors);
    logger.error(line);
    m_last_level_error = text;
    m_last_level_log = now;
    m_suppressed_level_errors = 0;
}

void DataRecorder::write_level_records()
{
    std::exception_ptr error;
    try {
        m_root_aggregator->write_pending();
    } catch (...) {
        error = std::current_exception();
    }
    const std::size_t waiting = m_root_aggregator->pending_in_chain();
    if (waiting >= LevelWriter::MAX_PENDING_RECORDS && m_failure.empty()) {
        m_failure = "level records cannot be written or passed up and " + std::to_string(waiting)
            + " records of one level are pending, reaching the bound of "
            + std::to_string(LevelWriter::MAX_PENDING_RECORDS) + " pending records";
    }
    if (error)
        std::rethrow_exception(error);
}

void DataRecorder::throw_if_failed() const
{
    if (!m_failure.empty())
        throw std::runtime_error(m_failure);
}

void DataRecorder::cleanup()
{
    // Every step runs, whatever happened to the one before, so no decoded sample is lost.
    try {
        if (m_ser && m_ser->is_open())
            m_ser->close();
    } catch (const std::exception &error) {
        logger.error(QStringLiteral("[DataRecorder] Error: ") + text_of(error));
    }
    m_ser.reset();

    push_level_samples();
    try {
        if (m_l0_batch->size() > 0)
            m_l0_batch->write();
    } catch (const std::exception &error) {
        logger.error(QStringLiteral("L0 write error: ") + text_of(error));
    }

    try {
        m_l0_batch->close();
    } catch (const std::exception &error) {
        logger.error(QStringLiteral("[DataRecorder] Error: ") + text_of(error));
    }

    try {
        m_root_aggregator->close();
    } catch (const std::exception &error) {
        logger.error(QStringLiteral("[DataRecorder] Error: ") + text_of(error));
    }
}
