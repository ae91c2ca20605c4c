// The avx2 level's run-length kernels: 32-byte vectors, byte shuffles, bit
// counts.
#include <immintrin.h>

#include "picture/rle_equal_runs.h"
#include "picture/rle_loops.h"
#include "picture/rle_pack.h"
#include "picture/rle_short_tokens.h"
#include "picture/rle_short_windows.h"
#include "simd/lanes.h"
#include "simd/level.h"

namespace kestrane::KESTRANE_LEVEL {

namespace {

// 32 bytes 0 then 32 bytes 0xFF: from byte 32 - n on, the first n bytes 0.
struct RunFromByte {
    std::uint8_t bytes[64];
};

constexpr RunFromByte runFromByte = [] {
    RunFromByte t{};
    for (std::uint32_t j = 32; j < 64; ++j) t.bytes[j] = 0xFF;
    return t;
}();

// Bytes 0xFF where the bits of a 32-bit mask are set.
[[gnu::always_inline]] inline __m256i bytesOfBits32(std::uint32_t bits) {
    const __m256i spread =
        _mm256_shuffle_epi8(_mm256_set1_epi32(static_cast<int>(bits)),
                            _mm256_setr_epi64x(0, 0x0101010101010101ll, 0x0202020202020202ll, 0x0303030303030303ll));
    const __m256i bit = _mm256_set1_epi64x(static_cast<long long>(0x8040201008040201ull));
    return _mm256_cmpeq_epi8(_mm256_and_si256(spread, bit), bit);
}

// The windows' bytes marked, packed and expanded 32 at a time (see WindowBytes16).
struct WindowBytes32 {
    static MarkedBytes mark(const std::uint8_t* from) {
        MarkedBytes m;
        for (std::uint32_t k = 0; k < 64; k += 32) {
            const __m256i bytes = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(from + k));
            auto maskOf = [](__m256i flags) {
                return static_cast<std::uint64_t>(static_cast<std::uint32_t>(_mm256_movemask_epi8(flags)));
            };
            auto fromByte = [&](std::uint8_t least) {
                return maskOf(
                    _mm256_cmpeq_epi8(_mm256_max_epu8(bytes, _mm256_set1_epi8(static_cast<char>(least))), bytes));
            };
            m.empty |= maskOf(_mm256_cmpeq_epi8(bytes, _mm256_set1_epi8(static_cast<char>(kRunMarker)))) << k;
            m.two |= maskOf(_mm256_cmpeq_epi8(bytes, _mm256_set1_epi8(static_cast<char>(kRunMarker + 2)))) << k;
            m.longer |= fromByte(kRunMarker + 3) << k;
            m.beyondFour |= fromByte(kRunMarker + 5) << k;
            m.high |= maskOf(_mm256_and_si256(bytes, _mm256_add_epi8(bytes, bytes))) << k;
        }
        return m;
    }

