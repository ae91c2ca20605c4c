// The table of the dithering kernels: the levels with a file of their own
// are those the build compiles (simd/level_files.h).
#include "dither/dither_kernels.h"
#include "simd/level_files.h"

// Picks a line's kernel by level, layout and plane count from a table of pointers to the levels'
// constant records. lineKernelFor hands the selected level to lineKernelAt, which reads the
// layout's field. takeMissingFrom fills only null kernels from a lower record; one null in both
// stays null, so a chain of levels fills from the bottom up.
void DitherKernels::takeMissingFrom(const DitherKernels& lower) {
    auto take = [](LineKernel& kernel, LineKernel lowers) {
        if (kernel == nullptr) kernel = lowers;
    };
    take(twoBitSinglePlane, lower.twoBitSinglePlane);
    // One index serves both planar arrays, so twoBitPlanar must be at least as long as
    // oneBitPlanar.
    for (std::size_t p = 0; p < oneBitPlanar.size(); ++p) {
        take(oneBitPlanar[p], lower.oneBitPlanar[p]);
        take(twoBitPlanar[p], lower.twoBitPlanar[p]);
    }
    take(fourBit, lower.fourBit);
    take(eightBit, lower.eightBit);
    take(trueColor, lower.trueColor);
}

const PerLevel<DitherKernels>& ditherKernelTable() {
#define KESTRANE_RECORD(level) &kestrane::level::kDitherKernels,
    static const PerLevel<DitherKernels> table = {KESTRANE_DITHER_LEVELS(KESTRANE_RECORD)};
#undef KESTRANE_RECORD
    return table;
}

LineKernel lineKernelAt(Level level, PixelLayout layout, std::uint32_t planeCount) {
    const DitherKernels& kernels = ditherKernelTable().at(level);
    switch (layout) {
        case PixelLayout::twoBitSinglePlane:
            return kernels.twoBitSinglePlane;
        case PixelLayout::oneBitPlanar:
            // Entry 0 is for one plane, so three planes read entry 2; a planeCount of 0 would wrap
            // to a huge index.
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
    // Reached only by a layout value outside the cases above.
    return kernels.eightBit;
}

LineKernel lineKernelFor(PixelLayout layout, std::uint32_t planeCount) {
    return lineKernelAt(selectedLevel(), layout, planeCount);
}
