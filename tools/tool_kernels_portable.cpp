// The tools' kernels of 8-byte words, for any processor, and of 16-byte
// vectors, which every x86-64 (sse2) and every aarch64 (neon) processor has
// without further target flags.
#include "tools/tool_lanes.h"

std::uint32_t synthesizeGrayStretch8(const std::uint8_t* above, const std::uint8_t* current, const std::uint8_t* below,
                                     std::uint32_t first, std::uint32_t end, std::uint8_t* planes,
                                     std::uint32_t planeStride) {
    return synthesizeStretch<std::uint64_t>(above, current, below, first, end, planes, planeStride);
}

std::uint32_t synthesizeGrayStretch16(const std::uint8_t* above, const std::uint8_t* current, const std::uint8_t* below,
                                      std::uint32_t first, std::uint32_t end, std::uint8_t* planes,
                                      std::uint32_t planeStride) {
    first = synthesizeStretch<Lanes128>(above, current, below, first, end, planes, planeStride);
    return synthesizeStretch<std::uint64_t>(above, current, below, first, end, planes, planeStride);
}

void ditherExpandedLanes8(const std::uint64_t* white, const std::uint8_t* expanded,
                          std::uint32_t expandedStride, std::uint32_t rowBytes, std::uint8_t* row) {
    ditherLanes<std::uint64_t>(white, expanded, expandedStride, rowBytes, row);
}

void ditherExpandedLanes16(const std::uint64_t* white, const std::uint8_t* expanded,
                           std::uint32_t expandedStride, std::uint32_t rowBytes, std::uint8_t* row) {
    ditherLanes<Lanes128>(white, expanded, expandedStride, rowBytes, row);
}
