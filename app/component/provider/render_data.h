#pragma once

#include <QString>
#include <QStringList>

#include <utility>
#include <vector>

// What the level-of-detail reader answers for a time window: seven equal-length arrays
// (time as 64-bit floats, voltage and current as 32-bit floats) and the aggregation flag.
struct RenderData
{
    std::vector<double> t;
    std::vector<float> v_min;
    std::vector<float> v_max;
    std::vector<float> v_avg;
    std::vector<float> c_min;
    std::vector<float> c_max;
    std::vector<float> c_avg;
    bool is_aggregated = false;

    std::size_t size() const { return t.size(); }
    bool empty() const { return t.empty(); }
};

// Window/selection statistics: key → value in insertion order (each producer inserts its
// keys in its own order; a later insert of an existing key replaces the value in place).
class StatsMap
{
public:
    void insert(const QString &key, double value)
    {
        for (auto &entry : m_entries) {
            if (entry.first == key) {
                entry.second = value;
                return;
            }
        }
        m_entries.emplace_back(key, value);
    }
    bool contains(const QString &key) const
    {
        for (const auto &entry : m_entries)
            if (entry.first == key)
                return true;
        return false;
    }
    double value(const QString &key, double fallback = 0.0) const
    {
        for (const auto &entry : m_entries)
            if (entry.first == key)
                return entry.second;
        return fallback;
    }
    QStringList keys() const
    {
        QStringList out;
        for (const auto &entry : m_entries)
            out << entry.first;
        return out;
    }
    std::size_t size() const { return m_entries.size(); }
    bool empty() const { return m_entries.empty(); }
    const std::vector<std::pair<QString, double>> &entries() const { return m_entries; }
    bool operator==(const StatsMap &) const = default;

private:
    std::vector<std::pair<QString, double>> m_entries;
};
