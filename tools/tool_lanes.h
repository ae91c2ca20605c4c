// The tools' kernel loops, written once over lanes of 64 bits: one word, or
// the compilers' vectors of two, four or eight words. Included only by the
// level files, each of which compiles them with its own instructions:
// everything here has internal linkage, so that the linker never takes one
// level's copy for another's.
#pragma once

#include <cstdint>
#include <cstring>

#include "picture/lanes.h"
#include "tools/tool_kernels.h"

namespace {


// ---- Gray synthesis ----------------------------------------------------------

// Many bytes at once: a bit of a lane word per pixel, so that the weighted
// count is done by full adders over whole words and its four bits are the
// four plane bytes as they stand. Pixel i of a byte is its bit 7 - i in the
// source and in every plane alike. Lanes of 64 bits in one word, or in
// vectors of two, four or eight words.
constexpr std::uint64_t kLowBits = 0x0101010101010101ull;
constexpr std::uint64_t kTopBits = 0x8080808080808080ull;

template <typename Lanes>
[[gnu::always_inline]] inline void loadLanes(Lanes& lanes, const std::uint8_t* from) {
    std::memcpy(&lanes, from, sizeof lanes);
}

// Each pixel's left and right neighbour in its row: within a byte the bit
// above or below, at a byte's edge bit 0 of the byte before or bit 7 of the
// byte after. The shifts move bits across the bytes of a word, so the bits
// that cross are masked off.
template <typename Lanes>
[[gnu::always_inline]] inline void rowNeighbours(const std::uint8_t* row, Lanes& left, Lanes& centre,
                                                 Lanes& right) {
    Lanes before;
    Lanes after;
    loadLanes(before, row - 1);
    loadLanes(centre, row);
    loadLanes(after, row + 1);
    left = ((centre >> 1) & ~kTopBits) | ((before << 7) & kTopBits);
    right = ((centre << 1) & ~kLowBits) | ((after >> 7) & kLowBits);
}

template <typename Lanes>
[[gnu::always_inline]] inline void addBits(const Lanes& x, const Lanes& y, const Lanes& z, Lanes& sum,
                                           Lanes& carry) {
    Lanes xy = x ^ y;
    sum = xy ^ z;
    carry = (x & y) | (z & xy);
}

// The levels of sizeof(Lanes) bytes at `at` of a line whose neighbours, left
// and right, are all within the rows. 1 2 1 / 2 3 2 / 1 2 1 is the corners and
// the centre once plus the sides and the centre twice: two sums of five bits.
template <typename Lanes>
[[gnu::always_inline]] inline void synthesizeLanes(const std::uint8_t* above, const std::uint8_t* current,
                                                   const std::uint8_t* below, std::uint32_t at,
                                                   std::uint8_t* planes, std::uint32_t planeStride) {
    Lanes aboveLeft, aboveCentre, aboveRight, left, centre, right, belowLeft, belowCentre, belowRight;
    rowNeighbours(above + at, aboveLeft, aboveCentre, aboveRight);
    rowNeighbours(current + at, left, centre, right);
    rowNeighbours(below + at, belowLeft, belowCentre, belowRight);
    Lanes ones, onesCarry, level0, onesCarry2;
    addBits(aboveLeft, aboveRight, belowLeft, ones, onesCarry);
    addBits(ones, belowRight, centre, level0, onesCarry2);
    Lanes twos, twosCarry, twos2, twosCarry2;
    addBits(aboveCentre, belowCentre, left, twos, twosCarry);
    addBits(twos, right, centre, twos2, twosCarry2);
    // level = level0 + 2 (onesCarry + onesCarry2 + twos2) + 4 (twosCarry + twosCarry2)
    Lanes level1, fours, level2, level3;
    addBits(onesCarry, onesCarry2, twos2, level1, fours);
    addBits(twosCarry, twosCarry2, fours, level2, level3);
    std::memcpy(planes + at, &level0, sizeof level0);
    std::memcpy(planes + planeStride + at, &level1, sizeof level1);
    std::memcpy(planes + 2 * planeStride + at, &level2, sizeof level2);
    std::memcpy(planes + 3 * planeStride + at, &level3, sizeof level3);
}

// Bytes `first` up to `end` in steps of sizeof(Lanes), the last step
// overlapping the one before; returns where the bytes left undone start.
template <typename Lanes>
[[gnu::always_inline]] inline std::uint32_t synthesizeStretch(const std::uint8_t* above, const std::uint8_t* current,
                                                              const std::uint8_t* below, std::uint32_t first,
                                                              std::uint32_t end, std::uint8_t* planes,
                                                              std::uint32_t planeStride) {
    constexpr std::uint32_t kStep = sizeof(Lanes);
    if (end - first < kStep) return first;
    std::uint32_t x = first;
    for (; x + kStep <= end; x += kStep) synthesizeLanes<Lanes>(above, current, below, x, planes, planeStride);
    if (x < end) synthesizeLanes<Lanes>(above, current, below, end - kStep, planes, planeStride);
    return end;
}

// ---- Expansion ----------------------------------------------------------------

// The row's pixels 8 x sizeof(Lanes) at a time, all from the level's four
// bits in the planes: white when the level is at least the column's least
// white level, found from the lowest bit up.
template <typename Lanes>
[[gnu::always_inline]] inline void ditherLanes(const std::uint64_t* white, const std::uint8_t* expanded,
                                               std::uint32_t expandedStride, std::uint32_t rowBytes,
                                               std::uint8_t* row) {
    const std::uint64_t notLeast0 = ~white[0];
    const std::uint64_t notLeast1 = ~white[1];
    const std::uint64_t notLeast2 = ~white[2];
    const std::uint64_t notLeast3 = ~white[3];
    const std::uint64_t someLevel = ~white[4];
    for (std::uint32_t x = 0; x < rowBytes; x += sizeof(Lanes)) {
        Lanes bit0, bit1, bit2, bit3;
        std::memcpy(&bit0, expanded + x, sizeof bit0);
        std::memcpy(&bit1, expanded + expandedStride + x, sizeof bit1);
        std::memcpy(&bit2, expanded + 2 * expandedStride + x, sizeof bit2);
        std::memcpy(&bit3, expanded + 3 * expandedStride + x, sizeof bit3);
        // Where the least level's bit is 1 the level's bit must be 1 and the
        // lower bits reach; where it is 0, either will do.
        Lanes reached = bit0 | notLeast0;
        reached = (bit1 & reached) | ((bit1 | reached) & notLeast1);
        reached = (bit2 & reached) | ((bit2 | reached) & notLeast2);
        reached = (bit3 & reached) | ((bit3 | reached) & notLeast3);
        reached &= someLevel;
        std::memcpy(row + x, &reached, sizeof reached);
    }
}

}  // namespace
