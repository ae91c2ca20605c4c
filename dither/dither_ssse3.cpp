// The dithering kernels of the ssse3 level: 16-byte byte shuffles for the
// packed 2- and 4-bit layouts, planar 2 bits and true colour.
#include "dither/dither_x86_shared.h"
#include "simd/level.h"

namespace kestrane::KESTRANE_LEVEL {

namespace {

// ---- 16-byte vectors with byte shuffles ----

void twoBitSsse3(const LineSource& line, const DitherTables& t, std::uint32_t row) {
    const Shuffles<X86Lanes128> s = loadShuffles<X86Lanes128>(twoBitShuffles(t, row));
    const std::uint32_t whole = wholeGroups(PixelLayout::twoBitSinglePlane, line);
    std::uint8_t* work = line.workSegment;
    std::uint32_t k = 0;
    for (; k + 16 <= whole; k += 16) {  // 32 source bytes, 16 output bytes
        const std::uint8_t* source = work + 2 * k;
        const __m128i out = _mm_packus_epi16(twoBitSums(source, s), twoBitSums(source + 16, s));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(work + k), out);
    }
    finishGroups<PixelLayout::twoBitSinglePlane, 1>(line, t, row, k);
}

void fourBitSsse3(const LineSource& line, const DitherTables& t, std::uint32_t row) {
    const Shuffles<X86Lanes128> s = loadShuffles<X86Lanes128>(fourBitShuffles(t, row));
    const std::uint32_t whole = wholeGroups(PixelLayout::fourBit, line);
    std::uint8_t* work = line.workSegment;
    std::uint32_t k = 0;
    for (; k + 16 <= whole; k += 16) {  // 64 source bytes, 16 output bytes
        const std::uint8_t* source = work + 4 * k;
        const __m128i first = _mm_packs_epi32(fourBitSums(source, s), fourBitSums(source + 16, s));
        const __m128i second = _mm_packs_epi32(fourBitSums(source + 32, s), fourBitSums(source + 48, s));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(work + k), _mm_packus_epi16(first, second));
    }
    finishGroups<PixelLayout::fourBit, 1>(line, t, row, k);
}

template <std::uint32_t Planes>
void twoBitPlanarSsse3(const LineSource& line, const DitherTables& t, std::uint32_t row) {
    const Shuffles<X86Lanes128> highField = loadShuffles<X86Lanes128>(fieldPlaneShuffles.s[0]);
    const Shuffles<X86Lanes128> lowField = loadShuffles<X86Lanes128>(fieldPlaneShuffles.s[1]);
    // 32 source bytes of each plane, 16 output bytes.
    twoBitPlanarLine<Vector128Access, Planes>(
        line, t, row, [&](const std::uint8_t* source, Lanes128& low, Lanes128& high) {
            low = (Lanes128)_mm_packus_epi16(twoBitSums(source, lowField), twoBitSums(source + 16, lowField));
            high = (Lanes128)_mm_packus_epi16(twoBitSums(source, highField), twoBitSums(source + 16, highField));
        });
}

// ---- True colour ----
// Each group's levels are reversed in their 8-byte lane, so that byte q is
// column 7 - q, whose white bit is bit q, and looked up in the row's first 64
// white-column bytes.

void trueColorSsse3(const LineSource& line, const DitherTables& t, std::uint32_t row) {
    if (t.whiteFromLevelBound) {  // fewer instructions than the look-ups
        finishGroups<PixelLayout::trueColor, 3>(line, t, row, trueColorGroupsByBounds128(line, t, row));
        return;
    }
    const std::uint8_t* white = t.whiteColumns[row];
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
        const __m128i v = _mm_shuffle_epi8(trueColorLevels<X86Lanes128>(work + 8 * k, line.stride), reversed);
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

template <std::uint32_t Planes>
struct TwoBitPlanarSsse3 {
    static constexpr LineKernel line = twoBitPlanarSsse3<Planes>;
};

}  // namespace

constexpr DitherKernels kDitherKernels = {
    .level = kLevel,
    .twoBitSinglePlane = twoBitSsse3,
    .twoBitPlanar = byPlaneCount<TwoBitPlanarSsse3>(),
    .fourBit = fourBitSsse3,
    .trueColor = trueColorSsse3,
};

}  // namespace kestrane::KESTRANE_LEVEL
