// The tools' kernels of the avx512 level: gray synthesis in 64-byte vectors
// (AVX-512 F and BW). Expanded rows are rounded up to 32 bytes only: their
// dithering and the expansion by whole bytes stay the avx2 level's.
#include "simd/level.h"
#include "tools/tool_lanes.h"

namespace kestrane::KESTRANE_LEVEL {

namespace {

std::uint32_t synthesizeGrayStretch64(const std::uint8_t* above, const std::uint8_t* current, const std::uint8_t* below,
                                      std::uint32_t first, std::uint32_t end, std::uint8_t* planes,
                                      std::uint32_t planeStride) {
    first = synthesizeStretch<Lanes512>(above, current, below, first, end, planes, planeStride);
    first = synthesizeStretch<Lanes256>(above, current, below, first, end, planes, planeStride);
    first = synthesizeStretch<Lanes128>(above, current, below, first, end, planes, planeStride);
    return synthesizeStretch<std::uint64_t>(above, current, below, first, end, planes, planeStride);
}

}  // namespace

constexpr ToolKernels kToolKernels = {.level = kLevel, .synthesizeGrayStretch = synthesizeGrayStretch64};

}  // namespace kestrane::KESTRANE_LEVEL
