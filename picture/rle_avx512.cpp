// The avx512 level's run-length kernels: 64-byte vectors with byte permutes
// and byte compression (AVX-512 F, BW, VL, VBMI, VBMI2, with BMI2).
#include <immintrin.h>

#include "picture/rle_equal_runs.h"
#include "picture/rle_loops.h"
#include "simd/lanes.h"
#include "simd/level.h"

namespace kestrane::KESTRANE_LEVEL {

namespace {

constexpr std::uint64_t kOddBits = ~kEvenBits;

// The window's bytes from `at` on, brought to the front; `place` holds 0 .. 63.
[[gnu::always_inline]] inline __m512i windowFrom(__m512i window, __m512i place, std::uint32_t at) {
    return _mm512_maskz_permutexvar_epi8(~0ull, _mm512_add_epi8(place, _mm512_set1_epi8(static_cast<char>(at))),
                                         window);
}

// The tokens wholly within the 64 bytes at `from`, which start a token, into
// `into`, when there are literals among them and the line has room for all
// they give and 64 bytes more: returns the bytes taken and given (taken +
// 256 * given), or 0 with nothing done.
// The count bytes are found by their places alone: in each sequence of bytes
// from C0 up, one in two from its first, a sequence that follows a byte below
// C0 starting a token. Each literal sequence and each run is stored whole,
// 32 or 64 bytes at once, the later stores overwriting what passes it.
std::uint32_t decodeWindow512(const std::uint8_t* from, std::uint8_t* into, std::ptrdiff_t room) {
    const __m512i window = _mm512_loadu_si512(from);
    std::uint64_t counts =
        countBytesOf(_mm512_cmpge_epu8_mask(window, _mm512_set1_epi8(static_cast<char>(kRunMarker))));
    // A count byte in the last place has its byte beyond the window.
    const std::uint32_t taken = 64 - static_cast<std::uint32_t>(counts >> 63);
    counts &= ~0ull >> (64 - taken);
    const std::uint64_t literals = ~(counts | counts << 1) & (~0ull >> (64 - taken));
    const __m512i runLengths = _mm512_maskz_mov_epi8(counts, _mm512_and_si512(window, _mm512_set1_epi8(0x3F)));
    const __m512i sums = _mm512_sad_epu8(runLengths, _mm512_setzero_si512());
    const __m256i half =
        _mm256_add_epi64(_mm512_maskz_extracti64x4_epi64(0xF, sums, 0), _mm512_maskz_extracti64x4_epi64(0xF, sums, 1));
    const __m128i quarter = _mm_add_epi64(_mm256_castsi256_si128(half), _mm256_extracti128_si256(half, 1));
    const auto given = static_cast<std::uint32_t>(__builtin_popcountll(literals) + _mm_cvtsi128_si64(quarter) +
                                                  _mm_extract_epi64(quarter, 1));
    // Runs alone go faster one after the other, as the line's loop takes them.
    if (literals == 0 || room < static_cast<std::ptrdiff_t>(given) + 64) return 0;
    struct Places {
        alignas(64) std::uint8_t of[64];
    };
    static constexpr Places places = [] {
        Places t{};
        for (std::uint32_t j = 0; j < 64; ++j) t.of[j] = static_cast<std::uint8_t>(j);
        return t;
    }();
    const __m512i place = _mm512_load_si512(places.of);
    // Most literal sequences and runs are short: 32-byte stores for those.
    std::uint32_t at = 0;
    while (counts != 0) {
        const auto k = trailingZeros(counts);
        counts &= counts - 1;
        const __m512i literalBytes = windowFrom(window, place, at);
        if (k - at <= 32) {
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(into),
                                _mm512_maskz_extracti64x4_epi64(0xF, literalBytes, 0));
        } else {
            _mm512_storeu_si512(into, literalBytes);
        }
        into += k - at;
        const std::uint32_t runLength = from[k] & 0x3F;
        const __m256i value = _mm256_set1_epi8(static_cast<char>(from[k + 1]));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(into), value);
        if (runLength > 32) _mm256_storeu_si256(reinterpret_cast<__m256i*>(into + 32), value);
        into += runLength;
        at = k + 2;
    }
    _mm512_storeu_si512(into, windowFrom(window, place, at));
    return taken + 256 * given;
}

