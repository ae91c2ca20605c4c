// The dithering kernels of the neon level: planar 1 bit in the compilers'
// generic vectors, which are NEON registers here; 8, 4 and 2 bits and true
// colour by NEON's table lookups or the level bounds, 16 pixels' white
// bits at once; planar 2 bits gathers its bit planes by the same lookups.
#include <arm_neon.h>

#include <cstring>

#include "dither/dither_kernels_common.h"
#include "simd/lanes.h"
#include "simd/level.h"

namespace kestrane::KESTRANE_LEVEL {

namespace {

struct Vector128Access {
    using Vector = Lanes128;
    static void load(Vector& v, const std::uint8_t* bytes) { std::memcpy(&v, bytes, sizeof v); }
    static void store(std::uint8_t* bytes, const Vector& v) { std::memcpy(bytes, &v, sizeof v); }
};

// Each byte of a group keeps its bits, which no other byte of the group has:
// pairwise sums of neighbouring bytes put a group's bits together. Four
// vectors of groups of 4 bytes give sixteen output bytes.
[[gnu::always_inline]] inline uint8x16_t sumsOfFours(uint8x16_t a, uint8x16_t b, uint8x16_t c, uint8x16_t d) {
    return vpaddq_u8(vpaddq_u8(a, b), vpaddq_u8(c, d));
}

// The white bits of the pixels in the sixteen source bytes at `source`,
// looked up by nibble.
[[gnu::always_inline]] inline uint8x16_t nibbleBits(const std::uint8_t* source, uint8x16_t high, uint8x16_t low) {
    const uint8x16_t x = vld1q_u8(source);
    return vorrq_u8(vqtbl1q_u8(high, vshrq_n_u8(x, 4)), vqtbl1q_u8(low, vandq_u8(x, vdupq_n_u8(0x0F))));
}

// Pixel q of a group is bit 7 - q of its byte.
const uint8x16_t kColumns = {0x80, 0x40, 0x20, 0x10, 8, 4, 2, 1, 0x80, 0x40, 0x20, 0x10, 8, 4, 2, 1};

// Eight output bytes from the white bits of 64 pixels, four vectors in line order.
[[gnu::always_inline]] inline uint8x8_t groupBytes(const uint8x16_t (&bits)[4]) {
    const uint8x16_t fours = sumsOfFours(bits[0], bits[1], bits[2], bits[3]);
    return vget_low_u8(vpaddq_u8(fours, fours));
}

void eightBitNeon(const LineSource& line, const DitherTables& t, std::uint32_t row) {
    const std::uint8_t* white = t.whiteColumns[row];
    const uint8x16x4_t quarter[4] = {vld1q_u8_x4(white), vld1q_u8_x4(white + 64), vld1q_u8_x4(white + 128),
                                     vld1q_u8_x4(white + 192)};
    const std::uint32_t whole = wholeGroups(PixelLayout::eightBit, line);
    std::uint8_t* work = line.workSegment;
    std::uint32_t k = 0;
    for (; k + 8 <= whole; k += 8) {  // 64 source bytes, 8 output bytes
        uint8x16_t bits[4];
        for (std::uint32_t j = 0; j < 4; ++j) {
            const uint8x16_t v = vld1q_u8(work + 8 * k + 16 * j);
            // A lookup past its table's 64 bytes leaves the byte as it was.
            uint8x16_t w = vqtbl4q_u8(quarter[0], v);
            w = vqtbx4q_u8(w, quarter[1], vsubq_u8(v, vdupq_n_u8(64)));
            w = vqtbx4q_u8(w, quarter[2], vsubq_u8(v, vdupq_n_u8(128)));
            w = vqtbx4q_u8(w, quarter[3], vsubq_u8(v, vdupq_n_u8(192)));
            bits[j] = vandq_u8(w, kColumns);
        }
        vst1_u8(work + k, groupBytes(bits));
    }
    finishGroups<PixelLayout::eightBit, 1>(line, t, row, k);
}

// The weighted sums 30 R + 59 G + 11 B of eight pixels.
[[gnu::always_inline]] inline uint16x8_t weightedSums(uint8x8_t red, uint8x8_t green, uint8x8_t blue) {
    uint16x8_t sum = vmull_u8(red, vdup_n_u8(kWeights[0]));
    sum = vmlal_u8(sum, green, vdup_n_u8(kWeights[1]));
    return vmlal_u8(sum, blue, vdup_n_u8(kWeights[2]));
}

// The levels of eight pixels: their sums divided by 400.
[[gnu::always_inline]] inline uint8x8_t levelsOf(uint16x8_t sum) {
    const uint16x4_t multiplier = vdup_n_u16(kLuminanceMultiplier);
    const uint16x8_t high = vcombine_u16(vshrn_n_u32(vmull_u16(vget_low_u16(sum), multiplier), 16),
                                         vshrn_n_u32(vmull_u16(vget_high_u16(sum), multiplier), 16));
    return vmovn_u16(vshrq_n_u16(high, kLuminanceShift));
}

// True colour, 64 pixels at a time: white where the weighted sum lies above
// its column's bound, when the table allows that; else by the level's white
// bits, looked up in the row's first 64 white-column bytes.
void trueColorNeon(const LineSource& line, const DitherTables& t, std::uint32_t row) {
    const bool byBounds = t.whiteFromLevelBound;
    const int16x8_t bounds = vld1q_s16(t.whiteAboveSum[row]);
    const uint8x16x4_t white = vld1q_u8_x4(t.whiteColumns[row]);
    const std::uint32_t whole = wholeGroups(PixelLayout::trueColor, line);
    std::uint8_t* work = line.workSegment;
    const std::uint32_t stride = line.stride;
    std::uint32_t k = 0;
    for (; k + 8 <= whole; k += 8) {  // 64 pixels, 8 output bytes
        uint8x16_t bits[4];
        for (std::uint32_t j = 0; j < 4; ++j) {
            const std::uint8_t* source = work + 8 * k + 16 * j;
            const uint8x16_t red = vld1q_u8(source);
            const uint8x16_t green = vld1q_u8(source + stride);
            const uint8x16_t blue = vld1q_u8(source + 2 * stride);
            const uint16x8_t first = weightedSums(vget_low_u8(red), vget_low_u8(green), vget_low_u8(blue));
            const uint16x8_t second = weightedSums(vget_high_u8(red), vget_high_u8(green), vget_high_u8(blue));
            uint8x16_t whites;
            if (byBounds) {
                whites = vcombine_u8(vmovn_u16(vcgtq_s16(vreinterpretq_s16_u16(first), bounds)),
                                     vmovn_u16(vcgtq_s16(vreinterpretq_s16_u16(second), bounds)));
            } else {
                whites = vqtbl4q_u8(white, vcombine_u8(levelsOf(first), levelsOf(second)));
            }
            bits[j] = vandq_u8(whites, kColumns);
        }
        vst1_u8(work + k, groupBytes(bits));
    }
    finishGroups<PixelLayout::trueColor, 3>(line, t, row, k);
}

void fourBitNeon(const LineSource& line, const DitherTables& t, std::uint32_t row) {
    const NibbleShuffles s = fourBitShuffles(t, row);
    const uint8x16_t high = vld1q_u8(s.high);
    const uint8x16_t low = vld1q_u8(s.low);
    const uint8x16_t places = vreinterpretq_u8_u32(vdupq_n_u32(kFourBitPlaces));
    const std::uint32_t whole = wholeGroups(PixelLayout::fourBit, line);
    std::uint8_t* work = line.workSegment;
    std::uint32_t k = 0;
    for (; k + 16 <= whole; k += 16) {  // 64 source bytes, 16 output bytes
        const std::uint8_t* source = work + 4 * k;
        uint8x16_t bits[4];
        for (std::uint32_t j = 0; j < 4; ++j) bits[j] = vandq_u8(nibbleBits(source + 16 * j, high, low), places);
        vst1q_u8(work + k, sumsOfFours(bits[0], bits[1], bits[2], bits[3]));
    }
    finishGroups<PixelLayout::fourBit, 1>(line, t, row, k);
}

// A 2-bit layout's table for NEON's lookups, and its sixteen groups of two
// bytes at `source`, each group's bytes added.
struct TwoBitLookup {
    uint8x16_t high;
    uint8x16_t low;
};

[[gnu::always_inline]] inline TwoBitLookup twoBitLookup(const NibbleShuffles& s) {
    return {vld1q_u8(s.high), vld1q_u8(s.low)};
}

[[gnu::always_inline]] inline uint8x16_t twoBitGroups(const std::uint8_t* source, const TwoBitLookup& l) {
    const uint8x16_t places = vreinterpretq_u8_u16(vdupq_n_u16(kTwoBitPlaces));
    const uint8x16_t first = vandq_u8(nibbleBits(source, l.high, l.low), places);
    const uint8x16_t second = vandq_u8(nibbleBits(source + 16, l.high, l.low), places);
    return vpaddq_u8(first, second);
}

void twoBitNeon(const LineSource& line, const DitherTables& t, std::uint32_t row) {
    const TwoBitLookup l = twoBitLookup(twoBitShuffles(t, row));
    const std::uint32_t whole = wholeGroups(PixelLayout::twoBitSinglePlane, line);
    std::uint8_t* work = line.workSegment;
    std::uint32_t k = 0;
    for (; k + 16 <= whole; k += 16) vst1q_u8(work + k, twoBitGroups(work + 2 * k, l));  // 32 source bytes
    finishGroups<PixelLayout::twoBitSinglePlane, 1>(line, t, row, k);
}

// Planar 2 bits: each plane's two bit planes gathered by the lookups of the
// field bits.
template <std::uint32_t Planes>
void twoBitPlanarNeon(const LineSource& line, const DitherTables& t, std::uint32_t row) {
    const TwoBitLookup highField = twoBitLookup(fieldPlaneShuffles.s[0]);
    const TwoBitLookup lowField = twoBitLookup(fieldPlaneShuffles.s[1]);
    // 32 source bytes of each plane, 16 output bytes.
    twoBitPlanarLine<Vector128Access, Planes>(line, t, row,
                                              [&](const std::uint8_t* source, Lanes128& low, Lanes128& high) {
                                                  low = vreinterpretq_u64_u8(twoBitGroups(source, lowField));
                                                  high = vreinterpretq_u64_u8(twoBitGroups(source, highField));
                                              });
}

template <std::uint32_t Planes>
struct TwoBitPlanarNeon {
    static constexpr LineKernel line = twoBitPlanarNeon<Planes>;
};

}  // namespace

constexpr DitherKernels kDitherKernels = {
    .level = kLevel,
    .twoBitSinglePlane = twoBitNeon,
    .oneBitPlanar = oneBitPlanarKernels<Vector128Access>(),
    .twoBitPlanar = byPlaneCount<TwoBitPlanarNeon>(),
    .fourBit = fourBitNeon,
    .eightBit = eightBitNeon,
    .trueColor = trueColorNeon,
};

}  // namespace kestrane::KESTRANE_LEVEL
