// What the encoders of the sse2 and ssse3 levels share: the lengths of the
// stretches of sixteen bytes at once, and the bit masks of their ends.
// Included only by those level files, in their level's namespace.
#pragma once

#include <emmintrin.h>

#include "picture/rle_loops.h"
#include "simd/lanes.h"
#include "simd/level.h"

namespace kestrane::KESTRANE_LEVEL {

// Of sixteen bytes, each with its stretch length (from the position of the
// last stretch start before it, a running maximum across the lanes, the
// `carry` bytes of the stretch before lane 0 counted in): the count bytes,
// the lone bytes below C0, and the ends that keep their count byte.
struct StretchCounts16 {
    __m128i countBytes;
    __m128i alone;
    __m128i keepCount;
};

[[gnu::always_inline]] inline StretchCounts16 stretchCounts16(__m128i these, __m128i ends, std::uint32_t carry) {
    // Lane j holds 64 + j: positions with room below for a carried length.
    const __m128i position = _mm_setr_epi8(64, 65, 66, 67, 68, 69, 70, 71, 72, 73, 74, 75, 76, 77, 78, 79);
    const __m128i one = _mm_set1_epi8(1);
    const __m128i marker = _mm_set1_epi8(static_cast<char>(kRunMarker));
    __m128i starts = _mm_and_si128(_mm_slli_si128(ends, 1), position);
    starts = _mm_max_epu8(starts, _mm_cvtsi32_si128(static_cast<int>(64 - carry)));
    starts = _mm_max_epu8(starts, _mm_slli_si128(starts, 1));
    starts = _mm_max_epu8(starts, _mm_slli_si128(starts, 2));
    starts = _mm_max_epu8(starts, _mm_slli_si128(starts, 4));
    starts = _mm_max_epu8(starts, _mm_slli_si128(starts, 8));
    const __m128i counts = _mm_sub_epi8(_mm_add_epi8(position, one), starts);
    const __m128i high = _mm_cmpeq_epi8(_mm_max_epu8(these, marker), these);
    const __m128i alone = _mm_andnot_si128(high, _mm_cmpeq_epi8(counts, one));
    return {_mm_add_epi8(counts, marker), alone, _mm_andnot_si128(alone, ends)};
}

// The bits of four vectors' stretch ends, and whether a vector's bytes all lie
// below C0, for the step of rle_loops.h.
struct Masks16 {
    static std::uint64_t of(const Bytes16 (&ends)[4]) {
        std::uint64_t bits = 0;
        for (std::uint32_t k = 0; k < 4; ++k) {
            bits |= static_cast<std::uint64_t>(_mm_movemask_epi8(reinterpret_cast<__m128i>(ends[k]))) << (16 * k);
        }
        return bits;
    }
    static bool belowMarker(Bytes16 v) {
        const __m128i bytes = reinterpret_cast<__m128i>(v);
        return _mm_movemask_epi8(_mm_and_si128(bytes, _mm_add_epi8(bytes, bytes))) == 0;
    }
};

}  // namespace kestrane::KESTRANE_LEVEL
