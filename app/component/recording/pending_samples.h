#pragma once

#include "level0_batch.h"
#include "level_writer.h"

#include <cstddef>
#include <vector>

// The decoded samples not yet handed to the level-1 writer: their currents, unrounded,
// here; their times and volts are the last size() rows of the level-0 batch (the decoder's
// volts are exact in float32). The capture hands them over in one push_rows() call right
// before each level-0 batch write (and before the level records of an idle line and at the
// end), as whole blocks are reduced several at a time. The level files are the same.
class PendingSamples
{
public:
    // Room for n more currents; the pointer stays valid until the next call.
    double *room(std::size_t n)
    {
        if (m_size + n > m_c.size())
            m_c.resize(m_size + n);
        return m_c.data() + m_size;
    }
    // The next n currents are written, and their rows appended to the batch.
    void commit(std::size_t n) { m_size += n; }

    std::size_t size() const { return m_size; }

    // Pushes every waiting sample to writer and forgets them, also when push_rows() throws
    // (it takes every sample first). Call it before every write of the batch, which
    // forgets the rows.
    void push_to(LevelWriter &writer, const Level0Batch &batch)
    {
        const std::size_t n = m_size;
        m_size = 0;
        if (n > 0)
            writer.push_rows(batch.rows() + (batch.size() - n), m_c.data(), n);
    }

private:
    std::vector<double> m_c;
    std::size_t m_size = 0;
};
