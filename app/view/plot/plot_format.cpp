/*
 * Turns doubles into label and log text without keeping any state. Label text gets its rounding
 * from fixed(), with shown() catching non-finite values first and the range label comparing
 * finished strings to pick its decimals. Log text goes through shortest(), which lays out the
 * round-trip digits itself.
 */
#include "plot_format.h"

#include "render_data.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <string>

namespace plot_format {

QString fixed(double value, int decimals)
{
    char buf[512];
    const int n = std::snprintf(buf, sizeof buf, "%.*f", decimals, value);
    if (n < 0)
        return QString();
    // snprintf returns the untruncated length, so the cap keeps the read inside the buffer.
    return QString::fromLatin1(buf, qMin(n, int(sizeof buf) - 1));
}

QString shortest(double value)
{
    if (std::isnan(value))
        return QStringLiteral("nan");
    if (std::isinf(value))
        return value > 0 ? QStringLiteral("inf") : QStringLiteral("-inf");

    // Shortest digits in scientific form, then laid out like a float's usual text:
    // positional for exponents -4 .. 15, scientific otherwise.
    char sci[64];
    // Without a precision, to_chars yields the fewest round-trip digits; it writes no terminator,
    // so res.ptr marks the end.
    const auto res = std::to_chars(sci, sci + sizeof sci, value, std::chars_format::scientific);
    std::string s(sci, res.ptr);
    const auto ePos = s.find('e');
    std::string mantissa = s.substr(0, ePos);
    const int exponent = std::stoi(s.substr(ePos + 1));
    std::string sign;
    if (!mantissa.empty() && mantissa[0] == '-') {
        sign = "-";
        mantissa.erase(0, 1);
    }
    // Without its point, the mantissa is a digit run whose first digit has weight 10^exponent.
    std::string digits;
    for (char ch : mantissa)
        if (ch != '.')
            digits += ch;

    std::string out;
    if (exponent >= -4 && exponent < 16) {
        if (exponent < 0) {
            // 0.0015 has digits "15" and exponent -3, so two zeros go in: "0.0015".
            out = "0." + std::string(std::size_t(-exponent - 1), '0') + digits;
        } else if (std::size_t(exponent) + 1 >= digits.size()) {
            // 1200 has digits "12" and exponent 3, so two zeros pad it to "1200.0".
            out = digits + std::string(std::size_t(exponent) + 1 - digits.size(), '0') + ".0";
        } else {
            // 12.5 has digits "125" and exponent 1, so the point follows the second digit.
            out = digits.substr(0, std::size_t(exponent) + 1) + "." + digits.substr(std::size_t(exponent) + 1);
        }
    } else {
        out = digits.substr(0, 1);
        if (digits.size() > 1)
            out += "." + digits.substr(1);
        char expText[16];
        std::snprintf(expText, sizeof expText, "e%c%02d", exponent < 0 ? '-' : '+', std::abs(exponent));
        out += expText;
    }
    return QString::fromStdString(sign + out);
}

QString mappingText(const StatsMap &stats)
{
    QString out = QStringLiteral("{");
    bool first = true;
    for (const auto &[key, value] : stats.entries()) {
        if (!first)
            out += QStringLiteral(", ");
        first = false;
        out += QLatin1Char('\'') + key + QStringLiteral("': ") + shortest(value);
    }
    out += QLatin1Char('}');
    return out;
}

QString shown(double value, int decimals)
{
    if (!std::isfinite(value))
        return QString::fromUtf16(NOT_A_VALUE);
    return fixed(value, decimals);
}

namespace {

constexpr double ABSURD_TIME_S = 1e9;

QString rangeEnd(double t, int decimals)
{
    // Infinity must fail this test so that shown() gives it the dash.
    if (std::isfinite(t) && std::abs(t) >= ABSURD_TIME_S) {
        char buf[64];
        std::snprintf(buf, sizeof buf, "%.2e", t);
        return QString::fromLatin1(buf);
    }
    return shown(t, decimals);
}

} // namespace

QString time_range_label(double t_start, double t_end)
{
    constexpr int MAX_DECIMALS = 6;
    int decimals = 1;
    if (std::isfinite(t_start) && std::isfinite(t_end) && std::abs(t_start) < ABSURD_TIME_S
        && std::abs(t_end) < ABSURD_TIME_S) {
        // Comparing the rounded texts tests what the reader will see: 89.41 and 89.44 both read
        // 89.4, so two decimals are chosen. Ends still equal at six decimals keep one.
        for (int d = 1; d <= MAX_DECIMALS; ++d) {
            if (fixed(t_start, d) != fixed(t_end, d)) {
                decimals = d;
                break;
            }
        }
    }
    return rangeEnd(t_start, decimals) + QStringLiteral("s - ") + rangeEnd(t_end, decimals) + QStringLiteral("s");
}

} // namespace plot_format
