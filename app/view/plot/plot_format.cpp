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
    std::string digits;
    for (char ch : mantissa)
        if (ch != '.')
            digits += ch;

    std::string out;
    if (exponent >= -4 && exponent < 16) {
        if (exponent < 0) {
            out = "0." + std::string(std::size_t(-exponent - 1), '0') + digits;
        } else if (std::size_t(exponent) + 1 >= digits.size()) {
            out = digits + std::string(std::size_t(exponent) + 1 - digits.size(), '0') + ".0";
        } else {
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

} // namespace plot_format
