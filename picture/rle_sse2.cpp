// The sse2 level's run-length kernels: 16-byte vectors, which every x86-64
// processor has.
#include <emmintrin.h>

#include "picture/rle_decode16.h"
#include "picture/rle_loops.h"
#include "picture/rle_step16.h"
#include "simd/level.h"

namespace kestrane::KESTRANE_LEVEL {

namespace {

// Sixteen bytes at once, in windows where every byte ends a stretch: each
// stretch end gives its count byte and its byte (stretchCounts16) as one
// 16-bit word, or its byte alone. Without byte shuffles the words are stored
// one after the other, each step advancing by the bytes it keeps: 0, 1 or 2.
// A first stretch that may pass 63 bytes goes one by one.
[[gnu::always_inline]] inline void encode16(RunScan& scan, std::uint32_t base, __m128i these, __m128i ends,
                                            std::uint32_t endBits) {
    const std::uint32_t carry = base - scan.stretchStart;
    if (carry + trailingZeros(endBits) >= kLongestRun) {
        emitStretches(scan, base, endBits);
        return;
    }
    const StretchCounts16 c = stretchCounts16(these, ends, carry);
    const __m128i one = _mm_set1_epi8(1);
    const __m128i kept = _mm_add_epi8(_mm_and_si128(ends, one), _mm_and_si128(c.keepCount, one));
    // A lone byte's word is its byte alone.
    auto words = [&](__m128i pairs, __m128i aloneWords) {
        return _mm_or_si128(_mm_and_si128(aloneWords, _mm_srli_epi16(pairs, 8)), _mm_andnot_si128(aloneWords, pairs));
    };
    alignas(16) std::uint16_t word[16];
    alignas(16) std::uint8_t keptBytes[16];
    _mm_store_si128(reinterpret_cast<__m128i*>(word),
                    words(_mm_unpacklo_epi8(c.countBytes, these), _mm_unpacklo_epi8(c.alone, c.alone)));
    _mm_store_si128(reinterpret_cast<__m128i*>(word + 8),
                    words(_mm_unpackhi_epi8(c.countBytes, these), _mm_unpackhi_epi8(c.alone, c.alone)));
    _mm_store_si128(reinterpret_cast<__m128i*>(keptBytes), kept);
    // The second half's words from where the first half's bytes end, so that
    // the two go side by side.
    const __m128i sums = _mm_sad_epu8(kept, _mm_setzero_si128());
    std::uint8_t* out = scan.out;
    std::uint8_t* secondOut = out + _mm_cvtsi128_si32(sums);
    std::uint8_t* const end = secondOut + _mm_cvtsi128_si32(_mm_unpackhi_epi64(sums, sums));
    // A word's second byte may pass what its step keeps: the first half first.
    for (std::uint32_t i = 0; i < 8; ++i) {
        std::memcpy(out, word + i, 2);
        out += keptBytes[i];
    }
    for (std::uint32_t i = 8; i < 16; ++i) {
        std::memcpy(secondOut, word + i, 2);
        secondOut += keptBytes[i];
    }
    // Up to 32 bytes come out: all within the room behind the block.
    scan.out = settleBlockEnd(scan.output, end);
    scan.stretchStart = base + 32 - static_cast<std::uint32_t>(__builtin_clz(endBits));
}

// Sixteen bytes against the sixteen after them while the line has those.
[[gnu::always_inline]] inline std::uint64_t stretchEnds(const std::uint8_t* bytes, std::uint32_t base,
                                                        std::uint32_t length) {
    std::uint64_t ends = 0;
    std::uint32_t k = 0;
    for (; k < 64 && base + k + 16 < length; k += 16) {
        const __m128i these = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + base + k));
        const __m128i next = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + base + k + 1));
        const auto equal = static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(these, next)));
        ends |= static_cast<std::uint64_t>(~equal & 0xFFFF) << k;
    }
    return ends | stretchEndsByWords(bytes, base, length, k);
}

// The encoder's steps for rle_loops.h: fewer than 64 stretches from the
// window's tokens, being cheaper so without byte shuffles; 64 sixteen bytes
// at a time.
struct Steps : Masks16 {
    static constexpr std::uint32_t kFewest = 64;
    [[gnu::always_inline]] static void step16(RunScan& scan, std::uint32_t base, Bytes16 these, Bytes16 ends,
                                              std::uint32_t endBits) {
        encode16(scan, base, reinterpret_cast<__m128i>(these), reinterpret_cast<__m128i>(ends), endBits);
    }
    [[gnu::always_inline]] static std::uint64_t tailEnds(const std::uint8_t* line, std::uint32_t base,
                                                         std::uint32_t end) {
        return stretchEnds(line, base, end);
    }
};

}  // namespace

void decodeSpanSse2(InputStream& input, std::uint8_t* into, std::uint32_t length) {
    decodeSpan<Vector16<false>>(input, into, length);
}

void encodePlaneLineSse2(OutputStream& output, const std::uint8_t* bytes, std::uint32_t length) {
    encodePlaneLineByWindows<Windows16<Steps>>(output, bytes, length);
}

constexpr StreamKernels kStreamKernels = {kLevel, decodeSpanSse2, encodePlaneLineSse2};

}  // namespace kestrane::KESTRANE_LEVEL
