#include "dither/dither_kernels_x86.h"

#if defined(__x86_64__)

#include <immintrin.h>

#include <array>

#include "dither/dither_kernels_common.h"

namespace {

#define KESTRANE_SSSE3 [[gnu::target("ssse3")]]
#define KESTRANE_AVX2 [[gnu::target("avx2")]]
#define KESTRANE_AVX512 [[gnu::target("avx2,avx512f,avx512bw,avx512vbmi")]]

// Vectors of 64-bit lanes for the planar selection, which needs only bitwise
// operators. They are loaded and stored by the unaligned intrinsics: a byte
// copy would move them through the stack in halves.
using Vector128 = std::uint64_t __attribute__((vector_size(16)));
using Vector256 = std::uint64_t __attribute__((vector_size(32)));
using Vector512 = std::uint64_t __attribute__((vector_size(64)));

struct Vector128Access {
    using Vector = Vector128;
    static void load(Vector& v, const std::uint8_t* bytes) {
        v = (Vector)_mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes));
    }
    static void store(std::uint8_t* bytes, const Vector& v) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(bytes), (__m128i)v);
    }
};

struct Vector256Access {
    using Vector = Vector256;
    KESTRANE_AVX2 static void load(Vector& v, const std::uint8_t* bytes) {
        v = (Vector)_mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes));
    }
    KESTRANE_AVX2 static void store(std::uint8_t* bytes, const Vector& v) {
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(bytes), (__m256i)v);
    }
};

struct Vector512Access {
    using Vector = Vector512;
    KESTRANE_AVX512 static void load(Vector& v, const std::uint8_t* bytes) { v = (Vector)_mm512_loadu_si512(bytes); }
    KESTRANE_AVX512 static void store(std::uint8_t* bytes, const Vector& v) { _mm512_storeu_si512(bytes, (__m512i)v); }
};

// The packed layouts look up white bits by nibble: for each value of a high
// (or low) nibble, the white bits of its pixels at every column such a nibble
// can stand at. The source byte's place in its group then keeps the bits that
// are its own, and the bytes of a group, whose bits never meet, are added.
struct NibbleShuffles {
    alignas(16) std::array<std::uint8_t, 16> high;
    alignas(16) std::array<std::uint8_t, 16> low;
};

// 4 bits: a high nibble is pixel 0, 2, 4 or 6 of its group (bits 0xAA), a low one 1, 3, 5 or 7.
NibbleShuffles fourBitShuffles(const DitherTables& t, std::uint32_t row) {
    const std::uint8_t* white = t.whiteColumns[row].data();
    NibbleShuffles s;
    for (std::uint32_t n = 0; n < 16; ++n) {
        s.high[n] = white[n] & 0xAA;
        s.low[n] = white[n] & 0x55;
    }
    return s;
}

// 2 bits: a high nibble's two fields are pixels 0, 1 (first byte) or 4, 5
// (second byte) of the group, bits 0x88 and 0x44; a low nibble's 2, 3 or 6, 7.
NibbleShuffles twoBitShuffles(const DitherTables& t, std::uint32_t row) {
    const std::uint8_t* white = t.whiteColumns[row].data();
    NibbleShuffles s;
    for (std::uint32_t n = 0; n < 16; ++n) {
        s.high[n] = (white[n >> 2] & 0x88) | (white[n & 3] & 0x44);
        s.low[n] = (white[n >> 2] & 0x22) | (white[n & 3] & 0x11);
    }
    return s;
}

// Planar 2 bits: the same places, holding a nibble's two high field bits (or
// its two low ones) instead of white bits, so that the same sums gather each
// plane's bit planes: bit 2p + 1 and bit 2p of every pixel's value.
constexpr std::uint8_t highFieldBits(std::uint32_t n) {
    return static_cast<std::uint8_t>((n >> 3 & 1) << 1 | (n >> 1 & 1));
}
constexpr std::uint8_t lowFieldBits(std::uint32_t n) {
    return static_cast<std::uint8_t>((n >> 2 & 1) << 1 | (n & 1));
}

constexpr std::array<NibbleShuffles, 2> fieldPlaneShuffles = [] {
    std::array<NibbleShuffles, 2> s{};  // high field bits, low field bits
    for (std::uint32_t n = 0; n < 16; ++n) {
        s[0].high[n] = static_cast<std::uint8_t>(highFieldBits(n) * 0x44);
        s[0].low[n] = static_cast<std::uint8_t>(highFieldBits(n) * 0x11);
        s[1].high[n] = static_cast<std::uint8_t>(lowFieldBits(n) * 0x44);
        s[1].low[n] = static_cast<std::uint8_t>(lowFieldBits(n) * 0x11);
    }
    return s;
}();

