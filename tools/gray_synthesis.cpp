#include "tools/gray_synthesis.h"

#include <algorithm>
#include <cstring>

#include "console/console.h"
#include "picture/encoder.h"
#include "picture/streams.h"
#include "tools/tool_kernels.h"

// Red, green, blue of gray 0..15, one colour a row.
// clang-format off
const std::array<std::uint8_t, 48> grayScalePalette16 = {
      0,   0,   0,
     28,  28,  28,
     44,  44,  44,
     60,  60,  60,
     76,  76,  76,
     92,  92,  92,
    108, 108, 108,
    124, 124, 124,
    140, 140, 140,
    156, 156, 156,
    172, 172, 172,
    188, 188, 188,
    204, 204, 204,
    220, 220, 220,
    236, 236, 236,
    252, 252, 252,
};
// clang-format on

namespace {

// The window of decoded lines in the work block. Line numbers count from 1,
// as the edge rules compare them with 1 and with the line count.
struct GrayWindow {
    const ToolKernels* kernels = nullptr;  // the level's, taken once per run
    std::uint32_t slot = 0;                // bytes of one line in the window: the even line length
    std::uint32_t linesPerChunk = 0;       // most lines decoded in one go
    std::uint32_t linesLeft = 0;           // lines of the picture not yet decoded
    std::uint32_t unprocessedLines = 0;
    std::uint32_t windowOffset = 0;  // the current line, next to become an output line
    std::uint32_t loadPosition = 0;  // where the next decoded line goes
    std::uint32_t currentLine = 1;
    // Whether a line's bytes equal the line's before it: for the line above
    // the current one and for the current one. A line whose three rows equal
    // those of the line before it is written from the kept bytes of that line.
    bool aboveSameAsBefore = false;
    bool currentSameAsBefore = false;
    KeptBytes kept;
};

// The levels are counted in eight 4-bit lanes of one word, a lane per pixel:
// a level is at most 15, so no lane ever carries into the next.

// Spreads the low 16 bits so that bit j lands in bit 4 j, the low bit of lane j.
constexpr std::uint64_t spreadToLanes(std::uint64_t bits) {
    bits &= 0xFFFF;
    bits = (bits | bits << 24) & 0x000000FF000000FFull;
    bits = (bits | bits << 12) & 0x000F000F000F000Full;
    bits = (bits | bits << 6) & 0x0303030303030303ull;
    bits = (bits | bits << 3) & 0x1111111111111111ull;
    return bits;
}

// Bit 0 of each of eight lanes into one byte: lane j gives bit j.
constexpr std::uint8_t gatherLanes(std::uint32_t lanes) {
    lanes &= 0x11111111u;
    lanes = (lanes | lanes >> 3) & 0x03030303u;
    lanes = (lanes | lanes >> 6) & 0x000F000Fu;
    lanes = (lanes | lanes >> 12) & 0x000000FFu;
    return static_cast<std::uint8_t>(lanes);
}

// One row of the blocks around a byte's eight pixels: pixel 7 of the byte
// before, the byte, pixel 0 of the byte after. Lane 8 - i holds pixel i.
constexpr std::uint64_t rowLanes(std::uint8_t left, std::uint8_t centre, std::uint8_t right) {
    return spreadToLanes(static_cast<std::uint64_t>(left & 1u) << 9 | static_cast<std::uint64_t>(centre) << 1 |
                         right >> 7);
}

// Weights 1 2 1 across: each lane twice, plus the lanes on either side.
constexpr std::uint64_t weighRow(std::uint64_t lanes) {
    return (lanes >> 4) + 2 * lanes + (lanes << 4);
}

// The eight levels of the centre byte of a neighbourhood (above-left, above,
// above-right, left, centre, right, below-left, below, below-right), stored as
// four plane bytes `planeStride` apart; pixel 0 in each byte's top bit.
void synthesizeByte(const std::array<std::uint8_t, 9>& n, std::uint8_t* planes, std::uint32_t planeStride) {
    std::uint64_t above = rowLanes(n[0], n[1], n[2]);
    std::uint64_t own = rowLanes(n[3], n[4], n[5]);
    std::uint64_t below = rowLanes(n[6], n[7], n[8]);
    // 1 2 1 / 2 3 2 / 1 2 1: the own row counts twice 1 2 1 less its centre once.
    std::uint64_t levels = weighRow(above) + 2 * weighRow(own) - own + weighRow(below);
    // Lane j now holds pixel 7 - j, whose bit in a plane byte is bit j.
    auto pixels = static_cast<std::uint32_t>(levels >> 4);
    for (std::uint32_t k = 0; k < kGrayPlaneCount; ++k) {
        planes[k * planeStride] = gatherLanes(pixels >> k);
    }
}

// Byte `x` of a row whose last byte is `last`, from its nine neighbourhood
// bytes. Beyond the left and right edge, in all three rows, the current
// line's edge byte.
void synthesizeByteAt(const std::uint8_t* above, const std::uint8_t* current, const std::uint8_t* below,
                      std::uint32_t last, std::uint32_t x, std::uint8_t* planes, std::uint32_t planeStride) {
    std::array<std::uint8_t, 9> n{};
    if (x == 0) {
        n[0] = n[3] = n[6] = current[0];
    } else {
        n[0] = above[x - 1];
        n[3] = current[x - 1];
        n[6] = below[x - 1];
    }
    n[1] = above[x];
    n[4] = current[x];
    n[7] = below[x];
    if (x == last) {
        n[2] = n[5] = n[8] = current[x];
    } else {
        n[2] = above[x + 1];
        n[5] = current[x + 1];
        n[8] = below[x + 1];
    }
    synthesizeByte(n, planes + x, planeStride);
}

// The four plane lines of the current line into the gray block. Beyond the
// top and bottom the line itself stands in for the missing row.
void synthesizeLine(const Conversion& c, const GrayWindow& w) {
    const PictureGeometry& g = c.geometry;
    const std::uint8_t* current = c.workSegment + w.windowOffset;
    const std::uint8_t* above = w.currentLine == 1 ? current : current - w.slot;
    const std::uint8_t* below = w.currentLine == g.lineCount ? current : current + w.slot;
    synthesizeGrayRow(*w.kernels, above, current, below, g.widthBytes, c.graySegment, c.outputLine.bytesPerPlaneLine);
}

GrayWindow prepareGrayOutput(Conversion& c) {
    const PictureGeometry& g = c.geometry;
    // The gray picture's header in place of the one the preparation put out.
    HeaderFields& header = c.outputHeader;
    header.version = kVersionWithPalette;
    header.planeCount = kGrayPlaneCount;
    header.paletteInfo = kGrayScalePalette;
    std::memcpy(header.colorMap.data(), grayScalePalette16.data(), kColorMapSize);
    startOutputLines(c.output, header);

    GrayWindow w;
    w.kernels = &toolKernels();
    w.slot = g.bytesPerPlaneLine;
    // At most two kept lines plus a chunk, and a line's room behind it, fit in
    // the block. A black-and-white line is at most 8,192 bytes (its widened
    // width is a word), so a chunk holds at least 4 lines.
    w.linesPerChunk = kLargestWord / w.slot - 3;
    w.linesLeft = g.lineCount;
    c.outputLine.planeCount = kGrayPlaneCount;
    // The kept bytes of a line live behind its four plane lines.
    const std::uint32_t planesEnd = kGrayPlaneCount * c.outputLine.bytesPerPlaneLine;
    w.kept.bytes = c.graySegment + planesEnd;
    w.kept.capacity = kWorkSegmentSize - planesEnd;
    return w;
}

// Turns the loaded lines into output lines, one after the other, until the
// window must take the next chunk or the picture is done.
void synthesizeWindow(Conversion& c, GrayWindow& w) {
    const PictureGeometry& g = c.geometry;
    std::uint8_t* window = c.workSegment;
    for (;;) {
        const bool lastLine = w.currentLine == g.lineCount;
        const std::uint8_t* current = window + w.windowOffset;
        bool belowSameAsCurrent = false;
        if (!lastLine) {
            std::uint8_t* below = window + w.windowOffset + w.slot;
            // The pad pixels of its last picture byte are white to their neighbours.
            padPlaneLine(c.outputLine, below);
            belowSameAsCurrent = std::memcmp(below, current, g.widthBytes) == 0;
        }
        // Rows beyond the top and bottom are the line itself, so they match.
        const bool repeatsLineBefore = w.kept.length != 0 && w.currentSameAsBefore &&
                                       (w.currentLine == 2 || w.aboveSameAsBefore) && (lastLine || belowSameAsCurrent);
        if (repeatsLineBefore) {
            writeKeptBytes(c.output, w.kept);
        } else {
            synthesizeLine(c, w);
            // Kept only when the next line may repeat this one.
            if ((w.currentLine == 1 || w.currentSameAsBefore) && belowSameAsCurrent) {
                encodeLineKept(c.output, c.outputLine, c.graySegment, w.kept);
            } else {
                encodeLine(c.output, c.outputLine, c.graySegment);
                w.kept.length = 0;
            }
        }
        w.aboveSameAsBefore = w.currentSameAsBefore;
        w.currentSameAsBefore = belowSameAsCurrent;
        w.windowOffset += w.slot;
        reportLinesDone(w.currentLine, g.lineCount);
        ++w.currentLine;
        --w.unprocessedLines;
        if (w.unprocessedLines == 0) return;
        if (w.unprocessedLines == 1 && w.linesLeft != 0) {
            // Keep the line just done and the one still waiting for its line
            // below: the next chunk is decoded behind them.
            std::memmove(window, window + w.windowOffset - w.slot, 2 * w.slot);
            w.windowOffset = w.slot;
            w.loadPosition = 2 * w.slot;
            return;
        }
    }
}

}  // namespace