    static std::uint8_t* pack(const std::uint8_t* from, std::uint64_t two, std::uint64_t keep, std::uint8_t* out) {
        for (std::uint32_t k = 0; k < 64; k += 32) {
            const __m256i bytes = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(from + k));
            const __m256i after = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(from + k + 1));
            const __m256i values =
                _mm256_blendv_epi8(bytes, after, bytesOfBits32(static_cast<std::uint32_t>(two >> k)));
            const auto kept = static_cast<std::uint32_t>(keep >> k);
            // The shuffle packs each eight bytes within its half of a lane.
            constexpr std::uint64_t kSecondEight = 0x0808080808080808ull;
            std::uint64_t rows[4];
            for (std::uint32_t j = 0; j < 4; ++j) {
                rows[j] = packTables.indices[kept >> 8 * j & 0xFF] + (j % 2 != 0 ? kSecondEight : 0);
            }
            const __m256i indices =
                _mm256_setr_epi64x(static_cast<long long>(rows[0]), static_cast<long long>(rows[1]),
                                   static_cast<long long>(rows[2]), static_cast<long long>(rows[3]));
            const __m256i packed = _mm256_shuffle_epi8(values, indices);
            const __m128i low = _mm256_castsi256_si128(packed);
            const __m128i high = _mm256_extracti128_si256(packed, 1);
            const std::uint64_t words[4] = {static_cast<std::uint64_t>(_mm_cvtsi128_si64(low)),
                                            static_cast<std::uint64_t>(_mm_extract_epi64(low, 1)),
                                            static_cast<std::uint64_t>(_mm_cvtsi128_si64(high)),
                                            static_cast<std::uint64_t>(_mm_extract_epi64(high, 1))};
            for (std::uint32_t j = 0; j < 4; ++j) {
                std::memcpy(out, &words[j], sizeof words[j]);
                out += packTables.bitCount[kept >> 8 * j & 0xFF];
            }
        }
        return out;
    }

    static std::uint32_t expand(const std::uint8_t* from, std::uint64_t counts, std::uint64_t runs,
                                std::uint32_t firstLength, std::uint64_t within, std::uint8_t* out) {
        alignas(32) std::uint32_t keys[16];
        const __m256i lengthBits = _mm256_set1_epi8(0x3F);
        const __m256i one = _mm256_set1_epi8(1);
        const __m256i pairWeights = _mm256_set1_epi16(0x0501);
        const __m256i quadWeights = _mm256_set1_epi32(0x00190001);
        for (std::uint32_t k = 0; k < 64; k += 32) {
            const __m256i bytes = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(from + k));
            // Each byte's byte before, the first's a count byte of `firstLength`.
            const __m256i before =
                k == 0 ? _mm256_or_si256(_mm256_alignr_epi8(bytes, _mm256_permute2x128_si256(bytes, bytes, 0x08), 15),
                                         _mm256_setr_epi32(static_cast<int>(firstLength), 0, 0, 0, 0, 0, 0, 0))
                       : _mm256_loadu_si256(reinterpret_cast<const __m256i*>(from + k - 1));
            const __m256i runBytes = bytesOfBits32(static_cast<std::uint32_t>(runs >> k));
            const __m256i countBytes = bytesOfBits32(static_cast<std::uint32_t>(counts >> k));
            __m256i repeats = _mm256_or_si256(_mm256_and_si256(runBytes, _mm256_and_si256(before, lengthBits)),
                                              _mm256_andnot_si256(_mm256_or_si256(countBytes, runBytes), one));
            if (within != ~0ull) {
                repeats = _mm256_and_si256(repeats, bytesOfBits32(static_cast<std::uint32_t>(within >> k)));
            }
            _mm256_store_si256(reinterpret_cast<__m256i*>(keys + k / 4),
                               _mm256_madd_epi16(_mm256_maddubs_epi16(repeats, pairWeights), quadWeights));
        }
        return expandGroupsByShuffles(from, keys, out);
    }
};

struct Avx2 {
    using Bytes = Bytes32;
    static constexpr bool kTokenStores = true;
    // `literals` bytes (at most 32) from `from` and 64 - `literals` bytes `value` after them.
    static void storeToken(std::uint8_t* into, const std::uint8_t* from, std::uint32_t literals, std::uint8_t value) {
        const __m256i bytes = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(from));
        const __m256i run = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(runFromByte.bytes + 32 - literals));
        const __m256i values = _mm256_set1_epi8(static_cast<char>(value));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(into), _mm256_blendv_epi8(bytes, values, run));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(into + 32), values);
    }
    static constexpr bool kEqualRuns = true;
    static std::uint32_t equalRuns(const std::uint8_t* next, std::uint8_t* into) { return expandShortRuns(next, into); }
    static constexpr bool kShortTokens = true;
    static std::uint32_t shortTokens(const std::uint8_t* from, std::uint64_t counts, std::uint8_t* into) {
        return expandShortTokens(from, counts, into);
    }
    static Bytes broadcast(std::uint8_t value) { return Bytes{} + value; }
    static std::uint64_t highBytes(const std::uint8_t* from) {
        const __m256i low = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(from));
        const __m256i high = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(from + 32));
        // A count byte has both top bits set: bit 7 of the byte and of the byte doubled.
        const auto lowCounts =
            static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_and_si256(low, _mm256_add_epi8(low, low))));
        const auto highCounts =
            static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_and_si256(high, _mm256_add_epi8(high, high))));
        return lowCounts | static_cast<std::uint64_t>(highCounts) << 32;
    }
    static bool window(const std::uint8_t*& next, std::uint8_t*& into, const std::uint8_t* lineEnd) {
        return decodeWindow<Avx2>(next, into, lineEnd);
    }
    static constexpr bool kWindows = true;
    static bool windows(const std::uint8_t*& next, std::uint8_t*& into, const std::uint8_t* lineEnd,
                        const std::uint8_t* blockEnd) {
        return decodeShortTokenWindows<WindowBytes32>(next, into, lineEnd, blockEnd);
    }
};

