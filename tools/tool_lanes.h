// The tools' kernel loops, written once over lanes of 64 bits: one word, or
// the compilers' vectors of two, four or eight words (seen as bytes where
// bytes are compared). Included only by the level files, each of which
// compiles them with its own instructions, in its level's namespace
// (simd/level.h).
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

#include "simd/lanes.h"
#include "simd/level.h"
#include "tools/tool_kernels.h"

namespace kestrane::KESTRANE_LEVEL {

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
[[gnu::always_inline]] inline void rowNeighbours(const std::uint8_t* row, Lanes& left, Lanes& centre, Lanes& right) {
    Lanes before;
    Lanes after;
    loadLanes(before, row - 1);
    loadLanes(centre, row);
    loadLanes(after, row + 1);
    left = ((centre >> 1) & ~kTopBits) | ((before << 7) & kTopBits);
    right = ((centre << 1) & ~kLowBits) | ((after >> 7) & kLowBits);
}

template <typename Lanes>
[[gnu::always_inline]] inline void addBits(const Lanes& x, const Lanes& y, const Lanes& z, Lanes& sum, Lanes& carry) {
    Lanes xy = x ^ y;
    sum = xy ^ z;
    carry = (x & y) | (z & xy);
}

// The levels of sizeof(Lanes) bytes at `at` of a line whose neighbours, left
// and right, are all within the rows. 1 2 1 / 2 3 2 / 1 2 1 is the corners and
// the centre once plus the sides and the centre twice: two sums of five bits.
template <typename Lanes>
[[gnu::always_inline]] inline void synthesizeLanes(const std::uint8_t* above, const std::uint8_t* current,
                                                   const std::uint8_t* below, std::uint32_t at, std::uint8_t* planes,
                                                   std::uint32_t planeStride) {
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
        // lower bits reach; where it is 0, either will do: the majority of
        // the bit, the lower bits' answer r and notLeast n, which is
        // ((bit ^ n) & (r ^ n)) ^ n. Each answer is carried as r ^ n of the
        // next bit, so that the two constant xors between bits make one.
        Lanes carried = (bit0 | notLeast0) ^ notLeast1;
        carried = ((bit1 ^ notLeast1) & carried) ^ (notLeast1 ^ notLeast2);
        carried = ((bit2 ^ notLeast2) & carried) ^ (notLeast2 ^ notLeast3);
        const Lanes reached = (((bit3 ^ notLeast3) & carried) ^ notLeast3) & someLevel;
        std::memcpy(row + x, &reached, sizeof reached);
    }
}

// ---- Expansion across ------------------------------------------------------------

// Whole factors of 2, 4 and 8 make every source byte `kStep` whole output
// bytes: each output byte is 8 / kStep source pixels, each repeated kStep
// times. The source bytes are repeated into the output bytes, then each
// pixel's bit is tested where it stands and widened.

// Byte k of a word of output bytes, in memory order, holds the bit of pixel
// `i` of its 8 / kStep.
template <std::uint32_t kStep>
constexpr std::uint64_t pixelBits(std::uint32_t i) {
    std::uint64_t word = 0;
    for (std::uint32_t k = 0; k < 8; ++k) {
        const std::uint64_t bit = 0x80u >> (k % kStep * (8 / kStep) + i);
        word |= bit << (std::endian::native == std::endian::little ? 8 * k : 56 - 8 * k);
    }
    return word;
}

// Every byte: the kStep output pixels of pixel `i` of its 8 / kStep.
template <std::uint32_t kStep>
constexpr std::uint64_t pixelFill(std::uint32_t i) {
    return (((1u << kStep) - 1) << (8 - kStep * (i + 1))) * kLowBits;
}

// Bytes 0-7 of `v`, each twice.
[[gnu::always_inline]] inline Bytes16 repeatLowBytes(Bytes16 v) {
    return __builtin_shufflevector(v, v, 0, 16, 1, 17, 2, 18, 3, 19, 4, 20, 5, 21, 6, 22, 7, 23);
}

