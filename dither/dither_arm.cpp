// The dithering kernels of each aarch64 level: the portable ones, and at
// the neon level those of dither_neon.cpp in their place.
#include "dither/dither_kernels.h"

const DitherKernels& ditherKernelsAt(Level level) {
    static const DitherKernels portable = portableDitherKernels();
    static const DitherKernels neon = [] {
        DitherKernels kernels = portableDitherKernels();
        addDitherKernelsNeon(kernels);
        return kernels;
    }();
    return level == Level::neon ? neon : portable;
}
