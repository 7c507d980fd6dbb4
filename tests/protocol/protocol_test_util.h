#pragma once

// Small helpers shared by the protocol tests.

#include "calibration_protocol.h"

#include <QByteArray>
#include <QString>

#include <string>

// Bytes from hex text; blanks are ignored ("A5 5A 01").
inline Bytes hexBytes(const char *text)
{
    const QByteArray raw = QByteArray::fromHex(QByteArray(text));
    return Bytes(raw.begin(), raw.end());
}

inline Bytes toBytes(const QByteArray &raw)
{
    return Bytes(raw.begin(), raw.end());
}

// Hex text of bytes ("a55a01...") for readable comparisons.
inline QByteArray hexOf(const Bytes &bytes)
{
    return QByteArray(reinterpret_cast<const char *>(bytes.data()), static_cast<qsizetype>(bytes.size()))
        .toHex(' ');
}

// Runs `f` and returns the what() of the exception of type E it throws; fails the
// comparison with a marker text when it throws nothing or something else.
template <typename E, typename F>
QString messageOf(F &&f)
{
    try {
        f();
    } catch (const E &e) {
        return QString::fromStdString(e.what());
    } catch (const std::exception &e) {
        return QStringLiteral("<other exception: %1>").arg(QString::fromStdString(e.what()));
    }
    return QStringLiteral("<no exception>");
}

// An ADC frame with the given timestamp and samples (range, voltage, current, reference).
struct SampleCodes
{
    int range;
    int voltage;
    int current;
    int reference;
};

inline Bytes adcFrameBytes(std::uint64_t timestamp, const std::vector<SampleCodes> &samples)
{
    Bytes out{0xAA, 0x55};
    for (int i = 0; i < 8; ++i)
        out.push_back(static_cast<std::uint8_t>((timestamp >> (8 * i)) & 0xFF));
    out.push_back(static_cast<std::uint8_t>(samples.size()));
    for (const SampleCodes &s : samples) {
        out.push_back(static_cast<std::uint8_t>(s.range));
        for (int v : {s.voltage, s.current, s.reference}) {
            out.push_back(static_cast<std::uint8_t>(v & 0xFF));
            out.push_back(static_cast<std::uint8_t>((v >> 8) & 0xFF));
        }
    }
    return out;
}