// A 4-bit group's bytes keep bits C0, 30, 0C, 03; a 2-bit group's F0, 0F.
constexpr int kFourBitPlaces = 0x030C30C0;
constexpr short kTwoBitPlaces = 0x0FF0;

// ---- 16-byte vectors with byte shuffles ----

struct Shuffles128 {
    __m128i high;
    __m128i low;
};

KESTRANE_SSSE3 Shuffles128 load128(const NibbleShuffles& s) {
    return {_mm_load_si128(reinterpret_cast<const __m128i*>(s.high.data())),
            _mm_load_si128(reinterpret_cast<const __m128i*>(s.low.data()))};
}

KESTRANE_SSSE3 __m128i nibbleBits128(const std::uint8_t* source, const Shuffles128& s) {
    const __m128i nibble = _mm_set1_epi8(0x0F);
    const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(source));
    return _mm_or_si128(_mm_shuffle_epi8(s.high, _mm_and_si128(_mm_srli_epi16(x, 4), nibble)),
                        _mm_shuffle_epi8(s.low, _mm_and_si128(x, nibble)));
}

// 16 source bytes, 8 groups: each pair of bytes added into a 16-bit word.
KESTRANE_SSSE3 __m128i twoBitSums128(const std::uint8_t* source, const Shuffles128& s) {
    const __m128i placed = _mm_and_si128(nibbleBits128(source, s), _mm_set1_epi16(kTwoBitPlaces));
    return _mm_maddubs_epi16(placed, _mm_set1_epi8(1));
}

// 16 source bytes, 4 groups: each four bytes added into a 32-bit word.
KESTRANE_SSSE3 __m128i fourBitSums128(const std::uint8_t* source, const Shuffles128& s) {
    const __m128i placed = _mm_and_si128(nibbleBits128(source, s), _mm_set1_epi32(kFourBitPlaces));
    return _mm_madd_epi16(_mm_maddubs_epi16(placed, _mm_set1_epi8(1)), _mm_set1_epi16(1));
}

KESTRANE_SSSE3 void twoBitSsse3(const LineSource& line, const DitherTables& t, std::uint32_t row) {
    const Shuffles128 s = load128(twoBitShuffles(t, row));
    const std::uint32_t whole = wholeGroups(PixelLayout::twoBitSinglePlane, line);
    std::uint8_t* work = line.workSegment;
    std::uint32_t k = 0;
    for (; k + 16 <= whole; k += 16) {  // 32 source bytes, 16 output bytes
        const std::uint8_t* source = work + 2 * k;
        const __m128i out = _mm_packus_epi16(twoBitSums128(source, s), twoBitSums128(source + 16, s));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(work + k), out);
    }
    finishGroups<PixelLayout::twoBitSinglePlane, 1>(line, t, row, k);
}

KESTRANE_SSSE3 void fourBitSsse3(const LineSource& line, const DitherTables& t, std::uint32_t row) {
    const Shuffles128 s = load128(fourBitShuffles(t, row));
    const std::uint32_t whole = wholeGroups(PixelLayout::fourBit, line);
    std::uint8_t* work = line.workSegment;
    std::uint32_t k = 0;
    for (; k + 16 <= whole; k += 16) {  // 64 source bytes, 16 output bytes
        const std::uint8_t* source = work + 4 * k;
        const __m128i first = _mm_packs_epi32(fourBitSums128(source, s), fourBitSums128(source + 16, s));
        const __m128i second = _mm_packs_epi32(fourBitSums128(source + 32, s), fourBitSums128(source + 48, s));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(work + k), _mm_packus_epi16(first, second));
    }
    finishGroups<PixelLayout::fourBit, 1>(line, t, row, k);
}

template <std::uint32_t Planes>
KESTRANE_SSSE3 void twoBitPlanarSsse3(const LineSource& line, const DitherTables& t, std::uint32_t row) {
    constexpr std::uint32_t bits = 2 * Planes;
    Vector128 even[1u << (bits - 1)];
    Vector128 diff[1u << (bits - 1)];
    repeatWhiteColumns<Vector128, bits>(t.whiteColumns[row].data(), even, diff);
    const Shuffles128 highField = load128(fieldPlaneShuffles[0]);
    const Shuffles128 lowField = load128(fieldPlaneShuffles[1]);
    const std::uint32_t whole = wholeGroups(PixelLayout::twoBitPlanar, line);
    std::uint8_t* work = line.workSegment;
    std::uint32_t k = 0;
    for (; k + 16 <= whole; k += 16) {  // 32 source bytes of each plane, 16 output bytes
        Vector128 planes[bits];
        for (std::uint32_t p = 0; p < Planes; ++p) {
            const std::uint8_t* source = work + p * line.stride + 2 * k;
            const __m128i low = _mm_packus_epi16(twoBitSums128(source, lowField), twoBitSums128(source + 16, lowField));
            const __m128i high =
                _mm_packus_epi16(twoBitSums128(source, highField), twoBitSums128(source + 16, highField));
            planes[2 * p] = (Vector128)low;
            planes[2 * p + 1] = (Vector128)high;
        }
        Vector128 out;
        whiteByPlanes<Vector128, bits>(out, planes, even, diff);
        Vector128Access::store(work + k, out);
    }
    finishGroups<PixelLayout::twoBitPlanar, Planes>(line, t, row, k);
}

