// The incremental window sums against a straightforward pass over the same records, on
// a file that grows, with windows moving both ways and content that is replaced.

#include "window_summary.h"

#include <QTest>

#include <atomic>
#include <cmath>
#include <cstring>
#include <random>
#include <vector>

class TestWindowSummary : public QObject
{
    Q_OBJECT

    static WindowSums straightforward(const std::vector<RecordL0> &r, std::size_t a, std::size_t b)
    {
        WindowSums s;
        for (std::size_t i = a; i < b; ++i)
            s.add(r[i]);
        return s;
    }

    static bool close(double x, double y)
    {
        return std::abs(x - y) <= 1e-12 * std::max({1.0, std::abs(x), std::abs(y)});
    }

    static void compare(const WindowSums &got, const WindowSums &want)
    {
        QCOMPARE(got.n, want.n);
        QVERIFY2(close(got.sum_v, want.sum_v), qPrintable(QString::number(got.sum_v - want.sum_v)));
        QVERIFY2(close(got.sum_c, want.sum_c), qPrintable(QString::number(got.sum_c - want.sum_c)));
        QVERIFY2(close(got.sum_vc, want.sum_vc), qPrintable(QString::number(got.sum_vc - want.sum_vc)));
        QCOMPARE(got.max_v, want.max_v);
        QCOMPARE(got.max_c, want.max_c);
    }

    // Every field bit for bit, maxima included (a -0 against a +0, or a NaN, shows).
    static bool identical(const WindowSums &a, const WindowSums &b)
    {
        return a.n == b.n && std::memcmp(&a.sum_v, &b.sum_v, sizeof a.sum_v) == 0
               && std::memcmp(&a.sum_c, &b.sum_c, sizeof a.sum_c) == 0
               && std::memcmp(&a.sum_vc, &b.sum_vc, sizeof a.sum_vc) == 0
               && std::memcmp(&a.max_v, &b.max_v, sizeof a.max_v) == 0
               && std::memcmp(&a.max_c, &b.max_c, sizeof a.max_c) == 0;
    }

    static WindowSummaryCache::Reader reader(const std::vector<RecordL0> &file, std::atomic<int> *fail_at = nullptr)
    {
        return [&file, fail_at](std::size_t first, std::size_t n, RecordL0 *out) {
            if (fail_at != nullptr && fail_at->fetch_sub(1) == 0)
                return false;
            if (first + n > file.size())
                return false;
            std::memcpy(out, file.data() + first, n * sizeof(RecordL0));
            return true;
        };
    }

    static RecordL0 sample(std::mt19937_64 &rng, std::size_t i)
    {
        std::uniform_real_distribution<float> v(3.0f, 5.5f);
        std::uniform_real_distribution<float> c(-50.0f, 20000.0f);
        return RecordL0{double(i) * 1e-4, v(rng), c(rng)};
    }

private Q_SLOTS:
    void randomQueriesOnGrowingFile_data()
    {
        QTest::addColumn<int>("block");
        QTest::addColumn<int>("group");
        QTest::newRow("tiny blocks and groups") << 4 << 3;
        QTest::newRow("blocks only") << 16 << 1000000;
        QTest::newRow("one-record blocks") << 1 << 2;
        QTest::newRow("default sizes") << 1024 << 1024;
    }
    void randomQueriesOnGrowingFile()
    {
        QFETCH(int, block);
        QFETCH(int, group);
        std::mt19937_64 rng(1234);
        std::vector<RecordL0> file;
        WindowSummaryCache cache{std::size_t(block), std::size_t(group)};
        for (int round = 0; round < 60; ++round) {
            const std::size_t grow = std::uniform_int_distribution<std::size_t>(0, 3000)(rng);
            for (std::size_t k = 0; k < grow; ++k)
                file.push_back(sample(rng, file.size()));
            const std::size_t n = file.size();
            if (n == 0)
                continue;
            for (int q = 0; q < 8; ++q) {
                std::size_t a, b;
                if (q < 3) { // newest stretch, like the card's windows
                    const std::size_t len = std::uniform_int_distribution<std::size_t>(1, n)(rng);
                    a = n - len;
                    b = n;
                } else {
                    a = std::uniform_int_distribution<std::size_t>(0, n - 1)(rng);
                    b = std::uniform_int_distribution<std::size_t>(a + 1, n)(rng);
                }
                compare(cache.query(file.data(), n, a, b), straightforward(file, a, b));
            }
        }
    }

