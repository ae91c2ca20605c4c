// Enlarging a black-and-white picture by a decimal factor, the second of two
// passes: the gray picture that the synthesis wrote is read back, every gray
// pixel repeated by the expansion pattern and dithered again against the
// chosen matrix. The run sequence opens and exchanges the files around it.
#pragma once

#include <array>
#include <cstdint>

#include "dither/matrices.h"
#include "tools/expansion_factor.h"

struct Conversion;
struct ToolKernels;

// The second pass, from the gray picture's stream (its header read) to the
// last block of the output stream, dithered again against the matrix named.
void expandGrayPicture(Conversion& c, const ExpansionPattern& pattern, Matrix matrix);

// What the second pass works out once from the pattern and the matrix.
struct ExpansionTables {
    const ToolKernels* kernels = nullptr;  // the level's, taken once per run
    std::uint32_t slotSum = 0;             // output pixels of 8 source pixels
    // With a slot sum of whole bytes: the output bytes of each source byte,
    // and the first eight of them as the word they make in memory.
    std::array<std::array<std::uint8_t, 16>, 256> bytesBySource{};
    std::array<std::uint64_t, 256> wordBySource{};
    // Otherwise, when they fit in one writer's put (56 bits): the output
    // pixels of each source byte, from the top bit down.
    std::array<std::uint64_t, 256> bitsBySource{};
    // And always: those of source pixels 0-3 and 4-7.
    std::array<std::uint64_t, 16> bitsByFirstHalf{};
    std::array<std::uint64_t, 16> bitsBySecondHalf{};
    std::uint32_t firstHalfBits = 0;
    std::uint32_t secondHalfBits = 0;
    // Per matrix row: bit k of the least level that is white at each of the
    // eight columns, as a byte repeated through the word (k = 0..3), and the
    // columns that no level makes white.
    std::array<std::array<std::uint64_t, 5>, 8> whiteFromLevel{};
};

void prepareExpansionTables(ExpansionTables& tables, const ExpansionPattern& pattern, const ThresholdMatrix& matrix);

// The four planes of a gray line (`stride` bytes each, plane k at k x stride),
// every pixel repeated across by the pattern, into four plane lines
// `expandedStride` apart. A plane line may be written up to 16 bytes past
// its expanded length; its last byte is completed with 0 bits.
void expandGrayLine(const ExpansionTables& tables, const std::uint8_t* grayLine, std::uint32_t stride,
                    std::uint8_t* expanded, std::uint32_t expandedStride);

// One output row from the expanded planes: a pixel white when its gray
// reaches the threshold of its column in `matrixRow`. Writes `rowBytes`
// rounded up to 32 bytes, and reads as many of each plane line.
void ditherExpandedRow(const ExpansionTables& tables, std::uint32_t matrixRow, const std::uint8_t* expanded,
                       std::uint32_t expandedStride, std::uint32_t rowBytes, std::uint8_t* row);

// The rule that expandGrayLine and ditherExpandedRow follow together, a pixel
// at a time: each gray pixel of the line's four planes repeated by the
// pattern, each output pixel white when its gray reaches its column's
// threshold in `thresholds` (one matrix row); the last byte completed with 0
// bits.
void expandRowPlain(const std::uint8_t* grayLine, std::uint32_t stride, const ExpansionPattern& pattern,
                    const std::uint8_t* thresholds, std::uint8_t* out);
