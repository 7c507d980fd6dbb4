#pragma once

#include "level_writer.h"

#include <cstddef>
#include <vector>

// Decoded samples (times, volts, microamperes) kept until they go to the level-1 writer in
// one push_samples() call: the capture hands them over with each level-0 batch write
// (and before the level records of an idle line and at the end), as push_samples() reduces
// many whole blocks at once faster than frame by frame. The level files are the same.
class PendingSamples
{
public:
    // Room for n more samples; the pointers stay valid until the next call.
    void make_room(std::size_t n)
    {
        if (m_size + n > m_t.size()) {
            for (auto *column : {&m_t, &m_v, &m_c})
                column->resize(m_size + n);
        }
    }
    double *t_end() { return m_t.data() + m_size; }
    double *v_end() { return m_v.data() + m_size; }
    double *c_end() { return m_c.data() + m_size; }
    // The next n samples at the ends are written.
    void commit(std::size_t n) { m_size += n; }

    std::size_t size() const { return m_size; }

    // Pushes every kept sample to writer and forgets them, also when push_samples() throws
    // (it takes every sample first).
    void push_to(LevelWriter &writer)
    {
        const std::size_t n = m_size;
        m_size = 0;
        if (n > 0)
            writer.push_samples(m_t.data(), m_v.data(), m_c.data(), n);
    }

private:
    std::vector<double> m_t, m_v, m_c;
    std::size_t m_size = 0;
};
