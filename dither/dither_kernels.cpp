#include "dither/dither_kernels.h"

#include "dither/dither_kernels_common.h"

namespace {

// Group by group, each pixel looked up on its own.
template <PixelLayout Layout, std::uint32_t Planes>
void groupsPortable(const LineSource& line, const DitherTables& t, std::uint32_t row) {
    finishGroups<Layout, Planes>(line, t, row, 0);
}

template <std::uint32_t Planes>
struct TwoBitPlanarPortable {
    static constexpr LineKernel line = groupsPortable<PixelLayout::twoBitPlanar, Planes>;
};

}  // namespace

DitherKernels portableDitherKernels() {
    DitherKernels kernels;
    kernels.twoBitSinglePlane = groupsPortable<PixelLayout::twoBitSinglePlane, 1>;
    setOneBitPlanarKernels<WordAccess>(kernels.oneBitPlanar);  // eight output bytes from a word per plane
    setByPlaneCount<TwoBitPlanarPortable>(kernels.twoBitPlanar);
    kernels.fourBit = groupsPortable<PixelLayout::fourBit, 1>;
    kernels.eightBit = groupsPortable<PixelLayout::eightBit, 1>;
    kernels.trueColor = groupsPortable<PixelLayout::trueColor, 3>;
    return kernels;
}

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

LineKernel lineKernelAt(Level level, PixelLayout layout, std::uint32_t planeCount) {
    const DitherKernels& kernels = ditherKernelsAt(level);
    switch (layout) {
        case PixelLayout::twoBitSinglePlane:
            return kernels.twoBitSinglePlane;
        case PixelLayout::oneBitPlanar:
            return kernels.oneBitPlanar[planeCount - 1];
        case PixelLayout::twoBitPlanar:
            return kernels.twoBitPlanar[planeCount - 1];
        case PixelLayout::fourBit:
            return kernels.fourBit;
        case PixelLayout::eightBit:
            return kernels.eightBit;
        case PixelLayout::trueColor:
            return kernels.trueColor;
    }
    return kernels.eightBit;
}

LineKernel lineKernelFor(PixelLayout layout, std::uint32_t planeCount) {
    return lineKernelAt(selectedLevel(), layout, planeCount);
}
