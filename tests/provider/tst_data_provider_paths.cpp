// The reader's answers on recordings written by the project's own writer (level-0 batch and
// level chain), against a straightforward reference computed from the files in the test:
// lengths on both sides of each level step, counts that are not multiples of the width,
// missing level files, growing files and torn tails.

#include "data_provider.h"
#include "level0_batch.h"
#include "level_writer.h"
#include "logger.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <optional>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

namespace {

constexpr std::int64_t STAMP = 1700000000;

bool near(double a, double b, double rel)
{
    return std::abs(a - b) <= rel * std::max({1e-300, std::abs(a), std::abs(b)});
}

// The capture's write path without the port: samples at 10 kHz into the level-0 batch
// (written every 1000 rows) and the level chain. A write can be made to stop half-way and
// fail, which leaves a torn record at the end of the file until the next write.
class Writer
{
public:
    // `offset` is added to every current.
    explicit Writer(const QString &dir, double offset = 0.0)
        : m_dir(dir), m_offset(offset)
    {
        auto write = [this](int fd, const char *data, std::size_t size) -> long {
            if (m_fail_next) {
                m_fail_next = false;
                errno = EIO;
                return -1;
            }
            if (m_tear_next && size > 1) {
                m_tear_next = false;
                m_fail_next = true;
                return RecordFile::system_write(fd, data, size / 2 + 1);
            }
            return RecordFile::system_write(fd, data, size);
        };
        m_batch = std::make_unique<Level0Batch>(l0_path(), write);
        m_root = std::make_unique<LevelWriter>(dir, STAMP, 1, write);
    }
    ~Writer() { close(); }

    QString l0_path() const { return QDir(m_dir).filePath(QStringLiteral("record_%1.bin").arg(STAMP)); }
    QString level_path(int level) const
    {
        return QDir(m_dir).filePath(QStringLiteral("record_%1.L%2.bin").arg(STAMP).arg(level));
    }

    static double t_of(std::size_t i) { return double(i) * 1e-4; }
    static double v_of(std::size_t i) { return 3.3 + 0.01 * double((i * 7919) % 113) / 113.0; }
    static double c_of(std::size_t i)
    {
        return 120.0 + ((i / 700) % 5 == 0 ? 15000.0 : 0.0) + double((i * 104729) % 997);
    }

