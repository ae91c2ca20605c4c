// What the portable and the vector kernels share: how many groups of a line
// lie wholly in its decoded bytes, the plain per-group finish of a line, the
// selection of white bits by the planes' bits, written once for any word or
// vector type with bitwise operators, and the nibble tables of the levels
// with byte shuffles or table lookups. Every level's file compiles it with
// its own instructions, in its level's namespace (simd/level.h).
#pragma once

#include <array>
#include <cstdint>
#include <cstring>

#include "dither/dither_kernels.h"
#include "simd/level.h"

namespace kestrane::KESTRANE_LEVEL {

// Source bytes of one plane that one output byte reads.
constexpr std::uint32_t bytesPerGroup(PixelLayout layout) {
    switch (layout) {
        case PixelLayout::oneBitPlanar:
            return 1;
        case PixelLayout::twoBitSinglePlane:
        case PixelLayout::twoBitPlanar:
            return 2;
        case PixelLayout::fourBit:
            return 4;
        case PixelLayout::eightBit:
        case PixelLayout::trueColor:
            return 8;
    }
    return 8;
}

// The luminance level is the weighted sum divided by this: it is L or more
// exactly when the sum reaches 400 L.
constexpr std::uint32_t kLuminanceDivisor = 400;

// The luminance weights of red, green and blue.
constexpr std::uint16_t kWeights[3] = {30, 59, 11};

// The luminance level 0..63 of a true-colour pixel.
constexpr std::uint8_t luminanceLevel(std::uint8_t red, std::uint8_t green, std::uint8_t blue) {
    const std::uint32_t sum =
        std::uint32_t{kWeights[0]} * red + std::uint32_t{kWeights[1]} * green + std::uint32_t{kWeights[2]} * blue;
    return static_cast<std::uint8_t>(sum / kLuminanceDivisor);
}

// The vector kernels divide the weighted sum (at most 25,500) by 400 as the
// high half of its product with 5,243, shifted right by 5: exact for every sum.
constexpr std::uint32_t kLuminanceMultiplier = 5243;
constexpr std::uint32_t kLuminanceShift = 5;
constexpr bool luminanceByMultiplyIsExact() {
    for (std::uint32_t sum = 0; sum <= 25500; ++sum) {
        if ((sum * kLuminanceMultiplier >> 16 >> kLuminanceShift) != sum / 400) return false;
    }
    return true;
}
static_assert(luminanceByMultiplyIsExact());

// Groups whose source bytes were all decoded: the vector loops stay below it.
inline std::uint32_t wholeGroups(PixelLayout layout, const LineSource& line) {
    const std::uint32_t decoded = line.decodedBytes / bytesPerGroup(layout);
    return line.groups < decoded ? line.groups : decoded;
}

// The four 2-bit fields of a byte, high bits first: field m in bits 8m and 8m + 1.
struct FieldSpread {
    std::uint32_t of[256];
};

constexpr FieldSpread fieldSpread = [] {
    FieldSpread spread{};
    for (std::uint32_t b = 0; b < 256; ++b) {
        spread.of[b] = (b >> 6) | ((b >> 4) & 3) << 8 | ((b >> 2) & 3) << 16 | (b & 3) << 24;
    }
    return spread;
}();

// Planar selection for a word or vector of output bytes: bits[p] holds bit p
// of every pixel's value (plane p), even[a] and diff[a] the white columns of
// value 2a and their difference to value 2a + 1, repeated in every byte. The
// lower half of the values first, then the upper, then bit Bits - 1 picks:
// depth first, so that few partial results are alive at once. Passed by
// pointer and always inlined: vectors then never cross a call between
// functions compiled for different processors.
template <class V, std::uint32_t Bits>
[[gnu::always_inline]] inline void whiteByPlanes(V& out, const V* bits, const V* even, const V* diff) {
    if constexpr (Bits == 1) {
        out = even[0] ^ (bits[0] & diff[0]);
    } else {
        constexpr std::uint32_t halfOfPairs = 1u << (Bits - 2);
        V low;
        V high;
        whiteByPlanes<V, Bits - 1>(low, bits, even, diff);
        whiteByPlanes<V, Bits - 1>(high, bits, even + halfOfPairs, diff + halfOfPairs);
        out = low ^ (bits[Bits - 1] & (low ^ high));
    }
}

// The leaves of whiteByPlanes for values of `Bits` bits, each white-column
// byte repeated over the word or vector.
template <class V, std::uint32_t Bits>
[[gnu::always_inline]] inline void repeatWhiteColumns(const std::uint8_t* white, V (&even)[1u << (Bits - 1)],
                                                      V (&diff)[1u << (Bits - 1)]) {
    for (std::uint32_t a = 0; a < (1u << (Bits - 1)); ++a) {
        std::uint8_t repeated[sizeof(V)];
        std::memset(repeated, white[2 * a], sizeof(V));
        std::memcpy(&even[a], repeated, sizeof(V));
        std::memset(repeated, white[2 * a] ^ white[2 * a + 1], sizeof(V));
        std::memcpy(&diff[a], repeated, sizeof(V));
    }
}

// The output byte of one group; bytes[p] points at plane p's bytes of the group.
template <PixelLayout Layout, std::uint32_t Planes>
inline std::uint8_t groupByte(const std::uint8_t* const* bytes, const DitherTables& t, std::uint32_t row) {
    if constexpr (Layout == PixelLayout::eightBit) {
        const auto& bit = t.bitFor[row];
        const std::uint8_t* s = bytes[0];
        return bit[0][s[0]] | bit[1][s[1]] | bit[2][s[2]] | bit[3][s[3]] | bit[4][s[4]] | bit[5][s[5]] | bit[6][s[6]] |
               bit[7][s[7]];
    } else if constexpr (Layout == PixelLayout::trueColor) {
        const auto& bit = t.bitFor[row];
        const std::uint8_t* red = bytes[0];
        const std::uint8_t* green = bytes[1];
        const std::uint8_t* blue = bytes[2];
        std::uint8_t out = 0;
        for (std::uint32_t j = 0; j < 8; ++j) out |= bit[j][luminanceLevel(red[j], green[j], blue[j])];
        return out;
    } else if constexpr (Layout == PixelLayout::fourBit) {
        const auto& pair = t.pairBits[row];
        const std::uint8_t* s = bytes[0];
        return pair[0][s[0]] | pair[1][s[1]] | pair[2][s[2]] | pair[3][s[3]];
    } else if constexpr (Layout == PixelLayout::twoBitSinglePlane) {
        const auto& quad = t.quadBits[row];
        return quad[0][bytes[0][0]] | quad[1][bytes[0][1]];
    } else if constexpr (Layout == PixelLayout::oneBitPlanar) {
        // Pixel j's value takes bit p from bit 7 - j of plane p.
        std::uint8_t even[1u << (Planes - 1)];
        std::uint8_t diff[1u << (Planes - 1)];
        repeatWhiteColumns<std::uint8_t, Planes>(t.whiteColumns[row], even, diff);
        std::uint8_t bits[Planes];
        for (std::uint32_t p = 0; p < Planes; ++p) bits[p] = bytes[p][0];
        std::uint8_t out;
        whiteByPlanes<std::uint8_t, Planes>(out, bits, even, diff);
        return out;
    } else {
        // Bits 2p + 1 and 2p of pixel j's value come from plane p's field:
        // the eight values side by side in one word, then one look-up each.
        std::uint64_t values = 0;
        for (std::uint32_t p = 0; p < Planes; ++p) {
            const std::uint64_t fields = fieldSpread.of[bytes[p][0]] | std::uint64_t{fieldSpread.of[bytes[p][1]]} << 32;
            values |= fields << (2 * p);
        }
        const auto& bit = t.bitFor[row];
        std::uint8_t out = 0;
        for (std::uint32_t j = 0; j < 8; ++j) out |= bit[j][static_cast<std::uint8_t>(values >> (8 * j))];
        return out;
    }
}

// Output bytes `from` to the end of the line, one group at a time. A group
// that runs past the decoded bytes reads the missing ones as 0.
template <PixelLayout Layout, std::uint32_t Planes>
void finishGroups(const LineSource& line, const DitherTables& t, std::uint32_t row, std::uint32_t from) {
    constexpr std::uint32_t width = bytesPerGroup(Layout);
    const std::uint32_t whole = wholeGroups(Layout, line);
    std::uint8_t* work = line.workSegment;
    const std::uint8_t* planes[Planes];
    std::uint32_t k = from;
    for (; k < whole; ++k) {
        for (std::uint32_t p = 0; p < Planes; ++p) planes[p] = work + p * line.stride + width * k;
        work[k] = groupByte<Layout, Planes>(planes, t, row);
    }
    std::uint8_t partial[Planes][width];
    for (; k < line.groups; ++k) {
        for (std::uint32_t p = 0; p < Planes; ++p) {
            for (std::uint32_t i = 0; i < width; ++i) {
                const std::uint32_t index = width * k + i;
                partial[p][i] = index < line.decodedBytes ? work[p * line.stride + index] : 0;
            }
            planes[p] = partial[p];
        }
        work[k] = groupByte<Layout, Planes>(planes, t, row);
    }
}

// The kernel instances for 1 to 4 planes; Kernel<P>::line is the kernel.
template <template <std::uint32_t> class Kernel>
constexpr std::array<LineKernel, 4> byPlaneCount() {
    return {Kernel<1>::line, Kernel<2>::line, Kernel<3>::line, Kernel<4>::line};
}

// How the planar selection reads and writes plain 64-bit words; the vector
// kernels bring their own, with the same two procedures.
struct WordAccess {
    using Vector = std::uint64_t;
    static void load(Vector& v, const std::uint8_t* bytes) { std::memcpy(&v, bytes, sizeof v); }
    static void store(std::uint8_t* bytes, const Vector& v) { std::memcpy(bytes, &v, sizeof v); }
};

// The whole line of a planar 1-bit picture, `sizeof(V)` output bytes at a
// time; each byte of plane p is bit p of eight pixels' values.
template <class Access, std::uint32_t Planes>
[[gnu::always_inline]] inline void oneBitPlanarLine(const LineSource& line, const DitherTables& t, std::uint32_t row) {
    using V = typename Access::Vector;
    constexpr std::uint32_t half = 1u << (Planes - 1);
    V even[half];
    V diff[half];
    repeatWhiteColumns<V, Planes>(t.whiteColumns[row], even, diff);
    const std::uint32_t whole = wholeGroups(PixelLayout::oneBitPlanar, line);
    std::uint8_t* work = line.workSegment;
    std::uint32_t k = 0;
    for (; k + sizeof(V) <= whole; k += sizeof(V)) {
        V bits[Planes];
        for (std::uint32_t p = 0; p < Planes; ++p) Access::load(bits[p], work + p * line.stride + k);
        V out;
        whiteByPlanes<V, Planes>(out, bits, even, diff);
        Access::store(work + k, out);
    }
    finishGroups<PixelLayout::oneBitPlanar, Planes>(line, t, row, k);
}

// The planar 1-bit kernels of a level for 1 to 4 planes, from the access to
// its words or vectors.
template <class Access, std::uint32_t Planes>
void oneBitPlanarKernel(const LineSource& line, const DitherTables& t, std::uint32_t row) {
    oneBitPlanarLine<Access, Planes>(line, t, row);
}

template <class Access>
constexpr std::array<LineKernel, 4> oneBitPlanarKernels() {
    return {oneBitPlanarKernel<Access, 1>, oneBitPlanarKernel<Access, 2>, oneBitPlanarKernel<Access, 3>,
            oneBitPlanarKernel<Access, 4>};
}

// Planar 2 bits a vector of output bytes a step: `gather(source, low, high)`
// gives the low and the high bit plane of a plane's bytes at `source`, two
// for each output byte, and the white bits are selected by all the planes'
// bit planes at once.
template <class Access, std::uint32_t Planes, typename Gather>
[[gnu::always_inline]] inline void twoBitPlanarLine(const LineSource& line, const DitherTables& t, std::uint32_t row,
                                                    Gather gather) {
    using V = typename Access::Vector;
    constexpr std::uint32_t bits = 2 * Planes;
    V even[1u << (bits - 1)];
    V diff[1u << (bits - 1)];
    repeatWhiteColumns<V, bits>(t.whiteColumns[row], even, diff);
    const std::uint32_t whole = wholeGroups(PixelLayout::twoBitPlanar, line);
    std::uint8_t* work = line.workSegment;
    std::uint32_t k = 0;
    for (; k + sizeof(V) <= whole; k += sizeof(V)) {
        V planes[bits];
        for (std::uint32_t p = 0; p < Planes; ++p) {
            gather(work + p * line.stride + 2 * k, planes[2 * p], planes[2 * p + 1]);
        }
        V out;
        whiteByPlanes<V, bits>(out, planes, even, diff);
        Access::store(work + k, out);
    }
    finishGroups<PixelLayout::twoBitPlanar, Planes>(line, t, row, k);
}

// The packed layouts look up white bits by nibble: for each value of a high
// (or low) nibble, the white bits of its pixels at every column such a nibble
// can stand at. The source byte's place in its group then keeps the bits that
// are its own, and the bytes of a group, whose bits never meet, are added.
struct NibbleShuffles {
    alignas(16) std::uint8_t high[16];
    alignas(16) std::uint8_t low[16];
};

// 4 bits: a high nibble is pixel 0, 2, 4 or 6 of its group (bits 0xAA), a low one 1, 3, 5 or 7.
inline NibbleShuffles fourBitShuffles(const DitherTables& t, std::uint32_t row) {
    const std::uint8_t* white = t.whiteColumns[row];
    NibbleShuffles s;
    for (std::uint32_t n = 0; n < 16; ++n) {
        s.high[n] = white[n] & 0xAA;
        s.low[n] = white[n] & 0x55;
    }
    return s;
}

// 2 bits: a high nibble's two fields are pixels 0, 1 (first byte) or 4, 5
// (second byte) of the group, bits 0x88 and 0x44; a low nibble's 2, 3 or 6, 7.
inline NibbleShuffles twoBitShuffles(const DitherTables& t, std::uint32_t row) {
    const std::uint8_t* white = t.whiteColumns[row];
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

struct FieldPlaneShuffles {
    NibbleShuffles s[2];  // high field bits, low field bits
};

constexpr FieldPlaneShuffles fieldPlaneShuffles = [] {
    FieldPlaneShuffles f{};
    NibbleShuffles* s = f.s;
    for (std::uint32_t n = 0; n < 16; ++n) {
        s[0].high[n] = static_cast<std::uint8_t>(highFieldBits(n) * 0x44);
        s[0].low[n] = static_cast<std::uint8_t>(highFieldBits(n) * 0x11);
        s[1].high[n] = static_cast<std::uint8_t>(lowFieldBits(n) * 0x44);
        s[1].low[n] = static_cast<std::uint8_t>(lowFieldBits(n) * 0x11);
    }
    return f;
}();

// A 4-bit group's bytes keep bits C0, 30, 0C, 03; a 2-bit group's F0, 0F.
constexpr int kFourBitPlaces = 0x030C30C0;
constexpr short kTwoBitPlaces = 0x0FF0;

}  // namespace kestrane::KESTRANE_LEVEL
