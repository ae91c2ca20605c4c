// The tools' kernels where the processor has no level of its own: the
// 16-byte vector forms of the word loops, which the compiler makes of what
// the processor has. The expansion by whole bytes stays with its tables, as
// byte vectors without the processor's own would be taken byte by byte.
#include "tools/tool_kernels.h"

namespace {

std::uint32_t expandNoWholeBytes(const std::uint8_t*, std::uint32_t, std::uint32_t, std::uint8_t*) {
    return 0;
}

constexpr ToolKernels k16Bytes = {synthesizeGrayStretch16, ditherExpandedLanes16, expandNoWholeBytes};

}  // namespace

const ToolKernels& toolKernelsAt(Level) {
    return k16Bytes;
}
