// The record of the tools' kernels: the inner stretch of a gray synthesis
// row, the expansion of a plane line by a whole factor and the dithering of
// an expanded row, for each instruction level. The kernels live in files of
// their own: the 16-byte vector forms, which any processor runs, in
// tool_kernels_portable.cpp, the others in tool_kernels_avx2.cpp and
// tool_kernels_avx512.cpp, compiled with that level's target flags, each with
// its level's record; tool_levels.cpp holds the table of the levels this
// build has.
#pragma once

#include <cstdint>

#include "simd/kernel_table.h"
#include "simd/levels.h"

struct ToolKernels {
    Level level = Level::portable;  // the level whose file defined the record
    // The four plane bytes of bytes `first` up to `end` of a gray synthesis
    // row whose neighbours, left and right, all lie within the rows; returns
    // where the bytes left undone start (`first` when there were too few).
    std::uint32_t (*synthesizeGrayStretch)(const std::uint8_t* above, const std::uint8_t* current,
                                           const std::uint8_t* below, std::uint32_t first, std::uint32_t end,
                                           std::uint8_t* planes, std::uint32_t planeStride) = nullptr;
    // One expanded row against the least white level of each column (five
    // words: bit k of it as a byte repeated through a word, k = 0..3, and the
    // columns no level makes white): `rowBytes`, a multiple of 32, from the four planes.
    void (*ditherExpandedLanes)(const std::uint64_t* white, const std::uint8_t* expanded, std::uint32_t expandedStride,
                                std::uint32_t rowBytes, std::uint8_t* row) = nullptr;
    // A plane line expanded by a whole factor of 2, 4 or 8 (`step` bytes for
    // each of the `count` source bytes), 32 output bytes at a time; returns
    // the source bytes done (none for other steps).
    std::uint32_t (*expandWholeBytes)(const std::uint8_t* source, std::uint32_t count, std::uint32_t step,
                                      std::uint8_t* out) = nullptr;

    void takeMissingFrom(const ToolKernels& lower) {
        if (synthesizeGrayStretch == nullptr) synthesizeGrayStretch = lower.synthesizeGrayStretch;
        if (ditherExpandedLanes == nullptr) ditherExpandedLanes = lower.ditherExpandedLanes;
        if (expandWholeBytes == nullptr) expandWholeBytes = lower.expandWholeBytes;
    }
};

// Each level file's record.
KESTRANE_LEVEL_RECORDS(ToolKernels, kToolKernels)

// Every level's record, filled once, and the one of the level in use, which
// a run takes once.
const PerLevel<ToolKernels>& toolKernelTable();
const ToolKernels& toolKernels();