    void add(std::size_t n)
    {
        std::vector<double> t(n), v(n), c(n);
        for (std::size_t k = 0; k < n; ++k, ++m_next) {
            t[k] = t_of(m_next);
            v[k] = v_of(m_next);
            c[k] = c_of(m_next) + m_offset;
        }
        m_batch->append(t.data(), v.data(), c.data(), n);
        try {
            m_root->push_samples(t.data(), v.data(), c.data(), n);
        } catch (const std::exception &) {
        }
        if (m_batch->size() >= 1000)
            write();
    }
    void write()
    {
        try {
            m_batch->write();
        } catch (const std::exception &) {
        }
        try {
            m_root->write_pending();
        } catch (const std::exception &) {
        }
    }
    // The next write (level 0 or a level file) reaches the file only in part and fails.
    void tear_next_write() { m_tear_next = true; }
    void close()
    {
        if (!m_batch)
            return;
        write();
        m_batch->close();
        m_root->close();
        m_batch.reset();
        m_root.reset();
    }
    std::size_t samples() const { return m_next; }

private:
    QString m_dir;
    double m_offset = 0.0;
    std::unique_ptr<Level0Batch> m_batch;
    std::unique_ptr<LevelWriter> m_root;
    std::size_t m_next = 0;
    bool m_tear_next = false;
    bool m_fail_next = false;
};

// The whole records of a file, read plainly.
template <typename Record>
std::vector<Record> records_of(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    const QByteArray bytes = f.readAll();
    std::vector<Record> out(std::size_t(bytes.size()) / sizeof(Record));
    if (!out.empty())
        std::memcpy(out.data(), bytes.constData(), out.size() * sizeof(Record));
    return out;
}

double key_of(const RecordL0 &r) { return r.t; }
double key_of(const RecordLN &r) { return r.t_start; }

// The records of [t_min, t_max): from the last record before t_min up to the first record
// whose key is not below t_max (to the end when t_max reaches the newest key).
template <typename Record>
std::vector<Record> window_of(const std::vector<Record> &all, double t_min, double t_max)
{
    if (all.empty() || t_min > key_of(all.back()))
        return {};
    std::size_t end = all.size();
    if (!(t_max >= key_of(all.back()))) {
        end = 0;
        while (end < all.size() && key_of(all[end]) < t_max)
            ++end;
    }
    std::size_t lb = 0;
    while (lb < all.size() && key_of(all[lb]) < t_min)
        ++lb;
    const std::size_t start = lb > 0 ? lb - 1 : 0;
    if (end <= start)
        return {};
    return {all.begin() + std::ptrdiff_t(start), all.begin() + std::ptrdiff_t(end)};
}

struct Point
{
    double t;
    float v_min, v_max, c_min, c_max;
    double v_mean, c_mean; // unrounded
};

float v_lo(const RecordL0 &r) { return r.v; }
float v_hi(const RecordL0 &r) { return r.v; }
float v_mid(const RecordL0 &r) { return r.v; }
float c_lo(const RecordL0 &r) { return r.c; }
float c_hi(const RecordL0 &r) { return r.c; }
float c_mid(const RecordL0 &r) { return r.c; }
float v_lo(const RecordLN &r) { return r.v_min; }
float v_hi(const RecordLN &r) { return r.v_max; }
float v_mid(const RecordLN &r) { return r.v_avg; }
float c_lo(const RecordLN &r) { return r.c_min; }
float c_hi(const RecordLN &r) { return r.c_max; }
float c_mid(const RecordLN &r) { return r.c_avg; }

// The reduction to the screen, record by record: up to twice the width the records as they
// are, else `width` consecutive buckets whose sizes differ by at most one.
template <typename Record>
std::vector<Point> reference_render(const std::vector<Record> &w, std::size_t width)
{
    std::vector<Point> out;
    const std::size_t n = w.size();
    if (n == 0)
        return out;
    const std::size_t buckets = n <= 2 * width ? n : width;
    for (std::size_t b = 0; b < buckets; ++b) {
        const std::size_t lo = b * (n / buckets) + (b * (n % buckets)) / buckets;
        const std::size_t hi = (b + 1) * (n / buckets) + ((b + 1) * (n % buckets)) / buckets;
        Point p{key_of(w[lo]), v_lo(w[lo]), v_hi(w[lo]), c_lo(w[lo]), c_hi(w[lo]), 0.0, 0.0};
        for (std::size_t i = lo; i < hi; ++i) {
            p.v_min = std::min(p.v_min, v_lo(w[i]));
            p.v_max = std::max(p.v_max, v_hi(w[i]));
            p.c_min = std::min(p.c_min, c_lo(w[i]));
            p.c_max = std::max(p.c_max, c_hi(w[i]));
            p.v_mean += double(v_mid(w[i]));
            p.c_mean += double(c_mid(w[i]));
        }
        p.v_mean /= double(hi - lo);
        p.c_mean /= double(hi - lo);
        out.push_back(p);
    }
    return out;
}

// The level the reader must read: the density's level, or the next lower existing file.
int reference_level(const Writer &w, double span, int width)
{
    double density = span * 10000.0 / width;
    int level = 0;
    int highest = 0;
    for (int n = 1; n <= MAX_LEVELS; ++n)
        if (QFile::exists(w.level_path(n)))
            highest = n;
    while (density > 100.0 && level < highest) {
        density /= 100.0;
        ++level;
    }
    while (level > 0 && !QFile::exists(w.level_path(level)))
        --level;
    return level;
}

std::vector<Point> reference(const Writer &w, double t_min, double t_max, int width)
{
    const int level = reference_level(w, t_max - t_min, width);
    if (level == 0)
        return reference_render(window_of(records_of<RecordL0>(w.l0_path()), t_min, t_max), std::size_t(width));
    return reference_render(window_of(records_of<RecordLN>(w.level_path(level)), t_min, t_max), std::size_t(width));
}

// Minimum and maximum bit for bit, times exactly, means within `rel` of the unrounded mean.
bool same_render(const RenderData &got, const std::vector<Point> &want, double rel, QString &why)
{
    if (got.size() != want.size()) {
        why = QStringLiteral("size %1, expected %2").arg(got.size()).arg(want.size());
        return false;
    }
    for (std::size_t i = 0; i < want.size(); ++i) {
        const Point &p = want[i];
        const bool ok = got.t[i] == p.t && got.v_min[i] == p.v_min && got.v_max[i] == p.v_max
                        && got.c_min[i] == p.c_min && got.c_max[i] == p.c_max
                        && near(got.v_avg[i], p.v_mean, rel) && near(got.c_avg[i], p.c_mean, rel);
        if (!ok) {
            why = QStringLiteral("point %1 of %2 (t %3): v %4/%5/%6 vs %7/%8/%9, c %10/%11/%12 vs %13/%14/%15")
                      .arg(i).arg(want.size()).arg(p.t, 0, 'g', 17)
                      .arg(got.v_min[i]).arg(got.v_max[i]).arg(got.v_avg[i], 0, 'g', 9)
                      .arg(p.v_min).arg(p.v_max).arg(p.v_mean, 0, 'g', 9)
                      .arg(got.c_min[i]).arg(got.c_max[i]).arg(got.c_avg[i], 0, 'g', 9)
                      .arg(p.c_min).arg(p.c_max).arg(p.c_mean, 0, 'g', 9);
            return false;
        }
    }
    return true;
}

// Mean of the records of the level a whole-length render at 1000 pixels reads.
struct Totals
{
    double v_avg = 0, c_avg = 0, v_peak = 0, c_peak = 0;
};

template <typename Record>
Totals totals_of(const std::vector<Record> &w)
{
    Totals t;
    if (w.empty())
        return t;
    double sv = 0, sc = 0;
    float pv = v_hi(w[0]), pc = c_hi(w[0]);
    for (const Record &r : w) {
        sv += double(v_mid(r));
        sc += double(c_mid(r));
        pv = std::max(pv, v_hi(r));
        pc = std::max(pc, c_hi(r));
    }
    return {sv / double(w.size()), sc / double(w.size()), double(pv), double(pc)};
}

Totals reference_totals(const Writer &w, double max_t)
{
    const int level = reference_level(w, max_t, 1000);
    if (level == 0)
        return totals_of(window_of(records_of<RecordL0>(w.l0_path()), 0.0, max_t));
    return totals_of(window_of(records_of<RecordLN>(w.level_path(level)), 0.0, max_t));
}

// A clock that moves on by two seconds per reading, so every refresh rescans the folder.
LODDataLoader::Clock fast_clock()
{
    auto now = std::make_shared<double>(0.0);
    return [now] { return *now += 2.0; };
}

} // namespace