void synthesizeGrayLines(Conversion& c) {
    const PictureGeometry& g = c.geometry;
    GrayWindow w = prepareGrayOutput(c);
    do {
        std::uint32_t n = std::min(w.linesPerChunk, w.linesLeft);
        w.linesLeft -= n;
        w.unprocessedLines += n;
        for (std::uint32_t i = 0; i < n; ++i) {
            decodeLineAt(c.input, g, c.workSegment, w.loadPosition);
            w.loadPosition += w.slot;
        }
        padPlaneLine(c.outputLine, c.workSegment + w.windowOffset);
        synthesizeWindow(c, w);
    } while (w.linesLeft != 0);
}

void synthesizeGrayRow(const ToolKernels& kernels, const std::uint8_t* above, const std::uint8_t* current,
                       const std::uint8_t* below, std::uint32_t widthBytes, std::uint8_t* planes,
                       std::uint32_t planeStride) {
    const std::uint32_t last = widthBytes - 1;
    synthesizeByteAt(above, current, below, last, 0, planes, planeStride);
    if (last == 0) return;
    // The bytes between, whose neighbours all lie within the rows.
    std::uint32_t x = kernels.synthesizeGrayStretch(above, current, below, 1, last, planes, planeStride);
    for (; x <= last; ++x) synthesizeByteAt(above, current, below, last, x, planes, planeStride);
}

void synthesizeGrayRowPlain(const std::uint8_t* above, const std::uint8_t* current, const std::uint8_t* below,
                            std::uint32_t widthBytes, std::uint8_t* planes, std::uint32_t planeStride) {
    for (std::uint32_t x = 0; x < widthBytes; ++x) {
        synthesizeByteAt(above, current, below, widthBytes - 1, x, planes, planeStride);
    }
}
