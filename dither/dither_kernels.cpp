#include "dither/dither_kernels.h"

#include "dither/dither_kernels_common.h"
#include "dither/dither_kernels_x86.h"

namespace {

KernelLevel& levelInUse() {
    static KernelLevel level = selectedLevel();
    return level;
}

// Eight output bytes at a time from one 64-bit word per plane.
template <std::uint32_t Planes>
void oneBitPlanarPortable(const LineSource& line, const DitherTables& t, std::uint32_t row) {
    oneBitPlanarLine<WordAccess, Planes>(line, t, row);
}

template <PixelLayout Layout, std::uint32_t Planes>
void groupsPortable(const LineSource& line, const DitherTables& t, std::uint32_t row) {
    finishGroups<Layout, Planes>(line, t, row, 0);
}

template <std::uint32_t Planes>
struct OneBitPlanarPortable {
    static constexpr LineKernel line = oneBitPlanarPortable<Planes>;
};

template <std::uint32_t Planes>
struct TwoBitPlanarPortable {
    static constexpr LineKernel line = groupsPortable<PixelLayout::twoBitPlanar, Planes>;
};

LineKernel portableKernel(PixelLayout layout, std::uint32_t planeCount) {
    switch (layout) {
        case PixelLayout::twoBitSinglePlane:
            return groupsPortable<PixelLayout::twoBitSinglePlane, 1>;
        case PixelLayout::oneBitPlanar:
            return byPlanes<OneBitPlanarPortable>(planeCount);
        case PixelLayout::twoBitPlanar:
            return byPlanes<TwoBitPlanarPortable>(planeCount);
        case PixelLayout::fourBit:
            return groupsPortable<PixelLayout::fourBit, 1>;
        case PixelLayout::eightBit:
            return groupsPortable<PixelLayout::eightBit, 1>;
        case PixelLayout::trueColor:
            return groupsPortable<PixelLayout::trueColor, 3>;
    }
    return nullptr;
}

}  // namespace

KernelLevel bestKernelLevel() {
    static const KernelLevel best = processorLevel();
    return best;
}

KernelLevel kernelLevel() { return levelInUse(); }

void setKernelLevel(KernelLevel level) { levelInUse() = std::min(level, bestKernelLevel()); }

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
                    bits |= white[field] & (0x80 >> (4 * j + m));
                }
                tables.quadBits[row][j][b] = bits;
            }
        }
    }
}

LineKernel lineKernelFor(PixelLayout layout, std::uint32_t planeCount) {
    const KernelLevel level = kernelLevel();
    if (level != KernelLevel::portable) {
        if (LineKernel kernel = x86LineKernel(layout, planeCount, level)) return kernel;
    }
    return portableKernel(layout, planeCount);
}