// Each place of the first and of the second 32 of a window twice.
struct TwicePlaces {
    alignas(64) std::uint8_t firstHalf[64];
    alignas(64) std::uint8_t secondHalf[64];
};

constexpr TwicePlaces twicePlaces = [] {
    TwicePlaces t{};
    for (std::uint32_t j = 0; j < 64; ++j) {
        t.firstHalf[j] = static_cast<std::uint8_t>(j / 2);
        t.secondHalf[j] = static_cast<std::uint8_t>(32 + j / 2);
    }
    return t;
}();

// Windows of 64 bytes one after the other, from `next`, which starts a
// token, while each has runs of at most four bytes, as photographs give them,
// its block holds the byte after it, and the line has room for what it gives
// and two bytes more. Each byte goes to two places, a count byte taking its
// run's byte, so that a run has four places and keeps as many as it is long,
// a byte standing for itself its first; two byte compressions pack what is
// kept. A window always takes 64 bytes: a count byte in its last place gives
// its first two bytes, and the next window's first byte, its run's byte, the
// rest. So no window waits for where the one before ended. Returns false
// with nothing done when the first window cannot be taken; else `next` is
// left at a token.
[[gnu::always_inline]] inline bool decodeShortRunWindows(const std::uint8_t*& next, std::uint8_t*& into,
                                                         const std::uint8_t* lineEnd, const std::uint8_t* blockEnd) {
    const __m512i marker = _mm512_set1_epi8(static_cast<char>(kRunMarker));
    const __m512i lengthBits = _mm512_set1_epi8(0x3F);
    const __m512i one = _mm512_set1_epi8(1);
    const __m512i two = _mm512_set1_epi8(2);
    const __m512i three = _mm512_set1_epi8(3);
    const __m512i four = _mm512_set1_epi8(4);
    const __m512i firstHalfTwice = _mm512_load_si512(twicePlaces.firstHalf);
    const __m512i secondHalfTwice = _mm512_load_si512(twicePlaces.secondHalf);
    // A long run first: these windows are not for its line's bytes.
    if (*next > kRunMarker + 4) return false;
    const std::uint8_t* from = next;
    std::uint8_t* out = into;
    // Bit 0: the window's first byte is the byte of a run whose count byte
    // ended the window before; `carriedLength` is that run's length.
    std::uint64_t carried = 0;
    std::uint32_t carriedLength = 0;
    while (blockEnd - from > 64) {
        const __m512i window = _mm512_loadu_si512(from);
        // A run's byte in the first place is no count byte; the next starts a token.
        std::uint64_t counts = countBytesOf(_mm512_cmpge_epu8_mask(window, marker) & ~carried);
        const __m512i runLengths = _mm512_and_si512(window, lengthBits);
        // A longer run ends the window at its count byte and is stored alone
        // after it; the next window starts after its pair. One in the first
        // place leaves the rest to the line's loop.
        const std::uint64_t longRuns = _mm512_mask_cmpgt_epu8_mask(counts, runLengths, four);
        const std::uint32_t longAt = trailingZeros(longRuns);
        if (longAt == 0) break;
        const std::uint64_t within = _bzhi_u64(~0ull, longAt);
        counts &= within;
        const std::uint64_t fromOne = _mm512_mask_cmpge_epu8_mask(counts, runLengths, one);
        const std::uint64_t fromTwo = _mm512_mask_cmpge_epu8_mask(counts, runLengths, two);
        const std::uint64_t fromThree = _mm512_mask_cmpge_epu8_mask(counts, runLengths, three);
        const std::uint64_t ofFour = _mm512_mask_cmpeq_epu8_mask(counts, runLengths, four);
        const std::uint64_t literals = ~(counts | counts << 1 | carried) & within;
        const std::uint64_t firstPlaces =
            literals | fromOne | fromThree << 1 | (carried & static_cast<std::uint64_t>(carriedLength >= 3));
        const std::uint64_t secondPlaces =
            fromTwo | ofFour << 1 | (carried & static_cast<std::uint64_t>(carriedLength == 4));
        // Bit 2 j: byte j's first place; bit 2 j + 1: its second.
        auto keptPlaces = [](std::uint64_t first, std::uint64_t second) {
            return _pdep_u64(first, kEvenBits) | _pdep_u64(second, kOddBits);
        };
        const std::uint64_t keepFirstHalf = keptPlaces(firstPlaces & 0xFFFFFFFF, secondPlaces & 0xFFFFFFFF);
        const std::uint64_t keepSecondHalf = keptPlaces(firstPlaces >> 32, secondPlaces >> 32);
        const auto firstGiven = static_cast<std::uint32_t>(__builtin_popcountll(keepFirstHalf));
        const auto given = firstGiven + static_cast<std::uint32_t>(__builtin_popcountll(keepSecondHalf));
        const std::uint32_t longLength = longRuns != 0 ? from[longAt] & 0x3F : 0;
        if (lineEnd - out < static_cast<std::ptrdiff_t>(given + longLength) + 2) break;
        const __m512i bytes = _mm512_mask_loadu_epi8(window, counts, from + 1);
        const __m512i firstHalf = _mm512_maskz_permutexvar_epi8(~0ull, firstHalfTwice, bytes);
        const __m512i secondHalf = _mm512_maskz_permutexvar_epi8(~0ull, secondHalfTwice, bytes);
        _mm512_mask_storeu_epi8(out, _bzhi_u64(~0ull, firstGiven),
                                _mm512_maskz_compress_epi8(keepFirstHalf, firstHalf));
        _mm512_mask_storeu_epi8(out + firstGiven, _bzhi_u64(~0ull, given - firstGiven),
                                _mm512_maskz_compress_epi8(keepSecondHalf, secondHalf));
        out += given;
        if (longRuns != 0) {
            _mm512_mask_storeu_epi8(out, _bzhi_u64(~0ull, longLength),
                                    _mm512_set1_epi8(static_cast<char>(from[longAt + 1])));
            out += longLength;
            carried = 0;
            from += longAt + 2;
            continue;
        }
        carried = counts >> 63;
        carriedLength = from[63] & 0x3F;
        from += 64;
    }
    if (from == next) return false;
    // A run begun in the last window: its first two bytes are given, the
    // rest, which the line has room for, comes from its byte.
    if (carried != 0) {
        for (std::uint32_t k = 2; k < carriedLength; ++k) *out++ = *from;
        ++from;
    }
    next = from;
    into = out;
    return true;
}

