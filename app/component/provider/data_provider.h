#pragma once

#include "../recording/recording_format.h"
#include "key_index.h"
#include "mapped_file.h"
#include "render_data.h"
#include "window_summary.h"

#include <QString>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <utility>
#include <vector>

// Summary of a whole recording over the records of the level a whole-length render at 1000
// pixels reads: means over all those records (each render bucket weighted by the records
// it holds), peaks of them (all 0 without data).
struct RecordingSummary
{
    double v_avg = 0.0;  // V
    double c_avg = 0.0;  // µA
    double v_peak = 0.0; // V
    double c_peak = 0.0; // µA
    double max_t = 0.0;  // s, newest time of the recording
    bool operator==(const RecordingSummary &) const = default;
};

// Records of one level copied out of a file: level 0 fills `l0`, every other level `ln`.
struct LevelChunk
{
    int level = 0;
    std::vector<RecordL0> l0;
    std::vector<RecordLN> ln;

    std::size_t size() const { return level == 0 ? l0.size() : ln.size(); }
    bool empty() const { return size() == 0; }
};

// Read access to one recording: its level-0 file and the level files of its pyramid.
// Every call maps what is on disk at that moment and lets go of it before returning, so
// the capture thread may append and the housekeeping may delete files at any time. Only
// derived numbers (the registered levels, the window-statistics summaries) are kept
// between calls. Used from one thread; failures are never raised: reads give 0.0, empty
// arrays or all-zero statistics, the export operations return false.
class LODDataLoader
{
public:
    static constexpr std::size_t ITEM_SIZE_L0 = ::ITEM_SIZE_L0;
    static constexpr std::size_t ITEM_SIZE_LN = ::ITEM_SIZE_LN;
    static constexpr int LEVEL_RATIO = ::LEVEL_RATIO;
    static constexpr double ASSUMED_FS = 10000.0;      // level-0 samples per second
    static constexpr double DENSITY_THRESHOLD = 100.0; // records per pixel before stepping up
    static constexpr double RESCAN_INTERVAL = 1.5;     // seconds between folder scans
    static constexpr std::size_t CSV_SLICE = 10000;    // records formatted per write

    // Seconds of a monotonic clock; injectable for tests, steady_clock by default.
    using Clock = std::function<double()>;

    explicit LODDataLoader(const QString &l0_path, Clock monotonic_clock = {});

    void refresh();
    double get_max_timestamp() const;
    RenderData get_render_data(double t_min, double t_max, int pixel_width = 1000);
    RecordingSummary get_global_stats();
    StatsMap get_stats_for_window(std::optional<double> window_seconds = std::nullopt);
    // Both return false on failure and then put the failure's description into `reason`
    // when one is given (also when nothing is logged: no level-0 file).
    bool export_to_csv(const QString &file_path, QString *reason = nullptr);
    bool save_to_bin(const QString &target_path, QString *reason = nullptr);
    void close();

    // Lower-level reads shared by the render and the statistics: the records of `level`
    // from the one just before t_min up to t_max (copied, detached from any mapping), and
    // their reduction to the screen.
    LevelChunk _read_chunk(int level, double t_min, double t_max) const;
    RenderData _resample_to_screen(const LevelChunk &data, int level, int pixel_width) const;

    // Changes whenever an answer of this reader may change: another reader, a level file
    // registered, a file of the recording grown, shrunk or replaced (a stat per file).
    std::uint64_t files_signature() const;

    const QString &l0_path() const { return m_l0_path; }
    const QString &base_dir() const { return m_base_dir; }
    const std::optional<QString> &timestamp() const { return m_timestamp; }
    std::map<int, QString> levels() const;
    // Registered levels in the order they were found (level 0 first).
    const std::vector<std::pair<int, QString>> &level_order() const { return m_levels; }
    std::optional<double> last_scan_time() const { return m_last_scan_time; }

    // The level a window of `t_max - t_min` seconds is read from at `pixel_width` pixels:
    // the level the density asks for, or the next lower registered level when that file is
    // missing (down to level 0).
    int choose_level(double t_min, double t_max, int pixel_width) const;

private:
    // Running sums over the records [0, count) of one level file, extended as the file
    // grows; checked against its first and last summed record at every use.
    struct LevelTotals
    {
        int level = -1;
        FileIdentity file;
        std::size_t count = 0;
        double v_sum = 0.0, c_sum = 0.0;
        float v_peak = 0.0f, c_peak = 0.0f;
        unsigned char first[ITEM_SIZE_LN] = {};
        unsigned char last[ITEM_SIZE_LN] = {};
    };

    // A copy of the records of a level file that recent render calls read, so that a
    // window read again or moved on (the whole view asked once more, the followed window
    // a little later) needs no new mapping of its records. Checked against the file at
    // every use (identity, length, first and last kept record); bounded per level.
    struct RecordCopy
    {
        FileIdentity file;
        std::size_t first = 0;          // first record kept
        std::size_t count = 0;          // records kept
        std::vector<unsigned char> bytes;
        std::size_t offset = 0;         // bytes before record `first` (trimmed lazily)
        FileIdentity last_file;         // the window of the previous call on this level
        std::size_t last_first = 0, last_last = 0;
    };
    static constexpr std::size_t COPY_MIN_RECORDS = 4096;
    static constexpr std::size_t COPY_MAX_BYTES = std::size_t(32) << 20;
    // Records [r_first, r_last) of `file` (level `level`), from the copy or a mapping of
    // `file`; nullptr when they cannot be read.
    const void *window_records(int level, MappedRecords &file, std::size_t r_first, std::size_t r_last);

    void _scan_levels();
    const QString *level_path(int level) const;
    int max_available_level() const;
    // Both over the recording up to `max_t`, its newest time as the caller just read it.
    RecordingSummary global_stats(double max_t);
    StatsMap whole_recording_stats(double max_t);

    std::uint64_t m_instance; // distinct for every reader of this process
    QString m_l0_path;
    QString m_base_dir;
    std::optional<QString> m_timestamp;
    std::vector<std::pair<int, QString>> m_levels;
    std::optional<double> m_last_scan_time; // absent until the first refresh that scans
    Clock m_clock;
    mutable std::map<int, KeyIndex> m_key_index; // per level: probe keys kept between calls
    WindowSummaryCache m_window_cache;
    LevelTotals m_totals; // of the whole-recording summary
    std::map<int, RecordCopy> m_copies;
    int m_previous_copy_level = -1; // the level of the copy made before the latest
    FileIdentity m_window_cache_file;
};
