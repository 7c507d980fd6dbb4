// Throughput of the recording path from raw ADC frames to files, on one core: decoding and
// conversion, the level-0 batch and the level pyramid, writing to tmpfs and to disk, as
// the capture thread does it (level records written with the level-0 batches at the
// capture's cadence). Against it, a plain write of the same number of bytes in 64 KiB
// blocks to the same folder:
// recording_throughput_vs_raw_write is the pipeline's bytes per second over the plain
// write's, over alternating rounds on tmpfs (ZENTREL_BENCH_ROUNDS, default 9): p50 and p95
// (the ratio that 95 % of the rounds reach) and the worst round. recording_throughput_no_write
// is the same path with writes that only count their bytes: its CPU cost alone.
// ZENTREL_BENCH_UNBATCHED=1 writes every level record on its own instead, and
// ZENTREL_BENCH_LEVELS_EVERY_BATCH=1 the level records with every level-0 batch, and
// ZENTREL_BENCH_PER_FRAME=1 every frame through Level0Batch::append and
// LevelWriter::push_samples at once (the earlier capture path), for comparison.
// Prints "figure <name> <value> <unit>" lines.

#include "level0_batch.h"
#include "level_writer.h"
#include "level_write_cadence.h"
#include "logger.h"
#include "pending_samples.h"
#include "sample_decoder.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

