// The tools' kernels where the processor has no level of its own: the
// 16-byte vector forms, which the compiler makes of what the processor has.
#include "tools/tool_kernels.h"

namespace {

constexpr ToolKernels k16Bytes = {synthesizeGrayStretch16, ditherExpandedLanes16};

}  // namespace

const ToolKernels& toolKernelsAt(Level) {
    return k16Bytes;
}