class TestDataProviderPaths : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        const int null_fd = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
        logger.setOutputDescriptor(null_fd);
    }

    // A missing level file: the window is read from the next lower level that exists.
    void missingLevelFallsBack_data()
    {
        QTest::addColumn<int>("removed");
        QTest::addColumn<double>("span");
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("expected_level");
        QTest::newRow("10 s at 800 px, level 1 missing: level 0") << 1 << 10.0 << 800 << 0;
        QTest::newRow("whole 40 s at 20 px, level 2 missing: level 1") << 2 << 40.0 << 20 << 1;
        QTest::newRow("0.5 s at 20 px, level 1 missing: level 0") << 1 << 0.5 << 20 << 0;
    }
    void missingLevelFallsBack()
    {
        QFETCH(int, removed);
        QFETCH(double, span);
        QFETCH(int, width);
        QFETCH(int, expected_level);
        QTemporaryDir dir;
        Writer w(dir.path());
        w.add(400000);
        w.close();
        QVERIFY(QFile::remove(w.level_path(removed)));
        LODDataLoader loader(w.l0_path());
        const double max_t = loader.get_max_timestamp();
        QCOMPARE(loader.choose_level(max_t - span, max_t, width), expected_level);
        const RenderData got = loader.get_render_data(max_t - span, max_t, width);
        QVERIFY(!got.empty());
        QCOMPARE(got.is_aggregated, expected_level > 0 || got.size() == std::size_t(width));
        QString why;
        QVERIFY2(same_render(got, reference(w, max_t - span, max_t, width), 1e-6, why), qPrintable(why));
    }

    // The whole-recording means are the means over the records read (every bucket weighted
    // by its records), also where buckets hold 2 and 3 records; the peaks are theirs.
    void wholeRecordingMeansWeighted_data()
    {
        QTest::addColumn<int>("samples");
        QTest::newRow("level 0, 2571 records in 1000 buckets") << 2571;
        QTest::newRow("level 0, 99,999 records") << 99999;
        QTest::newRow("level 1, 257,143 samples") << 257143;
        QTest::newRow("level 1 just past the step") << 100011;
        QTest::newRow("level 2 just past the step") << 10000345;
    }
    void wholeRecordingMeansWeighted()
    {
        QFETCH(int, samples);
        QTemporaryDir dir;
        Writer w(dir.path());
        for (int left = samples; left > 0; left -= 5000)
            w.add(std::size_t(std::min(left, 5000)));
        w.close();
        LODDataLoader loader(w.l0_path());
        const RecordingSummary s = loader.get_global_stats();
        const Totals want = reference_totals(w, s.max_t);
        QCOMPARE(s.max_t, Writer::t_of(std::size_t(samples) - 1));
        QVERIFY2(near(s.v_avg, want.v_avg, 1e-9), qPrintable(QString::number(s.v_avg - want.v_avg)));
        QVERIFY2(near(s.c_avg, want.c_avg, 1e-9), qPrintable(QString::number(s.c_avg / want.c_avg - 1)));
        QCOMPARE(s.v_peak, want.v_peak);
        QCOMPARE(s.c_peak, want.c_peak);
        const StatsMap m = loader.get_stats_for_window();
        QVERIFY(near(m.value("c_avg"), want.c_avg, 1e-9));
        QVERIFY(near(m.value("p_avg"), want.v_avg * want.c_avg / 1000.0, 1e-9));
        QVERIFY(near(m.value("energy_mah"), want.c_avg * s.max_t / 3600000.0, 1e-9));
        // Asked again (the kept sums), the same answer.
        QCOMPARE(loader.get_global_stats(), s);
    }

    // Render data at lengths on both sides of each level step (at 20 px the steps lie at
    // 0.2 s and 20 s), whole views and windows, equal to the reference.
    void renderAcrossLevelSteps_data()
    {
        QTest::addColumn<double>("t_min");
        QTest::addColumn<double>("t_max");
        QTest::addColumn<int>("width");
        QTest::newRow("0.2 s: level 0") << 1.0 << 1.2 << 20;
        QTest::newRow("0.2001 s: level 1") << 1.0 << 1.2001 << 20;
        QTest::newRow("whole 20 s: level 1") << 0.0 << 20.0 << 20;
        QTest::newRow("20.01 s: level 2") << 0.0 << 20.01 << 20;
        QTest::newRow("just before the newest second at 7 px") << 30.5 << 31.2 << 7;
        QTest::newRow("whole at 13 px") << 0.0 << 1e9 << 13;
        QTest::newRow("whole at 1000 px") << 0.0 << 40.0 << 1000;
        QTest::newRow("unaligned 3.3 s at 333 px") << 5.05 << 8.35 << 333;
        QTest::newRow("10 s at 2000 px") << 25.0 << 35.0 << 2000;
        QTest::newRow("10.01 s at 1000 px") << 25.0 << 35.01 << 1000;
    }
    void renderAcrossLevelSteps()
    {
        QFETCH(double, t_min);
        QFETCH(double, t_max);
        QFETCH(int, width);
        static QTemporaryDir dir;
        static std::unique_ptr<Writer> w;
        if (!w) {
            w = std::make_unique<Writer>(dir.path());
            w->add(400037);
            w->close();
        }
        LODDataLoader loader(w->l0_path());
        QString why;
        QVERIFY2(same_render(loader.get_render_data(t_min, t_max, width), reference(*w, t_min, t_max, width), 1e-6, why),
                 qPrintable(why));
        // Later calls on the same reader (kept numbers, a kept copy) answer the same.
        for (int again = 0; again < 2; ++again)
            QVERIFY2(same_render(loader.get_render_data(t_min, t_max, width), reference(*w, t_min, t_max, width), 1e-6, why),
                     qPrintable(why));
    }

    // A recording that grows across the level steps while one reader follows it, with torn
    // records at the ends of its files now and then: render (the followed window, at 2000 px
    // from a kept copy that moves on) and summary equal the reference after every batch.
    void growingRecordingWithTornTails()
    {
        QTemporaryDir dir;
        Writer w(dir.path());
        LODDataLoader loader(w.l0_path(), fast_clock());
        std::size_t step = 0;
        while (w.samples() < 230000) {
            const std::size_t n = 1 + (step * 7919) % 6000;
            if (step % 3 == 1)
                w.tear_next_write();
            w.add(n);
            ++step;
            loader.refresh();
            const double max_t = loader.get_max_timestamp();
            if (!(max_t > 0.0))
                continue;
            QString why;
            for (const int width : {20, 1000, 2000}) {
                const double t_min = std::max(0.0, max_t - 12.0);
                QVERIFY2(same_render(loader.get_render_data(t_min, max_t, width), reference(w, t_min, max_t, width), 1e-6, why),
                         qPrintable(QString("step %1, width %2: %3").arg(step).arg(width).arg(why)));
            }
            const RecordingSummary s = loader.get_global_stats();
            const Totals want = reference_totals(w, max_t);
            QVERIFY2(near(s.c_avg, want.c_avg, 1e-9) && near(s.v_avg, want.v_avg, 1e-9)
                         && s.v_peak == want.v_peak && s.c_peak == want.c_peak,
                     qPrintable(QString("step %1: c_avg %2 vs %3").arg(step).arg(s.c_avg, 0, 'g', 17).arg(want.c_avg, 0, 'g', 17)));
        }
        QVERIFY(QFile::exists(w.level_path(2)));
    }

    // A recording written anew under the same name (another file) is read afresh: no kept
    // copy or sum of the old one is used.
    void replacedRecordingIsReadAfresh()
    {
        QTemporaryDir dir;
        auto first = std::make_unique<Writer>(dir.path());
        first->add(150000);
        first->close();
        LODDataLoader loader(first->l0_path());
        for (int i = 0; i < 3; ++i) {
            loader.get_render_data(2.0, 12.0, 2000);
            loader.get_global_stats();
        }
        for (int n = 0; n <= MAX_LEVELS; ++n)
            QFile::remove(n == 0 ? first->l0_path() : first->level_path(n));
        Writer again(dir.path(), 250.0); // other currents, same times
        again.add(150000);
        again.close();
        QString why;
        QVERIFY2(same_render(loader.get_render_data(2.0, 12.0, 2000), reference(again, 2.0, 12.0, 2000), 1e-6, why),
                 qPrintable(why));
        const RecordingSummary s = loader.get_global_stats();
        const Totals want = reference_totals(again, s.max_t);
        QVERIFY(near(s.c_avg, want.c_avg, 1e-9));
    }
};

QTEST_GUILESS_MAIN(TestDataProviderPaths)
#include "tst_data_provider_paths.moc"