struct Avx512 {
    using Bytes = Bytes32;
    static constexpr bool kWindows = true;
    static bool windows(const std::uint8_t*& next, std::uint8_t*& into, const std::uint8_t* lineEnd,
                        const std::uint8_t* blockEnd) {
        return decodeShortRunWindows(next, into, lineEnd, blockEnd);
    }
    static constexpr bool kEqualRuns = true;
    static std::uint32_t equalRuns(const std::uint8_t* next, std::uint8_t* into) { return expandShortRuns(next, into); }
    static Bytes broadcast(std::uint8_t value) { return Bytes{} + value; }
    static bool window(const std::uint8_t*& next, std::uint8_t*& into, const std::uint8_t* lineEnd) {
        const std::uint32_t done = decodeWindow512(next, into, lineEnd - into);
        if (done == 0) return false;
        next += done & 0xFF;
        into += done >> 8;
        return true;
    }
};

// The same 64 bytes at a time with the processor's byte compression: the
// positions of the stretch ends and their bytes are packed to the front, each
// count is the difference of an end and the one before, the count bytes and
// bytes are interleaved by a byte permute, and the pairs to keep packed once
// more (at half the width for at most 16 stretches), a step that a block
// without lone bytes goes without. No step depends on how many stretches
// there are, beyond a second half for more than 32.
//
// Byte j of `position`: 64 + j, so that the end before the first, 63 bytes
// back at most, still has a position. The byte permutes: each byte from the
// one before; the pairs of count byte and byte of the first and the last 32.
struct CompressIndices {
    alignas(64) std::uint8_t position[64];
    alignas(64) std::uint8_t before[64];
    alignas(64) std::uint8_t firstPairs[64];
    alignas(64) std::uint8_t secondPairs[64];
};

