// The dithering kernels of the ssse3 level: 16-byte byte shuffles for the
// packed 2- and 4-bit layouts, planar 2 bits and true colour.
#include "dither/dither_x86_shared.h"
#include "simd/level.h"

namespace kestrane::KESTRANE_LEVEL {

namespace {

// ---- 16-byte vectors with byte shuffles ----

struct Shuffles128 {
    __m128i high;
    __m128i low;
};

Shuffles128 load128(const NibbleShuffles& s) {
    return {_mm_load_si128(reinterpret_cast<const __m128i*>(s.high)),
            _mm_load_si128(reinterpret_cast<const __m128i*>(s.low))};
}

__m128i nibbleBits128(const std::uint8_t* source, const Shuffles128& s) {
    const __m128i nibble = _mm_set1_epi8(0x0F);
    const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(source));
    return _mm_or_si128(_mm_shuffle_epi8(s.high, _mm_and_si128(_mm_srli_epi16(x, 4), nibble)),
                        _mm_shuffle_epi8(s.low, _mm_and_si128(x, nibble)));
}

// 16 source bytes, 8 groups: each pair of bytes added into a 16-bit word.
__m128i twoBitSums128(const std::uint8_t* source, const Shuffles128& s) {
    const __m128i placed = _mm_and_si128(nibbleBits128(source, s), _mm_set1_epi16(kTwoBitPlaces));
    return _mm_maddubs_epi16(placed, _mm_set1_epi8(1));
}

// 16 source bytes, 4 groups: each four bytes added into a 32-bit word.
__m128i fourBitSums128(const std::uint8_t* source, const Shuffles128& s) {
    const __m128i placed = _mm_and_si128(nibbleBits128(source, s), _mm_set1_epi32(kFourBitPlaces));
    return _mm_madd_epi16(_mm_maddubs_epi16(placed, _mm_set1_epi8(1)), _mm_set1_epi16(1));
}

void twoBitSsse3(const LineSource& line, const DitherTables& t, std::uint32_t row) {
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

void fourBitSsse3(const LineSource& line, const DitherTables& t, std::uint32_t row) {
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
void twoBitPlanarSsse3(const LineSource& line, const DitherTables& t, std::uint32_t row) {
    const Shuffles128 highField = load128(fieldPlaneShuffles.s[0]);
    const Shuffles128 lowField = load128(fieldPlaneShuffles.s[1]);
    // 32 source bytes of each plane, 16 output bytes.
    twoBitPlanarLine<Vector128Access, Planes>(line, t, row, [&](const std::uint8_t* source, Lanes128& low,
                                                                Lanes128& high) {
        low = (Lanes128)_mm_packus_epi16(twoBitSums128(source, lowField), twoBitSums128(source + 16, lowField));
        high = (Lanes128)_mm_packus_epi16(twoBitSums128(source, highField), twoBitSums128(source + 16, highField));
    });
}

// ---- True colour ----
// The luminance of even pixels is formed in the low byte of each 16-bit lane
// and that of odd pixels in the high byte; both fit a byte again (0..63), so
// the pixels come back in line order without a pack. Each group's levels are
// then reversed in their 8-byte lane, so that byte q is column 7 - q, whose
// white bit is bit q, and looked up in the row's first 64 white-column bytes.


// 30 R + 59 G + 11 B of the even or odd pixels, divided by 400. The weights
// of the byte-pair multiply-add are {w, 0} in a lane for its even byte
// (shift 0) and {0, w} for its odd one (shift 8).
__m128i levels128(__m128i r, __m128i g, __m128i b, int shift) {
    const __m128i sum = _mm_add_epi16(
        _mm_add_epi16(_mm_maddubs_epi16(r, _mm_set1_epi16(static_cast<short>(kWeights[0] << shift))),
                      _mm_maddubs_epi16(g, _mm_set1_epi16(static_cast<short>(kWeights[1] << shift)))),
        _mm_maddubs_epi16(b, _mm_set1_epi16(static_cast<short>(kWeights[2] << shift))));
    return _mm_srli_epi16(_mm_mulhi_epu16(sum, _mm_set1_epi16(static_cast<short>(kLuminanceMultiplier))),
                          kLuminanceShift);
}

__m128i trueColorLevels128(const std::uint8_t* source, std::uint32_t stride) {
    const __m128i r = _mm_loadu_si128(reinterpret_cast<const __m128i*>(source));
    const __m128i g = _mm_loadu_si128(reinterpret_cast<const __m128i*>(source + stride));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(source + 2 * stride));
    return _mm_or_si128(levels128(r, g, b, 0), _mm_slli_epi16(levels128(r, g, b, 8), 8));
}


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
