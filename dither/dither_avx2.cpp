// The dithering kernels of the avx2 level: 32-byte vectors for every layout.
#include "dither/dither_x86_shared.h"
#include "simd/level.h"

namespace kestrane::KESTRANE_LEVEL {

namespace {

struct Vector256Access {
    using Vector = Lanes256;
    static void load(Vector& v, const std::uint8_t* bytes) {
        v = (Vector)_mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes));
    }
    static void store(std::uint8_t* bytes, const Vector& v) {
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(bytes), (__m256i)v);
    }
};

// ---- 32-byte vectors ----
// Packs work within 16-byte lanes, so their results are put back in line order.

// 64 source bytes of 2-bit pixels packed into 32 bytes, in the packs' order:
// the 8-byte pieces of output bytes 0, 16, 8, 24.
__m256i twoBitPacked256(const std::uint8_t* source, const Shuffles<X86Lanes256>& s) {
    return _mm256_packus_epi16(twoBitSums(source, s), twoBitSums(source + 32, s));
}

void twoBitAvx2(const LineSource& line, const DitherTables& t, std::uint32_t row) {
    const Shuffles<X86Lanes256> s = loadShuffles<X86Lanes256>(twoBitShuffles(t, row));
    const std::uint32_t whole = wholeGroups(PixelLayout::twoBitSinglePlane, line);
    std::uint8_t* work = line.workSegment;
    std::uint32_t k = 0;
    for (; k + 32 <= whole; k += 32) {  // 64 source bytes, 32 output bytes
        const __m256i out = _mm256_permute4x64_epi64(twoBitPacked256(work + 2 * k, s), 0xD8);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(work + k), out);
    }
    finishGroups<PixelLayout::twoBitSinglePlane, 1>(line, t, row, k);
}

void fourBitAvx2(const LineSource& line, const DitherTables& t, std::uint32_t row) {
    const Shuffles<X86Lanes256> s = loadShuffles<X86Lanes256>(fourBitShuffles(t, row));
    // The 4-byte pieces of the packs: output bytes 0, 8, 16, 24, 4, 12, 20, 28.
    const __m256i order = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);
    const std::uint32_t whole = wholeGroups(PixelLayout::fourBit, line);
    std::uint8_t* work = line.workSegment;
    std::uint32_t k = 0;
    for (; k + 32 <= whole; k += 32) {  // 128 source bytes, 32 output bytes
        const std::uint8_t* source = work + 4 * k;
        const __m256i first = _mm256_packs_epi32(fourBitSums(source, s), fourBitSums(source + 32, s));
        const __m256i second = _mm256_packs_epi32(fourBitSums(source + 64, s), fourBitSums(source + 96, s));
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
void eightBitAvx2(const LineSource& line, const DitherTables& t, std::uint32_t row) {
    const std::uint8_t* white = t.whiteColumns[row];
    __m256i byHighNibble[16];
    for (std::uint32_t h = 0; h < 16; ++h) {
        const __m128i entries = _mm_loadu_si128(reinterpret_cast<const __m128i*>(white + 16 * h));
        byHighNibble[h] = _mm256_broadcastsi128_si256(entries);
    }
    // clang-format off
    const __m256i reversed = _mm256_setr_epi8(7, 6, 5, 4, 3, 2, 1, 0, 15, 14, 13, 12, 11, 10, 9, 8,
                                              7, 6, 5, 4, 3, 2, 1, 0, 15, 14, 13, 12, 11, 10, 9, 8);
    // clang-format on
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
void twoBitPlanarAvx2(const LineSource& line, const DitherTables& t, std::uint32_t row) {
    constexpr std::uint32_t bits = 2 * Planes;
    Lanes256 even[1u << (bits - 1)];
    Lanes256 diff[1u << (bits - 1)];
    repeatWhiteColumns<Lanes256, bits>(t.whiteColumns[row], even, diff);
    const Shuffles<X86Lanes256> highField = loadShuffles<X86Lanes256>(fieldPlaneShuffles.s[0]);
    const Shuffles<X86Lanes256> lowField = loadShuffles<X86Lanes256>(fieldPlaneShuffles.s[1]);
    const std::uint32_t whole = wholeGroups(PixelLayout::twoBitPlanar, line);
    std::uint8_t* work = line.workSegment;
    std::uint32_t k = 0;
    for (; k + 32 <= whole; k += 32) {  // 64 source bytes of each plane, 32 output bytes
        // Every bit plane in the packs' order; the selection keeps it, and
        // the output is put back in line order once.
        Lanes256 planes[bits];
        for (std::uint32_t p = 0; p < Planes; ++p) {
            const std::uint8_t* source = work + p * line.stride + 2 * k;
            planes[2 * p] = (Lanes256)twoBitPacked256(source, lowField);
            planes[2 * p + 1] = (Lanes256)twoBitPacked256(source, highField);
        }
        Lanes256 selected;
        whiteByPlanes<Lanes256, bits>(selected, planes, even, diff);
        const __m256i out = _mm256_permute4x64_epi64((__m256i)selected, 0xD8);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(work + k), out);
    }
    finishGroups<PixelLayout::twoBitPlanar, Planes>(line, t, row, k);
}

void trueColorAvx2(const LineSource& line, const DitherTables& t, std::uint32_t row) {
    const std::uint8_t* white = t.whiteColumns[row];
    __m256i quarter[4];  // levels 0..15, 16..31, 32..47, 48..63
    for (std::uint32_t q = 0; q < 4; ++q) {
        quarter[q] = _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(white + 16 * q)));
    }
    // clang-format off
    const __m256i reversed = _mm256_setr_epi8(7, 6, 5, 4, 3, 2, 1, 0, 15, 14, 13, 12, 11, 10, 9, 8,
                                              7, 6, 5, 4, 3, 2, 1, 0, 15, 14, 13, 12, 11, 10, 9, 8);
    // clang-format on
    const __m256i column = _mm256_set1_epi64x(static_cast<long long>(kColumnBits));
    const std::uint32_t whole = wholeGroups(PixelLayout::trueColor, line);
    std::uint8_t* work = line.workSegment;
    std::uint32_t k = 0;
    for (; k + 4 <= whole; k += 4) {  // 32 pixels, 4 output bytes
        const __m256i v = _mm256_shuffle_epi8(trueColorLevels<X86Lanes256>(work + 8 * k, line.stride), reversed);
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

template <std::uint32_t Planes>
struct TwoBitPlanarAvx2 {
    static constexpr LineKernel line = twoBitPlanarAvx2<Planes>;
};

}  // namespace

constexpr DitherKernels kDitherKernels = {
    .level = kLevel,
    .twoBitSinglePlane = twoBitAvx2,
    .oneBitPlanar = oneBitPlanarKernels<Vector256Access>(),
    .twoBitPlanar = byPlaneCount<TwoBitPlanarAvx2>(),
    .fourBit = fourBitAvx2,
    .eightBit = eightBitAvx2,
    .trueColor = trueColorAvx2,
};

}  // namespace kestrane::KESTRANE_LEVEL
