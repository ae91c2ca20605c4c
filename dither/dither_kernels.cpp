#include "dither/dither_kernels.h"

#include <bit>

#include "dither/dither_kernels_common.h"
#include "simd/level.h"

namespace kestrane::KESTRANE_LEVEL {

namespace {

// Group by group, each pixel looked up on its own.
template <PixelLayout Layout, std::uint32_t Planes>
void groupsPortable(const LineSource& line, const DitherTables& t, std::uint32_t row) {
    finishGroups<Layout, Planes>(line, t, row, 0);
}

// True colour with the level bounds, a group of eight pixels in 64-bit words:
// the weighted sums of its even and of its odd pixels side by side in 16-bit
// fields (at most 25,500: no field carries into the next), each field raised
// so that its top bit is set exactly when the sum lies above its column's
// bound. One multiply gathers the eight top bits, pixel 0 in the top bit.
// The fields stand where a little-endian word puts the bytes; elsewhere, and
// without the bounds, each level is looked up.
constexpr std::uint64_t kLowBytes = 0x00FF00FF00FF00FFull;
constexpr std::uint64_t kFieldTops = 0x8000800080008000ull;
constexpr std::uint64_t kBitsReversed = 0x8040201008040201ull;  // moves bit 8j to bit 63 - j, for every j at once

std::uint64_t weightedSums(std::uint64_t red, std::uint64_t green, std::uint64_t blue) {
    return 30 * red + 59 * green + 11 * blue;
}

void trueColorPortable(const LineSource& line, const DitherTables& t, std::uint32_t row) {
    if (!t.whiteFromLevelBound || std::endian::native != std::endian::little) {
        finishGroups<PixelLayout::trueColor, 3>(line, t, row, 0);
        return;
    }
    std::uint64_t raise[2] = {0, 0};  // fields of the even columns, of the odd ones
    for (std::uint32_t c = 0; c < 8; ++c) {
        const std::uint64_t field = static_cast<std::uint64_t>(0x7FFF - t.whiteAboveSum[row][c]);
        raise[c % 2] |= field << (16 * (c / 2));
    }
    const std::uint32_t whole = wholeGroups(PixelLayout::trueColor, line);
    // Locals: the stores through `work` could otherwise change `line` for the compiler.
    std::uint8_t* const work = line.workSegment;
    const std::uint8_t* const green = work + line.stride;
    const std::uint8_t* const blue = work + 2 * line.stride;
    std::uint32_t k = 0;
    for (; k < whole; ++k) {
        std::uint64_t r;
        std::uint64_t g;
        std::uint64_t b;
        std::memcpy(&r, work + 8 * k, 8);
        std::memcpy(&g, green + 8 * k, 8);
        std::memcpy(&b, blue + 8 * k, 8);
        const std::uint64_t even = weightedSums(r & kLowBytes, g & kLowBytes, b & kLowBytes);
        const std::uint64_t odd = weightedSums(r >> 8 & kLowBytes, g >> 8 & kLowBytes, b >> 8 & kLowBytes);
        // Pixel j's bit at bit 8j + 7.
        const std::uint64_t tops = ((even + raise[0]) & kFieldTops) >> 8 | ((odd + raise[1]) & kFieldTops);
        work[k] = static_cast<std::uint8_t>((tops >> 7) * kBitsReversed >> 56);
    }
    finishGroups<PixelLayout::trueColor, 3>(line, t, row, k);
}

template <std::uint32_t Planes>
struct TwoBitPlanarPortable {
    static constexpr LineKernel line = groupsPortable<PixelLayout::twoBitPlanar, Planes>;
};

}  // namespace

constexpr DitherKernels kDitherKernels = {
    .level = kLevel,
    .twoBitSinglePlane = groupsPortable<PixelLayout::twoBitSinglePlane, 1>,
    .oneBitPlanar = oneBitPlanarKernels<WordAccess>(),  // eight output bytes from a word per plane
    .twoBitPlanar = byPlaneCount<TwoBitPlanarPortable>(),
    .fourBit = groupsPortable<PixelLayout::fourBit, 1>,
    .eightBit = groupsPortable<PixelLayout::eightBit, 1>,
    .trueColor = trueColorPortable,
};

}  // namespace kestrane::KESTRANE_LEVEL

namespace {

// The true-colour bounds: for each row and column the least level from which
// every level up to 63 is white; false when some white level is followed by a
// black one, and the kernels then look each level up.
bool buildLevelBounds(DitherTables& tables) {
    constexpr std::uint32_t kLevels = 64;
    for (std::uint32_t row = 0; row < 8; ++row) {
        for (std::uint32_t c = 0; c < 8; ++c) {
            const std::uint8_t bit = static_cast<std::uint8_t>(0x80 >> c);
            std::uint32_t bound = kLevels;
            while (bound > 0 && (tables.whiteColumns[row][bound - 1] & bit) != 0) --bound;
            for (std::uint32_t level = 0; level < bound; ++level) {
                if ((tables.whiteColumns[row][level] & bit) != 0) return false;
            }
            const auto lastBlackSum =
                static_cast<std::int32_t>(kestrane::KESTRANE_LEVEL::kLuminanceDivisor * bound) - 1;
            tables.whiteAboveSum[row][c] = static_cast<std::int16_t>(lastBlackSum);
        }
    }
    return true;
}

}  // namespace

void buildDitherTables(DitherTables& tables, const GrayTable& table, const ThresholdMatrix& matrix) {
    for (std::uint32_t row = 0; row < 8; ++row) {
        auto& white = tables.whiteColumns[row];
        for (std::uint32_t v = 0; v < 256; ++v) {
            std::uint8_t bits = 0;
            for (std::uint32_t c = 0; c < 8; ++c) {
                if (matrix[8 * row + c] < table[v]) bits |= static_cast<std::uint8_t>(0x80 >> c);
            }
            white[v] = bits;
            for (std::uint32_t c = 0; c < 8; ++c) tables.bitFor[row][c][v] = bits & (0x80 >> c);
        }
        for (std::uint32_t b = 0; b < 256; ++b) {
            for (std::uint32_t j = 0; j < 4; ++j) {
                // Pixel 2j is the high nibble, 2j + 1 the low one.
                tables.pairBits[row][j][b] =
                    static_cast<std::uint8_t>((white[b >> 4] & (0x80 >> 2 * j)) | (white[b & 15] & (0x40 >> 2 * j)));
            }
            for (std::uint32_t j = 0; j < 2; ++j) {
                std::uint8_t bits = 0;
                for (std::uint32_t m = 0; m < 4; ++m) {
                    const std::uint32_t field = (b >> (6 - 2 * m)) & 3;
                    bits = static_cast<std::uint8_t>(bits | (white[field] & (0x80 >> (4 * j + m))));
                }
                tables.quadBits[row][j][b] = bits;
            }
        }
    }
    tables.whiteFromLevelBound = buildLevelBounds(tables);
}
