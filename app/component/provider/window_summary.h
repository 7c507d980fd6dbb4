#pragma once

#include "../recording/recording_format.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <vector>

// Sums and maxima of level-0 records over a range, the raw material of the window
// statistics (means are sums divided by n; power is v × c in double precision).
struct WindowSums
{
    std::size_t n = 0;
    double sum_v = 0.0;
    double sum_c = 0.0;
    double sum_vc = 0.0; // Σ v·c in V·µA
    float max_v = -std::numeric_limits<float>::infinity();
    float max_c = -std::numeric_limits<float>::infinity();

    void add(const RecordL0 &r)
    {
        ++n;
        sum_v += double(r.v);
        sum_c += double(r.c);
        sum_vc += double(r.v) * double(r.c);
        if (r.v > max_v)
            max_v = r.v;
        if (r.c > max_c)
            max_c = r.c;
    }
    void merge(const WindowSums &o)
    {
        n += o.n;
        sum_v += o.sum_v;
        sum_c += o.sum_c;
        sum_vc += o.sum_vc;
        if (o.max_v > max_v)
            max_v = o.max_v;
        if (o.max_c > max_c)
            max_c = o.max_c;
    }
};

// Window sums over a level-0 file that only grows, in time proportional to the window's
// edges: summaries of fixed blocks of records and of groups of blocks are
// computed once and kept between calls (derived numbers only, never the mapping or the
// records). The caller hands in a way to read the whole records of the file as it is
// for the current call; the cache checks that the records it summarised earlier are still
// the same and starts over when they are not.
// Every `trim_epoch` queries, blocks more than one group before every window asked for in
// the last two epochs are let go: windows taken in turn stay incremental, and the cache
// follows windows that move on with the recording instead of growing with it.
//
// A long stretch of blocks not summarised yet (the first call on a long window) is cut
// into runs of whole blocks that several threads take in turn; each block is summed by
// the same code in the same order whatever the thread that sums it, so every answer is
// bit for bit the same on any number of threads, and the same whether a block was summed
// in a first pass or later, as the file grew.
class WindowSummaryCache
{
public:
    // Copies records [first, first + n) of the file into `out`; false when that fails.
    // Called from several threads at once during a long pass.
    using Reader = std::function<bool(std::size_t first, std::size_t n, RecordL0 *out)>;

    // Records a pass sums per thread at least, and threads at most (also bounded by the
    // CPUs this process may run on).
    static constexpr std::size_t RECORDS_PER_THREAD = std::size_t(1) << 18;
    static constexpr std::size_t MAX_THREADS = 8;

    // `block` records per block, `group` blocks per group (both at least 1).
    explicit WindowSummaryCache(std::size_t block = 1024, std::size_t group = 1024,
                                std::size_t trim_epoch = 4096);

    // Sums over records [first, last) of a file of `count` records, read through `read`.
    // Empty when a read failed; the cache then holds nothing it has not checked.
    std::optional<WindowSums> query(const Reader &read, std::size_t count, std::size_t first,
                                    std::size_t last);
    // The same over `count` records in memory.
    WindowSums query(const RecordL0 *records, std::size_t count, std::size_t first,
                     std::size_t last);

    // At most `max_threads` threads (0: as many as allowed by MAX_THREADS and the CPUs),
    // each given at least `records_per_thread` records of a pass.
    void set_threads(std::size_t max_threads, std::size_t records_per_thread = RECORDS_PER_THREAD);

    void reset();
    std::size_t cached_blocks() const { return m_blocks.size(); }

private:
    bool still_valid(const Reader &read, std::size_t count, bool &ok) const;
    bool ensure_blocks(const Reader &read, std::size_t block_lo, std::size_t block_hi);
    bool sum_new_blocks(const Reader &read, std::size_t block_lo, std::size_t block_hi,
                        std::vector<WindowSums> &out) const;
    void sync_groups();
    void sum_blocks(std::size_t block_lo, std::size_t block_hi, WindowSums &out) const;
    bool remember_edges(const Reader &read);
    void trim_before(std::size_t block_lo);
    std::size_t pass_threads(std::size_t records) const;

    std::size_t m_block;
    std::size_t m_group;
    std::size_t m_trim_epoch;
    std::size_t m_max_threads = 0;
    std::size_t m_records_per_thread = RECORDS_PER_THREAD;
    std::size_t m_queries = 0;                                         // in this epoch
    std::size_t m_low_block = std::numeric_limits<std::size_t>::max(); // first block asked, this epoch
    std::size_t m_low_block_before = std::numeric_limits<std::size_t>::max(); // and the last one
    std::size_t m_block0 = 0;           // index of the first cached block
    std::vector<WindowSums> m_blocks;   // blocks [m_block0, m_block0 + size)
    std::size_t m_group0 = 0;           // index of the first cached group
    std::vector<WindowSums> m_groups;   // groups wholly inside the cached blocks
    RecordL0 m_first_record{};          // first record of the first cached block
    RecordL0 m_last_record{};           // last record of the last cached block
};
