// Reads of a recording while another thread appends to it, with appends that become
// visible in pieces (a record torn across two writes): every value the reader returns is
// one that is in the files (or a minimum, maximum or mean of such values).

#include "data_provider.h"
#include "recording_fixture.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <cmath>
#include <fcntl.h>
#include <random>
#include <sched.h>
#include <thread>
#include <unistd.h>

namespace {

// Writer and checks both compute a time as index * kDt, so the same index gives the same double
// and times can be compared exactly.
constexpr double kDt = 1e-4;
constexpr std::size_t kTotal = 1500000;

// Steps of 0.125 are exact in float, so values can be compared without tolerance. They run from
// 3.0 to 5.0 in 17 steps, while the currents run from -200 to 799.
float vf(std::size_t i) { return 3.0f + float(i % 17) * 0.125f; }
float cf(std::size_t i) { return float(i % 1000) - 200.0f; }

bool inV(float v)
{
    // Undoes vf: 3.375 gives k = 3 and passes, while 3.4 gives a fraction and fails. A value
    // pieced together from a torn record is unlikely to pass.
    const float k = (v - 3.0f) / 0.125f;
    return k >= 0 && k <= 16 && k == std::floor(k);
}

bool inC(float c)
{
    return c >= -200.0f && c <= 799.0f && c == std::floor(c);
}

// Index of a sample time; -1 when t is not exactly one of the written times.
long long indexOf(double t)
{
    // The division may be slightly off, so it only finds the nearest index. Multiplying back and
    // comparing then decides whether t is a written time.
    const long long i = std::llround(t / kDt);
    return (i >= 0 && double(i) * kDt == t) ? i : -1;
}

// Appends in up to three pieces, yielding between them, so that readers see torn records.
void appendTorn(int fd, const QByteArray &bytes, std::mt19937 &rng)
{
    std::size_t done = 0;
    const std::size_t size = std::size_t(bytes.size());
    for (int piece = 0; piece < 3 && done < size; ++piece) {
        // The first two pieces have a random length from 1 to all that is left, and the third
        // takes the remainder. Cuts can fall inside a record, and the loop ends early once
        // everything is out.
        std::size_t n = piece == 2 ? size - done
                                   : std::uniform_int_distribution<std::size_t>(1, size - done)(rng);
        if (::write(fd, bytes.constData() + done, n) != ssize_t(n))
            qFatal("fixture write failed");
        done += n;
        sched_yield();
    }
}

// Gathers the inputs of one summary record, separately from the writer in recording_fixture.h.
// Sums are doubles, so rounding to float happens only when the record is taken.
struct Acc
{
    int n = 0;
    double key = 0, last_key = 0, v_sum = 0, c_sum = 0;
    float v_min = 0, v_max = 0, c_min = 0, c_max = 0;
    void add(double k, float vmin, float vmax, double vavg, float cmin, float cmax, double cavg)
    {
        if (n == 0) {
            key = k;
            v_min = vmin;
            v_max = vmax;
            c_min = cmin;
            c_max = cmax;
        }
        v_min = std::min(v_min, vmin);
        v_max = std::max(v_max, vmax);
        c_min = std::min(c_min, cmin);
        c_max = std::max(c_max, cmax);
        v_sum += vavg;
        c_sum += cavg;
        last_key = k;
        ++n;
    }
    RecordLN take()
    {
        // Needs at least one input, since it divides by n. The reset that follows lets the next
        // add() start a new record.
        const RecordLN r{key, last_key, v_min, v_max, float(v_sum / n), c_min, c_max, float(c_sum / n)};
        *this = Acc{};
        return r;
    }
};

} // namespace

// The writer thread and the reading loop share m_written and the files. A failed QVERIFY in a
// helper returns from that helper only, so the loop has to ask for the failure itself.
class TestDataProviderConcurrency : public QObject
{
    Q_OBJECT

    std::atomic<std::size_t> m_written{0};
    int m_checkedPoints = 0;

