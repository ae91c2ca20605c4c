// The tables of the decoders that expand short runs by byte shuffles or table
// lookups (ssse3, avx2, neon), and the plain arithmetic that picks their
// rows. Included only by those level files, in their level's namespace.
#pragma once

#include <cstdint>
#include <cstring>

#include "picture/rle_loops.h"
#include "simd/level.h"

namespace kestrane::KESTRANE_LEVEL {

// For four runs of lengths 1 .. 4 in any mix, the lengths less one in two
// bits each, the first run's lowest: byte p of their bytes is the value of
// the run it falls in, byte 2 run + 1 of their eight bytes.
struct MixedRunIndices {
    alignas(16) std::uint8_t byLengths[256][16];
    std::uint8_t length[256];
};

constexpr MixedRunIndices mixedRunIndices = [] {
    MixedRunIndices t{};
    for (std::uint32_t lengths = 0; lengths < 256; ++lengths) {
        std::uint32_t p = 0;
        for (std::uint32_t run = 0; run < 4; ++run) {
            for (std::uint32_t k = 0; k <= (lengths >> 2 * run & 3); ++k) {
                t.byLengths[lengths][p++] = static_cast<std::uint8_t>(2 * run + 1);
            }
        }
        t.length[lengths] = static_cast<std::uint8_t>(p);
        for (; p < 16; ++p) t.byLengths[lengths][p] = 7;
    }
    return t;
}();

// Bits 2 .. 7 of each count less one: set for a length of 0 or above 4.
constexpr std::uint64_t kPairCountsAboveThree = 0x00FC00FC00FC00FCull;
// Moves the two bits of pair k to bits 48 + 2k; the other products fall below bit 48.
constexpr std::uint64_t kGatherLengths = (1ull << 48) | (1ull << 34) | (1ull << 20) | (1ull << 6);

// For the 16 bytes at `next`, whose even bytes are count bytes: whether they
// are eight runs of lengths 1 .. 4, and then the rows of mixedRunIndices of
// the first four and of the last four.
[[gnu::always_inline]] inline bool mixedRunLengths(const std::uint8_t* next, std::uint32_t& first,
                                                   std::uint32_t& last) {
    const std::uint64_t firstLengths = pairLengthsLessOne(next);
    const std::uint64_t lastLengths = pairLengthsLessOne(next + 8);
    if (((firstLengths | lastLengths) & kPairCountsAboveThree) != 0) return false;
    first = static_cast<std::uint32_t>(firstLengths * kGatherLengths >> 48) & 0xFF;
    last = static_cast<std::uint32_t>(lastLengths * kGatherLengths >> 48) & 0xFF;
    return true;
}

// Each byte of the window stands for a number of decoded bytes, 0 to 4: a
// count byte for none, a run's byte for its run's length, any other byte for
// itself once. For four bytes with those numbers r0 .. r3, read as the key
// r0 + 5 r1 + 25 r2 + 125 r3: the shuffle that repeats byte i r_i times, and
// the bytes it gives.
constexpr std::uint32_t kGroupKeys = 625;

struct GroupShuffles {
    alignas(16) std::uint8_t indices[kGroupKeys][16];
    std::uint8_t length[kGroupKeys];
};

constexpr GroupShuffles groupShuffles = [] {
    GroupShuffles t{};
    for (std::uint32_t key = 0; key < kGroupKeys; ++key) {
        std::uint32_t p = 0;
        std::uint32_t rest = key;
        for (std::uint32_t i = 0; i < 4; ++i, rest /= 5) {
            for (std::uint32_t k = 0; k < rest % 5; ++k) t.indices[key][p++] = static_cast<std::uint8_t>(i);
        }
        t.length[key] = static_cast<std::uint8_t>(p);
    }
    return t;
}();

// The decoded bytes of the sixteen groups of four bytes at `from` into
// `into`, group g by row keys[g] of groupShuffles:
// `expandGroup(out, groupBytes, indices)` stores sixteen bytes at `out`, of
// which the row's length count. Returns the bytes given.
template <typename ExpandGroup>
[[gnu::always_inline]] inline std::uint32_t expandGroups(const std::uint8_t* from, const std::uint32_t* keys,
                                                         std::uint8_t* into, ExpandGroup expandGroup) {
    std::uint8_t* out = into;
    for (std::uint32_t g = 0; g < 16; ++g) {
        const std::uint32_t key = keys[g];
        std::uint32_t groupBytes;
        std::memcpy(&groupBytes, from + 4 * g, sizeof groupBytes);
        expandGroup(out, groupBytes, groupShuffles.indices[key]);
        out += groupShuffles.length[key];
    }
    return static_cast<std::uint32_t>(out - into);
}

}  // namespace kestrane::KESTRANE_LEVEL
