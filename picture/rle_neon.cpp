// The neon level's run-length kernels: the ssse3 level's ways in NEON's
// 16-byte vectors, whose table lookups expand short runs and pack the bytes
// kept as the x86 byte shuffles do. Every aarch64 processor has them.
#include <arm_neon.h>

#include "picture/rle_loops.h"
#include "picture/rle_pack.h"
#include "picture/rle_shuffle_tables.h"
#include "simd/lanes.h"
#include "simd/level.h"

namespace kestrane::KESTRANE_LEVEL {

namespace {

// NEON has no byte mask of a vector's top bits: the bytes, 0 or 0xFF, each
// keep their own bit of a byte, and pairwise sums gather eight bytes' bits
// into one byte.
const uint8x16_t kByteBits = {1, 2, 4, 8, 16, 32, 64, 128, 1, 2, 4, 8, 16, 32, 64, 128};

[[gnu::always_inline]] inline std::uint32_t maskOf(uint8x16_t flags) {
    uint8x16_t bits = vandq_u8(flags, kByteBits);
    bits = vpaddq_u8(bits, bits);
    bits = vpaddq_u8(bits, bits);
    bits = vpaddq_u8(bits, bits);
    return vgetq_lane_u16(vreinterpretq_u16_u8(bits), 0);
}

// Bit 16 k + j: byte j of vector k is set.
[[gnu::always_inline]] inline std::uint64_t maskOf(const uint8x16_t (&flags)[4]) {
    const uint8x16_t low = vpaddq_u8(vandq_u8(flags[0], kByteBits), vandq_u8(flags[1], kByteBits));
    const uint8x16_t high = vpaddq_u8(vandq_u8(flags[2], kByteBits), vandq_u8(flags[3], kByteBits));
    uint8x16_t bits = vpaddq_u8(low, high);
    bits = vpaddq_u8(bits, bits);
    return vgetq_lane_u64(vreinterpretq_u64_u8(bits), 0);
}

// Each byte's neighbour before it, 0 before the first.
[[gnu::always_inline]] inline uint8x16_t shiftedUp(uint8x16_t bytes) {
    return vextq_u8(vdupq_n_u8(0), bytes, 15);
}

// ---- Decoding ---------------------------------------------------------------

// Eight runs of lengths 1 .. 4 in any mix at once, as rle_mixed_runs.h
// takes them with byte shuffles.
[[gnu::always_inline]] inline std::uint32_t expandMixedRuns(const std::uint8_t* next, std::uint8_t* into) {
    std::uint32_t first;
    std::uint32_t last;
    if (!mixedRunLengths(next, first, last)) return 0;
    const uint8x16_t pairs = vld1q_u8(next);
    vst1q_u8(into, vqtbl1q_u8(pairs, vld1q_u8(mixedRunIndices.byLengths[first])));
    const std::uint32_t given = mixedRunIndices.length[first];
    vst1q_u8(into + given, vqtbl1q_u8(vextq_u8(pairs, vdupq_n_u8(0), 8), vld1q_u8(mixedRunIndices.byLengths[last])));
    return given + mixedRunIndices.length[last];
}

// A window of tokens whose runs are at most 4 bytes long, as
// rle_short_tokens.h takes it with byte shuffles: the decoded bytes of the
// 64 bytes at `from`, which start a token, into `into`, which has room for
// 144 bytes; `counts` marks their count bytes. A count byte in the last
// place gives nothing here: its run is the next window's. Returns the bytes
// given, or 0 with nothing given where a run is longer than 4.
[[gnu::always_inline]] inline std::uint32_t expandShortTokens(const std::uint8_t* from, std::uint64_t counts,
                                                              std::uint8_t* into) {
    uint8x16_t bytes[4];
    uint8x16_t longer[4];
    for (std::uint32_t k = 0; k < 4; ++k) {
        bytes[k] = vld1q_u8(from + 16 * k);
        longer[k] = vcgtq_u8(bytes[k], vdupq_n_u8(kRunMarker + 4));
    }
    if ((maskOf(longer) & counts) != 0) return 0;
    const uint8x8_t weights = {1, 5, 25, 125, 1, 5, 25, 125};
    alignas(16) std::uint32_t keys[16];
    // The first byte starts a token: nothing before it counts.
    uint8x16_t lastBytes = vdupq_n_u8(0);
    uint8x16_t lastCounts = vdupq_n_u8(0);
    for (std::uint32_t k = 0; k < 4; ++k) {
        const auto bits = static_cast<std::uint32_t>(counts >> 16 * k);
        const uint8x16_t spread =
            vcombine_u8(vdup_n_u8(static_cast<std::uint8_t>(bits)), vdup_n_u8(static_cast<std::uint8_t>(bits >> 8)));
        const uint8x16_t countBytes = vtstq_u8(spread, kByteBits);
        const uint8x16_t runBytes = vextq_u8(lastCounts, countBytes, 15);
        const uint8x16_t lengths = vandq_u8(vextq_u8(lastBytes, bytes[k], 15), vdupq_n_u8(0x3F));
        const uint8x16_t repeats =
            vorrq_u8(vandq_u8(runBytes, lengths), vbicq_u8(vdupq_n_u8(1), vorrq_u8(countBytes, runBytes)));
        const uint16x8_t pairs =
            vpaddq_u16(vmull_u8(vget_low_u8(repeats), weights), vmull_high_u8(repeats, vcombine_u8(weights, weights)));
        vst1q_u32(keys + 4 * k, vpaddlq_u16(pairs));
        lastBytes = bytes[k];
        lastCounts = countBytes;
    }
    return expandGroups(from, keys, into, [](std::uint8_t* out, std::uint32_t groupBytes, const std::uint8_t* indices) {
        vst1q_u8(out, vqtbl1q_u8(vreinterpretq_u8_u32(vdupq_n_u32(groupBytes)), vld1q_u8(indices)));
    });
}

struct Neon {
    using Bytes = Bytes16;
    static constexpr bool kTokenStores = false;
    static void storeToken(std::uint8_t*, const std::uint8_t*, std::uint32_t, std::uint8_t) {}
    static constexpr bool kEqualRuns = true;
    static std::uint32_t equalRuns(const std::uint8_t* next, std::uint8_t* into) { return expandMixedRuns(next, into); }
    static constexpr bool kShortTokens = true;
    static std::uint32_t shortTokens(const std::uint8_t* from, std::uint64_t counts, std::uint8_t* into) {
        return expandShortTokens(from, counts, into);
    }
    static Bytes broadcast(std::uint8_t value) { return Bytes{} + value; }
    static std::uint64_t highBytes(const std::uint8_t* from) {
        uint8x16_t high[4];
        for (std::uint32_t k = 0; k < 4; ++k) high[k] = vcgeq_u8(vld1q_u8(from + 16 * k), vdupq_n_u8(kRunMarker));
        return maskOf(high);
    }
    static bool window(const std::uint8_t*& next, std::uint8_t*& into, const std::uint8_t* lineEnd) {
        return decodeWindow<Neon>(next, into, lineEnd);
    }
};

// ---- Encoding ---------------------------------------------------------------

// Of sixteen bytes, each with its stretch length (from the position of the
// last stretch start before it, a running maximum across the lanes, the
// `carry` bytes of the stretch before lane 0 counted in): the count bytes,
// and the ends that keep theirs, all but the lone bytes below C0.
struct StretchCounts {
    uint8x16_t countBytes;
    uint8x16_t keepCount;
};

[[gnu::always_inline]] inline StretchCounts stretchCounts(uint8x16_t these, uint8x16_t ends, std::uint32_t carry) {
    // Lane j holds 64 + j: positions with room below for a carried length.
    const uint8x16_t position = {64, 65, 66, 67, 68, 69, 70, 71, 72, 73, 74, 75, 76, 77, 78, 79};
    const uint8x16_t zero = vdupq_n_u8(0);
    const uint8x16_t marker = vdupq_n_u8(kRunMarker);
    uint8x16_t starts = vandq_u8(shiftedUp(ends), position);
    starts = vmaxq_u8(starts, vsetq_lane_u8(static_cast<std::uint8_t>(64 - carry), zero, 0));
    starts = vmaxq_u8(starts, vextq_u8(zero, starts, 15));
    starts = vmaxq_u8(starts, vextq_u8(zero, starts, 14));
    starts = vmaxq_u8(starts, vextq_u8(zero, starts, 12));
    starts = vmaxq_u8(starts, vextq_u8(zero, starts, 8));
    const uint8x16_t counts = vsubq_u8(vaddq_u8(position, vdupq_n_u8(1)), starts);
    const uint8x16_t alone = vbicq_u8(vceqq_u8(counts, vdupq_n_u8(1)), vcgeq_u8(these, marker));
    return {vaddq_u8(counts, marker), vbicq_u8(ends, alone)};
}

// Sixteen bytes at once: each stretch end gives its count byte and its byte,
// the bytes to keep packed together by table lookups. Few stretches, or a
// first one that may pass 63 bytes, go one by one.
[[gnu::always_inline]] inline void encode16(RunScan& scan, std::uint32_t base, uint8x16_t these, uint8x16_t ends,
                                            std::uint32_t endBits) {
    const std::uint32_t carry = base - scan.stretchStart;
    if (endBits == 0 || carry + trailingZeros(endBits) >= kLongestRun || __builtin_popcount(endBits) < 4) {
        emitStretches(scan, base, endBits);
        return;
    }
    const StretchCounts c = stretchCounts(these, ends, carry);
    const std::uint32_t keepLow = maskOf(vzip1q_u8(c.keepCount, ends));
    const std::uint32_t keepHigh = maskOf(vzip2q_u8(c.keepCount, ends));
    // Up to 32 bytes come out, and the stores reach 16 bytes further: all
    // within the room behind the block.
    std::uint8_t* out = scan.out;
    out = packBytes(out, reinterpret_cast<Bytes16>(vzip1q_u8(c.countBytes, these)), keepLow);
    out = packBytes(out, reinterpret_cast<Bytes16>(vzip2q_u8(c.countBytes, these)), keepHigh);
    scan.out = settleBlockEnd(scan.output, out);
    scan.stretchStart = base + 32 - static_cast<std::uint32_t>(__builtin_clz(endBits));
}

// Windows with 5 to 31 stretch ends go from the window's tokens, fewer one
// by one, more sixteen bytes at a time.
constexpr std::uint32_t kWindowTokensMost = 31;

// The encoder's steps for rle_loops.h: the bits of four vectors' stretch
// ends, whether a vector's bytes all lie below C0, and the 16-byte step.
struct Steps {
    static constexpr std::uint32_t kFewest = kWindowTokensMost + 1;
    [[gnu::always_inline]] static std::uint64_t of(const Bytes16 (&ends)[4]) {
        const uint8x16_t flags[4] = {ends[0], ends[1], ends[2], ends[3]};
        return maskOf(flags);
    }
    [[gnu::always_inline]] static bool belowMarker(Bytes16 v) { return vmaxvq_u8(v) < kRunMarker; }
    [[gnu::always_inline]] static void step16(RunScan& scan, std::uint32_t base, Bytes16 these, Bytes16 ends,
                                              std::uint32_t endBits) {
        encode16(scan, base, these, ends, endBits);
    }
    [[gnu::always_inline]] static std::uint64_t tailEnds(const std::uint8_t* line, std::uint32_t base,
                                                         std::uint32_t end) {
        return stretchEndsByWords(line, base, end);
    }
};

}  // namespace

void decodeSpanNeon(InputStream& input, std::uint8_t* into, std::uint32_t length) {
    decodeSpan<Neon>(input, into, length);
}

void encodePlaneLineNeon(OutputStream& output, const std::uint8_t* bytes, std::uint32_t length) {
    encodePlaneLineByWindows<Windows16<Steps>>(output, bytes, length);
}

constexpr StreamKernels kStreamKernels = {kLevel, decodeSpanNeon, encodePlaneLineNeon};

}  // namespace kestrane::KESTRANE_LEVEL
