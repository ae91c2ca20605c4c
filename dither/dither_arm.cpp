// The dithering kernels of aarch64: the portable ones, and at the neon level
// planar 1 bit 16 bytes at a time, in the compilers' generic vectors, which
// are NEON registers there. The other layouts keep the portable kernels: the
// sse2 forms of 4 bits and true colour are written in SSE2 intrinsics.
#include <cstring>

#include "dither/dither_kernels_common.h"
#include "picture/lanes.h"

namespace {

struct Vector128Access {
    using Vector = Lanes128;
    static void load(Vector& v, const std::uint8_t* bytes) { std::memcpy(&v, bytes, sizeof v); }
    static void store(std::uint8_t* bytes, const Vector& v) { std::memcpy(bytes, &v, sizeof v); }
};

}  // namespace

void addDitherKernelsNeon(DitherKernels& kernels) {
    setOneBitPlanarKernels<Vector128Access>(kernels.oneBitPlanar);
}

const DitherKernels& ditherKernelsAt(Level level) {
    static const DitherKernels portable = portableDitherKernels();
    static const DitherKernels neon = [] {
        DitherKernels kernels = portableDitherKernels();
        addDitherKernelsNeon(kernels);
        return kernels;
    }();
    return level == Level::neon ? neon : portable;
}
