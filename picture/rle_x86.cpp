// The line streams' kernels of each x86-64 level.
#include "picture/rle_kernels.h"

namespace {

constexpr StreamKernels kPortable = {decodeStretchPortable, encodePlaneLinePortable};
constexpr StreamKernels kSse2 = {decodeStretchSse2, encodePlaneLineSse2};
constexpr StreamKernels kSsse3 = {decodeStretchSsse3, encodePlaneLineSsse3};
constexpr StreamKernels kAvx2 = {decodeStretchAvx2, encodePlaneLineAvx2};
constexpr StreamKernels kAvx512 = {decodeStretchAvx512, encodePlaneLineAvx512};

}  // namespace

// The level is taken as given, with no look at the processor. The result refers to a constant of
// static storage, so it may be kept for the whole run.
const StreamKernels& streamKernelsAt(Level level) {
    switch (level) {
        case Level::sse2:
            return kSse2;
        case Level::ssse3:
            return kSsse3;
        case Level::avx2:
            return kAvx2;
        case Level::avx512:
            return kAvx512;
        // Any level without a case of its own gets the portable pair.
        default:
            return kPortable;
    }
}
