// The tools' kernels of each aarch64 level: the 16-byte vector forms are neon's.
#include "tools/tool_kernels.h"

namespace {

constexpr ToolKernels kPortable = {synthesizeGrayStretch8, ditherExpandedLanes8};
constexpr ToolKernels kNeon = {synthesizeGrayStretch16, ditherExpandedLanes16};

}  // namespace

const ToolKernels& toolKernelsAt(Level level) {
    return level == Level::neon ? kNeon : kPortable;
}
