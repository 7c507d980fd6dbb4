#pragma once

#include "../recording/recording_format.h"

#include <cstddef>
#include <cstdint>
#include <limits>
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
// computed once and kept between calls (derived numbers only, never the mapping). The
// caller hands in the whole records mapped for the current call; the cache checks that
// the records it summarised earlier are still the same and starts over when they are not.
// Every `trim_epoch` queries, blocks more than one group before every window asked for in
// the last two epochs are let go: windows taken in turn stay incremental, and the cache
// follows windows that move on with the recording instead of growing with it.
class WindowSummaryCache
{
public:
    // `block` records per block, `group` blocks per group (both at least 1).
    explicit WindowSummaryCache(std::size_t block = 1024, std::size_t group = 1024,
                                std::size_t trim_epoch = 4096);

    // Sums over records [first, last) of `records` (count records in all).
    WindowSums query(const RecordL0 *records, std::size_t count, std::size_t first,
                     std::size_t last);

    void reset();
    std::size_t cached_blocks() const { return m_blocks.size(); }

private:
    bool still_valid(const RecordL0 *records, std::size_t count) const;
    void ensure_blocks(const RecordL0 *records, std::size_t block_lo, std::size_t block_hi);
    void sync_groups();
    void sum_blocks(std::size_t block_lo, std::size_t block_hi, WindowSums &out) const;
    static WindowSums sum_records(const RecordL0 *records, std::size_t first, std::size_t last);
    void remember_edges(const RecordL0 *records);
    void trim_before(const RecordL0 *records, std::size_t block_lo);

    std::size_t m_block;
    std::size_t m_group;
    std::size_t m_trim_epoch;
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
