// The tools' kernels where the processor has no level of its own.
#include "tools/tool_kernels.h"

namespace {

constexpr ToolKernels kPortable = {synthesizeGrayStretch8, ditherExpandedLanes8};

}  // namespace

const ToolKernels& toolKernelsAt(Level) {
    return kPortable;
}
