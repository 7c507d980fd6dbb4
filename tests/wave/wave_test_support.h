#pragma once

// Helpers shared by the waveform page tests: recordings written with the recording
// library's own writers (the level-0 append helper and the level writer chain), answers to
// file dialogs (tests/support), log lines picked by their start, the page shown for a test,
// and the texts of the page's info bars and statistics cards.

#include "file_dialog_answer.h"
#include "info_bar.h"
#include "level_writer.h"
#include "log_capture.h"
#include "record_file.h"
#include "recording_format.h"
#include "stats_card.h"
#include "wave_interface.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QSize>
#include <QStringList>
#include <QTest>
#include <QTimer>

#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

namespace wave_test {

// The logged messages that start with `prefix`, in order.
inline QStringList matching(const LogCapture &log, const QString &prefix)
{
    QStringList out;
    for (const QString &m : log.messages())
        if (m.startsWith(prefix))
            out << m;
    return out;
}

// A new waveform page in `page`, shown at `size`: whether its window was exposed.
inline bool showWavePage(std::unique_ptr<WaveInterface> &page, QSize size = QSize(1280, 800))
{
    page = std::make_unique<WaveInterface>();
    page->resize(size);
    page->show();
    return QTest::qWaitForWindowExposed(page.get());
}

// The texts of the page's info bars of one level, oldest first.
inline QStringList barTexts(const QWidget &page, InfoLevel level)
{
    QStringList out;
    for (const InfoBar *bar : page.findChildren<InfoBar *>())
        if (bar->level() == level)
            out << bar->content();
    return out;
}

// The value texts of a statistics card, in column order.
inline QStringList cardTexts(const StatsCard &card)
{
    QStringList out;
    for (const auto &[name, label] : card.labels)
        out << label->text();
    return out;
}

// A recording written the way the capture thread writes it: level-0 rows through a
// RecordFile, every sample into the level-1 writer, which builds levels 2 to 5.
class SyntheticRecording
{
public:
    using Wave = std::function<void(std::int64_t index, double &t, float &v, float &c)>;

    // Creates folder/record_<timestamp>.bin and its level-1 file.
    SyntheticRecording(const QString &folder, std::int64_t timestamp, Wave wave = {})
        : m_folder(folder), m_timestamp(timestamp), m_wave(std::move(wave))
    {
        QDir().mkpath(folder);
        m_l0 = std::make_unique<RecordFile>(path());
        m_l1 = std::make_unique<LevelWriter>(folder, timestamp, 1);
        if (!m_wave)
            m_wave = [](std::int64_t i, double &t, float &v, float &c) {
                t = double(i) * 1e-4;
                v = 3.3f;
                c = float(100.0 + double(i % 100));
            };
    }
    ~SyntheticRecording() { finish(); }

    QString path() const
    {
        return QDir(m_folder).filePath(QStringLiteral("record_%1.bin").arg(m_timestamp));
    }
    QString levelPath(int level) const
    {
        return QDir(m_folder).filePath(QStringLiteral("record_%1.L%2.bin").arg(m_timestamp).arg(level));
    }

    // Appends n samples (one level-0 write).
    void append(std::int64_t n)
    {
        const auto count = static_cast<std::size_t>(n);
        std::vector<RecordL0> rows(count);
        std::vector<double> t(count), v(count), c(count);
        for (std::int64_t k = 0; k < n; ++k) {
            RecordL0 &r = rows[std::size_t(k)];
            m_wave(m_count + k, r.t, r.v, r.c);
            t[std::size_t(k)] = r.t;
            v[std::size_t(k)] = r.v;
            c[std::size_t(k)] = r.c;
        }
        m_l0->append(rows.data(), rows.size() * sizeof(RecordL0));
        m_l1->push_samples(t.data(), v.data(), c.data(), count);
        m_count += n;
    }

    // Writes the partial level records and closes every file.
    void finish()
    {
        if (m_l1) {
            m_l1->close();
            m_l1.reset();
        }
        if (m_l0) {
            m_l0->close();
            m_l0.reset();
        }
    }

    std::int64_t count() const { return m_count; }

private:
    QString m_folder;
    std::int64_t m_timestamp;
    Wave m_wave;
    std::unique_ptr<RecordFile> m_l0;
    std::unique_ptr<LevelWriter> m_l1;
    std::int64_t m_count = 0;
};

using ::answerFileDialog;

template <typename Record>
std::vector<Record> readRecords(const QString &path)
{
    QFile file(path);
    std::vector<Record> out;
    if (!file.open(QIODevice::ReadOnly))
        return out;
    const QByteArray bytes = file.readAll();
    out.resize(std::size_t(bytes.size()) / sizeof(Record));
    std::memcpy(out.data(), bytes.constData(), out.size() * sizeof(Record));
    return out;
}

} // namespace wave_test
