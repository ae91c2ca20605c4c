#include "tools/expansion.h"

#include <array>
#include <bit>
#include <cstring>

#include "console/console.h"
#include "dither/matrices.h"
#include "picture/conversion.h"
#include "picture/decoder.h"
#include "picture/encoder.h"
#include "picture/header.h"
#include "picture/streams.h"
#include "tools/expansion_factor.h"
#include "tools/gray_synthesis.h"
#include "tools/tool_kernels.h"

namespace {

// One bit of each byte of a word: a column of eight-pixel bytes.
constexpr std::uint64_t kColumnBytes = 0x0101010101010101ull;

// Gray level 0..15 of the intermediate picture -> gray 0..63 for the threshold.
constexpr std::array<std::uint8_t, 16> grayByLevel = {
    0, 4, 8, 12, 16, 20, 24, 28, 32, 36, 40, 44, 48, 52, 56, 63,
};

// Black and white as the first two colours: readers that honour the palette
// show the enlarged picture as it is.
constexpr std::array<std::uint8_t, 6> blackAndWhiteColors = {0, 0, 0, 255, 255, 255};

// The window of the enlarged picture; returns its width. The dialogue refused
// every factor that would not fit in a word.
std::uint32_t setExpandedSize(HeaderFields& header, const ExpansionPattern& pattern, const PictureGeometry& g) {
    std::uint32_t width = scaleByPattern(pattern, static_cast<std::uint16_t>(g.lineBits));
    std::uint32_t rows = expandedCount(pattern, g.lineCount);
    header.xMin = 0;
    header.xMax = static_cast<std::uint16_t>(width - 1);
    header.yMin = 0;
    // Every row written is counted, also when the line count is not a multiple of 8.
    header.yMax = static_cast<std::uint16_t>(rows - 1);
    return width;
}

// The second pass's geometry, that of the gray picture it reads (whose lines
// are the input picture's, widened: even, and nothing to pad), and the
// output header, made from the gray picture's.
void prepareExpansion(Conversion& c, const ExpansionPattern& pattern) {
    PictureGeometry& g = c.geometry;
    OutputLine& o = c.outputLine;
    c.inputHeader = inputHeaderFields(c.input);
    HeaderFields& header = c.outputHeader;
    header = c.inputHeader;
    deriveLineGeometry(header, g, o);

    std::uint32_t width = setExpandedSize(header, pattern, g);
    header.bitsPerPixel = 1;
    header.planeCount = 1;
    std::memcpy(header.colorMap.data(), blackAndWhiteColors.data(), blackAndWhiteColors.size());

    // The row rounded up to a whole word.
    std::uint32_t rounded = (width + 15) / 16 * 16;
    o.bytesPerPlaneLine = rounded / 8;
    header.bytesPerPlaneLine = static_cast<std::uint16_t>(rounded / 8);
    computePadMask(o, o.bytesPerPlaneLine, rounded - width, 1);
    o.planeCount = 1;
    startInputLines(c.input);
    startOutputLines(c.output, header);
}

// The gray block in the second pass: the output row at its start, room for
// the widest row (65,535 pixels) rounded up, then the four expanded plane
// lines of the current source line, each rounded up to 32 bytes.
constexpr std::uint32_t kExpandedPlanesAt = 8192 + 64;

std::uint32_t roundUp32(std::uint32_t bytes) {
    return (bytes + 31) / 32 * 32;
}

// Each source line is decoded once, expanded across once, and serves all
// the rows its slot asks for; the matrix is laid on the output picture, row
// by output row.
void expandLines(Conversion& c, const ExpansionPattern& pattern, const ThresholdMatrix& matrix) {
    const PictureGeometry& g = c.geometry;
    ExpansionTables tables;  // once per run, like the pattern it comes from
    prepareExpansionTables(tables, pattern, matrix);
    const OutputLine& o = c.outputLine;
    const std::uint32_t expandedStride = roundUp32(o.bytesPerPlaneLine);
    std::uint8_t* expanded = c.graySegment + kExpandedPlanesAt;
    for (std::uint32_t line = 0; line < g.lineCount; ++line) {
        decodeLine(c.input, g, c.workSegment);
        std::uint32_t repeat = pattern[line % 8];
        if (repeat == 0) continue;
        expandGrayLine(tables, c.workSegment, g.bytesPerPlaneLine, expanded, expandedStride);
        for (; repeat != 0; --repeat) {
            ditherExpandedRow(tables, c.outputRow % 8, expanded, expandedStride, o.bytesPerPlaneLine, c.graySegment);
            encodeLine(c.output, o, c.graySegment);
            ++c.outputRow;
        }
        reportLinesDone(line + 1, g.lineCount);
    }
    flushOutput(c.output);
}

// The most bits one put appends: a word less the 7 bits a put may find pending.
constexpr std::uint32_t kLongestPut = 56;

// Appends up to kLongestPut bits, from the top bit of `bits` down, to the
// plane line at `out`, which holds `pending` (0..7) bits in the top of `held`.
// Each put stores eight bytes: the line's bytes so far and then the bits still held.
struct BitWriter {
    std::uint8_t* out;
    std::uint64_t held = 0;
    std::uint32_t pending = 0;

