// Level-of-detail reader benchmarks on a large recording (100 million samples by default,
// 1.6 GB level 0 plus its pyramid), generated once, measured with a warm page cache and
// deleted afterwards.
//
//   bench_data_provider [samples]        (or ZENTREL_BENCH_SAMPLES; default 100000000)
//   ZENTREL_BENCH_DIR   folder for the fixture (default ./bench-provider-data)
//   ZENTREL_BENCH_KEEP  set to keep the fixture for the next run
//
// Prints "figure <name> <value> <unit>" lines.

#include "data_provider.h"
#include "recording_fixture.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <random>
#include <string>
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
    std::size_t samples = 100000000;
    if (const char *env = std::getenv("ZENTREL_BENCH_SAMPLES"))
        samples = std::strtoull(env, nullptr, 10);
    if (argc > 1)
        samples = std::strtoull(argv[1], nullptr, 10);
    samples = std::max<std::size_t>(samples, 2000000);
    const char *dirEnv = std::getenv("ZENTREL_BENCH_DIR");
    const QString folder = QDir(dirEnv ? QString::fromLocal8Bit(dirEnv) : QStringLiteral("bench-provider-data"))
                               .absolutePath();
    const bool keep = std::getenv("ZENTREL_BENCH_KEEP") != nullptr;
    QDir().mkpath(folder);
    const QString l0 = folder + QStringLiteral("/record_1700000000.bin");
    figure("provider_samples", double(samples), "samples");

    if (QFileInfo(l0).size() != qint64(samples * ITEM_SIZE_L0)) {
        const auto start = Clock::now();
        generate(l0, samples);
        figure("provider_fixture_generation", ms_since(start) / 1000.0, "s");
    }
    warm(recording_files(l0));

    LODDataLoader loader(l0);
    loader.refresh();
    const double max_t = loader.get_max_timestamp();
    const int width = 2000;
    std::mt19937_64 rng(42);

    // get_render_data: whole recording, random windows of 1 s … 10 min, newest 10 s.
    {
        for (int i = 0; i < 20; ++i)
            loader.get_render_data(0.0, max_t, width);
        std::vector<double> whole, random, newest;
        for (int i = 0; i < 300; ++i) {
            const auto s = Clock::now();
            const RenderData r = loader.get_render_data(0.0, max_t, width);
            whole.push_back(ms_since(s));
            if (r.size() != std::size_t(width))
                std::fprintf(stderr, "unexpected whole render size %zu\n", r.size());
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
        report("provider_render_whole", whole);
        report("provider_render_random_window", random);
        report("provider_render_newest_10s", newest);
    }

    // get_global_stats on the same recording.
    {
        std::vector<double> t;
        for (int i = 0; i < 300; ++i) {
            const auto s = Clock::now();
            const RecordingSummary sum = loader.get_global_stats();
            t.push_back(ms_since(s));
            if (sum.max_t != max_t)
                std::fprintf(stderr, "unexpected summary\n");
        }
        report("provider_global_stats", t);
    }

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
        const std::size_t small = 1000000, large = std::min<std::size_t>(samples, 20000000);
        for (std::size_t n : {small, large}) {
            const QString part = folder + QStringLiteral("/part_%1.bin").arg(n);
            {
                QFile in(l0), out(part);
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
        const QStringList files = recording_files(l0);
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

    if (!keep)
        QDir(folder).removeRecursively();
    return 0;
}