// ---- 32-byte vectors ----
// Packs work within 16-byte lanes, so their results are put back in line order.

struct Shuffles256 {
    __m256i high;
    __m256i low;
};

KESTRANE_AVX2 Shuffles256 load256(const NibbleShuffles& s) {
    return {_mm256_broadcastsi128_si256(_mm_load_si128(reinterpret_cast<const __m128i*>(s.high.data()))),
            _mm256_broadcastsi128_si256(_mm_load_si128(reinterpret_cast<const __m128i*>(s.low.data())))};
}

KESTRANE_AVX2 __m256i nibbleBits256(const std::uint8_t* source, const Shuffles256& s) {
    const __m256i nibble = _mm256_set1_epi8(0x0F);
    const __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(source));
    return _mm256_or_si256(_mm256_shuffle_epi8(s.high, _mm256_and_si256(_mm256_srli_epi16(x, 4), nibble)),
                           _mm256_shuffle_epi8(s.low, _mm256_and_si256(x, nibble)));
}

KESTRANE_AVX2 __m256i twoBitSums256(const std::uint8_t* source, const Shuffles256& s) {
    const __m256i placed = _mm256_and_si256(nibbleBits256(source, s), _mm256_set1_epi16(kTwoBitPlaces));
    return _mm256_maddubs_epi16(placed, _mm256_set1_epi8(1));
}

KESTRANE_AVX2 __m256i fourBitSums256(const std::uint8_t* source, const Shuffles256& s) {
    const __m256i placed = _mm256_and_si256(nibbleBits256(source, s), _mm256_set1_epi32(kFourBitPlaces));
    return _mm256_madd_epi16(_mm256_maddubs_epi16(placed, _mm256_set1_epi8(1)), _mm256_set1_epi16(1));
}

// 64 source bytes of 2-bit pixels packed into 32 bytes, in the packs' order:
// the 8-byte pieces of output bytes 0, 16, 8, 24.
KESTRANE_AVX2 __m256i twoBitPacked256(const std::uint8_t* source, const Shuffles256& s) {
    return _mm256_packus_epi16(twoBitSums256(source, s), twoBitSums256(source + 32, s));
}

KESTRANE_AVX2 void twoBitAvx2(const LineSource& line, const DitherTables& t, std::uint32_t row) {
    const Shuffles256 s = load256(twoBitShuffles(t, row));
    const std::uint32_t whole = wholeGroups(PixelLayout::twoBitSinglePlane, line);
    std::uint8_t* work = line.workSegment;
    std::uint32_t k = 0;
    for (; k + 32 <= whole; k += 32) {  // 64 source bytes, 32 output bytes
        const __m256i out = _mm256_permute4x64_epi64(twoBitPacked256(work + 2 * k, s), 0xD8);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(work + k), out);
    }
    finishGroups<PixelLayout::twoBitSinglePlane, 1>(line, t, row, k);
}

KESTRANE_AVX2 void fourBitAvx2(const LineSource& line, const DitherTables& t, std::uint32_t row) {
    const Shuffles256 s = load256(fourBitShuffles(t, row));
    // The 4-byte pieces of the packs: output bytes 0, 8, 16, 24, 4, 12, 20, 28.
    const __m256i order = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);
    const std::uint32_t whole = wholeGroups(PixelLayout::fourBit, line);
    std::uint8_t* work = line.workSegment;
    std::uint32_t k = 0;
    for (; k + 32 <= whole; k += 32) {  // 128 source bytes, 32 output bytes
        const std::uint8_t* source = work + 4 * k;
        const __m256i first = _mm256_packs_epi32(fourBitSums256(source, s), fourBitSums256(source + 32, s));
        const __m256i second = _mm256_packs_epi32(fourBitSums256(source + 64, s), fourBitSums256(source + 96, s));
        const __m256i out = _mm256_permutevar8x32_epi32(_mm256_packus_epi16(first, second), order);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(work + k), out);
    }
    finishGroups<PixelLayout::fourBit, 1>(line, t, row, k);
}

