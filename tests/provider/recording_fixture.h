/*
 * Puts recording files on disk, either in one go from given records or raw bytes, or sample by
 * sample through Recording. There, add() writes the sample and hands it to feed(), which gathers
 * it in the accumulator of level 1. A full accumulator goes out through emit_record(), which feeds
 * the summary to the level above, so one sample can complete records on several levels. Output is
 * buffered, so a reader can count on seeing it only after flush(), finish() or close(). finish()
 * also writes the partial summaries and closes the files, so it comes last; close() alone leaves
 * them out.
 */
#pragma once

// Writes recordings in the recording format for the reader's tests and benchmarks: a
// level-0 file and, optionally, the min/max/average pyramid beside it, built the way the
// capture writes it (full records of 100 inputs, a level file created when the level
// below completes its first full record, partial records only when finished).

#include "../../app/component/recording/recording_format.h"

#include <QByteArray>
#include <QFile>
#include <QString>

#include <algorithm>
#include <array>
#include <cstdio>
#include <memory>
#include <stdexcept>
#include <vector>

namespace fixture {

inline RecordL0 l0(double t, float v, float c) { return RecordL0{t, v, c}; }

inline RecordLN ln(double t_start, double t_end, float v_min, float v_max, float v_avg,
                   float c_min, float c_max, float c_avg)
{
    return RecordLN{t_start, t_end, v_min, v_max, v_avg, c_min, c_max, c_avg};
}

// Expects a four-character suffix, which is cut off unchecked: "rec.bin" with level 2 becomes
// "rec.L2.bin".
inline QString level_path(const QString &l0_path, int level)
{
    QString base = l0_path;
    base.chop(4); // ".bin"
    return base + QStringLiteral(".L") + QString::number(level) + QStringLiteral(".bin");
}

// With size 0 the file is still created by the open, which is how an empty recording is made.
inline void append_bytes(const QString &path, const void *data, std::size_t size)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Append))
        throw std::runtime_error("cannot open fixture file " + path.toStdString());
    if (size > 0 && f.write(static_cast<const char *>(data), qint64(size)) != qint64(size))
        throw std::runtime_error("cannot write fixture file " + path.toStdString());
}

// Records are written as they lie in memory, so Record must have exactly the layout of the file
// format.
template <typename Record>
void write_records(const QString &path, const std::vector<Record> &records, bool append = false)
{
    if (!append)
        QFile::remove(path);
    append_bytes(path, records.data(), records.size() * sizeof(Record));
}

inline void write_raw(const QString &path, const QByteArray &bytes)
{
    QFile::remove(path);
    append_bytes(path, bytes.constData(), std::size_t(bytes.size()));
}

// Incremental writer of one recording.
class Recording
{
public:
    static constexpr int kLevels = MAX_LEVELS;

    explicit Recording(const QString &l0_path, bool pyramid = true)
        : m_path(l0_path), m_pyramid(pyramid)
    {
        QFile::remove(m_path);
        m_files[0] = open_file(m_path);
        if (m_pyramid) {
            // Files are opened for appending, so leftovers of an earlier recording must go first.
            // Higher levels are removed as well, since they may not be created again this time.
            for (int n = 1; n <= kLevels; ++n)
                QFile::remove(level_path(m_path, n));
            m_files[1] = open_file(level_path(m_path, 1));
        }
    }
    ~Recording() { close(); }
    Recording(const Recording &) = delete;
    Recording &operator=(const Recording &) = delete;

    // A single sample is its own minimum, maximum and mean. Must not be called after close() or
    // finish(), which give up the file handles.
    void add(double t, float v, float c)
    {
        const RecordL0 r{t, v, c};
        std::fwrite(&r, sizeof r, 1, m_files[0].get());
        ++m_count;
        if (m_pyramid)
            feed(1, t, v, v, v, c, c, c);
    }
    void add(const RecordL0 &r) { add(r.t, r.v, r.c); }

    void flush()
    {
        for (auto &f : m_files)
            if (f)
                std::fflush(f.get());
    }

    // Writes the partial records of every level that holds unsummarised inputs.
    void finish()
    {
        if (m_pyramid) {
            // Partial records are not fed upwards. With 250 samples, level 1 ends with a record of
            // 50 inputs, while level 2 gets one made of the two full records, covering 200
            // samples.
            for (int n = 1; n <= kLevels; ++n) {
                Acc &a = m_acc[n];
                if (a.n > 0 && m_files[n])
                    emit_record(n, false);
            }
        }
        close();
    }

    void close()
    {
        for (auto &f : m_files)
            f.reset();
    }

    std::size_t count() const { return m_count; }

private:
    struct Closer
    {
        void operator()(std::FILE *f) const { std::fclose(f); }
    };
    using File = std::unique_ptr<std::FILE, Closer>;

    struct Acc
    {
        int n = 0;
        double key_first = 0, key_last = 0;
        double v_min = 0, v_max = 0, v_sum = 0, c_min = 0, c_max = 0, c_sum = 0;
    };

    static File open_file(const QString &path)
    {
        File f(std::fopen(QFile::encodeName(path).constData(), "ab"));
        if (!f)
            throw std::runtime_error("cannot create fixture file " + path.toStdString());
        std::setvbuf(f.get(), nullptr, _IOFBF, 1 << 20);
        return f;
    }

    void feed(int n, double key, double v_min, double v_max, double v_avg, double c_min,
              double c_max, double c_avg)
    {
        Acc &a = m_acc[n];
        // The first input sets the extremes, because the zeros of a fresh accumulator would
        // otherwise count as values.
        if (a.n == 0) {
            a.key_first = key;
            a.v_min = v_min;
            a.v_max = v_max;
            a.c_min = c_min;
            a.c_max = c_max;
            a.v_sum = a.c_sum = 0;
        } else {
            a.v_min = std::min(a.v_min, v_min);
            a.v_max = std::max(a.v_max, v_max);
            a.c_min = std::min(a.c_min, c_min);
            a.c_max = std::max(a.c_max, c_max);
        }
        // This is the start key of the last input, so on level 2 and above t_end is where the last
        // input begins, not where it ends.
        a.key_last = key;
        a.v_sum += v_avg;
        a.c_sum += c_avg;
        if (++a.n == LEVEL_RATIO)
            emit_record(n, true);
    }

    void emit_record(int n, bool full)
    {
        Acc a = m_acc[n];
        m_acc[n] = Acc{};
        const double v_avg = a.v_sum / a.n;
        const double c_avg = a.c_sum / a.n;
        const RecordLN r{a.key_first, a.key_last, float(a.v_min), float(a.v_max), float(v_avg),
                         float(a.c_min), float(a.c_max), float(c_avg)};
        if (full && n < kLevels && !m_files[n + 1])
            m_files[n + 1] = open_file(level_path(m_path, n + 1));
        std::fwrite(&r, sizeof r, 1, m_files[n].get());
        // Only full records go up, and they all have the same number of inputs, so the mean of
        // their means is the mean of all samples. The mean is passed on as a double, before
        // rounding to float.
        if (full && n < kLevels)
            feed(n + 1, a.key_first, a.v_min, a.v_max, v_avg, a.c_min, a.c_max, c_avg);
    }

    QString m_path;
    bool m_pyramid;
    // The index is the level number, with the samples themselves at 0, hence one more entry than
    // kLevels.
    std::array<File, kLevels + 1> m_files{};
    std::array<Acc, kLevels + 1> m_acc{};
    std::size_t m_count = 0;
};

} // namespace fixture