    // Windows that move on with a growing file keep the cache at the size of the longest
    // of them, also when they are asked in turn; a window that jumps back afterwards is
    // still summed correctly.
    void cacheFollowsMovingWindows()
    {
        std::mt19937_64 rng(99);
        std::vector<RecordL0> file;
        const std::size_t block = 8, group = 4, epoch = 6;
        const std::size_t windows[] = {600, 60, 1};
        WindowSummaryCache cache(block, group, epoch);
        for (int round = 0; round < 600; ++round) {
            for (int k = 0; k < 37; ++k)
                file.push_back(sample(rng, file.size()));
            const std::size_t n = file.size();
            for (std::size_t window : windows) {
                const std::size_t a = n > window ? n - window : 0;
                compare(cache.query(file.data(), n, a, n), straightforward(file, a, n));
            }
            // The blocks of the longest window, the epochs' drift and one group more.
            QVERIFY2(cache.cached_blocks() <= (600 + 2 * epoch * 37) / block + 3 * group,
                     qPrintable(QString::number(cache.cached_blocks())));
        }
        const std::size_t n = file.size();
        compare(cache.query(file.data(), n, 5, n), straightforward(file, 5, n));
        compare(cache.query(file.data(), n, n - 600, n), straightforward(file, n - 600, n));
    }

    // A long pass split over threads gives the same numbers bit for bit as one thread and
    // as a cache that summed the same blocks a few at a time while the file grew (and the
    // plain pass's numbers): windows whose ends sit on, next to and between block and
    // group edges, on a file that grows in steps.
    void threadedPassEqualsSerial_data()
    {
        QTest::addColumn<int>("threads");
        QTest::newRow("2 threads") << 2;
        QTest::newRow("3 threads") << 3;
        QTest::newRow("7 threads") << 7;
    }
    void threadedPassEqualsSerial()
    {
        QFETCH(int, threads);
        const std::size_t block = 16, group = 8, span = block * group;
        std::mt19937_64 rng(2024);
        std::vector<RecordL0> file;
        // Magnitudes far apart, so that the double sums round and their order shows.
        std::uniform_real_distribution<float> unit(-1.0f, 1.0f), exponent(-6.0f, 6.0f);
        auto wide = [&] { return unit(rng) * std::pow(10.0f, exponent(rng)); };
        for (std::size_t i = 0; i < 40 * span + 5; ++i)
            file.push_back(RecordL0{double(i) * 1e-4, wide(), wide()});
        // Ties of zeros of both signs and values that are not numbers, for the maxima.
        for (std::size_t i = 0; i < file.size(); i += 97)
            file[i].v = (i / 97) % 2 ? -0.0f : std::nanf("");
        for (std::size_t i = 3; i < file.size(); i += 89)
            file[i].c = (i / 89) % 2 ? 0.0f : -0.0f;

        const std::size_t edges[] = {0, 1, block - 1, block, block + 1, span - 1, span, span + 1,
                                     3 * span + block - 1, 7 * span, 7 * span + 3};
        WindowSummaryCache grown(block, group); // follows the file, one thread
        grown.set_threads(1);
        for (std::size_t n = 9 * span + 7; n <= file.size(); n += 10 * span + 3) {
            for (const std::size_t a : edges) {
                for (const std::size_t back : {std::size_t(0), std::size_t(1), block, span + 1}) {
                    const std::size_t b = n - back;
                    if (a >= b)
                        continue;
                    WindowSummaryCache serial(block, group), split(block, group);
                    serial.set_threads(1);
                    split.set_threads(std::size_t(threads), 1);
                    const auto want = serial.query(reader(file), n, a, b);
                    const auto got = split.query(reader(file), n, a, b);
                    const auto follow = grown.query(reader(file), n, a, b);
                    QVERIFY(want && got && follow);
                    QVERIFY2(identical(*got, *want), qPrintable(QStringLiteral("%1..%2 of %3").arg(a).arg(b).arg(n)));
                    QVERIFY2(identical(*follow, *want), qPrintable(QStringLiteral("%1..%2 of %3").arg(a).arg(b).arg(n)));
                    // Against the plain pass: sums that hold a NaN are NaN there too.
                    const WindowSums plain = straightforward(file, a, b);
                    QCOMPARE(got->n, plain.n);
                    QCOMPARE(std::isnan(got->sum_v), std::isnan(plain.sum_v));
                    QVERIFY(std::isnan(plain.sum_v) || close(got->sum_v, plain.sum_v));
                    QVERIFY(close(got->sum_c, plain.sum_c));
                    QVERIFY(close(got->sum_vc, plain.sum_vc) || std::isnan(plain.sum_vc));
                    QCOMPARE(got->max_v, plain.max_v);
                    QCOMPARE(got->max_c, plain.max_c);
                }
            }
        }
    }