// 8-bit pixels: the row's 256 white-column bytes as sixteen 16-entry shuffles,
// one per high nibble, all looked up by the low nibble; blends on the high
// nibble's bits, lowest first, pick each pixel's entry. Each group's pixels
// stand reversed in their 8-byte lane, so that byte q is column 7 - q, whose
// white bit is bit q.
KESTRANE_AVX2 void eightBitAvx2(const LineSource& line, const DitherTables& t, std::uint32_t row) {
    const std::uint8_t* white = t.whiteColumns[row].data();
    __m256i byHighNibble[16];
    for (std::uint32_t h = 0; h < 16; ++h) {
        const __m128i entries = _mm_loadu_si128(reinterpret_cast<const __m128i*>(white + 16 * h));
        byHighNibble[h] = _mm256_broadcastsi128_si256(entries);
    }
    const __m256i reversed = _mm256_setr_epi8(7, 6, 5, 4, 3, 2, 1, 0, 15, 14, 13, 12, 11, 10, 9, 8,
                                              7, 6, 5, 4, 3, 2, 1, 0, 15, 14, 13, 12, 11, 10, 9, 8);
    const __m256i column = _mm256_set1_epi64x(static_cast<long long>(0x8040201008040201ull));
    const __m256i nibble = _mm256_set1_epi8(0x0F);
    const std::uint32_t whole = wholeGroups(PixelLayout::eightBit, line);
    std::uint8_t* work = line.workSegment;
    std::uint32_t k = 0;
    for (; k + 4 <= whole; k += 4) {  // 32 source bytes, 4 output bytes
        const __m256i source = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(work + 8 * k));
        const __m256i v = _mm256_shuffle_epi8(source, reversed);
        const __m256i low = _mm256_and_si256(v, nibble);
        // Blends read a byte's top bit: bits 4, 5, 6 of the value moved there (bit 7 is there).
        const __m256i bit4 = _mm256_slli_epi16(v, 3);
        const __m256i bit5 = _mm256_slli_epi16(v, 2);
        const __m256i bit6 = _mm256_slli_epi16(v, 1);
        __m256i pairs[8];
        for (std::uint32_t i = 0; i < 8; ++i) {
            pairs[i] = _mm256_blendv_epi8(_mm256_shuffle_epi8(byHighNibble[2 * i], low),
                                          _mm256_shuffle_epi8(byHighNibble[2 * i + 1], low), bit4);
        }
        __m256i quads[4];
        for (std::uint32_t i = 0; i < 4; ++i) quads[i] = _mm256_blendv_epi8(pairs[2 * i], pairs[2 * i + 1], bit5);
        const __m256i lowerHalf = _mm256_blendv_epi8(quads[0], quads[1], bit6);
        const __m256i upperHalf = _mm256_blendv_epi8(quads[2], quads[3], bit6);
        const __m256i bits = _mm256_and_si256(_mm256_blendv_epi8(lowerHalf, upperHalf, v), column);
        const std::uint32_t out = static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(bits, column)));
        std::memcpy(work + k, &out, sizeof out);
    }
    finishGroups<PixelLayout::eightBit, 1>(line, t, row, k);
}

template <std::uint32_t Planes>
KESTRANE_AVX2 void twoBitPlanarAvx2(const LineSource& line, const DitherTables& t, std::uint32_t row) {
    constexpr std::uint32_t bits = 2 * Planes;
    Vector256 even[1u << (bits - 1)];
    Vector256 diff[1u << (bits - 1)];
    repeatWhiteColumns<Vector256, bits>(t.whiteColumns[row].data(), even, diff);
    const Shuffles256 highField = load256(fieldPlaneShuffles[0]);
    const Shuffles256 lowField = load256(fieldPlaneShuffles[1]);
    const std::uint32_t whole = wholeGroups(PixelLayout::twoBitPlanar, line);
    std::uint8_t* work = line.workSegment;
    std::uint32_t k = 0;
    for (; k + 32 <= whole; k += 32) {  // 64 source bytes of each plane, 32 output bytes
        // Every bit plane in the packs' order; the selection keeps it, and
        // the output is put back in line order once.
        Vector256 planes[bits];
        for (std::uint32_t p = 0; p < Planes; ++p) {
            const std::uint8_t* source = work + p * line.stride + 2 * k;
            planes[2 * p] = (Vector256)twoBitPacked256(source, lowField);
            planes[2 * p + 1] = (Vector256)twoBitPacked256(source, highField);
        }
        Vector256 selected;
        whiteByPlanes<Vector256, bits>(selected, planes, even, diff);
        const __m256i out = _mm256_permute4x64_epi64((__m256i)selected, 0xD8);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(work + k), out);
    }
    finishGroups<PixelLayout::twoBitPlanar, Planes>(line, t, row, k);
}

