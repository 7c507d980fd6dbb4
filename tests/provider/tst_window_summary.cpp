// The incremental window sums against a straightforward pass over the same records, on
// a file that grows, with windows moving both ways and content that is replaced.

#include "window_summary.h"

#include <QTest>

#include <cmath>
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
