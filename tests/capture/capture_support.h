#pragma once

// Helpers shared by the capture-thread tests: the logger sent into a file, the recording
// files read back, the simulator's sample dump, and the conversion a recorded sample must
// match, written out independently of the decoder.

#include "data_recorder.h"
#include "logger.h"
#include "meter_simulator.h"
#include "recording_format.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QList>
#include <QString>
#include <QStringList>
#include <QJsonObject>
#include <QTemporaryFile>
#include <QTest>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <vector>

// Sends the application logger into a temporary file while it lives.
class LogCapture
{
public:
    LogCapture()
    {
        m_file.open();
        logger.setOutputDescriptor(m_file.handle());
    }
    ~LogCapture() { logger.setOutputDescriptor(-1); }
    LogCapture(const LogCapture &) = delete;
    LogCapture &operator=(const LogCapture &) = delete;

    // "LEVEL message" for every line, e.g. "ERROR [DataRecorder] Error: ..."
    QStringList levelled() const
    {
        QFile reader(m_file.fileName());
        reader.open(QIODevice::ReadOnly);
        QStringList out;
        const QStringList lines = QString::fromUtf8(reader.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        for (const QString &line : lines) {
            const int open = line.indexOf(QStringLiteral("] ["));
            const int close = line.indexOf(QLatin1Char(']'), open + 3);
            out << line.mid(open + 3, close - open - 3) + QLatin1Char(' ')
                    + line.mid(line.indexOf(QStringLiteral(" - ")) + 3);
        }
        return out;
    }

    // The lines that start with prefix ("ERROR [DataRecorder] Error: ").
    QStringList matching(const QString &prefix) const
    {
        QStringList out;
        for (const QString &line : levelled()) {
            if (line.startsWith(prefix))
                out << line;
        }
        return out;
    }

private:
    QTemporaryFile m_file;
};

template <typename Record>
std::vector<Record> readRecords(const QString &path)
{
    QFile file(path);
    std::vector<Record> out;
    if (!file.open(QIODevice::ReadOnly))
        return out;
    const QByteArray bytes = file.readAll();
    out.resize(static_cast<std::size_t>(bytes.size()) / sizeof(Record));
    if (!out.empty())
        std::memcpy(out.data(), bytes.constData(), out.size() * sizeof(Record));
    return out;
}

inline QString levelPath(const QString &pathL0, int level)
{
    QString path = pathL0;
    path.chop(4); // ".bin"
    return path + QStringLiteral(".L%1.bin").arg(level);
}

// Every file of the recordings folder, sorted.
inline QStringList recordingFiles()
{
    return QDir(QString::fromLatin1(BASE_DIR)).entryList(QDir::Files, QDir::Name);
}

inline void removeRecordingsFolder()
{
    QDir(QString::fromLatin1(BASE_DIR)).removeRecursively();
    QFile::remove(QString::fromLatin1(BASE_DIR));
}

// One line of the simulator's --dump file.
struct DumpSample
{
    qint64 frame;
    quint64 timestamp_us; // the frame's stamp plus the sample's offset in it
    int index;            // position in the frame
    int range;
    int v_adc;
    int c_adc;
    int ref_adc;
    bool valid;
};

inline std::vector<DumpSample> readDump(const QString &path)
{
    std::vector<DumpSample> out;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return out;
    file.readLine(); // header
    while (!file.atEnd()) {
        const QList<QByteArray> f = file.readLine().trimmed().split(',');
        if (f.size() < 9)
            continue;
        out.push_back({f[0].toLongLong(), f[1].toULongLong(), f[2].toInt(), f[3].toInt(), f[4].toInt(),
                       f[5].toInt(), f[6].toInt(), f[7].toInt() != 0});
    }
    return out;
}

inline std::vector<DumpSample> validOnly(const std::vector<DumpSample> &all)
{
    std::vector<DumpSample> out;
    for (const DumpSample &s : all) {
        if (s.valid)
            out.push_back(s);
    }
    return out;
}

// Gain and offset of ranges 1..3, as the meter stores them (float32).
struct Calibration
{
    std::array<double, 6> values{1.0, 0.0, 1.0, 0.0, 1.0, 0.0};
    float k(int range) const { return static_cast<float>(values[static_cast<std::size_t>(2 * (range - 1))]); }
    float b(int range) const { return static_cast<float>(values[static_cast<std::size_t>(2 * (range - 1) + 1)]); }
};

// The level-0 record that one valid sample must become.
inline RecordL0 expectedRecord(const DumpSample &s, quint64 base_us, const Calibration &cal)
{
    static constexpr double scales[4] = {0.0, 0.29296875, 29.296875, 2929.6875};
    const double volts = static_cast<double>(s.v_adc) * 0.008056640625;
    const float delta = static_cast<float>(s.c_adc) - static_cast<float>(s.ref_adc);
    const float scaled = delta * static_cast<float>(scales[s.range]);
    const float gained = scaled * cal.k(s.range);
    const float offset = gained + cal.b(s.range);
    const double divider = volts / 1100000.0 * 1000000.0;
    const double current = static_cast<double>(offset) - divider;
    RecordL0 r;
    r.t = static_cast<double>(static_cast<qint64>(s.timestamp_us - base_us)) / 1000000.0;
    r.v = static_cast<float>(volts);
    r.c = static_cast<float>(current);
    return r;
}

inline qint64 countOf(const QJsonObject &record, const char *key)
{
    return record.value(QLatin1String(key)).toInteger();
}

// Waits until the simulator has queued its last frame (--max-frames) and the recorder has
// taken in everything up to it, then returns the simulator's counts (empty on time-out).
inline QJsonObject waitUntilConsumed(const MeterSimulator &sim, const DataRecorder &rec)
{
    if (!QTest::qWaitFor([&] { return !sim.events(QStringLiteral("stream_end")).isEmpty(); }, 60000))
        return {};
    const QJsonObject counts = sim.events(QStringLiteral("stream_end")).first();
    const qint64 fullRecords = countOf(counts, "valid_samples_sent") / LEVEL_RATIO;
    const QString pathL1 = levelPath(rec.path_l0(), 1);
    if (!QTest::qWaitFor([&] { return QFileInfo(pathL1).size() >= fullRecords * qint64(ITEM_SIZE_LN); }, 20000))
        return {};
    // The rest of the last frames is on the line already; the recorder reads every 10 ms.
    QTest::qWait(300);
    return counts;
}

// The first `count` records equal the dump's valid samples converted with `cal`, times
// counted from the meter's first frame.
inline void compareWithDump(const std::vector<RecordL0> &l0, const std::vector<DumpSample> &dump,
                     const Calibration &cal, std::size_t count)
{
    const std::vector<DumpSample> valid = validOnly(dump);
    QVERIFY(count <= valid.size() && count <= l0.size());
    QCOMPARE(dump.front().frame, 0);
    const quint64 base = dump.front().timestamp_us;
    for (std::size_t i = 0; i < count; ++i) {
        const RecordL0 want = expectedRecord(valid[i], base, cal);
        if (l0[i].t != want.t || l0[i].v != want.v || l0[i].c != want.c) {
            QFAIL(qPrintable(QStringLiteral("record %1: got (%2, %3, %4), want (%5, %6, %7)")
                                 .arg(i)
                                 .arg(l0[i].t, 0, 'g', 17).arg(double(l0[i].v), 0, 'g', 9)
                                 .arg(double(l0[i].c), 0, 'g', 9).arg(want.t, 0, 'g', 17)
                                 .arg(double(want.v), 0, 'g', 9).arg(double(want.c), 0, 'g', 9)));
        }
    }
}

// The level-1 file summarises exactly the level-0 records: one full record per 100 and a
// partial one over the rest.
inline void checkLevelOne(const std::vector<RecordL0> &l0, const std::vector<RecordLN> &l1)
{
    const std::size_t n = l0.size();
    QCOMPARE(l1.size(), (n + LEVEL_RATIO - 1) / LEVEL_RATIO);
    for (std::size_t r = 0; r < l1.size(); ++r) {
        const std::size_t first = r * LEVEL_RATIO;
        const std::size_t last = std::min(n, first + LEVEL_RATIO) - 1;
        QCOMPARE(l1[r].t_start, l0[first].t);
        QCOMPARE(l1[r].t_end, l0[last].t);
    }
}

// Runs a checking helper and leaves the test when it failed.
#define CHECKED(call)                                                                              \
    do {                                                                                           \
        call;                                                                                      \
        if (QTest::currentTestFailed())                                                            \
            return;                                                                                \
    } while (false)