constexpr CompressIndices compressIndices = [] {
    CompressIndices t{};
    for (std::uint32_t j = 0; j < 64; ++j) {
        t.position[j] = static_cast<std::uint8_t>(64 + j);
        t.before[j] = static_cast<std::uint8_t>(j == 0 ? 0 : j - 1);
        t.firstPairs[j] = static_cast<std::uint8_t>(j % 2 == 0 ? j / 2 : 64 + j / 2);
        t.secondPairs[j] = static_cast<std::uint8_t>(j % 2 == 0 ? 32 + j / 2 : 96 + j / 2);
    }
    return t;
}();

// The stretches ending at the set bits of `endBits` (bit k for byte `base` + k).
[[gnu::always_inline]] inline void encode64(RunScan& scan, std::uint32_t base, __m512i these, std::uint64_t endBits) {
    const __m512i position = _mm512_load_si512(compressIndices.position);
    const __m512i before = _mm512_load_si512(compressIndices.before);
    const __m512i firstPairs = _mm512_load_si512(compressIndices.firstPairs);
    const __m512i secondPairs = _mm512_load_si512(compressIndices.secondPairs);
    const __m512i marker = _mm512_set1_epi8(static_cast<char>(kRunMarker));
    // Only the first stretch can pass 63 bytes: those after it start here.
    const std::uint32_t carried = base - scan.stretchStart;
    if (endBits == 0 || carried + trailingZeros(endBits) >= kLongestRun) {
        emitStretches(scan, base, endBits);
        return;
    }
    const auto ends = static_cast<std::uint32_t>(__builtin_popcountll(endBits));
    const __m512i endAt = _mm512_maskz_compress_epi8(endBits, position);
    // The end before each end; before the first, the one the stretch carried in ends after.
    const __m512i endBefore =
        _mm512_mask_permutexvar_epi8(_mm512_set1_epi8(static_cast<char>(63 - carried)), ~1ull, before, endAt);
    const __m512i counts = _mm512_sub_epi8(endAt, endBefore);
    const __m512i values = _mm512_maskz_compress_epi8(endBits, these);
    const __m512i countBytes = _mm512_add_epi8(counts, marker);
    const std::uint64_t valid = _bzhi_u64(~0ull, ends);
    // A lone byte below C0: an end whose byte before ends a stretch too, or
    // starts the step with nothing carried in; bit i for stretch i.
    const std::uint64_t aloneAt =
        endBits & (endBits << 1 | static_cast<std::uint64_t>(carried == 0)) & _mm512_cmplt_epu8_mask(these, marker);
    const std::uint64_t alone = _pext_u64(aloneAt, endBits);
    // Each step stores at most 128 bytes from where the block's bytes end:
    // all within the room behind the block.
    scan.stretchStart = base + 64 - leadingZeros(endBits);
    const __m512i firstPairBytes = _mm512_permutex2var_epi8(countBytes, firstPairs, values);
    if (alone == 0 && ends <= 32) {
        _mm512_storeu_si512(scan.out, firstPairBytes);
        scan.out = settleBlockEnd(scan.output, scan.out + 2 * ends);
        return;
    }
    // Bit 2 i: keep stretch i's count byte; bit 2 i + 1: keep its byte.
    const std::uint64_t keepFirst = _pdep_u64(valid & ~alone, kEvenBits) | _pdep_u64(valid, ~kEvenBits);
    if (ends <= 16) {
        // Sixteen pairs at most: a compression of half the width does.
        const __m256i packed = _mm256_maskz_compress_epi8(static_cast<__mmask32>(keepFirst),
                                                          _mm512_maskz_extracti64x4_epi64(0xF, firstPairBytes, 0));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(scan.out), packed);
        scan.out = settleBlockEnd(scan.output, scan.out + __builtin_popcountll(keepFirst));
        return;
    }
    const __m512i first = _mm512_maskz_compress_epi8(keepFirst, firstPairBytes);
    const auto firstCount = static_cast<std::uint32_t>(__builtin_popcountll(keepFirst));
    std::uint32_t count = firstCount;
    __m512i second = first;
    if (ends > 32) {
        const std::uint64_t keepSecond =
            _pdep_u64((valid & ~alone) >> 32, kEvenBits) | _pdep_u64(valid >> 32, ~kEvenBits);
        second = _mm512_maskz_compress_epi8(keepSecond, _mm512_permutex2var_epi8(countBytes, secondPairs, values));
        count += static_cast<std::uint32_t>(__builtin_popcountll(keepSecond));
    }
    _mm512_storeu_si512(scan.out, first);
    _mm512_storeu_si512(scan.out + firstCount, second);
    scan.out = settleBlockEnd(scan.output, scan.out + count);
}

