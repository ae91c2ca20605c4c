// The encoder's 64-byte step at the levels of 16-byte vectors (sse2, ssse3):
// the stretch ends of four vectors found at once; the fewest go one by one,
// more from the window's tokens, the most sixteen bytes at a time by the
// level's own `encode16`. Included only by those level files, in their
// level's namespace.
#pragma once

#include <emmintrin.h>

#include "picture/rle_stretch.h"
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

// `encode16(scan, base, these, ends, endBits)` writes sixteen bytes' stretches;
// `tailEnds(bytes, base, length)` gives the stretch ends of the last step.
// 64 bytes with 5 to `kFewest` - 1 stretch ends, `kFewest` at most 64, go
// from the window's tokens, fewer one by one.
template <std::uint32_t kFewest, typename Encode16, typename TailEnds>
[[gnu::always_inline]] inline void encodePlaneLineBy16(OutputStream& output, const std::uint8_t* bytes,
                                                       std::uint32_t length, Encode16 encode16,
                                                       TailEnds tailEnds) {
    static_assert(kFewest <= 64);
    RunScan scan{output, bytes, output.buffer + output.cursor};
    WindowTokens tokens;
    clearPastLastPlace(tokens);
    std::uint32_t base = 0;
    for (; base + 64 < length; base += 64) {
        __m128i these[4];
        __m128i ends[4];
        std::uint64_t endBits = 0;
        for (std::uint32_t k = 0; k < 4; ++k) {
            these[k] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + base + 16 * k));
            const __m128i next = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + base + 16 * k + 1));
            ends[k] = _mm_xor_si128(_mm_cmpeq_epi8(these[k], next), _mm_set1_epi8(-1));
            endBits |= static_cast<std::uint64_t>(_mm_movemask_epi8(ends[k])) << (16 * k);
        }
        // 64 bytes of one stretch, to be written when it ends.
        if (endBits == 0) continue;
        // Laying out the tokens of four vectors costs more than a few ends save.
        const std::uint32_t endCount = bitCount(endBits);
        if (endCount < 5) {
            emitStretches(scan, base, endBits);
            continue;
        }
        if (endCount < kFewest) {
            // The byte before the window ends a stretch when nothing is carried in.
            __m128i before = _mm_cvtsi32_si128(scan.stretchStart == base ? 0xFF : 0);
            for (std::uint32_t k = 0; k < 4; ++k) {
                before = _mm_or_si128(_mm_slli_si128(ends[k], 1), before);
                fillTokens(tokens, 16 * k, reinterpret_cast<Bytes16>(these[k]), reinterpret_cast<Bytes16>(ends[k]),
                           reinterpret_cast<Bytes16>(before));
                before = _mm_srli_si128(ends[k], 15);
            }
            emitWindowTokens<kFewest - 1>(scan, base, endBits, tokens);
            continue;
        }
        for (std::uint32_t k = 0; k < 4; ++k) {
            const std::uint32_t at = base + 16 * k;
            const auto bits = static_cast<std::uint32_t>(endBits >> (16 * k) & 0xFFFF);
            // Sixteen bytes below C0, each unlike the next, stand for themselves.
            if (bits == 0xFFFF && at == scan.stretchStart &&
                _mm_movemask_epi8(_mm_and_si128(these[k], _mm_add_epi8(these[k], these[k]))) == 0) {
                _mm_storeu_si128(reinterpret_cast<__m128i*>(scan.out), these[k]);
                scan.out = settleBlockEnd(scan.output, scan.out + 16);
                scan.stretchStart = at + 16;
                continue;
            }
            encode16(scan, at, these[k], ends[k], bits);
        }
    }
    for (; base < length; base += 64) emitStretches(scan, base, tailEnds(bytes, base, length));
    finishScan(scan);
}

}  // namespace kestrane::KESTRANE_LEVEL