    void verifyRender(const RenderData &r)
    {
        // The writer stores the count after a batch is out, so the files may be ahead of it by the
        // batch in progress. A batch has at most 900 samples, which the margin of 1000 below
        // covers.
        const std::size_t written_before_check = m_written.load();
        for (std::size_t i = 0; i < r.size(); ++i) {
            const long long idx = indexOf(r.t[i]);
            QVERIFY2(idx >= 0, qPrintable(QString::number(r.t[i], 'g', 17)));
            // Level files may run ahead of level 0 by one batch, never beyond what was made.
            QVERIFY(std::size_t(idx) < written_before_check + 1000);
            // Unaggregated points must match the sample at that index exactly. For aggregated ones
            // only membership and the order minimum, mean, maximum are checked.
            if (!r.is_aggregated) {
                QCOMPARE(r.v_min[i], vf(std::size_t(idx)));
                QCOMPARE(r.v_max[i], r.v_min[i]);
                QCOMPARE(r.c_avg[i], cf(std::size_t(idx)));
            } else {
                QVERIFY(inV(r.v_min[i]) && inV(r.v_max[i]));
                QVERIFY(inC(r.c_min[i]) && inC(r.c_max[i]));
                QVERIFY(r.v_min[i] <= r.v_avg[i] && r.v_avg[i] <= r.v_max[i]);
                QVERIFY(r.c_min[i] <= r.c_avg[i] && r.c_avg[i] <= r.c_max[i]);
            }
            ++m_checkedPoints;
        }
    }

    static void verifyStats(const StatsMap &m)
    {
        // A t_end of 0, or none at all, means that there are no statistics yet, so there is
        // nothing to check.
        if (m.value("t_end") == 0.0)
            return;
        QVERIFY(indexOf(m.value("t_end")) >= 0);
        QVERIFY(inV(float(m.value("v_max"))));
        QVERIFY(inC(float(m.value("c_max"))));
        QVERIFY(m.value("v_avg") >= 3.0 && m.value("v_avg") <= 5.0);
        QVERIFY(m.value("c_avg") >= -200.0 && m.value("c_avg") <= 799.0);
    }

