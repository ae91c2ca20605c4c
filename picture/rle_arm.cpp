// The line streams' kernels of each aarch64 level: neon encodes with its
// own kernel and decodes with the portable word-wide one.
#include "picture/rle_kernels.h"

namespace {

constexpr StreamKernels kPortable = {decodeStretchPortable, encodePlaneLinePortable};
constexpr StreamKernels kNeon = {decodeStretchPortable, encodePlaneLineNeon};

}  // namespace

const StreamKernels& streamKernelsAt(Level level) {
    return level == Level::neon ? kNeon : kPortable;
}
