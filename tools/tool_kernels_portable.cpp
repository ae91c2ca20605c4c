// The tools' kernels of 16-byte vectors, for any processor: the compilers'
// generic vectors give SSE2 on every x86-64, NEON on every aarch64, and
// elsewhere pairs of words, the word loop twice over. Every level from
// portable up to sse2, ssse3 and neon runs them. Where the processor has no
// byte vectors of its own, the expansion by whole bytes stays with its
// tables, as byte vectors would be taken byte by byte.
#include "simd/level.h"
#include "tools/tool_lanes.h"

namespace kestrane::KESTRANE_LEVEL {

namespace {

std::uint32_t synthesizeGrayStretch16(const std::uint8_t* above, const std::uint8_t* current, const std::uint8_t* below,
                                      std::uint32_t first, std::uint32_t end, std::uint8_t* planes,
                                      std::uint32_t planeStride) {
    first = synthesizeStretch<Lanes128>(above, current, below, first, end, planes, planeStride);
    return synthesizeStretch<std::uint64_t>(above, current, below, first, end, planes, planeStride);
}

void ditherExpandedLanes16(const std::uint64_t* white, const std::uint8_t* expanded, std::uint32_t expandedStride,
                           std::uint32_t rowBytes, std::uint8_t* row) {
    ditherLanes<Lanes128>(white, expanded, expandedStride, rowBytes, row);
}

std::uint32_t expandWholeBytes16(const std::uint8_t* source, std::uint32_t count, std::uint32_t step,
                                 std::uint8_t* out) {
    if constexpr (!kNativeByteVectors) return 0;
    return expandWholeBytes<Lanes128>(source, count, step, out);
}

}  // namespace

constexpr ToolKernels kToolKernels = {kLevel, synthesizeGrayStretch16, ditherExpandedLanes16, expandWholeBytes16};

}  // namespace kestrane::KESTRANE_LEVEL
