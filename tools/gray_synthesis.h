// A 16-level gray picture from a black-and-white one: every pixel's level is
// the weighted count of white pixels in the 3 by 3 block around it. Decodes
// many lines at once into the work block as a scrolling window and builds each
// 4-plane output line in the gray block.
#pragma once

#include <array>
#include <cstdint>

#include "picture/conversion.h"

struct ToolKernels;

// Plane k of a gray line holds bit k of every pixel's level.
constexpr std::uint8_t kGrayPlaneCount = 4;

// Gray k (k = 1..15) is 12 + 16 k; gray 0 is black. Red, green, blue per colour.
extern const std::array<std::uint8_t, 48> grayScalePalette16;

// The four plane lines of one picture line, plane k at k x `planeStride` of
// `planes`, from its first `widthBytes` bytes and those of the rows above and
// below it. Beyond the left and right edge, in all three rows, the line's own
// edge byte stands in. The bytes of each plane line after `widthBytes` are
// left as they were.
// `kernels`: the tools' kernels of the level in use, which a run takes once.
void synthesizeGrayRow(const ToolKernels& kernels, const std::uint8_t* above, const std::uint8_t* current,
                       const std::uint8_t* below, std::uint32_t widthBytes, std::uint8_t* planes,
                       std::uint32_t planeStride);

// The same, a byte at a time from each byte's nine neighbourhood bytes: the
// rule that every level's kernel follows.
void synthesizeGrayRowPlain(const std::uint8_t* above, const std::uint8_t* current, const std::uint8_t* below,
                            std::uint32_t widthBytes, std::uint8_t* planes, std::uint32_t planeStride);

// Writes one 4-plane line per picture line, built in the conversion's gray
// block, which the caller has allocated; the caller writes the last block.
// The picture is black and white: the caller refuses any other. Leaves the
// geometry as it is; of the output line it sets only `planeCount`.
void synthesizeGrayLines(Conversion& conversion);
