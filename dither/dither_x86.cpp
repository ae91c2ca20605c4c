// The dithering kernels of each x86-64 level: the portable ones, and what
// each level up to it adds. A level's additions run compiled for that level,
// so only a processor that has the level runs them: for a level it lacks, the
// record is that of the level below.
#include <array>

#include "dither/dither_kernels.h"

namespace {

using AddKernels = void (*)(DitherKernels& kernels);

// In level order, sse2 first.
constexpr std::array<Level, 4> addingLevels = {Level::sse2, Level::ssse3, Level::avx2, Level::avx512};
constexpr std::array<AddKernels, 4> additions = {addDitherKernelsSse2, addDitherKernelsSsse3,
                                                 addDitherKernelsAvx2, addDitherKernelsAvx512};

std::array<DitherKernels, 5> kernelsByLevel() {
    std::array<DitherKernels, 5> byLevel;
    byLevel[0] = portableDitherKernels();
    for (std::size_t level = 1; level < byLevel.size(); ++level) {
        byLevel[level] = byLevel[level - 1];
        if (processorRuns(addingLevels[level - 1])) additions[level - 1](byLevel[level]);
    }
    return byLevel;
}

}  // namespace

const DitherKernels& ditherKernelsAt(Level level) {
    static const std::array<DitherKernels, 5> byLevel = kernelsByLevel();
    switch (level) {
        case Level::sse2:
            return byLevel[1];
        case Level::ssse3:
            return byLevel[2];
        case Level::avx2:
            return byLevel[3];
        case Level::avx512:
            return byLevel[4];
        default:
            return byLevel[0];
    }
}
