// The decoder's primitives at the levels of 16-byte vectors: sse2, and ssse3,
// whose byte shuffles also take eight short runs at once. Included only by
// those level files, in their level's namespace.
#pragma once

#include <emmintrin.h>

#include "picture/rle_loops.h"
#include "picture/rle_mixed_runs.h"
#include "picture/rle_short_tokens.h"
#include "simd/lanes.h"
#include "simd/level.h"

namespace kestrane::KESTRANE_LEVEL {

template <bool kShuffles>
struct Vector16 {
    using Bytes = Bytes16;
    static constexpr bool kTokenStores = false;
    static void storeToken(std::uint8_t*, const std::uint8_t*, std::uint32_t, std::uint8_t) {}
    static constexpr bool kEqualRuns = kShuffles;
    static std::uint32_t equalRuns(const std::uint8_t* next, std::uint8_t* into) {
        if constexpr (kShuffles) return expandMixedRuns(next, into);
        return 0;
    }
    static constexpr bool kShortTokens = kShuffles;
    static std::uint32_t shortTokens(const std::uint8_t* from, std::uint64_t counts, std::uint8_t* into) {
        if constexpr (kShuffles) return expandShortTokens(from, counts, into);
        return 0;
    }
    static Bytes broadcast(std::uint8_t value) { return Bytes{} + value; }
    static std::uint64_t highBytes(const std::uint8_t* from) {
        std::uint64_t high = 0;
        for (std::uint32_t k = 0; k < 64; k += 16) {
            const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + k));
            // A count byte has both top bits set: bit 7 of the byte and of the byte doubled.
            const auto counts =
                static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_and_si128(bytes, _mm_add_epi8(bytes, bytes))));
            high |= static_cast<std::uint64_t>(counts) << k;
        }
        return high;
    }
    static bool window(const std::uint8_t*& next, std::uint8_t*& into, const std::uint8_t* lineEnd) {
        return decodeWindow<Vector16>(next, into, lineEnd);
    }
};

}  // namespace kestrane::KESTRANE_LEVEL
