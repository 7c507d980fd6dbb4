#pragma once

#include "mapped_file.h"

#include <cstddef>
#include <unordered_map>
#include <vector>

// Binary search over the key column of a recording file (the leading 64-bit time of
// every record) that reads as little as possible: the coarse probes of a power-of-two
// search land on the same record positions whatever the file's length, so their keys are
// kept between calls (they never change in a file that only grows), and the last stretch
// of at most 2 × FINE records is read with one read and searched in memory. Only numbers
// are kept; the file is opened and read by the caller's MappedRecords in each call.
class KeyIndex
{
public:
    static constexpr std::size_t FINE = 1024;
    // Kept keys at most by default (all probes of a file of 2^27 records); beyond the
    // bound the cache starts over, so its memory stays bounded on any recording.
    static constexpr std::size_t MAX_CACHED = std::size_t(1) << 16;

    explicit KeyIndex(std::size_t max_cached = MAX_CACHED) : m_max_cached(max_cached) {}

    // First record whose key is not below `value` (keys taken as found). False when a
    // read failed.
    bool lower_bound(const MappedRecords &file, double value, std::size_t &out);

    // Key of record i read straight from the file (not kept). False when the read failed.
    static bool read_key(const MappedRecords &file, std::size_t i, double &out);

    std::size_t cached() const { return m_keys.size(); }

private:
    void check(const MappedRecords &file);
    bool probe(const MappedRecords &file, std::size_t i, double &out);

    std::size_t m_max_cached;
    FileIdentity m_identity;
    std::size_t m_seen = 0;
    std::unordered_map<std::size_t, double> m_keys;
    bool m_has_witness = false; // one kept key, read again at each call to detect a
    std::size_t m_witness = 0;  // file rewritten in place
    double m_witness_key = 0.0;
    std::vector<unsigned char> m_buffer;
};