// ---- 64-byte vectors with byte permutes ----
// Pixel values of up to 8 bits are looked up in the row's 256 white-column
// bytes by two 128-entry permutes, chosen by the value's top bit; each group's
// pixels stand reversed in their 8-byte lane, so that byte q is column 7 - q,
// whose white bit is bit q, and one test per byte gives the output bytes.

struct WhiteLookup512 {
    __m512i below[2];  // values 0..127
    __m512i above[2];  // values 128..255
    __m512i column;
};

KESTRANE_AVX512 WhiteLookup512 whiteLookup512(const DitherTables& t, std::uint32_t row) {
    const std::uint8_t* white = t.whiteColumns[row].data();
    return {{_mm512_loadu_si512(white), _mm512_loadu_si512(white + 64)},
            {_mm512_loadu_si512(white + 128), _mm512_loadu_si512(white + 192)},
            _mm512_set1_epi64(static_cast<long long>(0x8040201008040201ull))};
}

// 64 reversed pixel values to 8 output bytes.
KESTRANE_AVX512 std::uint64_t whiteBytes512(__m512i values, const WhiteLookup512& w) {
    const __m512i below = _mm512_permutex2var_epi8(w.below[0], values, w.below[1]);
    const __m512i above = _mm512_permutex2var_epi8(w.above[0], values, w.above[1]);
    const __m512i bits = _mm512_mask_blend_epi8(_mm512_movepi8_mask(values), below, above);
    return _mm512_test_epi8_mask(bits, w.column);
}

KESTRANE_AVX512 void eightBitAvx512(const LineSource& line, const DitherTables& t, std::uint32_t row) {
    const WhiteLookup512 w = whiteLookup512(t, row);
    alignas(64) std::uint8_t reverse[64];  // within 16-byte lanes, as the byte shuffle takes its indices
    for (std::uint32_t i = 0; i < 64; ++i) reverse[i] = static_cast<std::uint8_t>((i & 8) | (7 - (i & 7)));
    const __m512i reversed = _mm512_load_si512(reverse);
    const std::uint32_t whole = wholeGroups(PixelLayout::eightBit, line);
    std::uint8_t* work = line.workSegment;
    std::uint32_t k = 0;
    for (; k + 8 <= whole; k += 8) {  // 64 source bytes, 8 output bytes
        const __m512i values = _mm512_shuffle_epi8(_mm512_loadu_si512(work + 8 * k), reversed);
        const std::uint64_t out = whiteBytes512(values, w);
        std::memcpy(work + k, &out, sizeof out);
    }
    finishGroups<PixelLayout::eightBit, 1>(line, t, row, k);
}

// Planar 2 bits: each 8-byte lane takes its group's two bytes from a plane,
// and a multishift rotates each pixel's field to bits 2p + 1 and 2p of the
// pixel's byte.
template <std::uint32_t Planes>
KESTRANE_AVX512 void twoBitPlanarAvx512(const LineSource& line, const DitherTables& t, std::uint32_t row) {
    const WhiteLookup512 w = whiteLookup512(t, row);
    alignas(64) std::uint8_t pairs[64];  // lane j: source bytes 2j and 2j + 1
    for (std::uint32_t i = 0; i < 64; ++i) pairs[i] = static_cast<std::uint8_t>(2 * (i / 8) + (i % 8 == 1));
    const __m512i spread = _mm512_load_si512(pairs);
    // Byte q of a lane is pixel 7 - q of the group; its field's low bit stands at this bit of the lane.
    constexpr std::uint8_t fieldLowBit[8] = {8, 10, 12, 14, 0, 2, 4, 6};
    __m512i rotate[Planes];
    __m512i keep[Planes];
    for (std::uint32_t p = 0; p < Planes; ++p) {
        std::uint64_t offsets = 0;
        for (std::uint32_t q = 0; q < 8; ++q) offsets |= std::uint64_t{(fieldLowBit[q] - 2 * p) & 63u} << (8 * q);
        rotate[p] = _mm512_set1_epi64(static_cast<long long>(offsets));
        keep[p] = _mm512_set1_epi8(static_cast<char>(3u << (2 * p)));
    }
    const std::uint32_t whole = wholeGroups(PixelLayout::twoBitPlanar, line);
    std::uint8_t* work = line.workSegment;
    std::uint32_t k = 0;
    for (; k + 8 <= whole; k += 8) {  // 16 source bytes of each plane, 8 output bytes
        __m512i values = _mm512_setzero_si512();
        for (std::uint32_t p = 0; p < Planes; ++p) {
            const __m128i source = _mm_loadu_si128(reinterpret_cast<const __m128i*>(work + p * line.stride + 2 * k));
            // The masked forms, all lanes on: the same instructions.
            const __m512i lanes = _mm512_maskz_permutexvar_epi8(~0ull, spread, _mm512_zextsi128_si512(source));
            const __m512i fields = _mm512_maskz_multishift_epi64_epi8(~0ull, rotate[p], lanes);
            values = _mm512_or_si512(values, _mm512_and_si512(fields, keep[p]));
        }
        const std::uint64_t out = whiteBytes512(values, w);
        std::memcpy(work + k, &out, sizeof out);
    }
    finishGroups<PixelLayout::twoBitPlanar, Planes>(line, t, row, k);
}

