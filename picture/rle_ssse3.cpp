// The ssse3 level's run-length kernels: 16-byte vectors with byte shuffles.
// Its decoding is the sse2 level's, with eight short runs at once by shuffles.
#include <tmmintrin.h>

#include "picture/rle_decode16.h"
#include "picture/rle_loops.h"
#include "picture/rle_pack.h"
#include "picture/rle_short_windows.h"
#include "picture/rle_step16.h"
#include "simd/level.h"

namespace kestrane::KESTRANE_LEVEL {

namespace {

// Sixteen bytes at once, as a half of the avx2 level's 32: each stretch end
// gives its count byte and its byte (stretchCounts16), the bytes to keep
// packed together by shuffles. Few stretches, or a first one that may pass
// 63 bytes, go one by one.
[[gnu::always_inline]] inline void encode16(RunScan& scan, std::uint32_t base, __m128i these, __m128i ends,
                                            std::uint32_t endBits) {
    const std::uint32_t carry = base - scan.stretchStart;
    if (endBits == 0 || carry + trailingZeros(endBits) >= kLongestRun ||
        packTables.bitCount[endBits & 0xFF] + packTables.bitCount[endBits >> 8] < 4) {
        emitStretches(scan, base, endBits);
        return;
    }
    const StretchCounts16 c = stretchCounts16(these, ends, carry);
    const auto keepLow = static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_unpacklo_epi8(c.keepCount, ends)));
    const auto keepHigh = static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_unpackhi_epi8(c.keepCount, ends)));
    // Up to 32 bytes come out, and the stores reach 16 bytes further: all
    // within the room behind the block.
    std::uint8_t* out = scan.out;
    out = packBytes(out, reinterpret_cast<Bytes16>(_mm_unpacklo_epi8(c.countBytes, these)), keepLow);
    out = packBytes(out, reinterpret_cast<Bytes16>(_mm_unpackhi_epi8(c.countBytes, these)), keepHigh);
    scan.out = settleBlockEnd(scan.output, out);
    scan.stretchStart = base + 32 - static_cast<std::uint32_t>(__builtin_clz(endBits));
}

// The encoder's steps for rle_loops.h: fewer than 32 stretches from the
// window's tokens, more 16 bytes at a time.
struct Steps : Masks16 {
    static constexpr std::uint32_t kFewest = 32;
    [[gnu::always_inline]] static void step16(RunScan& scan, std::uint32_t base, Bytes16 these, Bytes16 ends,
                                              std::uint32_t endBits) {
        encode16(scan, base, reinterpret_cast<__m128i>(these), reinterpret_cast<__m128i>(ends), endBits);
    }
    [[gnu::always_inline]] static std::uint64_t tailEnds(const std::uint8_t* line, std::uint32_t base,
                                                         std::uint32_t end) {
        return stretchEndsByWords(line, base, end);
    }
};

// The 16-byte decoder with the shuffles, a photograph's windows one after the other first.
struct Ssse3 : Vector16<true> {
    static constexpr bool kWindows = true;
    static bool windows(const std::uint8_t*& next, std::uint8_t*& into, const std::uint8_t* lineEnd,
                        const std::uint8_t* blockEnd) {
        return decodeShortTokenWindows(next, into, lineEnd, blockEnd);
    }
};

}  // namespace

void decodeSpanSsse3(InputStream& input, std::uint8_t* into, std::uint32_t length) {
    decodeSpan<Ssse3>(input, into, length);
}

void encodePlaneLineSsse3(OutputStream& output, const std::uint8_t* bytes, std::uint32_t length) {
    encodePlaneLineByWindows<Windows16<Steps>>(output, bytes, length);
}

constexpr StreamKernels kStreamKernels = {kLevel, decodeSpanSsse3, encodePlaneLineSsse3};

}  // namespace kestrane::KESTRANE_LEVEL
