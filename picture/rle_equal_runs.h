// Eight runs of short lengths at once by byte shuffles: for the levels with
// AVX2. Included only by their files, in their level's namespace.
#pragma once

#include <immintrin.h>

#include <cstdint>

#include "picture/rle_loops.h"
#include "picture/rle_mixed_runs.h"
#include "simd/level.h"

namespace kestrane::KESTRANE_LEVEL {

// For runs of length 1 .. 8: byte p of the eight runs' bytes is the value
// of run p / length, byte 2 (p / length) + 1 of their sixteen bytes.
struct EqualRunIndices {
    alignas(32) std::uint8_t byLength[9][64];
};

constexpr EqualRunIndices equalRunIndices = [] {
    EqualRunIndices t{};
    for (std::uint32_t length = 1; length <= 8; ++length) {
        for (std::uint32_t p = 0; p < 64; ++p) {
            const std::uint32_t run = p / length < 8 ? p / length : 7;
            t.byLength[length][p] = static_cast<std::uint8_t>(2 * run + 1);
        }
    }
    return t;
}();

// The 16 bytes at `next`, whose even bytes are count bytes, when they are
// eight runs of lengths 1 .. 4, as noise in the upper colours gives them, or
// of one length of at most 8, as smooth gradients give them, into `into`,
// which has room for 64 bytes; returns the bytes given, or 0 with nothing
// done.
[[gnu::always_inline]] inline std::uint32_t expandShortRuns(const std::uint8_t* next, std::uint8_t* into) {
    if (const std::uint32_t given = expandMixedRuns(next, into); given != 0) return given;
    const __m128i pairs = _mm_loadu_si128(reinterpret_cast<const __m128i*>(next));
    const __m128i first = _mm_set1_epi8(static_cast<char>(next[0]));
    const auto same = static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(pairs, first)));
    const std::uint32_t length = next[0] & 0x3F;
    // The first byte is a count: the next one is then one too when equal to it.
    if ((same & 0x5555) != 0x5555 || length - 1 >= 8) return 0;
    const __m256i both = _mm256_broadcastsi128_si256(pairs);
    const auto* indices = reinterpret_cast<const __m256i*>(equalRunIndices.byLength[length]);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(into), _mm256_shuffle_epi8(both, _mm256_load_si256(indices)));
    if (length > 4) {
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(into + 32),
                            _mm256_shuffle_epi8(both, _mm256_load_si256(indices + 1)));
    }
    return 8 * length;
}

}  // namespace kestrane::KESTRANE_LEVEL
