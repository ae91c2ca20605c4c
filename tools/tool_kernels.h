// The record of the tools' kernels: the inner stretch of a gray synthesis
// row, the expansion of a plane line by a whole factor and the dithering of
// an expanded row, for each instruction level. The kernels live in files of
// their own: the 16-byte vector forms, which any processor runs, in
// tool_kernels_portable.cpp, the others in tool_kernels_avx2.cpp and
// tool_kernels_avx512.cpp, compiled with that level's target flags;
// tool_kernels_x86.cpp, tool_kernels_arm.cpp or tool_kernels_other.cpp,
// chosen by the build, maps the levels of the processor's architecture to
// them.
#pragma once

#include <cstdint>

#include "platform/processor.h"

struct ToolKernels {
    // The four plane bytes of bytes `first` up to `end` of a gray synthesis
    // row whose neighbours, left and right, all lie within the rows; returns
    // where the bytes left undone start (`first` when there were too few).
    std::uint32_t (*synthesizeGrayStretch)(const std::uint8_t* above, const std::uint8_t* current,
                                           const std::uint8_t* below, std::uint32_t first, std::uint32_t end,
                                           std::uint8_t* planes, std::uint32_t planeStride);
    // One expanded row against the least white level of each column (five
    // words: bit k of it as a byte repeated through a word, k = 0..3, and the
    // columns no level makes white): `rowBytes`, a multiple of 32, from the four planes.
    void (*ditherExpandedLanes)(const std::uint64_t* white, const std::uint8_t* expanded,
                                std::uint32_t expandedStride, std::uint32_t rowBytes, std::uint8_t* row);
    // A plane line expanded by a whole factor of 2, 4 or 8 (`step` bytes for
    // each of the `count` source bytes), 32 output bytes at a time; returns
    // the source bytes done (none for other steps).
    std::uint32_t (*expandWholeBytes)(const std::uint8_t* source, std::uint32_t count, std::uint32_t step,
                                      std::uint8_t* out);
};

// The kernels of the level in use.
const ToolKernels& toolKernels();

// The kernels of one level of this architecture; the portable ones for any other.
const ToolKernels& toolKernelsAt(Level level);

// The kernels: 16-byte vectors (portable, sse2 and neon alike), 32-byte and
// 64-byte vectors.
std::uint32_t synthesizeGrayStretch16(const std::uint8_t* above, const std::uint8_t* current, const std::uint8_t* below,
                                      std::uint32_t first, std::uint32_t end, std::uint8_t* planes,
                                      std::uint32_t planeStride);
std::uint32_t synthesizeGrayStretch32(const std::uint8_t* above, const std::uint8_t* current, const std::uint8_t* below,
                                      std::uint32_t first, std::uint32_t end, std::uint8_t* planes,
                                      std::uint32_t planeStride);
std::uint32_t synthesizeGrayStretch64(const std::uint8_t* above, const std::uint8_t* current, const std::uint8_t* below,
                                      std::uint32_t first, std::uint32_t end, std::uint8_t* planes,
                                      std::uint32_t planeStride);
void ditherExpandedLanes16(const std::uint64_t* white, const std::uint8_t* expanded,
                           std::uint32_t expandedStride, std::uint32_t rowBytes, std::uint8_t* row);
void ditherExpandedLanes32(const std::uint64_t* white, const std::uint8_t* expanded,
                           std::uint32_t expandedStride, std::uint32_t rowBytes, std::uint8_t* row);
std::uint32_t expandWholeBytes16(const std::uint8_t* source, std::uint32_t count, std::uint32_t step,
                                 std::uint8_t* out);
std::uint32_t expandWholeBytes32(const std::uint8_t* source, std::uint32_t count, std::uint32_t step,
                                 std::uint8_t* out);
