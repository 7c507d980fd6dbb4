#pragma once

#include "record_file.h"
#include "recording_format.h"

#include <QString>

#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

// One level file of a recording and one link of the level chain: gathers LEVEL_RATIO inputs
// (samples at level 1, full records of the level below at levels 2..MAX_LEVELS) into a
// block, writes the block as one level record and hands that record up to the writer of the
// next level, which it creates when it first needs it. Closing level 1 closes the chain,
// deepest level first, each level writing a partial record over its unsummarised inputs.
//
// Failures: an error writing a record or creating the next level is thrown to the caller of
// push() (or write_pending()) after the input has been taken. A finished block is kept as a
// pending record (it never takes more inputs): it is written to this level's file whatever
// happens above (only whole records, each once, in order; after a failed write the next try
// writes only what is missing), and handed up only once it is in the file and the next
// level exists. So no input is summarised twice, no record covers more than one block, and
// a next level that cannot be created holds back nothing but the records waiting to go up.
//
// Batched writing: by default every finished record is written at once. With
// set_batched(true) (inherited by the levels above) finished records wait in memory and
// write_pending() writes each level's waiting records with one write per file; the files
// are byte for byte the same. The owner bounds the waiting records with
// pending_in_chain() (MAX_PENDING_RECORDS), as it bounds the level-0 rows.
class LevelWriter
{
public:
    // Opens (creating if missing) base_dir/record_<timestamp>.L<level_index>.bin for
    // appending and logs its creation line. Throws RecordFileError when it cannot.
    LevelWriter(const QString &base_dir, std::int64_t timestamp, int level_index,
                RecordFile::WriteFunction write = {});
    ~LevelWriter();

    LevelWriter(const LevelWriter &) = delete;
    LevelWriter &operator=(const LevelWriter &) = delete;

    // Takes one input; at the LEVEL_RATIO-th input of the block writes and hands up a record.
    void push(double t, double v_min, double v_max, double v_avg, double c_min, double c_max,
              double c_avg)
    {
        if (m_count == 0) {
            m_t_start = t;
            m_v_min = v_min;
            m_v_max = v_max;
            m_c_min = c_min;
            m_c_max = c_max;
            m_v_sum = 0.0;
            m_c_sum = 0.0;
        } else {
            m_v_min = v_min < m_v_min ? v_min : m_v_min;
            m_v_max = v_max > m_v_max ? v_max : m_v_max;
            m_c_min = c_min < m_c_min ? c_min : m_c_min;
            m_c_max = c_max > m_c_max ? c_max : m_c_max;
        }
        m_v_sum += v_avg;
        m_c_sum += c_avg;
        m_t_last = t;
        if (++m_count >= LEVEL_RATIO)
            flush_block(t);
    }

    // Pushes n samples, each as (t, v, v, v, c, c, c). Every sample is taken even when a
    // write fails on the way; the first error is rethrown once all are in. Whole blocks are
    // reduced several at a time (their values the same bit for bit), so pushing many samples
    // in one call (the capture: a level-0 batch) costs less than pushing them frame by frame.
    void push_samples(const double *t, const double *v, const double *c, std::size_t n);
    // The same, with the times and volts of level-0 rows (for volts that a float32 holds
    // exactly, as the decoder's do) and the currents unrounded.
    void push_rows(const RecordL0 *rows, const double *c, std::size_t n);

    // Writes the current block as one record ending at t_end, hands it up, empties the
    // block; nothing on an empty block.
    void flush_block(double t_end);

    // Closes the levels above first, then writes this level's partial record and closes the
    // file. Every level is closed even when one fails; the first error is then rethrown.
    void close();

    int level_index() const { return m_level_index; }
    const QString &filepath() const { return m_filepath; }
    int count() const { return m_count; }
    // The writer of the next level, or nullptr while it does not exist.
    const LevelWriter *next_writer() const { return m_next_writer.get(); }
    // Full records of this level not yet written or not yet handed up.
    std::size_t pending_records() const { return m_pending.size(); }
    // Of them, the ones not yet in this level's file.
    std::size_t unwritten_records() const { return m_pending.size() - m_written; }
    // The largest pending_records() of this level and the levels above.
    std::size_t pending_in_chain() const;
    // The unwritten_records() of this level and the levels above, added up.
    std::size_t unwritten_in_chain() const;

    // Pending records at which the owner gives up (level 1: the same 10 s at 10,000
    // samples/s as the owner's bound on level-0 rows).
    static constexpr std::size_t MAX_PENDING_RECORDS = 1000;

    // Finished records wait for write_pending() instead of being written at once; inherited
    // by levels created later. Switching it off writes what waits.
    void set_batched(bool batched);
    bool batched() const { return m_batched; }

    // Writes the waiting records of this level (one write), hands the written ones up, then
    // does the same on the levels above. Every level is tried; the first error is rethrown.
    void write_pending();

private:
    struct Pending
    {
        RecordLN record;         // rounded values as written
        double values[6];        // unrounded v_min, v_max, v_avg, c_min, c_max, c_avg
    };

    Pending reduce(double t_end) const;
    template <class Source>
    void push_from(const Source &src, std::size_t n);
    void reset_block() { m_count = 0; }
    void drain_pending();
    void _push_to_next_level(double t, double v_min, double v_max, double v_avg, double c_min,
                             double c_max, double c_avg);
    void _flush_on_close();

    QString m_base_dir;
    std::int64_t m_timestamp;
    int m_level_index;
    QString m_filepath;
    RecordFile::WriteFunction m_write;
    RecordFile m_file;
    std::unique_ptr<LevelWriter> m_next_writer;

    // The block, as a running minimum, maximum and in-order sum per column.
    double m_v_min = 0.0, m_v_max = 0.0, m_v_sum = 0.0;
    double m_c_min = 0.0, m_c_max = 0.0, m_c_sum = 0.0;
    double m_t_start = 0.0;
    double m_t_last = 0.0;
    int m_count = 0;

    std::deque<Pending> m_pending;      // finished records, oldest first
    std::size_t m_written = 0;          // leading records of m_pending already in the file
    std::vector<RecordLN> m_scratch;    // the unwritten records, contiguous for one write
    bool m_batched = false;
    bool m_closed = false;
};
