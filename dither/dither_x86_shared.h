// What the x86-64 levels' dithering kernels share: the vector types, the
// 16-byte loads and stores every x86-64 processor has, and true colour by the
// level bounds in SSE2 instructions. Included only by the level files, in
// their level's namespace (simd/level.h).
#pragma once

#include <immintrin.h>

#include <cstdint>

#include "dither/dither_kernels_common.h"
#include "simd/lanes.h"
#include "simd/level.h"
#include "simd/x86_lanes.h"

namespace kestrane::KESTRANE_LEVEL {

// The planar selection needs only bitwise operators on lanes of 64 bits.
// They are loaded and stored by the unaligned intrinsics: a byte copy would
// move them through the stack in halves.

struct Vector128Access {
    using Vector = Lanes128;
    static void load(Vector& v, const std::uint8_t* bytes) {
        v = (Vector)_mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes));
    }
    static void store(std::uint8_t* bytes, const Vector& v) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(bytes), (__m128i)v);
    }
};

// True colour: the bit of each byte's column once a group's levels stand
// reversed in their lane.
constexpr std::uint64_t kColumnBits = 0x8040201008040201ull;  // byte q: bit q

// True colour with the level bounds, in SSE2 instructions alone: the
// weighted sums of 8 pixels in 16-bit lanes, each against its column's bound,
// and the comparisons' bytes gathered by pmovmskb in pixel order, pixel 0 in
// the lowest bit; each output byte wants them the other way round. Returns
// the groups done, 8 at a time.

[[gnu::always_inline]] inline std::uint64_t reverseBitsOfBytes(std::uint64_t x) {
    x = (x >> 1 & 0x5555555555555555ull) | (x & 0x5555555555555555ull) << 1;
    x = (x >> 2 & 0x3333333333333333ull) | (x & 0x3333333333333333ull) << 2;
    return (x >> 4 & 0x0F0F0F0F0F0F0F0Full) | (x & 0x0F0F0F0F0F0F0F0Full) << 4;
}

[[gnu::always_inline]] inline __m128i weightedSums128(__m128i red, __m128i green, __m128i blue) {
    return _mm_add_epi16(_mm_add_epi16(_mm_mullo_epi16(red, _mm_set1_epi16(kWeights[0])),
                                       _mm_mullo_epi16(green, _mm_set1_epi16(kWeights[1]))),
                         _mm_mullo_epi16(blue, _mm_set1_epi16(kWeights[2])));
}

[[gnu::always_inline]] inline std::uint32_t trueColorGroupsByBounds128(const LineSource& line, const DitherTables& t,
                                                                       std::uint32_t row) {
    const __m128i bounds = _mm_loadu_si128(reinterpret_cast<const __m128i*>(t.whiteAboveSum[row]));
    const __m128i zero = _mm_setzero_si128();
    const std::uint32_t whole = wholeGroups(PixelLayout::trueColor, line);
    std::uint8_t* const work = line.workSegment;
    const std::uint32_t stride = line.stride;
    std::uint32_t k = 0;
    for (; k + 8 <= whole; k += 8) {  // 64 pixels, 8 output bytes
        std::uint64_t bits = 0;
        for (std::uint32_t q = 0; q < 4; ++q) {
            const std::uint8_t* source = work + 8 * k + 16 * q;
            const __m128i r = _mm_loadu_si128(reinterpret_cast<const __m128i*>(source));
            const __m128i g = _mm_loadu_si128(reinterpret_cast<const __m128i*>(source + stride));
            const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(source + 2 * stride));
            const __m128i first =
                weightedSums128(_mm_unpacklo_epi8(r, zero), _mm_unpacklo_epi8(g, zero), _mm_unpacklo_epi8(b, zero));
            const __m128i second =
                weightedSums128(_mm_unpackhi_epi8(r, zero), _mm_unpackhi_epi8(g, zero), _mm_unpackhi_epi8(b, zero));
            const __m128i white = _mm_packs_epi16(_mm_cmpgt_epi16(first, bounds), _mm_cmpgt_epi16(second, bounds));
            bits |= static_cast<std::uint64_t>(static_cast<std::uint32_t>(_mm_movemask_epi8(white))) << (16 * q);
        }
        bits = reverseBitsOfBytes(bits);
        std::memcpy(work + k, &bits, sizeof bits);
    }
    return k;
}

#if defined(__SSSE3__)
// ---- Byte shuffles by nibble, at every width from ssse3 on ----

// A layout's two nibble tables, in every 16-byte lane of the width.
template <class W>
struct Shuffles {
    typename W::V high;
    typename W::V low;
};

template <class W>
Shuffles<W> loadShuffles(const NibbleShuffles& s) {
    return {W::loadInEveryLane(s.high), W::loadInEveryLane(s.low)};
}

// The white bits of each source byte, looked up by its two nibbles.
template <class W>
typename W::V nibbleBits(const std::uint8_t* source, const Shuffles<W>& s) {
    const typename W::V nibble = W::bytes(0x0F);
    const typename W::V x = W::load(source);
    return W::bitOr(W::lookUp(s.high, W::bitAnd(W::wordsRight(x, 4), nibble)), W::lookUp(s.low, W::bitAnd(x, nibble)));
}

// A vector of source bytes of 2-bit pixels: each pair of bytes added into a 16-bit word.
template <class W>
typename W::V twoBitSums(const std::uint8_t* source, const Shuffles<W>& s) {
    const typename W::V placed = W::bitAnd(nibbleBits(source, s), W::words(static_cast<std::uint16_t>(kTwoBitPlaces)));
    return W::addBytePairs(placed, W::bytes(1));
}

// A vector of source bytes of 4-bit pixels: each four bytes added into a 32-bit word.
template <class W>
typename W::V fourBitSums(const std::uint8_t* source, const Shuffles<W>& s) {
    const typename W::V placed = W::bitAnd(nibbleBits(source, s), W::doubleWords(kFourBitPlaces));
    return W::addWordPairs(W::addBytePairs(placed, W::bytes(1)), W::words(1));
}

// ---- True colour ----
// The luminance of even pixels is formed in the low byte of each 16-bit lane
// and that of odd pixels in the high byte; both fit a byte again (0..63), so
// the pixels come back in line order without a pack.

// 30 R + 59 G + 11 B of the even or odd pixels, divided by 400. The weights
// of the byte-pair multiply-add are {w, 0} in a lane for its even byte
// (shift 0) and {0, w} for its odd one (shift 8).
template <class W>
typename W::V luminanceLevels(typename W::V r, typename W::V g, typename W::V b, int shift) {
    auto weight = [&](std::uint32_t c) { return W::words(static_cast<std::uint16_t>(kWeights[c] << shift)); };
    const typename W::V sum = W::addWords(W::addWords(W::addBytePairs(r, weight(0)), W::addBytePairs(g, weight(1))),
                                          W::addBytePairs(b, weight(2)));
    return W::wordsRight(W::highProducts(sum, W::words(kLuminanceMultiplier)), kLuminanceShift);
}

// The levels of a vector of pixels whose red bytes start at `source`, green
// and blue a plane line apart each, in line order.
template <class W>
typename W::V trueColorLevels(const std::uint8_t* source, std::uint32_t stride) {
    const typename W::V r = W::load(source);
    const typename W::V g = W::load(source + stride);
    const typename W::V b = W::load(source + 2 * stride);
    return W::bitOr(luminanceLevels<W>(r, g, b, 0), W::wordsLeft(luminanceLevels<W>(r, g, b, 8), 8));
}
#endif

}  // namespace kestrane::KESTRANE_LEVEL