// Bytes 8-15 of `v`, each twice.
[[gnu::always_inline]] inline Bytes16 repeatHighBytes(Bytes16 v) {
    return __builtin_shufflevector(v, v, 8, 24, 9, 25, 10, 26, 11, 27, 12, 28, 13, 29, 14, 30, 15, 31);
}

// The 32 / kStep source bytes at `from`, each repeated kStep times: output
// bytes 0-15 and 16-31.
template <std::uint32_t kStep>
[[gnu::always_inline]] inline void repeatSourceBytes(const std::uint8_t* from, Bytes16& low, Bytes16& high) {
    constexpr std::uint32_t kSources = 32 / kStep;
    Lanes128 words{};
    if constexpr (kSources == 16) {
        std::memcpy(&words, from, sizeof words);
    } else {
        std::uint64_t word = 0;
        std::memcpy(&word, from, kSources);
        words[0] = word;
    }
    auto bytes = reinterpret_cast<Bytes16>(words);
    for (std::uint32_t repeats = 2; repeats < kStep; repeats *= 2) bytes = repeatLowBytes(bytes);
    low = repeatLowBytes(bytes);
    high = repeatHighBytes(bytes);
}

// The output bytes of source bytes repeated into `repeated`.
template <typename Lanes, typename Bytes, std::uint32_t kStep>
[[gnu::always_inline]] inline Lanes widenPixels(Lanes repeated) {
    Lanes out{};
    for (std::uint32_t i = 0; i < 8 / kStep; ++i) {
        const Lanes bits = Lanes{} + pixelBits<kStep>(i);
        const auto set = reinterpret_cast<Bytes>(repeated & bits) == reinterpret_cast<Bytes>(bits);
        out |= reinterpret_cast<Lanes>(set) & pixelFill<kStep>(i);
    }
    return out;
}

// The first `count` source bytes, 32 output bytes at a time, in 16-byte
// halves or in one 32-byte vector; returns the source bytes done.
template <typename Lanes, std::uint32_t kStep>
[[gnu::always_inline]] inline std::uint32_t expandWholeBytesLanes(const std::uint8_t* source, std::uint32_t count,
                                                                  std::uint8_t* out) {
    constexpr std::uint32_t kSources = 32 / kStep;
    std::uint32_t x = 0;
    for (; x + kSources <= count; x += kSources, out += 32) {
        Bytes16 low, high;
        repeatSourceBytes<kStep>(source + x, low, high);
        if constexpr (sizeof(Lanes) == 16) {
            const Lanes128 first = widenPixels<Lanes128, Bytes16, kStep>(reinterpret_cast<Lanes128>(low));
            const Lanes128 second = widenPixels<Lanes128, Bytes16, kStep>(reinterpret_cast<Lanes128>(high));
            std::memcpy(out, &first, sizeof first);
            std::memcpy(out + 16, &second, sizeof second);
        } else {
            const Bytes32 both =
                __builtin_shufflevector(low, high, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19,
                                        20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31);
            const Lanes256 bytes = widenPixels<Lanes256, Bytes32, kStep>(reinterpret_cast<Lanes256>(both));
            std::memcpy(out, &bytes, sizeof bytes);
        }
    }
    return x;
}

template <typename Lanes>
[[gnu::always_inline]] inline std::uint32_t expandWholeBytes(const std::uint8_t* source, std::uint32_t count,
                                                             std::uint32_t step, std::uint8_t* out) {
    switch (step) {
        case 2:
            return expandWholeBytesLanes<Lanes, 2>(source, count, out);
        case 4:
            return expandWholeBytesLanes<Lanes, 4>(source, count, out);
        case 8:
            return expandWholeBytesLanes<Lanes, 8>(source, count, out);
        default:
            return 0;
    }
}

}  // namespace kestrane::KESTRANE_LEVEL
