#pragma once

// The test's own reader and reference model of the recording files, written from the file
// layout alone: level-0 records of 16 bytes (f64 t, f32 v, f32 c) and level records of
// 40 bytes (f64 t_start, f64 t_end, f32 v_min, v_max, v_avg, c_min, c_max, c_avg), all
// little-endian, no header. It shares no code with the writers.

#include <QByteArray>
#include <QFile>
#include <QString>

#include <algorithm>
#include <array>
#include <cstring>
#include <optional>
#include <vector>

namespace testrec {

template <typename T>
T take(const QByteArray &bytes, qsizetype offset)
{
    T value;
    std::memcpy(&value, bytes.constData() + offset, sizeof value);
    return value;
}

template <typename T>
void put(QByteArray &bytes, T value)
{
    bytes.append(reinterpret_cast<const char *>(&value), sizeof value);
}

inline std::optional<QByteArray> file_bytes(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return std::nullopt;
    return f.readAll();
}

struct L0Row
{
    double t;
    float v;
    float c;
    bool operator==(const L0Row &) const = default;
};

struct LNRow
{
    double t_start;
    double t_end;
    std::array<float, 6> values; // v_min, v_max, v_avg, c_min, c_max, c_avg
    bool operator==(const LNRow &) const = default;
};

inline std::vector<L0Row> parse_l0(const QByteArray &bytes)
{
    std::vector<L0Row> rows;
    for (qsizetype at = 0; at + 16 <= bytes.size(); at += 16)
        rows.push_back({take<double>(bytes, at), take<float>(bytes, at + 8), take<float>(bytes, at + 12)});
    return rows;
}

inline std::vector<LNRow> parse_ln(const QByteArray &bytes)
{
    std::vector<LNRow> rows;
    for (qsizetype at = 0; at + 40 <= bytes.size(); at += 40) {
        LNRow row{take<double>(bytes, at), take<double>(bytes, at + 8), {}};
        for (int i = 0; i < 6; ++i)
            row.values[i] = take<float>(bytes, at + 16 + 4 * i);
        rows.push_back(row);
    }
    return rows;
}

inline QByteArray encode_l0(const std::vector<L0Row> &rows)
{
    QByteArray out;
    for (const L0Row &r : rows) {
        put(out, r.t);
        put(out, r.v);
        put(out, r.c);
    }
    return out;
}

inline QByteArray encode_ln(const std::vector<LNRow> &rows)
{
    QByteArray out;
    for (const LNRow &r : rows) {
        put(out, r.t_start);
        put(out, r.t_end);
        for (float f : r.values)
            put(out, f);
    }
    return out;
}

// One input of a level: a time key and v_min, v_max, v_avg, c_min, c_max, c_avg.
struct Input
{
    double t;
    std::array<double, 6> values;
};

// The expected content of every level file, from the rules of the format: groups of 100
// inputs, reductions over unrounded doubles (means summed in input order), full records
// handed up with their t_start as time key, one partial record per level at the end.
// levels[n] is absent when level n has no file.
struct ExpectedRecording
{
    std::vector<L0Row> l0;
    std::array<std::optional<std::vector<LNRow>>, 7> levels;
};

inline ExpectedRecording expected_recording(const std::vector<double> &t, const std::vector<double> &v,
                                            const std::vector<double> &c)
{
    ExpectedRecording out;
    std::vector<Input> inputs;
    for (std::size_t i = 0; i < t.size(); ++i) {
        out.l0.push_back({t[i], static_cast<float>(v[i]), static_cast<float>(c[i])});
        inputs.push_back({t[i], {v[i], v[i], v[i], c[i], c[i], c[i]}});
    }
    for (int level = 1; level <= 5; ++level) {
        std::vector<LNRow> rows;
        std::vector<Input> next;
        auto reduce = [&](std::size_t first, std::size_t n) {
            std::array<double, 6> r{};
            std::vector<double> column(n);
            for (int f = 0; f < 6; ++f) {
                for (std::size_t i = 0; i < n; ++i)
                    column[i] = inputs[first + i].values[f];
                if (f == 0 || f == 3)
                    r[f] = *std::min_element(column.begin(), column.end());
                else if (f == 1 || f == 4)
                    r[f] = *std::max_element(column.begin(), column.end());
                else {
                    double sum = 0.0;
                    for (double x : column)
                        sum += x;
                    r[f] = sum / static_cast<double>(n);
                }
            }
            LNRow row{inputs[first].t, inputs[first + n - 1].t, {}};
            for (int f = 0; f < 6; ++f)
                row.values[f] = static_cast<float>(r[f]);
            return std::pair{row, Input{inputs[first].t, r}};
        };
        const std::size_t full = inputs.size() / 100;
        for (std::size_t g = 0; g < full; ++g) {
            auto [row, up] = reduce(g * 100, 100);
            rows.push_back(row);
            next.push_back(up);
        }
        if (inputs.size() % 100)
            rows.push_back(reduce(full * 100, inputs.size() % 100).first);
        out.levels[level] = rows;
        if (full == 0 || level == 5)
            break;
        inputs = next;
    }
    return out;
}

} // namespace testrec
