// The tools' kernels of the avx2 level: 32-byte vectors.
#include "simd/level.h"
#include "tools/tool_lanes.h"

namespace kestrane::KESTRANE_LEVEL {

namespace {

std::uint32_t synthesizeGrayStretch32(const std::uint8_t* above, const std::uint8_t* current, const std::uint8_t* below,
                                      std::uint32_t first, std::uint32_t end, std::uint8_t* planes,
                                      std::uint32_t planeStride) {
    // A stretch of 32 bytes or more is finished here, its last step overlapping the one before, so
    // the narrower calls get first == end and do nothing. Of 20 bytes, 1 up to 21, only the
    // 16-byte call works, at 1 and 5.
    first = synthesizeStretch<Lanes256>(above, current, below, first, end, planes, planeStride);
    first = synthesizeStretch<Lanes128>(above, current, below, first, end, planes, planeStride);
    return synthesizeStretch<std::uint64_t>(above, current, below, first, end, planes, planeStride);
}

void ditherExpandedLanes32(const std::uint64_t* white, const std::uint8_t* expanded, std::uint32_t expandedStride,
                           std::uint32_t rowBytes, std::uint8_t* row) {
    // The loop has no shorter tail step, so rowBytes must be a multiple of 32.
    ditherLanes<Lanes256>(white, expanded, expandedStride, rowBytes, row);
}

std::uint32_t expandWholeBytes32(const std::uint8_t* source, std::uint32_t count, std::uint32_t step,
                                 std::uint8_t* out) {
    // With step 4, 21 source bytes return 16; the last five stay undone.
    return expandWholeBytes<Lanes256>(source, count, step, out);
}

}  // namespace

constexpr ToolKernels kToolKernels = {kLevel, synthesizeGrayStretch32, ditherExpandedLanes32, expandWholeBytes32};

}  // namespace kestrane::KESTRANE_LEVEL
