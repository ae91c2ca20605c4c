// The byte shuffle of 16-byte vectors, for the level code that has one:
// SSSE3's pshufb on x86-64 (ssse3 and above), NEON's table lookup on aarch64.
// Included by level files only, in their level's namespace (simd/level.h).
#pragma once

#include "simd/lanes.h"
#include "simd/level.h"

#if defined(__SSSE3__)
#include <tmmintrin.h>
#elif defined(__ARM_NEON)
#include <arm_neon.h>
#endif

namespace kestrane::KESTRANE_LEVEL {

#if defined(__SSSE3__) || defined(__ARM_NEON)
// Byte k of the result is byte indices[k] of `bytes`; every index below 16.
[[gnu::always_inline]] inline Bytes16 shuffleBytes(Bytes16 bytes, Bytes16 indices) {
#if defined(__SSSE3__)
    return reinterpret_cast<Bytes16>(
        _mm_shuffle_epi8(reinterpret_cast<__m128i>(bytes), reinterpret_cast<__m128i>(indices)));
#else
    return vqtbl1q_u8(bytes, indices);
#endif
}
#endif

}  // namespace kestrane::KESTRANE_LEVEL
