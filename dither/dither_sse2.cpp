// The dithering kernels of the sse2 level, which every x86-64 processor has:
// planar 1 bit, packed 4 bits and true colour, 16 bytes at a time, with no
// byte shuffle (the true-colour form, in dither_x86_shared.h, serves ssse3
// too). The packed and planar 2-bit layouts and 8 bits keep the portable
// kernels.
#include "dither/dither_x86_shared.h"
#include "simd/level.h"

namespace kestrane::KESTRANE_LEVEL {

namespace {

// ---- 4 bits ----
// 64 source bytes, 16 groups, in four vectors: group 4m + l in 32-bit lane l
// of vector m. Two exchanges of bits between the vectors put bit b of every
// pixel's value into vector b, so that a few operations find the white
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

// The white bits of the values in the pixels' order above (byte j of each
// lane: whether pixel 2j is white in its high nibble, pixel 2j + 1 in its low
// one), as the sixteen terms of an exclusive-or sum of products: term s, for
// the set s of value bits, is the exclusive or of the white bits of every
// value whose one bits all lie in s. Then the white bits of value v are the
// sum of the terms of the sets within v's one bits.
struct FourBitTerms {
    Lanes128 of[16];
};

// A value's white bits as one lane's four bytes: byte j holds pixel 2j's bit
// in its high nibble and pixel 2j + 1's in its low one. A plain array, as
// every table of a level file: the accessors of std::array, compiled here,
// could be the one copy the linker keeps for every file.
struct WhiteNibbleLanes {
    std::uint32_t of[256];
};

constexpr WhiteNibbleLanes whiteNibbleLanes = [] {
    WhiteNibbleLanes t{};
    for (std::uint32_t white = 0; white < 256; ++white) {
        for (std::uint32_t j = 0; j < 4; ++j) {
            const std::uint32_t high = (white & (0x80u >> 2 * j)) != 0 ? 0xF0 : 0;
            const std::uint32_t low = (white & (0x40u >> 2 * j)) != 0 ? 0x0F : 0;
            t.of[white] |= (high | low) << 8 * j;
        }
    }
    return t;
}();

// Once a row: the terms as lanes of 32 bits, then each in all four lanes.
[[gnu::always_inline]] inline void buildFourBitTerms(FourBitTerms& terms, const std::uint8_t* white) {
    std::uint32_t lane[16];
    for (std::uint32_t v = 0; v < 16; ++v) lane[v] = whiteNibbleLanes.of[white[v]];
    for (std::uint32_t bit = 1; bit < 16; bit <<= 1) {
        for (std::uint32_t v = 0; v < 16; ++v) {
            if ((v & bit) != 0) lane[v] ^= lane[v ^ bit];
        }
    }
    for (std::uint32_t v = 0; v < 16; ++v) terms.of[v] = (Lanes128)_mm_set1_epi32(static_cast<int>(lane[v]));
}

// The white bits of the pixels whose value bits are b[0..3]: the sum over
// the two low bits for each set of the two high ones, then over the high
// ones; fewer operations than selecting among the sixteen values.
[[gnu::always_inline]] inline Lanes128 whiteOfFourBits(const Lanes128* b, const FourBitTerms& terms) {
    const Lanes128* c = terms.of;
    const Lanes128 b01 = b[0] & b[1];
    const Lanes128 b23 = b[2] & b[3];
    Lanes128 low[4];
    for (std::uint32_t high = 0; high < 4; ++high) {
        const Lanes128* t = c + 4 * high;
        low[high] = t[0] ^ (b[0] & t[1]) ^ (b[1] & t[2]) ^ (b01 & t[3]);
    }
    return low[0] ^ (b[2] & low[1]) ^ (b[3] & low[2]) ^ (b23 & low[3]);
}

// The 16 output bytes of the 64 source bytes in v, in order.
[[gnu::always_inline]] inline __m128i fourBitBlock(Lanes128* v, const FourBitTerms& terms) {
    // Vector index m1 with place bit b1, then m0 with b0: vector b holds bit b of the values.
    exchangeBits<2>(v[0], v[2], 0x3333333333333333ull);
    exchangeBits<2>(v[1], v[3], 0x3333333333333333ull);
    exchangeBits<1>(v[0], v[1], 0x5555555555555555ull);
    exchangeBits<1>(v[2], v[3], 0x5555555555555555ull);
    // Places [l1 l0 j1 j0 | h m1 m0] within the vector (byte | bit).
    Lanes128 white = whiteOfFourBits(v, terms);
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
    FourBitTerms terms;
    buildFourBitTerms(terms, t.whiteColumns[row]);
    const std::uint32_t whole = wholeGroups(PixelLayout::fourBit, line);
    std::uint8_t* const work = line.workSegment;
    std::uint32_t k = 0;
    for (; k + 16 <= whole; k += 16) {  // 64 source bytes, 16 output bytes
        Lanes128 v[4];
        for (std::uint32_t m = 0; m < 4; ++m) Vector128Access::load(v[m], work + 4 * k + 16 * m);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(work + k), fourBitBlock(v, terms));
    }
    finishGroups<PixelLayout::fourBit, 1>(line, t, row, k);
}

// ---- True colour ----
// By the level bounds when the table allows them, else level by level.

void trueColorSse2(const LineSource& line, const DitherTables& t, std::uint32_t row) {
    const std::uint32_t done = t.whiteFromLevelBound ? trueColorGroupsByBounds128(line, t, row) : 0;
    finishGroups<PixelLayout::trueColor, 3>(line, t, row, done);
}

}  // namespace

constexpr DitherKernels kDitherKernels = {
    .level = kLevel,
    .oneBitPlanar = oneBitPlanarKernels<Vector128Access>(),
    .fourBit = fourBitSse2,
    .trueColor = trueColorSse2,
};

}  // namespace kestrane::KESTRANE_LEVEL
