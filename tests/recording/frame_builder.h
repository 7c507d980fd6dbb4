#pragma once

#include <cstdint>
#include <vector>

// Builds the raw bytes of one ADC frame as the meter sends it: marker 0xAA 0x55, u64 time
// stamp, u8 count, then per sample u8 range and u16 voltage, current and reference codes,
// all little-endian.
struct RawSample
{
    int rng;
    int v_adc;
    int c_adc;
    int ref_adc;
};

inline std::vector<std::uint8_t> build_frame(std::uint64_t timestamp_us, const std::vector<RawSample> &samples)
{
    std::vector<std::uint8_t> out{0xAA, 0x55};
    for (int i = 0; i < 8; ++i)
        out.push_back(static_cast<std::uint8_t>(timestamp_us >> (8 * i)));
    out.push_back(static_cast<std::uint8_t>(samples.size()));
    auto u16 = [&](int value) {
        out.push_back(static_cast<std::uint8_t>(value & 0xFF));
        out.push_back(static_cast<std::uint8_t>((value >> 8) & 0xFF));
    };
    for (const RawSample &s : samples) {
        out.push_back(static_cast<std::uint8_t>(s.rng));
        u16(s.v_adc);
        u16(s.c_adc);
        u16(s.ref_adc);
    }
    return out;
}
