// The tools' kernels of each x86-64 level. The portable, sse2 and ssse3
// levels share the 16-byte vector forms; the avx512 level dithers expanded
// rows 32 bytes at a time, as rows are rounded up to 32 bytes.
#include "tools/tool_kernels.h"

namespace {

constexpr ToolKernels k16Bytes = {synthesizeGrayStretch16, ditherExpandedLanes16, expandWholeBytes16};
constexpr ToolKernels kAvx2 = {synthesizeGrayStretch32, ditherExpandedLanes32, expandWholeBytes32};
constexpr ToolKernels kAvx512 = {synthesizeGrayStretch64, ditherExpandedLanes32, expandWholeBytes32};

}  // namespace

const ToolKernels& toolKernelsAt(Level level) {
    switch (level) {
        case Level::avx2:
            return kAvx2;
        case Level::avx512:
            return kAvx512;
        default:
            return k16Bytes;
    }
}