    // A read that fails anywhere in a pass (here on one of several threads) fails the
    // query, keeps nothing of the pass, and the next query sums afresh.
    void failedReadKeepsNothing()
    {
        std::mt19937_64 rng(5);
        std::vector<RecordL0> file;
        for (std::size_t i = 0; i < 64 * 50; ++i)
            file.push_back(sample(rng, i));
        const std::size_t n = file.size();
        for (int fail_at : {0, 1, 2, 9, 30, 45}) {
            WindowSummaryCache cache(64, 4);
            cache.set_threads(4, 64);
            std::atomic<int> countdown{fail_at};
            QVERIFY(!cache.query(reader(file, &countdown), n, 10, n - 10));
            QCOMPARE(cache.cached_blocks(), std::size_t(0));
            const auto again = cache.query(reader(file), n, 10, n - 10);
            QVERIFY(again);
            compare(*again, straightforward(file, 10, n - 10));
        }
    }

    void emptyAndClampedRanges()
    {
        std::vector<RecordL0> file{{0, 1, 2}, {1, 3, 4}};
        WindowSummaryCache cache(1, 1);
        QCOMPARE(cache.query(file.data(), 2, 1, 1).n, std::size_t(0));
        QCOMPARE(cache.query(file.data(), 2, 2, 1).n, std::size_t(0));
        QCOMPARE(cache.query(nullptr, 0, 0, 5).n, std::size_t(0));
        compare(cache.query(file.data(), 2, 0, 9), straightforward(file, 0, 2));
    }

    // Records summarised earlier that change (a file replaced by another) are noticed.
    void replacedContentStartsOver()
    {
        std::mt19937_64 rng(7);
        std::vector<RecordL0> file;
        for (std::size_t i = 0; i < 5000; ++i)
            file.push_back(sample(rng, i));
        WindowSummaryCache cache(64, 4);
        compare(cache.query(file.data(), file.size(), 10, 4990), straightforward(file, 10, 4990));
        QVERIFY(cache.cached_blocks() > 0);

        std::vector<RecordL0> other;
        for (std::size_t i = 0; i < 6000; ++i)
            other.push_back(sample(rng, i));
        compare(cache.query(other.data(), other.size(), 10, 5990), straightforward(other, 10, 5990));

        std::vector<RecordL0> shorter(other.begin(), other.begin() + 700);
        compare(cache.query(shorter.data(), shorter.size(), 0, 700), straightforward(shorter, 0, 700));
    }
};

QTEST_GUILESS_MAIN(TestWindowSummary)
#include "tst_window_summary.moc"