// Where stretches are short, 32 bytes at a time without a branch per
// stretch: each byte's stretch length comes from the position of the last
// stretch start before it (a running maximum across the lanes), each stretch
// end gives its count byte and its byte, and the bytes to keep are packed
// together by shuffles. Two 16-byte halves, each with the length carried in.
// Elsewhere the stretches one by one.
[[gnu::always_inline]] inline void encode32(RunScan& scan, std::uint32_t base, __m256i these, __m256i ends,
                                            std::uint32_t endBits) {
    // Lane j of each half holds 64 + j: positions with room below for a carried length.
    // clang-format off
    const __m256i position = _mm256_setr_epi8(64, 65, 66, 67, 68, 69, 70, 71, 72, 73, 74, 75, 76, 77, 78, 79,
                                              64, 65, 66, 67, 68, 69, 70, 71, 72, 73, 74, 75, 76, 77, 78, 79);
    // clang-format on
    const __m256i one = _mm256_set1_epi8(1);
    const __m256i marker = _mm256_set1_epi8(static_cast<char>(kRunMarker));
    // The bytes of each half's first stretch that lie before the half.
    const std::uint32_t carryLow = base - scan.stretchStart;
    // Bytes below C0, each unlike the next, stand for themselves.
    if (endBits == 0xFFFFFFFF && carryLow == 0 &&
        _mm256_movemask_epi8(_mm256_and_si256(these, _mm256_add_epi8(these, these))) == 0) {
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(scan.out), these);
        scan.out = settleBlockEnd(scan.output, scan.out + 32);
        scan.stretchStart = base + 32;
        return;
    }
    const std::uint32_t lowEnds = endBits & 0xFFFF;
    const std::uint32_t carryHigh = lowEnds != 0 ? leadingZeros(lowEnds) - 48 : carryLow + 16;
    // Few stretches go one by one. Only the first stretch can pass 63 bytes:
    // those after it start here.
    if (__builtin_popcount(endBits) < 6 || carryLow + trailingZeros(endBits) >= kLongestRun) {
        emitStretches(scan, base, endBits);
        return;
    }
    const std::uint32_t carriedLow = carryLow < 64 ? carryLow : 64;
    const std::uint32_t carriedHigh = carryHigh < 64 ? carryHigh : 64;
    __m256i starts = _mm256_and_si256(_mm256_slli_si256(ends, 1), position);
    __m256i carried =
        _mm256_setr_epi32(static_cast<int>(64 - carriedLow), 0, 0, 0, static_cast<int>(64 - carriedHigh), 0, 0, 0);
    starts = _mm256_max_epu8(starts, carried);
    starts = _mm256_max_epu8(starts, _mm256_slli_si256(starts, 1));
    starts = _mm256_max_epu8(starts, _mm256_slli_si256(starts, 2));
    starts = _mm256_max_epu8(starts, _mm256_slli_si256(starts, 4));
    starts = _mm256_max_epu8(starts, _mm256_slli_si256(starts, 8));
    __m256i counts = _mm256_sub_epi8(_mm256_add_epi8(position, one), starts);
    __m256i countBytes = _mm256_add_epi8(counts, marker);
    __m256i high = _mm256_cmpeq_epi8(_mm256_max_epu8(these, marker), these);
    __m256i alone = _mm256_andnot_si256(high, _mm256_cmpeq_epi8(counts, one));
    __m256i keepCount = _mm256_andnot_si256(alone, ends);
    __m256i pairsLow = _mm256_unpacklo_epi8(countBytes, these);
    __m256i pairsHigh = _mm256_unpackhi_epi8(countBytes, these);
    auto keepLow = static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_unpacklo_epi8(keepCount, ends)));
    auto keepHigh = static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_unpackhi_epi8(keepCount, ends)));
    // Up to 64 bytes come out, and the stores reach 16 bytes further: all
    // within the room behind the block.
    std::uint8_t* out = scan.out;
    out = packBytes(out, reinterpret_cast<Bytes16>(_mm256_castsi256_si128(pairsLow)), keepLow & 0xFFFF);
    out = packBytes(out, reinterpret_cast<Bytes16>(_mm256_castsi256_si128(pairsHigh)), keepHigh & 0xFFFF);
    out = packBytes(out, reinterpret_cast<Bytes16>(_mm256_extracti128_si256(pairsLow, 1)), keepLow >> 16);
    out = packBytes(out, reinterpret_cast<Bytes16>(_mm256_extracti128_si256(pairsHigh, 1)), keepHigh >> 16);
    scan.out = settleBlockEnd(scan.output, out);
    scan.stretchStart = base + 32 - static_cast<std::uint32_t>(__builtin_clz(endBits));
}