// The encoder's window policy for rle_loops.h: every window by encode64,
// which wants no tokens; the line's last bytes by masked loads, which read
// nothing after the line.
struct Avx512Windows {
    struct Window {
        __m512i these;
        std::uint64_t ends;
    };
    struct Tokens {};
    static constexpr std::uint32_t kOneByOneBelow = 0;
    static constexpr std::uint32_t kTokensBelow = 0;

    [[gnu::always_inline]] static void clearTokens(Tokens&) {}

    [[gnu::always_inline]] static Window findEnds(const std::uint8_t* bytes, std::uint32_t base, std::uint32_t) {
        const __m512i these = _mm512_loadu_si512(bytes + base);
        return {these, _mm512_cmpneq_epi8_mask(these, _mm512_loadu_si512(bytes + base + 1))};
    }

    [[gnu::always_inline]] static std::uint32_t countEnds(std::uint64_t ends) {
        return static_cast<std::uint32_t>(__builtin_popcountll(ends));
    }

    [[gnu::always_inline]] static void encodeWide(RunScan& scan, std::uint32_t base, const Window& w) {
        encode64(scan, base, w.these, w.ends);
    }

    // The line's last byte ends a stretch.
    [[gnu::always_inline]] static void lastWindow(RunScan& scan, std::uint32_t base, std::uint32_t length) {
        const std::uint32_t left = length - base;
        const std::uint64_t inLine = _bzhi_u64(~0ull, left);
        const __m512i these = _mm512_maskz_loadu_epi8(inLine, scan.bytes + base);
        const __m512i next = _mm512_maskz_loadu_epi8(inLine >> 1, scan.bytes + base + 1);
        encode64(scan, base, these,
                 (_mm512_cmpneq_epi8_mask(these, next) & (inLine >> 1)) | std::uint64_t{1} << (left - 1));
    }
};

}  // namespace

void encodePlaneLineAvx512(OutputStream& output, const std::uint8_t* bytes, std::uint32_t length) {
    encodePlaneLineByWindows<Avx512Windows>(output, bytes, length);
}

void decodeSpanAvx512(InputStream& input, std::uint8_t* into, std::uint32_t length) {
    decodeSpan<Avx512>(input, into, length);
}

constexpr StreamKernels kStreamKernels = {kLevel, decodeSpanAvx512, encodePlaneLineAvx512};

}  // namespace kestrane::KESTRANE_LEVEL
