// Level-of-detail reader benchmarks at several recording lengths: 1e6, 1e7, 2e7 and 1e8
// samples (1e8 = 1.6 GB level 0 plus its pyramid), generated once as the longest and cut
// into shorter copies, measured with a warm page cache and deleted afterwards.
//
//   bench_data_provider [--1e9] [samples]   --1e9 adds a 1e9-sample recording (16 GB);
//                                           samples: one length only (ZENTREL_BENCH_SAMPLES)
//   ZENTREL_BENCH_DIR   folder for the fixture (default: a folder in /dev/shm when there
//                       is one, else ./bench-provider-data)
//   ZENTREL_BENCH_KEEP  set to keep the fixture for the next run
//
// Per length (suffix _1e6 … _1e8): render data of the whole recording, of the last 2000 s,
// of random 1 … 600 s windows and of the newest 10 s; the whole-recording statistics (the
// page's default); the first 600 s window statistics on a new reader and later calls on
// the same reader, and the floor of that first call (the same records read on as many
// threads from a mapping filled beforehand; `..._first_vs_floor` is the ratio of the
// medians). Then window statistics on a recording growing by 20 ms per round.
//
// Prints "figure <name> <value> <unit>" lines.

#include "data_provider.h"
#include "logger.h"
#include "window_summary.h"
#include "recording_fixture.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <memory>
#include <cstring>
#include <random>
#include <sched.h>
#include <string>
#include <sys/mman.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double ms_since(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

void figure(const char *name, double value, const char *unit)
{
    std::printf("figure %s %.4f %s\n", name, value, unit);
    std::fflush(stdout);
}

struct Percentiles
{
    double p50, p95, max;
};

Percentiles percentiles(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    auto at = [&](double q) { return v[std::min(v.size() - 1, std::size_t(q * double(v.size())))]; };
    return {at(0.50), at(0.95), v.back()};
}

void report(const std::string &name, const std::vector<double> &samples_ms)
{
    const Percentiles p = percentiles(samples_ms);
    figure((name + "_p50").c_str(), p.p50, "ms");
    figure((name + "_p95").c_str(), p.p95, "ms");
    figure((name + "_max").c_str(), p.max, "ms");
}

// "1e6", "2e7", …
std::string length_tag(std::size_t samples)
{
    int exponent = 0;
    std::size_t mantissa = samples;
    while (mantissa >= 10 && mantissa % 10 == 0) {
        mantissa /= 10;
        ++exponent;
    }
    return std::to_string(mantissa) + "e" + std::to_string(exponent);
}