// ---- True colour ----
// The luminance of even pixels is formed in the low byte of each 16-bit lane
// and that of odd pixels in the high byte; both fit a byte again (0..63), so
// the pixels come back in line order without a pack. Each group's levels are
// then reversed in their 8-byte lane, so that byte q is column 7 - q, whose
// white bit is bit q, and looked up in the row's first 64 white-column bytes.

constexpr std::uint16_t kWeights[3] = {30, 59, 11};

// 30 R + 59 G + 11 B of the even or odd pixels, divided by 400. The weights
// of the byte-pair multiply-add are {w, 0} in a lane for its even byte
// (shift 0) and {0, w} for its odd one (shift 8).
KESTRANE_SSSE3 __m128i levels128(__m128i r, __m128i g, __m128i b, int shift) {
    const __m128i sum = _mm_add_epi16(
        _mm_add_epi16(_mm_maddubs_epi16(r, _mm_set1_epi16(static_cast<short>(kWeights[0] << shift))),
                      _mm_maddubs_epi16(g, _mm_set1_epi16(static_cast<short>(kWeights[1] << shift)))),
        _mm_maddubs_epi16(b, _mm_set1_epi16(static_cast<short>(kWeights[2] << shift))));
    return _mm_srli_epi16(_mm_mulhi_epu16(sum, _mm_set1_epi16(static_cast<short>(kLuminanceMultiplier))),
                          kLuminanceShift);
}

KESTRANE_SSSE3 __m128i trueColorLevels128(const std::uint8_t* source, std::uint32_t stride) {
    const __m128i r = _mm_loadu_si128(reinterpret_cast<const __m128i*>(source));
    const __m128i g = _mm_loadu_si128(reinterpret_cast<const __m128i*>(source + stride));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(source + 2 * stride));
    return _mm_or_si128(levels128(r, g, b, 0), _mm_slli_epi16(levels128(r, g, b, 8), 8));
}

constexpr std::uint64_t kColumnBits = 0x8040201008040201ull;  // byte q: bit q

KESTRANE_SSSE3 void trueColorSsse3(const LineSource& line, const DitherTables& t, std::uint32_t row) {
    const std::uint8_t* white = t.whiteColumns[row].data();
    __m128i quarter[4];  // levels 0..15, 16..31, 32..47, 48..63
    for (std::uint32_t q = 0; q < 4; ++q) {
        quarter[q] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(white + 16 * q));
    }
    const __m128i reversed = _mm_setr_epi8(7, 6, 5, 4, 3, 2, 1, 0, 15, 14, 13, 12, 11, 10, 9, 8);
    const __m128i column = _mm_set1_epi64x(static_cast<long long>(kColumnBits));
    const __m128i bit4 = _mm_set1_epi8(0x10);
    const __m128i bit5 = _mm_set1_epi8(0x20);
    const std::uint32_t whole = wholeGroups(PixelLayout::trueColor, line);
    std::uint8_t* work = line.workSegment;
    std::uint32_t k = 0;
    for (; k + 2 <= whole; k += 2) {  // 16 pixels, 2 output bytes
        const __m128i v = _mm_shuffle_epi8(trueColorLevels128(work + 8 * k, line.stride), reversed);
        // A level below 64 has its top bit clear: the shuffles take its low four bits.
        const __m128i upper16 = _mm_cmpeq_epi8(_mm_and_si128(v, bit4), bit4);
        const __m128i upper32 = _mm_cmpeq_epi8(_mm_and_si128(v, bit5), bit5);
        auto pick = [](__m128i mask, __m128i a, __m128i b) {
            return _mm_or_si128(_mm_and_si128(mask, b), _mm_andnot_si128(mask, a));
        };
        const __m128i lower = pick(upper16, _mm_shuffle_epi8(quarter[0], v), _mm_shuffle_epi8(quarter[1], v));
        const __m128i higher = pick(upper16, _mm_shuffle_epi8(quarter[2], v), _mm_shuffle_epi8(quarter[3], v));
        const __m128i bits = _mm_and_si128(pick(upper32, lower, higher), column);
        const std::uint16_t out = static_cast<std::uint16_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(bits, column)));
        std::memcpy(work + k, &out, sizeof out);
    }
    finishGroups<PixelLayout::trueColor, 3>(line, t, row, k);
}

