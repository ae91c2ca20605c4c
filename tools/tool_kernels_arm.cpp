// The tools' kernels of each aarch64 level: portable and neon share the
// 16-byte vector forms, which are NEON's.
#include "tools/tool_kernels.h"

namespace {

constexpr ToolKernels k16Bytes = {synthesizeGrayStretch16, ditherExpandedLanes16, expandWholeBytes16};

}  // namespace

const ToolKernels& toolKernelsAt(Level) {
    return k16Bytes;
}
