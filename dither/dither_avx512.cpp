// The dithering kernels of the avx512 level: 64-byte vectors with byte
// permutes for 8 bits, planar 1 and 2 bits and true colour; the packed 2- and
// 4-bit layouts keep the avx2 level's kernels.
#include "dither/dither_x86_shared.h"
#include "simd/level.h"

namespace kestrane::KESTRANE_LEVEL {

namespace {

struct Vector512Access {
    using Vector = Lanes512;
    static void load(Vector& v, const std::uint8_t* bytes) { v = (Vector)_mm512_loadu_si512(bytes); }
    static void store(std::uint8_t* bytes, const Vector& v) { _mm512_storeu_si512(bytes, (__m512i)v); }
};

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

WhiteLookup512 whiteLookup512(const DitherTables& t, std::uint32_t row) {
    const std::uint8_t* white = t.whiteColumns[row];
    return {{_mm512_loadu_si512(white), _mm512_loadu_si512(white + 64)},
            {_mm512_loadu_si512(white + 128), _mm512_loadu_si512(white + 192)},
            _mm512_set1_epi64(static_cast<long long>(0x8040201008040201ull))};
}

// 64 reversed pixel values to 8 output bytes.
std::uint64_t whiteBytes512(__m512i values, const WhiteLookup512& w) {
    const __m512i below = _mm512_permutex2var_epi8(w.below[0], values, w.below[1]);
    const __m512i above = _mm512_permutex2var_epi8(w.above[0], values, w.above[1]);
    const __m512i bits = _mm512_mask_blend_epi8(_mm512_movepi8_mask(values), below, above);
    return _mm512_test_epi8_mask(bits, w.column);
}

void eightBitAvx512(const LineSource& line, const DitherTables& t, std::uint32_t row) {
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
void twoBitPlanarAvx512(const LineSource& line, const DitherTables& t, std::uint32_t row) {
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

void trueColorAvx512(const LineSource& line, const DitherTables& t, std::uint32_t row) {
    const __m512i white = _mm512_loadu_si512(t.whiteColumns[row]);  // levels 0..63
    const __m512i column = _mm512_set1_epi64(static_cast<long long>(kColumnBits));
    alignas(64) std::uint8_t reverse[64];  // within 16-byte lanes, as the byte shuffle takes its indices
    for (std::uint32_t i = 0; i < 64; ++i) reverse[i] = static_cast<std::uint8_t>((i & 8) | (7 - (i & 7)));
    const __m512i reversed = _mm512_load_si512(reverse);
    const std::uint32_t whole = wholeGroups(PixelLayout::trueColor, line);
    std::uint8_t* work = line.workSegment;
    std::uint32_t k = 0;
    for (; k + 8 <= whole; k += 8) {  // 64 pixels, 8 output bytes
        const std::uint8_t* source = work + 8 * k;
        const __m512i pixels = trueColorLevels<X86Lanes512>(source, line.stride);
        const __m512i levels = _mm512_shuffle_epi8(pixels, reversed);
        const std::uint64_t out = _mm512_test_epi8_mask(_mm512_maskz_permutexvar_epi8(~0ull, levels, white), column);
        std::memcpy(work + k, &out, sizeof out);
    }
    finishGroups<PixelLayout::trueColor, 3>(line, t, row, k);
}

template <std::uint32_t Planes>
struct TwoBitPlanarAvx512 {
    static constexpr LineKernel line = twoBitPlanarAvx512<Planes>;
};

}  // namespace

constexpr DitherKernels kDitherKernels = {
    .level = kLevel,
    .oneBitPlanar = oneBitPlanarKernels<Vector512Access>(),
    .twoBitPlanar = byPlaneCount<TwoBitPlanarAvx512>(),
    .eightBit = eightBitAvx512,
    .trueColor = trueColorAvx512,
};

}  // namespace kestrane::KESTRANE_LEVEL
