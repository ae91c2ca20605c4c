// The line streams' kernels where the processor has no level of its own.
#include "picture/rle_kernels.h"

namespace {

constexpr StreamKernels kPortable = {decodeStretchPortable, encodePlaneLinePortable};

}  // namespace

const StreamKernels& streamKernelsAt(Level) {
    return kPortable;
}
