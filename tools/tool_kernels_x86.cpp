// The tools' kernels of each x86-64 level. The ssse3 level has none beyond
// those of sse2; the avx512 level dithers expanded rows 32 bytes at a time,
// as rows are rounded up to 32 bytes.
#include "tools/tool_kernels.h"

namespace {

constexpr ToolKernels kPortable = {synthesizeGrayStretch8, ditherExpandedLanes8};
constexpr ToolKernels kSse2 = {synthesizeGrayStretch16, ditherExpandedLanes16};
constexpr ToolKernels kAvx2 = {synthesizeGrayStretch32, ditherExpandedLanes32};
constexpr ToolKernels kAvx512 = {synthesizeGrayStretch64, ditherExpandedLanes32};

}  // namespace

const ToolKernels& toolKernelsAt(Level level) {
    switch (level) {
        case Level::sse2:
        case Level::ssse3:
            return kSse2;
        case Level::avx2:
            return kAvx2;
        case Level::avx512:
            return kAvx512;
        default:
            return kPortable;
    }
}