// Copies the first `bytes` bytes of one file into another (in the kernel).
bool copy_prefix(const QString &from, const QString &to, std::size_t bytes)
{
    const int in = ::open(QFile::encodeName(from).constData(), O_RDONLY | O_CLOEXEC);
    if (in < 0)
        return false;
    const int out = ::open(QFile::encodeName(to).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (out < 0) {
        ::close(in);
        return false;
    }
    bool ok = true;
    while (bytes > 0) {
        const ssize_t n = ::copy_file_range(in, nullptr, out, nullptr, bytes, 0);
        if (n <= 0) {
            ok = n == 0;
            break;
        }
        bytes -= std::size_t(n);
    }
    ::close(in);
    ::close(out);
    return ok;
}

// A recording of the first `samples` samples of `source` (whose pyramid has no partial
// records): level 0 cut there, each level file cut to the full records over it.
void cut_recording(const QString &source, const QString &target, std::size_t samples)
{
    copy_prefix(source, target, samples * ITEM_SIZE_L0);
    std::size_t records = samples;
    for (int n = 1; n <= MAX_LEVELS; ++n) {
        records /= LEVEL_RATIO;
        const QString from = fixture::level_path(source, n);
        if (records == 0 || !QFileInfo::exists(from))
            break;
        copy_prefix(from, fixture::level_path(target, n), records * ITEM_SIZE_LN);
    }
}

// Cheap deterministic signal: a voltage near 3.3 V and a current with bursts.
struct Signal
{
    std::uint64_t state = 0x9E3779B97F4A7C15ull;
    RecordL0 next(std::size_t i)
    {
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        const float noise = float((state >> 40) & 0xFFFF) / 65536.0f;
        const float burst = (i / 5000) % 7 == 0 ? 15000.0f : 0.0f;
        return RecordL0{double(i) * 1e-4, 3.3f + 0.01f * noise, 120.0f + burst + 50.0f * noise};
    }
};

void generate(const QString &l0, std::size_t samples)
{
    fixture::Recording rec(l0);
    Signal s;
    for (std::size_t i = 0; i < samples; ++i)
        rec.add(s.next(i));
    rec.finish();
}

// Reads every file once so that the measurements run with a warm page cache.
void warm(const QStringList &paths)
{
    std::vector<char> buf(1 << 22);
    for (const QString &p : paths) {
        const int fd = ::open(QFile::encodeName(p).constData(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            continue;
        while (::read(fd, buf.data(), buf.size()) > 0) {
        }
        ::close(fd);
    }
}

long status_kb(const char *key)
{
    std::ifstream in("/proc/self/status");
    std::string line;
    const std::string prefix = std::string(key) + ":";
    while (std::getline(in, line)) {
        if (line.rfind(prefix, 0) == 0)
            return std::strtol(line.c_str() + prefix.size(), nullptr, 10);
    }
    return -1;
}

void reset_peak_rss()
{
    std::ofstream("/proc/self/clear_refs") << "5";
}

std::atomic<std::uint64_t> read_sink{0};

// Times of reads of the newest `records` records of a level-0 file, from a mapping whose
// page tables are filled beforehand, split over the threads a long window pass uses.
std::vector<double> mapped_read_times(const QString &l0, double records, int rounds)
{
    std::vector<double> out;
    const int fd = ::open(QFile::encodeName(l0).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return out;
    struct stat st {};
    ::fstat(fd, &st);
    const std::size_t size = std::size_t(st.st_size);
    void *map = ::mmap(nullptr, size, PROT_READ, MAP_SHARED | MAP_POPULATE, fd, 0);
    ::close(fd);
    if (map == MAP_FAILED)
        return out;
    cpu_set_t set;
    CPU_ZERO(&set);
    std::size_t threads = WindowSummaryCache::MAX_THREADS;
    if (::sched_getaffinity(0, sizeof set, &set) == 0)
        threads = std::min<std::size_t>(threads, std::size_t(CPU_COUNT(&set)));
    const std::size_t bytes = std::min(size, std::size_t(records) * ITEM_SIZE_L0) / 64 * 64;
    const char *base = static_cast<const char *>(map) + (size - bytes) / 64 * 64;
    std::vector<std::uint64_t> sums(threads);
    auto read_part = [&](std::size_t k) {
        const std::size_t lo = bytes * k / threads / 64 * 64, hi = bytes * (k + 1) / threads / 64 * 64;
        std::uint64_t a = 0, b = 0, c = 0, d = 0;
        for (std::size_t i = lo; i < hi; i += 64) {
            std::uint64_t w[8];
            std::memcpy(w, base + i, sizeof w);
            a += w[0] ^ w[4];
            b += w[1] ^ w[5];
            c += w[2] ^ w[6];
            d += w[3] ^ w[7];
        }
        sums[k] = a + b + c + d;
    };
    for (int round = 0; round < rounds; ++round) {
        const auto s = Clock::now();
        std::vector<std::thread> workers;
        for (std::size_t k = 1; k < threads; ++k)
            workers.emplace_back(read_part, k);
        read_part(0);
        for (std::thread &w : workers)
            w.join();
        out.push_back(ms_since(s));
    }
    ::munmap(map, size);
    std::uint64_t all = 0;
    for (const std::uint64_t x : sums)
        all += x;
    read_sink.store(all, std::memory_order_relaxed); // the reads are not optimised away
    return out;
}

QStringList recording_files(const QString &l0)
{
    QStringList out{l0};
    for (int n = 1; n <= MAX_LEVELS; ++n) {
        const QString p = fixture::level_path(l0, n);
        if (QFileInfo::exists(p))
            out << p;
    }
    return out;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // The readers' level-scan lines are not part of the output.
    const int null_fd = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    logger.setOutputDescriptor(null_fd);
    std::vector<std::size_t> lengths{1000000, 10000000, 20000000, 100000000};
    bool with_1e9 = false;
    std::size_t only = 0;
    if (const char *env = std::getenv("ZENTREL_BENCH_SAMPLES"))
        only = std::strtoull(env, nullptr, 10);
    for (int i = 1; i < argc; ++i) {
        if (std::string(argv[i]) == "--1e9")
            with_1e9 = true;
        else
            only = std::strtoull(argv[i], nullptr, 10);
    }
    if (with_1e9)
        lengths.push_back(1000000000);
    if (only > 0)
        lengths = {std::max<std::size_t>(only, 1000000)};
    const std::size_t longest = *std::max_element(lengths.begin(), lengths.end());

    const char *dirEnv = std::getenv("ZENTREL_BENCH_DIR");
    QString folder;
    std::unique_ptr<QTemporaryDir> shm;
    if (dirEnv) {
        folder = QDir(QString::fromLocal8Bit(dirEnv)).absolutePath();
    } else if (QFileInfo(QStringLiteral("/dev/shm")).isDir()) {
        shm = std::make_unique<QTemporaryDir>(QStringLiteral("/dev/shm/zentrel-bench-provider-XXXXXX"));
        folder = shm->path();
    } else {
        folder = QDir(QStringLiteral("bench-provider-data")).absolutePath();
    }
    const bool keep = std::getenv("ZENTREL_BENCH_KEEP") != nullptr;
    if (shm)
        shm->setAutoRemove(!keep);
    QDir().mkpath(folder);
    const QString source = folder + QStringLiteral("/record_1700000000.bin");
    figure("provider_samples", double(longest), "samples");

    // The shorter recordings are cut at whole level records of the longest.
    if (QFileInfo(source).size() != qint64(longest * ITEM_SIZE_L0)) {
        const auto start = Clock::now();
        generate(source, longest);
        figure("provider_fixture_generation", ms_since(start) / 1000.0, "s");
    }
    const int width = 2000;

    for (const std::size_t samples : lengths) {
        const std::string tag = "_" + length_tag(samples);
        QString l0 = source;
        if (samples != longest) {
            l0 = folder + QStringLiteral("/record_17000%1.bin").arg(samples);
            cut_recording(source, l0, samples);
        }
        warm(recording_files(l0));
        LODDataLoader loader(l0);
        loader.refresh();
        const double max_t = loader.get_max_timestamp();
        std::mt19937_64 rng(42);

        // get_render_data: whole recording, last 2000 s, random windows of 1 s … 10 min,
        // newest 10 s.
        {
            for (int i = 0; i < 20; ++i)
                loader.get_render_data(0.0, max_t, width);
            std::vector<double> whole, last2000, random, newest;
            for (int i = 0; i < 300; ++i) {
                const auto s = Clock::now();
                const RenderData r = loader.get_render_data(0.0, max_t, width);
                whole.push_back(ms_since(s));
                if (r.size() != std::size_t(width))
                    std::fprintf(stderr, "unexpected whole render size %zu\n", r.size());
            }
            if (max_t > 2000.0) {
                for (int i = 0; i < 300; ++i) {
                    const auto s = Clock::now();
                    const RenderData r = loader.get_render_data(max_t - 2000.0, max_t, width);
                    last2000.push_back(ms_since(s));
                    if (r.empty())
                        std::fprintf(stderr, "empty render\n");
                }
            }
            std::uniform_real_distribution<double> logLen(std::log(1.0), std::log(600.0));
            for (int i = 0; i < 2000; ++i) {
                const double len = std::min(std::exp(logLen(rng)), max_t * 0.5);
                const double a = std::uniform_real_distribution<double>(0.0, max_t - len)(rng);
                const auto s = Clock::now();
                const RenderData r = loader.get_render_data(a, a + len, width);
                random.push_back(ms_since(s));
                if (r.empty())
                    std::fprintf(stderr, "empty random render\n");
            }
            for (int i = 0; i < 500; ++i) {
                const auto s = Clock::now();
                const RenderData r = loader.get_render_data(max_t - 10.0, max_t, width);
                newest.push_back(ms_since(s));
                if (r.empty())
                    std::fprintf(stderr, "empty newest render\n");
            }
            report("provider_render_whole" + tag, whole);
            if (!last2000.empty())
                report("provider_render_last_2000s" + tag, last2000);
            report("provider_render_random_window" + tag, random);
            report("provider_render_newest_10s" + tag, newest);
        }

        // The whole-recording statistics, as the page asks for them by default.
        {
            std::vector<double> t;
            for (int i = 0; i < 300; ++i) {
                const auto s = Clock::now();
                const StatsMap m = loader.get_stats_for_window();
                t.push_back(ms_since(s));
                if (m.value(QStringLiteral("t_end")) != max_t)
                    std::fprintf(stderr, "unexpected summary\n");
            }
            report("provider_whole_stats" + tag, t);
        }

        // The first 600 s window statistics on a new reader, and the calls after it.
        {
            std::vector<double> first, later;
            for (int round = 0; round < 7; ++round) {
                LODDataLoader fresh(l0);
                auto s = Clock::now();
                fresh.get_stats_for_window(600.0);
                first.push_back(ms_since(s));
                for (int i = 0; i < 50; ++i) {
                    s = Clock::now();
                    fresh.get_stats_for_window(600.0);
                    later.push_back(ms_since(s));
                }
            }
            report("provider_window_stats_600s_first" + tag, first);
            report("provider_window_stats_600s_steady" + tag, later);
            // What the first call cannot beat: the same records read from a mapping whose
            // pages are already in place, on as many threads as the reader's first pass.
            if (max_t > 600.0) {
                const std::vector<double> floor = mapped_read_times(l0, 600.0 / 1e-4, 7);
                if (!floor.empty()) {
                    report("provider_window_read_floor_600s" + tag, floor);
                    figure(("provider_window_stats_600s_first_vs_floor" + tag).c_str(),
                           percentiles(first).p50 / percentiles(floor).p50, "x");
                }
            }
        }
        if (l0 != source) {
            for (const QString &p : recording_files(l0))
                QFile::remove(p);
        }
    }

    LODDataLoader loader(source);
    loader.refresh();
    // Window statistics for 600 s / 60 s / 1 s while a recording grows by 20 ms of
    // samples (200) per round, as the page asks every tick.
    {
        const QString grow = folder + QStringLiteral("/record_1700000001.bin");
        fixture::Recording rec(grow);
        Signal s;
        std::size_t i = 0;
        for (; i < 6500000; ++i)
            rec.add(s.next(i));
        rec.flush();
        LODDataLoader live(grow);
        auto start = Clock::now();
        live.get_stats_for_window(600.0);
        figure("provider_window_stats_first_call", ms_since(start), "ms");
        std::vector<double> w600, w60, w1;
        for (int round = 0; round < 3000; ++round) {
            for (int k = 0; k < 200; ++k, ++i)
                rec.add(s.next(i));
            rec.flush();
            start = Clock::now();
            live.get_stats_for_window(600.0);
            w600.push_back(ms_since(start));
            start = Clock::now();
            live.get_stats_for_window(60.0);
            w60.push_back(ms_since(start));
            start = Clock::now();
            live.get_stats_for_window(1.0);
            w1.push_back(ms_since(start));
        }
        report("provider_window_stats_600s", w600);
        report("provider_window_stats_60s", w60);
        report("provider_window_stats_1s", w1);
        rec.close();
        for (const QString &p : recording_files(grow))
            QFile::remove(p);
    }

    // export_to_csv: lines per second, and peak resident growth for two lengths.
    {
        const std::size_t small = 1000000, large = std::min<std::size_t>(longest, 20000000);
        for (std::size_t n : {small, large}) {
            const QString part = folder + QStringLiteral("/part_%1.bin").arg(n);
            {
                QFile in(source), out(part);
                in.open(QIODevice::ReadOnly);
                out.open(QIODevice::WriteOnly | QIODevice::Truncate);
                std::size_t left = n * ITEM_SIZE_L0;
                while (left > 0) {
                    const QByteArray chunk = in.read(qint64(std::min<std::size_t>(left, 1 << 24)));
                    out.write(chunk);
                    left -= std::size_t(chunk.size());
                }
            }
            LODDataLoader part_loader(part);
            const QString csv = folder + QStringLiteral("/export.csv");
            const long before = status_kb("VmRSS");
            reset_peak_rss();
            const auto s = Clock::now();
            const bool ok = part_loader.export_to_csv(csv);
            const double ms = ms_since(s);
            const long peak = status_kb("VmHWM");
            if (!ok)
                std::fprintf(stderr, "export failed\n");
            const std::string tag = n == small ? "1M" : std::to_string(n / 1000000) + "M";
            figure(("provider_export_csv_rate_" + tag).c_str(), double(n) / (ms / 1000.0) / 1e6, "Mlines/s");
            figure(("provider_export_csv_peak_rss_growth_" + tag).c_str(), double(peak - before) / 1024.0, "MB");
            QFile::remove(csv);
            QFile::remove(part);
        }
    }

    // save_to_bin against cp of the same files (best of three each, alternating).
    {
        const QString out = folder + QStringLiteral("/saved");
        QDir().mkpath(out);
        const QStringList files = recording_files(source);
        QString cpCommand = QStringLiteral("cp --preserve=mode,timestamps");
        for (const QString &f : files)
            cpCommand += QStringLiteral(" '") + f + QLatin1Char('\'');
        cpCommand += QStringLiteral(" '") + out + QStringLiteral("/'");
        double best_save = 1e300, best_cp = 1e300;
        for (int round = 0; round < 3; ++round) {
            QDir(out).removeRecursively();
            QDir().mkpath(out);
            ::sync();
            auto s = Clock::now();
            if (!loader.save_to_bin(out + QStringLiteral("/record_20240101000000.bin")))
                std::fprintf(stderr, "save_to_bin failed\n");
            best_save = std::min(best_save, ms_since(s));
            QDir(out).removeRecursively();
            QDir().mkpath(out);
            ::sync();
            s = Clock::now();
            if (std::system(cpCommand.toLocal8Bit().constData()) != 0)
                std::fprintf(stderr, "cp failed\n");
            best_cp = std::min(best_cp, ms_since(s));
        }
        QDir(out).removeRecursively();
        figure("provider_save_to_bin", best_save, "ms");
        figure("provider_cp_same_files", best_cp, "ms");
        figure("provider_save_to_bin_vs_cp", best_save / best_cp, "ratio");
    }

    if (!keep && !shm)
        QDir(folder).removeRecursively();
    return 0;
}
