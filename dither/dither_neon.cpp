// The dithering kernels of the neon level: planar 1 bit in the compilers'
// generic vectors, which are NEON registers here; 8, 4 and packed 2 bits by
// NEON's table lookups, 16 pixels' white bits at once. Planar 2 bits and
// true colour keep the portable kernels.
#include <arm_neon.h>

#include <cstring>

#include "dither/dither_kernels_common.h"
#include "picture/lanes.h"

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

void eightBitNeon(const LineSource& line, const DitherTables& t, std::uint32_t row) {
    const std::uint8_t* white = t.whiteColumns[row];
    const uint8x16x4_t quarter[4] = {vld1q_u8_x4(white), vld1q_u8_x4(white + 64), vld1q_u8_x4(white + 128),
                                     vld1q_u8_x4(white + 192)};
    // Pixel q of a group is bit 7 - q of its byte.
    const uint8x16_t column = {0x80, 0x40, 0x20, 0x10, 8, 4, 2, 1, 0x80, 0x40, 0x20, 0x10, 8, 4, 2, 1};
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
            bits[j] = vandq_u8(w, column);
        }
        const uint8x16_t fours = sumsOfFours(bits[0], bits[1], bits[2], bits[3]);
        vst1_u8(work + k, vget_low_u8(vpaddq_u8(fours, fours)));
    }
    finishGroups<PixelLayout::eightBit, 1>(line, t, row, k);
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

void twoBitNeon(const LineSource& line, const DitherTables& t, std::uint32_t row) {
    const NibbleShuffles s = twoBitShuffles(t, row);
    const uint8x16_t high = vld1q_u8(s.high);
    const uint8x16_t low = vld1q_u8(s.low);
    const uint8x16_t places = vreinterpretq_u8_u16(vdupq_n_u16(kTwoBitPlaces));
    const std::uint32_t whole = wholeGroups(PixelLayout::twoBitSinglePlane, line);
    std::uint8_t* work = line.workSegment;
    std::uint32_t k = 0;
    for (; k + 16 <= whole; k += 16) {  // 32 source bytes, 16 output bytes
        const std::uint8_t* source = work + 2 * k;
        const uint8x16_t first = vandq_u8(nibbleBits(source, high, low), places);
        const uint8x16_t second = vandq_u8(nibbleBits(source + 16, high, low), places);
        vst1q_u8(work + k, vpaddq_u8(first, second));
    }
    finishGroups<PixelLayout::twoBitSinglePlane, 1>(line, t, row, k);
}

}  // namespace

void addDitherKernelsNeon(DitherKernels& kernels) {
    setOneBitPlanarKernels<Vector128Access>(kernels.oneBitPlanar);
    kernels.eightBit = eightBitNeon;
    kernels.fourBit = fourBitNeon;
    kernels.twoBitSinglePlane = twoBitNeon;
}
