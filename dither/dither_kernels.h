// The line kernels of the ordered dithering: one decoded line of one pixel
// layout turned into its output bytes, in place in the work block, by the
// instructions of the level in use. Every level gives the same bytes; the
// tables they read are built once per run from the gray table and matrix.
// The portable kernels live in dither_kernels.cpp, each other level's in a
// file of its own (dither_sse2.cpp … dither_avx512.cpp, dither_neon.cpp,
// compiled with that level's target flags), each with its level's record;
// dither_levels.cpp holds the table of the levels this build has.
#pragma once

#include <array>
#include <cstdint>

#include "dither/gray_table.h"
#include "dither/matrices.h"
#include "simd/kernel_table.h"
#include "simd/levels.h"

// Per matrix row (line number mod 8), what every pixel value gives. Plain
// arrays: the level files, compiled with their own instructions, use no
// inline function of the standard library, whose one copy the linker keeps.
struct DitherTables {
    // whiteColumns[row][value]: bit 7 - c set when the value is white at column c.
    std::uint8_t whiteColumns[8][256];
    // bitFor[row][column][value]: that one bit alone, in its place in the output byte.
    std::uint8_t bitFor[8][8][256];
    // pairBits[row][j][byte]: the two output bits of the 4-bit pixels in source byte j of a group.
    std::uint8_t pairBits[8][4][256];
    // quadBits[row][j][byte]: the four output bits of the 2-bit pixels in source byte j of a group.
    std::uint8_t quadBits[8][2][256];
    // True colour, when at every row and column the white levels among 0..63
    // are all those from some level L on (as with a gray table that never
    // falls there): whiteAboveSum[row][c] is 400 L - 1, and a pixel is white
    // at column c exactly when its weighted sum 30 R + 59 G + 11 B lies above
    // it, with no division and no look-up (25,599 when no level is white).
    bool whiteFromLevelBound;
    std::int16_t whiteAboveSum[8][8];
};

void buildDitherTables(DitherTables& tables, const GrayTable& table, const ThresholdMatrix& matrix);

// One decoded line as the kernels see it. Plane p starts at p × stride; bytes
// of a plane line from `decodedBytes` on were never decoded and read as 0.
// Output byte k (k < groups) is written at position k, over plane 0's bytes
// that its group has already read.
struct LineSource {
    std::uint8_t* workSegment;
    std::uint32_t stride;
    std::uint32_t decodedBytes;
    std::uint32_t planeCount;  // 1..4; 3 for true colour
    std::uint32_t groups;      // output bytes: one per eight pixels of the width
};

using LineKernel = void (*)(const LineSource& line, const DitherTables& tables, std::uint32_t row);

// One level's kernel of every layout; the planar ones by plane count - 1. A
// level's record leaves empty what it has no faster form of: the level
// below's kernel serves it.
struct DitherKernels {
    Level level = Level::portable;  // the level whose file defined the record
    LineKernel twoBitSinglePlane = nullptr;
    std::array<LineKernel, 4> oneBitPlanar = {};
    std::array<LineKernel, 4> twoBitPlanar = {};
    LineKernel fourBit = nullptr;
    LineKernel eightBit = nullptr;
    LineKernel trueColor = nullptr;

    void takeMissingFrom(const DitherKernels& lower);
};

// Each level file's record.
KESTRANE_LEVEL_RECORDS(DitherKernels, kDitherKernels)

// Every level's record, filled once.
const PerLevel<DitherKernels>& ditherKernelTable();

// The kernel of the layout and plane count (1..4) at `level`, or at the level
// in use; a run takes it once.
LineKernel lineKernelAt(Level level, PixelLayout layout, std::uint32_t planeCount);
LineKernel lineKernelFor(PixelLayout layout, std::uint32_t planeCount);
