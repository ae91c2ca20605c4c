// The dithering kernels of the sse2 level, which every x86-64 processor has:
// planar 1 bit, packed 4 bits and true colour, 16 bytes at a time, with no
// byte shuffle. The packed 2-bit and planar 2-bit layouts and 8 bits gain
// nothing from such vectors and keep the portable kernels.
#include "dither/dither_x86_shared.h"

namespace {

// ---- 4 bits ----
// 64 source bytes, 16 groups, in four vectors: group 4m + l in 32-bit lane l
// of vector m. Two exchanges of bits between the vectors put bit b of every
// pixel's value into vector b, so that the planar selection picks the white
// bits of all 128 pixels at once; the pixels then stand in an order of their
// own, and a few bit and byte moves within the one result vector put each
// pixel's bit in its place in the output bytes.
//
// Each move is named by the index bits of a bit's place. In vector m, byte
// 4l + j of a lane holds pixels 2j (high nibble, h = 1) and 2j + 1 (h = 0)
// of group 4m + l: bit b of a value stands at bit 4h + b, so the vector index
// is m and the place within a lane is [j1 j0 h b1 b0]. The output wants
// group k = 4m + l in byte k and pixel p = 2j + 1 - h in bit 7 - p, that is
// bit [~j1 ~j0 h] of its byte.

// Swaps the bits of `high` that `mask` selects with those of `low` Shift places above them.
template <int Shift>
[[gnu::always_inline]] inline void exchangeBits(Lanes128& low, Lanes128& high, std::uint64_t mask) {
    const Lanes128 t = ((low >> Shift) ^ high) & Lanes128{mask, mask};
    high ^= t;
    low ^= t << Shift;
}

// Swaps the bits of `x` that `mask` selects with those Shift places above them.
template <int Shift>
[[gnu::always_inline]] inline void swapBits(Lanes128& x, std::uint64_t mask) {
    const Lanes128 t = ((x >> Shift) ^ x) & Lanes128{mask, mask};
    x ^= t ^ (t << Shift);
}

// The leaves of the selection for the pixels' order above: byte j of each
// lane holds, in its high nibble, whether pixel 2j of a value is white, and
// in its low nibble whether pixel 2j + 1 is; value 2a, and its difference to
// value 2a + 1.
struct FourBitLeaves {
    Lanes128 even[8];
    Lanes128 diff[8];
};

[[gnu::always_inline]] inline void buildFourBitLeaves(FourBitLeaves& leaves, const std::uint8_t* white) {
    Lanes128 byValue[16];
    for (std::uint32_t v = 0; v < 16; ++v) {
        std::uint8_t lanes[16];
        for (std::uint32_t i = 0; i < 16; ++i) {
            const std::uint32_t j = i % 4;
            const bool high = (white[v] & (0x80 >> 2 * j)) != 0;
            const bool low = (white[v] & (0x40 >> 2 * j)) != 0;
            lanes[i] = static_cast<std::uint8_t>((high ? 0xF0 : 0) | (low ? 0x0F : 0));
        }
        std::memcpy(&byValue[v], lanes, sizeof lanes);
    }
    for (std::uint32_t a = 0; a < 8; ++a) {
        leaves.even[a] = byValue[2 * a];
        leaves.diff[a] = byValue[2 * a] ^ byValue[2 * a + 1];
    }
}

// The 16 output bytes of the 64 source bytes in v, in order.
[[gnu::always_inline]] inline __m128i fourBitBlock(Lanes128* v, const FourBitLeaves& leaves) {
    // Vector index m1 with place bit b1, then m0 with b0: vector b holds bit b of the values.
    exchangeBits<2>(v[0], v[2], 0x3333333333333333ull);
    exchangeBits<2>(v[1], v[3], 0x3333333333333333ull);
    exchangeBits<1>(v[0], v[1], 0x5555555555555555ull);
    exchangeBits<1>(v[2], v[3], 0x5555555555555555ull);
    // Places [l1 l0 j1 j0 | h m1 m0] within the vector (byte | bit).
    Lanes128 white;
    whiteByPlanes<Lanes128, 4>(white, v, leaves.even, leaves.diff);
    swapBits<14>(white, 0x0000CCCC0000CCCCull);  // j1 with m1: [l1 l0 m1 j0 | h j1 m0]
    swapBits<7>(white, 0x00AA00AA00AA00AAull);   // j0 with m0: [l1 l0 m1 m0 | h j1 j0]
    swapBits<6>(white, 0x0303030303030303ull);   // h and j1 become ~j1 and ~h
    swapBits<3>(white, 0x1111111111111111ull);   // ~h and j0 become ~j0 and h: [l1 l0 m1 m0 | ~j1 ~j0 h]
    // Byte 4l + m to byte 4m + l.
    const __m128i x = (__m128i)white;
    const __m128i half = _mm_unpacklo_epi8(x, _mm_srli_si128(x, 8));
    return _mm_unpacklo_epi8(half, _mm_srli_si128(half, 8));
}

void fourBitSse2(const LineSource& line, const DitherTables& t, std::uint32_t row) {
    FourBitLeaves leaves;
    buildFourBitLeaves(leaves, t.whiteColumns[row]);
    const std::uint32_t whole = wholeGroups(PixelLayout::fourBit, line);
    std::uint8_t* const work = line.workSegment;
    std::uint32_t k = 0;
    for (; k + 16 <= whole; k += 16) {  // 64 source bytes, 16 output bytes
        Lanes128 v[4];
        for (std::uint32_t m = 0; m < 4; ++m) Vector128Access::load(v[m], work + 4 * k + 16 * m);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(work + k), fourBitBlock(v, leaves));
    }
    finishGroups<PixelLayout::fourBit, 1>(line, t, row, k);
}

// ---- True colour ----

void trueColorSse2(const LineSource& line, const DitherTables& t, std::uint32_t row) {
    const std::uint32_t done = t.whiteFromLevelBound ? trueColorGroupsByBounds128(line, t, row) : 0;
    finishGroups<PixelLayout::trueColor, 3>(line, t, row, done);
}

}  // namespace

void addDitherKernelsSse2(DitherKernels& kernels) {
    setOneBitPlanarKernels<Vector128Access>(kernels.oneBitPlanar);
    kernels.fourBit = fourBitSse2;
    kernels.trueColor = trueColorSse2;
}
