// The table of the line streams' kernels: the levels with a file of their
// own are those the build compiles (simd/level_files.h).
#include "picture/rle_kernels.h"
#include "simd/level_files.h"

const PerLevel<StreamKernels>& streamKernelTable() {
#define KESTRANE_RECORD(level) &kestrane::level::kStreamKernels,
    static const PerLevel<StreamKernels> table = {KESTRANE_PICTURE_LEVELS(KESTRANE_RECORD)};
#undef KESTRANE_RECORD
    return table;
}

const StreamKernels& streamKernels() {
    return streamKernelTable().inUse();
}
