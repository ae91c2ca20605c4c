// The table of the tools' kernels: the levels with a file of their own are
// those the build compiles (simd/level_files.h).
#include "simd/level_files.h"
#include "tools/tool_kernels.h"

const PerLevel<ToolKernels>& toolKernelTable() {
#define KESTRANE_RECORD(level) &kestrane::level::kToolKernels,
    static const PerLevel<ToolKernels> table = {KESTRANE_TOOLS_LEVELS(KESTRANE_RECORD)};
#undef KESTRANE_RECORD
    return table;
}

const ToolKernels& toolKernels() {
    return toolKernelTable().inUse();
}
