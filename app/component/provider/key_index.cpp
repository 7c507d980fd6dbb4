/*
 * Searches a recording's time column in two phases that share the kept keys. A search first checks
 * that those keys still belong to the given file, then halves a power-of-two step, taking each
 * probe from memory or from disk. Once the step is down to FINE, the remaining stretch is read
 * into a reusable buffer and bisected there. A failed read ends the search with false and leaves
 * the caller's result untouched.
 */
#include "key_index.h"

#include <bit>
#include <cstring>

void KeyIndex::check(const MappedRecords &file)
{
    // Another file under the same name, or a file that shrank: start over.
    bool same = file.identity() == m_identity && file.count() >= m_seen;
    if (same && m_has_witness) {
        double k;
        // Compares the bits rather than the values, so a NaN key still matches itself.
        same = read_key(file, m_witness, k) && std::memcmp(&k, &m_witness_key, sizeof k) == 0;
    }
    if (!same) {
        m_keys.clear();
        m_has_witness = false;
        m_identity = file.identity();
    }
    m_seen = file.count();
}

bool KeyIndex::read_key(const MappedRecords &file, std::size_t i, double &out)
{
    unsigned char record[64];
    if (file.record_size() > sizeof record || !file.read_records(i, 1, record))
        return false;
    std::memcpy(&out, record, sizeof out);
    return true;
}

bool KeyIndex::probe(const MappedRecords &file, std::size_t i, double &out)
{
    const auto hit = m_keys.find(i);
    if (hit != m_keys.end()) {
        out = hit->second;
        return true;
    }
    if (!read_key(file, i, out))
        return false;
    // The witness must go with the keys it vouches for; the key stored next becomes the new one.
    if (m_keys.size() >= m_max_cached) {
        m_keys.clear();
        m_has_witness = false;
    }
    m_keys.emplace(i, out);
    if (!m_has_witness) {
        m_has_witness = true;
        m_witness = i;
        m_witness_key = out;
    }
    return true;
}

bool KeyIndex::lower_bound(const MappedRecords &file, double value, std::size_t &out)
{
    check(file);
    const std::size_t count = file.count();
    std::size_t pos = 0; // records known to lie below value
    std::size_t step = count == 0 ? 0 : std::bit_floor(count);
    for (; step > FINE; step >>= 1) {
        // Positions past the end count as not below the value. With 5000 records, step 4096 probes
        // record 4095; if that is below, step 2048 would reach 6144 and is skipped, leaving
        // records 4096 to 4999 for the buffered search.
        if (pos + step > count)
            continue;
        double k;
        if (!probe(file, pos + step - 1, k))
            return false;
        if (k < value)
            pos += step;
    }
    // The answer lies in [pos, pos + 2 × step − 1] ∩ [0, count]: read that stretch once.
    const std::size_t n = std::min(count - pos, 2 * step);
    if (n == 0) {
        out = pos;
        return true;
    }
    const std::size_t size = file.record_size();
    if (m_buffer.size() < n * size)
        m_buffer.resize(n * size);
    if (!file.read_records(pos, n, m_buffer.data()))
        return false;
    auto key_at = [&](std::size_t j) {
        double k;
        std::memcpy(&k, m_buffer.data() + j * size, sizeof k);
        return k;
    };
    std::size_t lo = 0, len = n;
    while (len > 0) {
        const std::size_t half = len / 2;
        if (key_at(lo + half) < value) {
            lo += half + 1;
            len -= half + 1;
        } else {
            len = half;
        }
    }
    out = pos + lo;
    return true;
}
