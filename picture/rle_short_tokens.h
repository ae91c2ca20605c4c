// A window of tokens whose runs are at most 4 bytes long, bytes standing for
// themselves among them, as photographs give them, by byte shuffles: for the
// levels with SSSE3. Included only by their files, in their level's
// namespace.
#pragma once

#include <tmmintrin.h>

#include <cstdint>
#include <cstring>

#include "picture/rle_loops.h"
#include "picture/rle_shuffle_tables.h"
#include "simd/level.h"

namespace kestrane::KESTRANE_LEVEL {

// Bytes 0xFF where the bits of a 16-bit mask are set.
[[gnu::always_inline]] inline __m128i bytesOfBits(std::uint32_t bits) {
    const __m128i spread = _mm_shuffle_epi8(_mm_cvtsi32_si128(static_cast<int>(bits)),
                                            _mm_setr_epi8(0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1));
    const __m128i bit = _mm_set1_epi64x(static_cast<long long>(0x8040201008040201ull));
    return _mm_cmpeq_epi8(_mm_and_si128(spread, bit), bit);
}

// The sixteen groups of four bytes at `from` by their rows of groupShuffles
// (see expandGroups), each by one byte shuffle.
[[gnu::always_inline]] inline std::uint32_t expandGroupsByShuffles(const std::uint8_t* from, const std::uint32_t* keys,
                                                                   std::uint8_t* into) {
    return expandGroups(from, keys, into, [](std::uint8_t* out, std::uint32_t groupBytes, const std::uint8_t* indices) {
        const __m128i group = _mm_cvtsi32_si128(static_cast<int>(groupBytes));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out),
                         _mm_shuffle_epi8(group, _mm_load_si128(reinterpret_cast<const __m128i*>(indices))));
    });
}

// The decoded bytes of the 64 bytes at `from` into `into`, which has room
// for 144 bytes; `counts` marks their count bytes. A count byte in the last
// place gives nothing here: its run is the next window's. The first byte is
// the byte of a run when the window before ended with its count byte:
// `carriedBytes` and `carriedCounts` hold the last 16 bytes of the window
// before and 0xFF at its count bytes (zero before a window that starts a
// token), and take this window's when it gives its bytes. Only the bytes
// marked in `within` give theirs. Returns the bytes given, or 0 with nothing
// given where a run is longer than 4.
[[gnu::always_inline]] inline std::uint32_t expandShortTokensAfter(const std::uint8_t* from, std::uint64_t counts,
                                                                   std::uint8_t* into, __m128i& carriedBytes,
                                                                   __m128i& carriedCounts,
                                                                   std::uint64_t within = ~0ull) {
    // Count bytes C5 and above: runs longer than 4.
    const __m128i longest = _mm_set1_epi8(static_cast<char>(kRunMarker + 4));
    std::uint64_t longRuns = 0;
    for (std::uint32_t k = 0; k < 64; k += 16) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + k));
        const __m128i above = _mm_xor_si128(_mm_cmpeq_epi8(_mm_min_epu8(bytes, longest), bytes), _mm_set1_epi8(-1));
        longRuns |= static_cast<std::uint64_t>(_mm_movemask_epi8(above)) << k;
    }
    if ((longRuns & counts) != 0) return 0;
    alignas(16) std::uint32_t keys[16];
    const __m128i lengthBits = _mm_set1_epi8(0x3F);
    const __m128i one = _mm_set1_epi8(1);
    const __m128i pairWeights = _mm_setr_epi8(1, 5, 1, 5, 1, 5, 1, 5, 1, 5, 1, 5, 1, 5, 1, 5);
    const __m128i quadWeights = _mm_setr_epi16(1, 25, 1, 25, 1, 25, 1, 25);
    __m128i bytesBefore = carriedBytes;
    __m128i countsBefore = carriedCounts;
    for (std::uint32_t k = 0; k < 4; ++k) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + 16 * k));
        const __m128i countBytes = bytesOfBits(static_cast<std::uint32_t>(counts >> 16 * k) & 0xFFFF);
        const __m128i runBytes = _mm_alignr_epi8(countBytes, countsBefore, 15);
        const __m128i lengths = _mm_and_si128(_mm_alignr_epi8(bytes, bytesBefore, 15), lengthBits);
        __m128i repeats =
            _mm_or_si128(_mm_and_si128(runBytes, lengths), _mm_andnot_si128(_mm_or_si128(countBytes, runBytes), one));
        if (within != ~0ull) {
            repeats = _mm_and_si128(repeats, bytesOfBits(static_cast<std::uint32_t>(within >> 16 * k) & 0xFFFF));
        }
        _mm_store_si128(reinterpret_cast<__m128i*>(keys + 4 * k),
                        _mm_madd_epi16(_mm_maddubs_epi16(repeats, pairWeights), quadWeights));
        bytesBefore = bytes;
        countsBefore = countBytes;
    }
    carriedBytes = bytesBefore;
    carriedCounts = countsBefore;
    return expandGroupsByShuffles(from, keys, into);
}

// The same for 64 bytes at `from` that start a token.
[[gnu::always_inline]] inline std::uint32_t expandShortTokens(const std::uint8_t* from, std::uint64_t counts,
                                                              std::uint8_t* into) {
    __m128i bytesBefore = _mm_setzero_si128();
    __m128i countsBefore = _mm_setzero_si128();
    return expandShortTokensAfter(from, counts, into, bytesBefore, countsBefore);
}

}  // namespace kestrane::KESTRANE_LEVEL
