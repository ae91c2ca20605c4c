// The encoder's 64-byte step at the levels of 16-byte vectors (sse2, ssse3):
// the stretch ends of four vectors found at once; few stretches go one by
// one, many sixteen bytes at a time by the level's own `encode16`. Included
// only by those level files; internal linkage, as for every level file.
#pragma once

#include <emmintrin.h>

#include "picture/rle_stretch.h"

namespace {

// `encode16(scan, base, these, ends, endBits)` writes sixteen bytes' stretches;
// `tailEnds(bytes, base, length)` gives the stretch ends of the last step.
// 64 bytes with fewer than `kFewest` stretch ends go one by one.
template <std::uint32_t kFewest, typename Encode16, typename TailEnds>
[[gnu::always_inline]] inline void encodePlaneLineBy16(OutputStream& output, const std::uint8_t* bytes,
                                                       std::uint32_t length, Encode16 encode16,
                                                       TailEnds tailEnds) {
    RunScan scan{output, bytes, output.buffer + output.cursor};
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
        if (bitCount(endBits) < kFewest) {
            emitStretches(scan, base, endBits);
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

}  // namespace
