// Eight runs of lengths 1 .. 4 in any mix at once by byte shuffles: for the
// levels with SSSE3. Included only by their files; internal linkage, as in
// rle_stretch.h.
#pragma once

#include <tmmintrin.h>

#include <cstdint>

#include "picture/rle_stretch.h"

namespace {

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

// The 16 bytes at `next`, whose even bytes are count bytes, when they are
// eight runs of lengths 1 .. 4, as noise in the upper colours gives them,
// into `into`, which has room for 64 bytes; returns the bytes given, or 0
// with nothing done.
[[gnu::always_inline]] inline std::uint32_t expandMixedRuns(const std::uint8_t* next, std::uint8_t* into) {
    const std::uint64_t firstLengths = pairLengthsLessOne(next);
    const std::uint64_t lastLengths = pairLengthsLessOne(next + 8);
    if (((firstLengths | lastLengths) & kPairCountsAboveThree) != 0) return 0;
    const auto first = static_cast<std::uint32_t>(firstLengths * kGatherLengths >> 48) & 0xFF;
    const auto last = static_cast<std::uint32_t>(lastLengths * kGatherLengths >> 48) & 0xFF;
    const __m128i pairs = _mm_loadu_si128(reinterpret_cast<const __m128i*>(next));
    const auto* firstIndices = reinterpret_cast<const __m128i*>(mixedRunIndices.byLengths[first]);
    const auto* lastIndices = reinterpret_cast<const __m128i*>(mixedRunIndices.byLengths[last]);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(into), _mm_shuffle_epi8(pairs, _mm_load_si128(firstIndices)));
    const std::uint32_t given = mixedRunIndices.length[first];
    _mm_storeu_si128(reinterpret_cast<__m128i*>(into + given),
                     _mm_shuffle_epi8(_mm_srli_si128(pairs, 8), _mm_load_si128(lastIndices)));
    return given + mixedRunIndices.length[last];
}

}  // namespace