    static void verifyCsv(const QString &path)
    {
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QList<QByteArray> lines = f.readAll().split('\n');
        // The text ends in a newline, so split() leaves an empty last element; a file with just
        // the header gives two elements.
        QVERIFY(lines.size() >= 2);
        QCOMPARE(lines.front(), QByteArray("Time(s),Voltage(V),Current(uA)\r"));
        QVERIFY(lines.back().isEmpty());
        for (qsizetype i = 1; i + 1 < lines.size(); ++i) {
            const QList<QByteArray> fields = lines[i].chopped(1).split(',');
            QCOMPARE(fields.size(), 3);
            const std::size_t idx = std::size_t(std::llround(fields[0].toDouble() / kDt));
            // Row i must hold sample i - 1, so a gap, a repeat or a swap in the export fails here
            // even if the values themselves are real.
            QCOMPARE(idx, std::size_t(i - 1));
            QCOMPARE(float(fields[1].toDouble()), vf(idx));
            QCOMPARE(float(fields[2].toDouble()), cf(idx));
        }
    }

private Q_SLOTS:
    void readsWhileAppending()
    {
        QTemporaryDir dir;
        const QString l0 = dir.filePath("record_1711111111.bin");
        // Both files exist, still empty, before the loader is built, so it has to cope with a
        // recording that has no samples.
        fixture::write_raw(l0, {});
        fixture::write_raw(fixture::level_path(l0, 1), {});

        std::atomic<bool> done{false};
        std::thread writer([&] {
            std::mt19937 rng(11);
            auto open_append = [](const QString &p) {
                return ::open(QFile::encodeName(p).constData(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
            };
            const int fd0 = open_append(l0);
            const int fd1 = open_append(fixture::level_path(l0, 1));
            int fd2 = -1;
            Acc a1, a2;
            std::size_t i = 0;
            while (i < kTotal) {
                const std::size_t batch = std::uniform_int_distribution<std::size_t>(50, 900)(rng);
                QByteArray samples, level1, level2;
                for (std::size_t k = 0; k < batch && i < kTotal; ++k, ++i) {
                    const RecordL0 r{double(i) * kDt, vf(i), cf(i)};
                    samples.append(reinterpret_cast<const char *>(&r), sizeof r);
                    a1.add(r.t, r.v, r.v, r.v, r.c, r.c, r.c);
                    if (a1.n == LEVEL_RATIO) {
                        const RecordLN l = a1.take();
                        level1.append(reinterpret_cast<const char *>(&l), sizeof l);
                        a2.add(l.t_start, l.v_min, l.v_max, l.v_avg, l.c_min, l.c_max, l.c_avg);
                        if (a2.n == LEVEL_RATIO) {
                            // The level 2 file appears only with its first record, after 100 * 100
                            // = 10000 samples, so the loader has to notice a file that was not
                            // there at the start.
                            if (fd2 < 0)
                                fd2 = open_append(fixture::level_path(l0, 2));
                            const RecordLN m = a2.take();
                            level2.append(reinterpret_cast<const char *>(&m), sizeof m);
                        }
                    }
                }
                // Level records go out before the batch of samples they cover.
                if (!level2.isEmpty())
                    appendTorn(fd2, level2, rng);
                if (!level1.isEmpty())
                    appendTorn(fd1, level1, rng);
                appendTorn(fd0, samples, rng);
                m_written.store(i);
                std::this_thread::sleep_for(std::chrono::microseconds(200));
            }
            ::close(fd0);
            ::close(fd1);
            if (fd2 >= 0)
                ::close(fd2);
            // Set after the last write, so whoever sees true can expect the complete files.
            done.store(true);
        });

        double clock = 0;
        // The loader takes its time from this variable, which the loop moves on by 2 s before each
        // refresh, independent of how fast the test runs.
        LODDataLoader loader(l0, [&] { return clock; });
        std::mt19937_64 rng(3);
        double last_max = 0;
        int iterations = 0, csvChecks = 0;
        bool finalPass = false;
        while (true) {
            // Read before refresh(): if it is true, this pass sees all the data and can be the
            // last. Read afterwards, the loop could end on a refresh that had missed the final
            // batch.
            finalPass = done.load();
            clock += 2.0;
            loader.refresh();
            const double max_t = loader.get_max_timestamp();
            // Torn or late records may delay the newest time but must never move it back.
            QVERIFY(max_t >= last_max);
            QVERIFY(max_t == 0.0 || indexOf(max_t) >= 0);
            last_max = max_t;
            // The last 0.05 s hold about 500 samples, fewer than the 1000 points asked for, while
            // the next two windows grow far beyond that.
            verifyRender(loader.get_render_data(max_t - 0.05, max_t, 1000));
            verifyRender(loader.get_render_data(max_t - 10.0, max_t, 1000));
            verifyRender(loader.get_render_data(0.0, max_t, 1000));
            // While nothing is visible max_t is 0, and the lower limit of 1e-3 keeps the random
            // range from being empty.
            const double a = std::uniform_real_distribution<double>(0.0, std::max(max_t, 1e-3))(rng);
            const double b = a + std::uniform_real_distribution<double>(1e-3, 30.0)(rng);
            verifyRender(loader.get_render_data(a, b, 700));
            for (double w : {1.0, 60.0}) {
                const StatsMap m = loader.get_stats_for_window(w);
                verifyStats(m);
            }
            verifyStats(loader.get_stats_for_window());
            // Exports the whole recording at passes 5, 102 and 199 if data is there, since doing
            // so on each pass would be slow.
            if (iterations % 97 == 5 && csvChecks < 3 && max_t > 0) {
                QVERIFY(loader.export_to_csv(dir.filePath("live.csv")));
                verifyCsv(dir.filePath("live.csv"));
                ++csvChecks;
            }
            ++iterations;
            // One more pass is always completed after the writer is done, and a failure inside a
            // helper ends the loop here.
            if (QTest::currentTestFailed() || finalPass)
                break;
        }
        writer.join();
        QCOMPARE(loader.get_max_timestamp(), double(kTotal - 1) * kDt);
        // The range reaches far past the end, so the count proves that each sample is found once
        // the writer has stopped.
        QCOMPARE(loader._read_chunk(0, 0, 1e9).size(), kTotal);
        QVERIFY(loader.levels().count(2) == 1);
        // A few passes would hardly overlap with the writing, so the test also fails if too little
        // was read meanwhile.
        QVERIFY2(iterations > 50, qPrintable(QString::number(iterations)));
        QVERIFY(m_checkedPoints > 10000);
        QVERIFY(csvChecks > 0);
    }
};

QTEST_GUILESS_MAIN(TestDataProviderConcurrency)
#include "tst_data_provider_concurrency.moc"
