#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>

// The one definition of the recording files: a bare sequence of fixed-size little-endian
// records, no header. Level 0 holds every valid sample; levels 1..MAX_LEVELS summarise
// LEVEL_RATIO inputs of the level below per record.

static_assert(std::endian::native == std::endian::little,
              "recording files are little-endian and written from memory as they stand");

#pragma pack(push, 1)
struct RecordL0
{
    double t; // seconds since the recording's first frame
    float v;  // volts
    float c;  // microamperes
};

struct RecordLN
{
    double t_start;
    double t_end;
    float v_min;
    float v_max;
    float v_avg;
    float c_min;
    float c_max;
    float c_avg;
};
#pragma pack(pop)

using DTYPE_L0 = RecordL0;
using DTYPE_LN = RecordLN;

inline constexpr std::size_t ITEM_SIZE_L0 = 16;
inline constexpr std::size_t ITEM_SIZE_LN = 40;
inline constexpr int LEVEL_RATIO = 100;
inline constexpr int MAX_LEVELS = 5;
inline constexpr const char *BASE_DIR = "AppData";

static_assert(sizeof(RecordL0) == ITEM_SIZE_L0);
static_assert(offsetof(RecordL0, t) == 0 && offsetof(RecordL0, v) == 8 && offsetof(RecordL0, c) == 12);
static_assert(sizeof(RecordLN) == ITEM_SIZE_LN);
static_assert(offsetof(RecordLN, t_start) == 0 && offsetof(RecordLN, t_end) == 8
              && offsetof(RecordLN, v_min) == 16 && offsetof(RecordLN, v_max) == 20
              && offsetof(RecordLN, v_avg) == 24 && offsetof(RecordLN, c_min) == 28
              && offsetof(RecordLN, c_max) == 32 && offsetof(RecordLN, c_avg) == 36);
static_assert(sizeof(float) == 4 && sizeof(double) == 8);
