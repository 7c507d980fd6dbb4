#pragma once

#include <bit>
#include <charconv>
#include <cstdint>

// Writes `value` in fixed-point notation with `decimals` digits after the dot (0 to 6),
// exactly as printf("%.*f") does in the C locale: the binary value's exact decimal
// expansion rounded to nearest, ties to even, a leading minus for negative values (also
// -0.0), a dot as separator, no exponent and no grouping. Returns the end of the text.
// `end` - `pos` must leave room for the widest text (about 330 characters).
inline char *write_fixed(char *pos, char *end, double value, int decimals)
{
    static constexpr std::uint64_t kPow10[] = {1, 10, 100, 1000, 10000, 100000, 1000000};
    const std::uint64_t bits = std::bit_cast<std::uint64_t>(value);
    const bool negative = (bits >> 63) != 0;
    const int biased = int((bits >> 52) & 0x7ff);
    const std::uint64_t fraction = bits & ((std::uint64_t(1) << 52) - 1);

    auto fallback = [&] {
        const auto r = std::to_chars(pos, end, value, std::chars_format::fixed, decimals);
        return r.ec == std::errc() ? r.ptr : pos;
    };
    if (biased == 0x7ff || decimals < 0 || decimals > 6)
        return fallback();

    // value = m × 2^e exactly
    const std::uint64_t m = biased == 0 ? fraction : (fraction | (std::uint64_t(1) << 52));
    const int e = biased == 0 ? -1074 : biased - 1075;
    unsigned __int128 scaled = static_cast<unsigned __int128>(m) * kPow10[decimals]; // < 2^73
    std::uint64_t q;
    if (e >= 0) {
        if (e > 40)
            return fallback();
        scaled <<= e;
        if ((scaled >> 64) != 0)
            return fallback();
        q = static_cast<std::uint64_t>(scaled);
    } else if (-e >= 100) {
        q = 0; // below half a unit of the last place
    } else {
        const int shift = -e;
        unsigned __int128 whole = scaled >> shift;
        const unsigned __int128 rest = scaled - (whole << shift);
        const unsigned __int128 half = static_cast<unsigned __int128>(1) << (shift - 1);
        if (rest > half || (rest == half && (whole & 1) != 0))
            ++whole;
        if ((whole >> 64) != 0)
            return fallback();
        q = static_cast<std::uint64_t>(whole);
    }

    if (negative)
        *pos++ = '-';
    const std::uint64_t unit = kPow10[decimals];
    pos = std::to_chars(pos, end, q / unit).ptr;
    if (decimals > 0) {
        *pos++ = '.';
        std::uint64_t digits = q % unit;
        for (int i = decimals - 1; i >= 0; --i) {
            pos[i] = char('0' + digits % 10);
            digits /= 10;
        }
        pos += decimals;
    }
    return pos;
}
