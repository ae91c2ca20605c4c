// The line streams' kernels of each aarch64 level.
#include "picture/rle_kernels.h"

namespace {

constexpr StreamKernels kPortable = {decodeStretchPortable, encodePlaneLinePortable};
constexpr StreamKernels kNeon = {decodeStretchNeon, encodePlaneLineNeon};

}  // namespace

const StreamKernels& streamKernelsAt(Level level) {
    return level == Level::neon ? kNeon : kPortable;
}
