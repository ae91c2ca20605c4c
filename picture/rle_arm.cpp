// The line streams' kernels of each aarch64 level: the portable word-wide
// forms serve neon as well.
#include "picture/rle_kernels.h"

namespace {

constexpr StreamKernels kPortable = {decodeStretchPortable, encodePlaneLinePortable};

}  // namespace

const StreamKernels& streamKernelsAt(Level) {
    return kPortable;
}