    void put(std::uint64_t bits, std::uint32_t count) {
        held |= bits >> pending;
        pending += count;
        // The top bits first in memory.
        std::uint64_t bytes = std::endian::native == std::endian::little ? __builtin_bswap64(held) : held;
        std::memcpy(out, &bytes, sizeof bytes);
        out += pending / 8;
        held <<= pending & ~7u;
        pending &= 7;
    }
};

// The words of `count` source bytes, a whole number of words, `kStep` bytes
// (a divisor of 8) for each; returns the source bytes done.
template <std::uint32_t kStep>
std::uint32_t expandIntoWords(const ExpansionTables& tables, const std::uint8_t* source, std::uint32_t count,
                              std::uint8_t* out) {
    constexpr std::uint32_t kPerWord = 8 / kStep;
    std::uint32_t x = 0;
    for (; x + kPerWord <= count; x += kPerWord) {
        std::uint64_t word = 0;
        for (std::uint32_t i = 0; i < kPerWord; ++i) {
            // Piece i goes kStep x i bytes further on in memory.
            const std::uint64_t piece = tables.wordBySource[source[x + i]];
            const std::uint32_t shift = 8 * kStep * i;
            word |= std::endian::native == std::endian::little ? piece << shift : piece >> shift;
        }
        std::memcpy(out, &word, sizeof word);
        out += sizeof word;
    }
    return x;
}

}  // namespace

void prepareExpansionTables(ExpansionTables& tables, const ExpansionPattern& pattern, const ThresholdMatrix& matrix) {
    tables.kernels = &toolKernels();
    tables.slotSum = 0;
    for (std::uint8_t slot : pattern) tables.slotSum += slot;
    // The output pixels of source pixels first .. first + 3 for the four bits
    // of `half`, from the top bit of the result down; their count in `bits`.
    auto expandHalf = [&](std::uint32_t half, std::uint32_t first, std::uint32_t& bits) {
        std::uint64_t out = 0;
        bits = 0;
        for (std::uint32_t i = 0; i < 4; ++i) {
            std::uint64_t pixel = half >> (3 - i) & 1;
            for (std::uint32_t r = 0; r < pattern[first + i]; ++r) out |= pixel << (63 - bits++);
        }
        return out;
    };
    for (std::uint32_t half = 0; half < 16; ++half) {
        tables.bitsByFirstHalf[half] = expandHalf(half, 0, tables.firstHalfBits);
        tables.bitsBySecondHalf[half] = expandHalf(half, 4, tables.secondHalfBits);
    }
    for (std::uint32_t source = 0; source < 256; ++source) {
        // The second half's pixels below the first's (the top 64 of them).
        const std::uint64_t second = tables.bitsBySecondHalf[source & 15];
        tables.bitsBySource[source] = tables.bitsByFirstHalf[source >> 4] | second >> tables.firstHalfBits;
        if (tables.slotSum % 8 != 0) continue;
        // Both halves into a scratch row, then its whole bytes.
        std::uint8_t bytes[16] = {};
        BitWriter writer{bytes};
        writer.put(tables.bitsByFirstHalf[source >> 4], tables.firstHalfBits);
        writer.put(second, tables.secondHalfBits);
        tables.bytesBySource[source].fill(0);
        std::memcpy(tables.bytesBySource[source].data(), bytes, tables.slotSum / 8);
        std::memcpy(&tables.wordBySource[source], bytes, sizeof(std::uint64_t));
    }
    for (std::uint32_t row = 0; row < 8; ++row) {
        std::array<std::uint64_t, 5>& white = tables.whiteFromLevel[row];
        white.fill(0);
        for (std::uint32_t column = 0; column < 8; ++column) {
            std::uint32_t least = 0;
            while (least < 16 && grayByLevel[least] < matrix[row * 8 + column]) ++least;
            // Column 0 is a byte's top bit.
            std::uint64_t columnBits = kColumnBytes << (7 - column);
            for (std::uint32_t k = 0; k < 5; ++k) {
                if ((least >> k & 1) != 0) white[k] |= columnBits;
            }
        }
    }
}