// 0xFF for each of the 32 bytes at `bytes` that differs from the byte after it.
[[gnu::always_inline]] inline __m256i stretchEnds32(const std::uint8_t* bytes, __m256i& these) {
    these = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes));
    __m256i next = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes + 1));
    return _mm256_xor_si256(_mm256_cmpeq_epi8(these, next), _mm256_set1_epi8(-1));
}

// The window's stretches from its tokens: fewer than 32 ends, too few for
// the shuffles to pay.
constexpr std::uint32_t kWindowTokensMost = 31;

// The encoder's window policy for rle_loops.h: fewer than 32 stretches from
// the window's tokens, more 32 at a time.
struct Avx2Windows : LastWindowByWords {
    struct Window {
        __m256i theseLow;
        __m256i theseHigh;
        __m256i endsLow;
        __m256i endsHigh;
        std::uint64_t ends;
    };
    using Tokens = WindowTokens;
    static constexpr std::uint32_t kOneByOneBelow = 0;
    static constexpr std::uint32_t kTokensBelow = kWindowTokensMost + 1;

    [[gnu::always_inline]] static void clearTokens(Tokens& tokens) { clearPastLastPlace(tokens); }

    [[gnu::always_inline]] static Window findEnds(const std::uint8_t* bytes, std::uint32_t base, std::uint32_t) {
        Window w;
        w.endsLow = stretchEnds32(bytes + base, w.theseLow);
        w.endsHigh = stretchEnds32(bytes + base + 32, w.theseHigh);
        const auto bitsLow = static_cast<std::uint32_t>(_mm256_movemask_epi8(w.endsLow));
        const auto bitsHigh = static_cast<std::uint32_t>(_mm256_movemask_epi8(w.endsHigh));
        w.ends = bitsLow | static_cast<std::uint64_t>(bitsHigh) << 32;
        return w;
    }

    [[gnu::always_inline]] static std::uint32_t countEnds(std::uint64_t ends) {
        return static_cast<std::uint32_t>(__builtin_popcountll(ends));
    }

    [[gnu::always_inline]] static void encodeByTokens(RunScan& scan, Tokens& tokens, std::uint32_t base,
                                                      const Window& w) {
        // The byte before the window ends a stretch when nothing is carried in.
        const __m256i carried = _mm256_set1_epi8(scan.stretchStart == base ? -1 : 0);
        const __m256i beforeLow =
            _mm256_alignr_epi8(w.endsLow, _mm256_permute2x128_si256(w.endsLow, carried, 0x02), 15);
        const __m256i beforeHigh =
            _mm256_alignr_epi8(w.endsHigh, _mm256_permute2x128_si256(w.endsHigh, w.endsLow, 0x03), 15);
        fillTokens(tokens, 0, reinterpret_cast<Bytes32>(w.theseLow), reinterpret_cast<Bytes32>(w.endsLow),
                   reinterpret_cast<Bytes32>(beforeLow));
        fillTokens(tokens, 32, reinterpret_cast<Bytes32>(w.theseHigh), reinterpret_cast<Bytes32>(w.endsHigh),
                   reinterpret_cast<Bytes32>(beforeHigh));
        emitWindowTokens<kWindowTokensMost>(scan, base, w.ends, tokens);
    }

    [[gnu::always_inline]] static void encodeWide(RunScan& scan, std::uint32_t base, const Window& w) {
        encode32(scan, base, w.theseLow, w.endsLow, static_cast<std::uint32_t>(w.ends));
        encode32(scan, base + 32, w.theseHigh, w.endsHigh, static_cast<std::uint32_t>(w.ends >> 32));
    }
};

}  // namespace

void decodeSpanAvx2(InputStream& input, std::uint8_t* into, std::uint32_t length) {
    decodeSpan<Avx2>(input, into, length);
}

void encodePlaneLineAvx2(OutputStream& output, const std::uint8_t* bytes, std::uint32_t length) {
    encodePlaneLineByWindows<Avx2Windows>(output, bytes, length);
}

constexpr StreamKernels kStreamKernels = {kLevel, decodeSpanAvx2, encodePlaneLineAvx2};

}  // namespace kestrane::KESTRANE_LEVEL