namespace {

constexpr int FRAME_SAMPLES = 100;
constexpr int DISTINCT_FRAMES = 64;

// Raw frames as the meter sends them, with ranges, codes and an occasional rejected sample.
std::vector<std::vector<std::uint8_t>> make_frames()
{
    std::vector<std::vector<std::uint8_t>> frames;
    std::uint32_t seed = 12345;
    auto next = [&] {
        seed = seed * 1664525u + 1013904223u;
        return seed >> 8;
    };
    for (int f = 0; f < DISTINCT_FRAMES; ++f) {
        std::vector<std::uint8_t> raw{0xAA, 0x55, 0, 0, 0, 0, 0, 0, 0, 0, FRAME_SAMPLES};
        for (int i = 0; i < FRAME_SAMPLES; ++i) {
            const unsigned rng = 1 + next() % 3;
            const unsigned v = 600 + next() % 40;
            const unsigned c = next() % 1000 == 0 ? 5000 : 1900 + next() % 400; // 0.1 % rejected
            const unsigned ref = 2040 + next() % 16;
            const unsigned values[3] = {v, c, ref};
            raw.push_back(static_cast<std::uint8_t>(rng));
            for (unsigned value : values) {
                raw.push_back(static_cast<std::uint8_t>(value & 0xFF));
                raw.push_back(static_cast<std::uint8_t>(value >> 8));
            }
        }
        frames.push_back(std::move(raw));
    }
    return frames;
}

struct Result
{
    double seconds;
    std::uint64_t samples;
    std::uint64_t bytes = 0; // of every file written
};

std::uint64_t folder_bytes(const QString &folder)
{
    std::uint64_t total = 0;
    for (const QFileInfo &info : QDir(folder).entryInfoList(QDir::Files))
        total += std::uint64_t(info.size());
    return total;
}

// Records `frames_total` frames into folder as the capture thread does and returns the time.
// `write` replaces the system call (empty: the real one).
Result record(const QString &folder, const std::vector<std::vector<std::uint8_t>> &frames, std::uint64_t frames_total,
              const RecordFile::WriteFunction &write = {})
{
    const auto start = std::chrono::steady_clock::now();
    std::uint64_t samples = 0;
    {
        Level0Batch batch(QDir(folder).filePath(QStringLiteral("record_1.bin")), write);
        LevelWriter root(folder, 1, 1, write);
        root.set_batched(std::getenv("ZENTREL_BENCH_UNBATCHED") == nullptr);
        // ZENTREL_BENCH_LEVELS_EVERY_BATCH writes the level records with every level-0 batch
        // instead of at the capture's cadence.
        const bool every_batch = std::getenv("ZENTREL_BENCH_LEVELS_EVERY_BATCH") != nullptr;
        LevelWriteCadence cadence;
        PendingSamples level_samples;
        auto after_frame = [&](std::size_t n) {
            samples += n;
            if (batch.size() >= 1000) {
                level_samples.push_to(root, batch);
                batch.write();
                const auto now = LevelWriteCadence::Clock::now();
                if (every_batch || cadence.due(now, root.pending_in_chain())) {
                    cadence.written(now);
                    root.write_pending();
                }
            }
        };
        // As the capture: rows built by the decoder in the batch, the samples kept for the
        // level-1 writer until the batch is written.
        struct Sink final : SampleDecoder::RowSink
        {
            Level0Batch &batch;
            PendingSamples &level_samples;
            decltype(after_frame) &after;
            Sink(Level0Batch &b, PendingSamples &l, decltype(after_frame) &a)
                : batch(b), level_samples(l), after(a)
            {
            }
            Space space_for(std::size_t count) override
            {
                return {batch.reserve(count), level_samples.room(count)};
            }
            void take_frame(std::size_t n) override
            {
                batch.commit(n);
                level_samples.commit(n);
                after(n);
            }
        } sink(batch, level_samples, after_frame);
        // ZENTREL_BENCH_PER_FRAME=1: the earlier way, each frame's arrays through
        // Level0Batch::append and LevelWriter::push_samples at once, for comparison.
        SampleDecoder decoder = std::getenv("ZENTREL_BENCH_PER_FRAME") == nullptr
            ? SampleDecoder(sink)
            : SampleDecoder([&](const double *t, const double *v, const double *c, std::size_t n) {
                  batch.append(t, v, c, n);
                  root.push_samples(t, v, c, n);
                  after_frame(n);
              });
        std::uint64_t timestamp_us = 1'000'000;
        for (std::uint64_t f = 0; f < frames_total; ++f) {
            decoder.process_packet(frames[f % frames.size()], timestamp_us, FRAME_SAMPLES);
            timestamp_us += FRAME_SAMPLES * 100;
        }
        level_samples.push_to(root, batch);
        batch.write();
        batch.close();
        root.close();
    }
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    return {elapsed.count(), samples, folder_bytes(folder)};
}

// Writes `bytes` bytes in 64 KiB blocks to a new file in folder; returns the seconds.
double raw_write(const QString &folder, std::uint64_t bytes)
{
    const QString path = QDir(folder).filePath(QStringLiteral("raw.bin"));
    std::vector<char> block(64 * 1024, 0x5A);
    const auto start = std::chrono::steady_clock::now();
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return 0.0;
    std::uint64_t left = bytes;
    while (left > 0) {
        const std::size_t n = std::size_t(std::min<std::uint64_t>(left, block.size()));
        const ssize_t done = ::write(fd, block.data(), n);
        if (done <= 0)
            break;
        left -= std::uint64_t(done);
    }
    ::close(fd);
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    QFile::remove(path);
    return elapsed.count();
}

// Decoding and conversion alone, the sink doing nothing.
Result decode_only(const std::vector<std::vector<std::uint8_t>> &frames, std::uint64_t frames_total)
{
    std::uint64_t samples = 0;
    double checksum = 0.0;
    SampleDecoder decoder([&](const double *, const double *, const double *c, std::size_t n) {
        samples += n;
        checksum += c[0];
    });
    const auto start = std::chrono::steady_clock::now();
    std::uint64_t timestamp_us = 0;
    for (std::uint64_t f = 0; f < frames_total; ++f) {
        decoder.process_packet(frames[f % frames.size()], timestamp_us, FRAME_SAMPLES);
        timestamp_us += FRAME_SAMPLES * 100;
    }
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    if (checksum == 1.0)
        std::puts("");
    return {elapsed.count(), samples};
}

void figure(const char *name, const Result &r)
{
    std::printf("figure %s %.0f samples/s\n", name, static_cast<double>(r.samples) / r.seconds);
    std::fflush(stdout);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // The level writers' creation lines are not part of the measurement.
    const int null_fd = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    logger.setOutputDescriptor(null_fd);

    // ZENTREL_BENCH_SAMPLES overrides the number of samples per run (default 100 million).
    std::uint64_t total = 100'000'000;
    if (const char *env = std::getenv("ZENTREL_BENCH_SAMPLES"))
        total = std::strtoull(env, nullptr, 10);
    const std::uint64_t frames_total = total / FRAME_SAMPLES;
    const auto frames = make_frames();

    figure("recording_decode_throughput", decode_only(frames, frames_total));
    {
        QTemporaryDir scratch;
        const RecordFile::WriteFunction discard = [](int, const char *, std::size_t size) { return long(size); };
        figure("recording_throughput_no_write", record(scratch.path(), frames, frames_total, discard));
    }
    int rounds = 9;
    if (const char *env = std::getenv("ZENTREL_BENCH_ROUNDS"))
        rounds = std::max(1, std::atoi(env));

    {
        QTemporaryDir tmpfs(QStringLiteral("/dev/shm/zentrel-bench-XXXXXX"));
        if (tmpfs.isValid()) {
            std::vector<double> ratios;
            Result best{1e300, 0, 0};
            for (int round = 0; round < rounds; ++round) {
                const QString run = QDir(tmpfs.path()).filePath(QString::number(round));
                QDir().mkpath(run);
                const Result r = record(run, frames, frames_total);
                QDir(run).removeRecursively();
                QDir().mkpath(run);
                const double raw = raw_write(run, r.bytes);
                QDir(run).removeRecursively();
                ratios.push_back((double(r.bytes) / r.seconds) / (double(r.bytes) / raw));
                if (r.seconds < best.seconds)
                    best = r;
            }
            std::sort(ratios.begin(), ratios.end());
            figure("recording_throughput_tmpfs", best);
            // Nearest rank: p95 is the ratio below which at most 5 % of the rounds fall.
            const std::size_t p95_rank = std::size_t(0.05 * double(ratios.size()));
            std::printf("figure recording_throughput_vs_raw_write %.3f ratio\n", ratios[ratios.size() / 2]);
            std::printf("figure recording_throughput_vs_raw_write_p95 %.3f ratio\n", ratios[p95_rank]);
            std::printf("figure recording_throughput_vs_raw_write_worst %.3f ratio\n", ratios.front());
            std::fflush(stdout);
        } else {
            std::fprintf(stderr, "no tmpfs at /dev/shm\n");
        }
    }
    {
        // The disk run writes into the working directory (the build tree).
        QTemporaryDir disk(QDir::current().filePath(QStringLiteral("zentrel-bench-XXXXXX")));
        if (disk.isValid())
            figure("recording_throughput_disk", record(disk.path(), frames, frames_total));
        else
            std::fprintf(stderr, "cannot create a folder in the working directory\n");
    }
    logger.setOutputDescriptor(-1);
    ::close(null_fd);
    return 0;
}