void expandGrayLine(const ExpansionTables& tables, const std::uint8_t* grayLine, std::uint32_t stride,
                    std::uint8_t* expanded, std::uint32_t expandedStride) {
    for (std::uint32_t plane = 0; plane < 4; ++plane) {
        const std::uint8_t* source = grayLine + plane * stride;
        std::uint8_t* out = expanded + plane * expandedStride;
        if (tables.slotSum % 8 == 0) {
            // Whole bytes for each source byte: steps that divide a word
            // first by the level's vectors, then by filling a word from
            // several source bytes; the others, and what those leave, by one
            // store of 16 and a step.
            const std::uint32_t step = tables.slotSum / 8;
            std::uint32_t x = tables.kernels->expandWholeBytes(source, stride, step, out);
            if (step == 2) x += expandIntoWords<2>(tables, source + x, stride - x, out + x * step);
            if (step == 4) x += expandIntoWords<4>(tables, source + x, stride - x, out + x * step);
            if (step == 8) x += expandIntoWords<8>(tables, source + x, stride - x, out + x * step);
            for (out += x * step; x < stride; ++x) {
                std::memcpy(out, tables.bytesBySource[source[x]].data(), 16);
                out += step;
            }
            continue;
        }
        BitWriter writer{out};
        if (tables.slotSum <= kLongestPut) {
            for (std::uint32_t x = 0; x < stride; ++x) writer.put(tables.bitsBySource[source[x]], tables.slotSum);
            continue;
        }
        for (std::uint32_t x = 0; x < stride; ++x) {
            writer.put(tables.bitsByFirstHalf[source[x] >> 4], tables.firstHalfBits);
            writer.put(tables.bitsBySecondHalf[source[x] & 15], tables.secondHalfBits);
        }
    }
}

void ditherExpandedRow(const ExpansionTables& tables, std::uint32_t matrixRow, const std::uint8_t* expanded,
                       std::uint32_t expandedStride, std::uint32_t rowBytes, std::uint8_t* row) {
    const std::array<std::uint64_t, 5>& white = tables.whiteFromLevel[matrixRow];
    const std::uint32_t bytes = roundUp32(rowBytes);
    tables.kernels->ditherExpandedLanes(white.data(), expanded, expandedStride, bytes, row);
}

void expandRowPlain(const std::uint8_t* grayLine, std::uint32_t stride, const ExpansionPattern& pattern,
                    const std::uint8_t* thresholds, std::uint8_t* out) {
    std::uint32_t column = 0;
    std::uint32_t built = 0;
    std::uint32_t byte = 0;
    for (std::uint32_t x = 0; x < stride; ++x) {
        for (std::uint32_t i = 0; i < 8; ++i) {
            const std::uint32_t bit = 7 - i;
            std::uint32_t level = 0;
            for (std::uint32_t plane = 0; plane < 4; ++plane) {
                level |= (std::uint32_t{grayLine[plane * stride + x]} >> bit & 1) << plane;
            }
            const std::uint8_t gray = grayByLevel[level];
            for (std::uint32_t repeat = pattern[i]; repeat != 0; --repeat) {
                byte = byte << 1 | (gray >= thresholds[column % 8] ? 1u : 0u);
                ++column;
                if (++built == 8) {
                    *out++ = static_cast<std::uint8_t>(byte);
                    byte = 0;
                    built = 0;
                }
            }
        }
    }
    if (built != 0) *out = static_cast<std::uint8_t>(byte << (8 - built));
}

void expandGrayPicture(Conversion& c, const ExpansionPattern& pattern, Matrix matrix) {
    prepareExpansion(c, pattern);
    expandLines(c, pattern, thresholdMatrixFor(matrix));
}
