// Eight runs of lengths 1 .. 4 in any mix at once by byte shuffles: for the
// levels with SSSE3. Included only by their files, in their level's
// namespace.
#pragma once

#include <tmmintrin.h>

#include <cstdint>

#include "picture/rle_loops.h"
#include "picture/rle_shuffle_tables.h"
#include "simd/level.h"

namespace kestrane::KESTRANE_LEVEL {

// The 16 bytes at `next`, whose even bytes are count bytes, when they are
// eight runs of lengths 1 .. 4, as noise in the upper colours gives them,
// into `into`, which has room for 64 bytes; returns the bytes given, or 0
// with nothing done.
[[gnu::always_inline]] inline std::uint32_t expandMixedRuns(const std::uint8_t* next, std::uint8_t* into) {
    std::uint32_t first;
    std::uint32_t last;
    if (!mixedRunLengths(next, first, last)) return 0;
    const __m128i pairs = _mm_loadu_si128(reinterpret_cast<const __m128i*>(next));
    const auto* firstIndices = reinterpret_cast<const __m128i*>(mixedRunIndices.byLengths[first]);
    const auto* lastIndices = reinterpret_cast<const __m128i*>(mixedRunIndices.byLengths[last]);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(into), _mm_shuffle_epi8(pairs, _mm_load_si128(firstIndices)));
    const std::uint32_t given = mixedRunIndices.length[first];
    _mm_storeu_si128(reinterpret_cast<__m128i*>(into + given),
                     _mm_shuffle_epi8(_mm_srli_si128(pairs, 8), _mm_load_si128(lastIndices)));
    return given + mixedRunIndices.length[last];
}

}  // namespace kestrane::KESTRANE_LEVEL