KESTRANE_AVX2 __m256i levels256(__m256i r, __m256i g, __m256i b, int shift) {
    const __m256i sum = _mm256_add_epi16(
        _mm256_add_epi16(_mm256_maddubs_epi16(r, _mm256_set1_epi16(static_cast<short>(kWeights[0] << shift))),
                         _mm256_maddubs_epi16(g, _mm256_set1_epi16(static_cast<short>(kWeights[1] << shift)))),
        _mm256_maddubs_epi16(b, _mm256_set1_epi16(static_cast<short>(kWeights[2] << shift))));
    return _mm256_srli_epi16(_mm256_mulhi_epu16(sum, _mm256_set1_epi16(static_cast<short>(kLuminanceMultiplier))),
                             kLuminanceShift);
}

KESTRANE_AVX2 __m256i trueColorLevels256(const std::uint8_t* source, std::uint32_t stride) {
    const __m256i r = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(source));
    const __m256i g = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(source + stride));
    const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(source + 2 * stride));
    return _mm256_or_si256(levels256(r, g, b, 0), _mm256_slli_epi16(levels256(r, g, b, 8), 8));
}

KESTRANE_AVX2 void trueColorAvx2(const LineSource& line, const DitherTables& t, std::uint32_t row) {
    const std::uint8_t* white = t.whiteColumns[row].data();
    __m256i quarter[4];  // levels 0..15, 16..31, 32..47, 48..63
    for (std::uint32_t q = 0; q < 4; ++q) {
        quarter[q] = _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(white + 16 * q)));
    }
    const __m256i reversed = _mm256_setr_epi8(7, 6, 5, 4, 3, 2, 1, 0, 15, 14, 13, 12, 11, 10, 9, 8,
                                              7, 6, 5, 4, 3, 2, 1, 0, 15, 14, 13, 12, 11, 10, 9, 8);
    const __m256i column = _mm256_set1_epi64x(static_cast<long long>(kColumnBits));
    const std::uint32_t whole = wholeGroups(PixelLayout::trueColor, line);
    std::uint8_t* work = line.workSegment;
    std::uint32_t k = 0;
    for (; k + 4 <= whole; k += 4) {  // 32 pixels, 4 output bytes
        const __m256i v = _mm256_shuffle_epi8(trueColorLevels256(work + 8 * k, line.stride), reversed);
        // Blends read a byte's top bit: bits 4 and 5 of the level moved there.
        const __m256i bit4 = _mm256_slli_epi16(v, 3);
        const __m256i bit5 = _mm256_slli_epi16(v, 2);
        const __m256i lower =
            _mm256_blendv_epi8(_mm256_shuffle_epi8(quarter[0], v), _mm256_shuffle_epi8(quarter[1], v), bit4);
        const __m256i higher =
            _mm256_blendv_epi8(_mm256_shuffle_epi8(quarter[2], v), _mm256_shuffle_epi8(quarter[3], v), bit4);
        const __m256i bits = _mm256_and_si256(_mm256_blendv_epi8(lower, higher, bit5), column);
        const std::uint32_t out = static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(bits, column)));
        std::memcpy(work + k, &out, sizeof out);
    }
    finishGroups<PixelLayout::trueColor, 3>(line, t, row, k);
}

KESTRANE_AVX512 __m512i levels512(__m512i r, __m512i g, __m512i b, int shift) {
    const __m512i sum = _mm512_add_epi16(
        _mm512_add_epi16(_mm512_maddubs_epi16(r, _mm512_set1_epi16(static_cast<short>(kWeights[0] << shift))),
                         _mm512_maddubs_epi16(g, _mm512_set1_epi16(static_cast<short>(kWeights[1] << shift)))),
        _mm512_maddubs_epi16(b, _mm512_set1_epi16(static_cast<short>(kWeights[2] << shift))));
    return _mm512_srli_epi16(_mm512_mulhi_epu16(sum, _mm512_set1_epi16(static_cast<short>(kLuminanceMultiplier))),
                             kLuminanceShift);
}

KESTRANE_AVX512 void trueColorAvx512(const LineSource& line, const DitherTables& t, std::uint32_t row) {
    const __m512i white = _mm512_loadu_si512(t.whiteColumns[row].data());  // levels 0..63
    const __m512i column = _mm512_set1_epi64(static_cast<long long>(kColumnBits));
    alignas(64) std::uint8_t reverse[64];  // within 16-byte lanes, as the byte shuffle takes its indices
    for (std::uint32_t i = 0; i < 64; ++i) reverse[i] = static_cast<std::uint8_t>((i & 8) | (7 - (i & 7)));
    const __m512i reversed = _mm512_load_si512(reverse);
    const std::uint32_t whole = wholeGroups(PixelLayout::trueColor, line);
    std::uint8_t* work = line.workSegment;
    std::uint32_t k = 0;
    for (; k + 8 <= whole; k += 8) {  // 64 pixels, 8 output bytes
        const std::uint8_t* source = work + 8 * k;
        const __m512i r = _mm512_loadu_si512(source);
        const __m512i g = _mm512_loadu_si512(source + line.stride);
        const __m512i b = _mm512_loadu_si512(source + 2 * line.stride);
        const __m512i pixels = _mm512_or_si512(levels512(r, g, b, 0), _mm512_slli_epi16(levels512(r, g, b, 8), 8));
        const __m512i levels = _mm512_shuffle_epi8(pixels, reversed);
        const std::uint64_t out = _mm512_test_epi8_mask(_mm512_maskz_permutexvar_epi8(~0ull, levels, white), column);
        std::memcpy(work + k, &out, sizeof out);
    }
    finishGroups<PixelLayout::trueColor, 3>(line, t, row, k);
}

// ---- Planar 1 bit: the shared selection at each vector width ----

template <std::uint32_t Planes>
void oneBitPlanarSse2(const LineSource& line, const DitherTables& t, std::uint32_t row) {
    oneBitPlanarLine<Vector128Access, Planes>(line, t, row);
}

template <std::uint32_t Planes>
KESTRANE_AVX2 void oneBitPlanarAvx2(const LineSource& line, const DitherTables& t, std::uint32_t row) {
    oneBitPlanarLine<Vector256Access, Planes>(line, t, row);
}

template <std::uint32_t Planes>
KESTRANE_AVX512 void oneBitPlanarAvx512(const LineSource& line, const DitherTables& t, std::uint32_t row) {
    oneBitPlanarLine<Vector512Access, Planes>(line, t, row);
}

template <std::uint32_t Planes>
struct OneBitPlanarSse2 {
    static constexpr LineKernel line = oneBitPlanarSse2<Planes>;
};

template <std::uint32_t Planes>
struct OneBitPlanarAvx2 {
    static constexpr LineKernel line = oneBitPlanarAvx2<Planes>;
};

template <std::uint32_t Planes>
struct OneBitPlanarAvx512 {
    static constexpr LineKernel line = oneBitPlanarAvx512<Planes>;
};

template <std::uint32_t Planes>
struct TwoBitPlanarSsse3 {
    static constexpr LineKernel line = twoBitPlanarSsse3<Planes>;
};

template <std::uint32_t Planes>
struct TwoBitPlanarAvx2 {
    static constexpr LineKernel line = twoBitPlanarAvx2<Planes>;
};

template <std::uint32_t Planes>
struct TwoBitPlanarAvx512 {
    static constexpr LineKernel line = twoBitPlanarAvx512<Planes>;
};

}  // namespace

LineKernel x86LineKernel(PixelLayout layout, std::uint32_t planeCount, KernelLevel level) {
    const bool ssse3 = level >= KernelLevel::ssse3;
    const bool avx2 = level >= KernelLevel::avx2;
    const bool avx512 = level >= KernelLevel::avx512;
    switch (layout) {
        case PixelLayout::twoBitSinglePlane:
            return avx2 ? twoBitAvx2 : ssse3 ? twoBitSsse3 : nullptr;
        case PixelLayout::oneBitPlanar:
            if (avx512) return byPlanes<OneBitPlanarAvx512>(planeCount);
            if (avx2) return byPlanes<OneBitPlanarAvx2>(planeCount);
            return byPlanes<OneBitPlanarSse2>(planeCount);
        case PixelLayout::twoBitPlanar:
            if (avx512) return byPlanes<TwoBitPlanarAvx512>(planeCount);
            if (avx2) return byPlanes<TwoBitPlanarAvx2>(planeCount);
            return ssse3 ? byPlanes<TwoBitPlanarSsse3>(planeCount) : nullptr;
        case PixelLayout::fourBit:
            return avx2 ? fourBitAvx2 : ssse3 ? fourBitSsse3 : nullptr;
        case PixelLayout::eightBit:
            // Below 32-byte shuffles, the portable look-up of each pixel's own bit is the fastest.
            return avx512 ? eightBitAvx512 : avx2 ? eightBitAvx2 : nullptr;
        case PixelLayout::trueColor:
            // Without byte shuffles, the portable look-up of each pixel's own bit is as fast as any.
            return avx512 ? trueColorAvx512 : avx2 ? trueColorAvx2 : ssse3 ? trueColorSsse3 : nullptr;
    }
    return nullptr;
}

#else

LineKernel x86LineKernel(PixelLayout, std::uint32_t, KernelLevel) { return nullptr; }

#endif
