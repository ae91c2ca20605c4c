#include "dither/dither.h"

#include "dither/matrices.h"
#include "picture/decoder.h"
#include "picture/encoder.h"

namespace {

// Entry n is the mask of the n lowest bits.
constexpr std::array<std::uint8_t, 9> bitMasks = {0, 1, 3, 7, 15, 31, 63, 127, 255};

using PixelGroup = std::array<std::uint8_t, 8>;

// The decoded line as the line routines read it: plane p at p × stride.
// Bytes from the file's own bytes per plane line on were never decoded (the
// spread gap, or past the plane) and read as 0; they only ever hold pixels
// beyond the picture's width, which the pad step turns white.
struct SourceLine {
    const std::uint8_t* bytes;
    std::uint32_t stride;
    std::uint32_t decodedBytes;

    std::uint8_t at(std::uint32_t plane, std::uint32_t index) const {
        return index < decodedBytes ? bytes[plane * stride + index] : 0;
    }
};

// One output byte from eight pixel values: pixel 0 in the top bit, and a
// pixel is white (1) when its gray level lies strictly above the threshold.
std::uint8_t ditherEightPixels(const PixelGroup& pixelValues, const std::uint8_t* thresholdRow,
                               const GrayTable& table) {
    std::uint8_t out = 0;
    for (std::uint32_t k = 0; k < 8; ++k) {
        out = static_cast<std::uint8_t>(out << 1);
        if (thresholdRow[k] < table[pixelValues[k]]) out |= 1;
    }
    return out;
}

// The line loop shared by every layout. Group k of eight pixels is gathered
// from source bytes at k or beyond in plane 0 (and from later planes), so
// output byte k can overwrite plane 0's byte k once the group is read.
// Groups cover the picture's width, the last one possibly partial; the output
// bytes after them are the pad's, which encodeLine whitens.
template <typename Gather>
void ditherLines(Conversion& c, const GrayTable& table, Gather gather) {
    PictureGeometry& g = c.geometry;
    g.outputPlaneCount = 1;
    const ThresholdMatrix& matrix = thresholdMatrixFor(c.settings.matrix);
    const SourceLine source{c.workSegment, g.bytesPerPlaneLine, g.fileBytesPerPlaneLine};
    const std::uint32_t groups = (g.width + 7) / 8;
    for (std::uint32_t line = 0; line < g.lineCount; ++line) {
        decodeLine(c.input, g, c.workSegment);
        const std::uint8_t* thresholdRow = matrix.data() + 8 * (c.lineNumber % 8);
        for (std::uint32_t k = 0; k < groups; ++k) {
            PixelGroup pixelValues;
            gather(source, k, pixelValues);
            c.workSegment[k] = ditherEightPixels(pixelValues, thresholdRow, table);
        }
        encodeLine(c.output, g, c.workSegment);
        ++c.lineNumber;
    }
}

// The four 2-bit fields of a byte, high bits first, into pixels at `first`.
void splitTwoBitFields(std::uint8_t byte, PixelGroup& pixels, std::uint32_t first) {
    pixels[first] = byte >> 6;
    pixels[first + 1] = (byte >> 4) & 3;
    pixels[first + 2] = (byte >> 2) & 3;
    pixels[first + 3] = byte & 3;
}

}  // namespace

void ditherTwoBitSinglePlane(Conversion& c, const GrayTable& table) {
    ditherLines(c, table, [](const SourceLine& source, std::uint32_t k, PixelGroup& pixels) {
        splitTwoBitFields(source.at(0, 2 * k), pixels, 0);
        splitTwoBitFields(source.at(0, 2 * k + 1), pixels, 4);
    });
}

// Bit p of a pixel value comes from plane p: plane 0 gives the lowest bit.
void ditherOneBitPlanar(Conversion& c, const GrayTable& table) {
    const std::uint32_t planes = c.geometry.planeCount;
    const std::uint8_t pixelMask = bitMasks[planes];
    ditherLines(c, table, [planes, pixelMask](const SourceLine& source, std::uint32_t k, PixelGroup& pixels) {
        pixels.fill(0);
        for (std::uint32_t p = 0; p < planes; ++p) {
            std::uint8_t byte = source.at(p, k);
            for (std::uint32_t j = 0; j < 8; ++j) pixels[j] |= ((byte >> (7 - j)) & 1) << p;
        }
        for (std::uint8_t& value : pixels) value &= pixelMask;
    });
}

// Bits 2p + 1 and 2p of a pixel value come from plane p's 2-bit field.
void ditherTwoBitPlanar(Conversion& c, const GrayTable& table) {
    const std::uint32_t planes = c.geometry.planeCount;
    const std::uint8_t pixelMask = bitMasks[2 * planes];
    ditherLines(c, table, [planes, pixelMask](const SourceLine& source, std::uint32_t k, PixelGroup& pixels) {
        pixels.fill(0);
        for (std::uint32_t p = 0; p < planes; ++p) {
            PixelGroup fields;
            splitTwoBitFields(source.at(p, 2 * k), fields, 0);
            splitTwoBitFields(source.at(p, 2 * k + 1), fields, 4);
            for (std::uint32_t j = 0; j < 8; ++j) pixels[j] |= fields[j] << (2 * p);
        }
        for (std::uint8_t& value : pixels) value &= pixelMask;
    });
}

void ditherFourBit(Conversion& c, const GrayTable& table) {
    ditherLines(c, table, [](const SourceLine& source, std::uint32_t k, PixelGroup& pixels) {
        for (std::uint32_t j = 0; j < 4; ++j) {
            std::uint8_t byte = source.at(0, 4 * k + j);
            pixels[2 * j] = byte >> 4;
            pixels[2 * j + 1] = byte & 0x0F;
        }
    });
}

void ditherEightBit(Conversion& c, const GrayTable& table) {
    ditherLines(c, table, [](const SourceLine& source, std::uint32_t k, PixelGroup& pixels) {
        for (std::uint32_t j = 0; j < 8; ++j) pixels[j] = source.at(0, 8 * k + j);
    });
}

const std::array<DitherRoutine, 8> ditherRoutineByBpp = {
    ditherOneBitPlanar, ditherTwoBitPlanar, nullptr, ditherFourBit, nullptr, nullptr, nullptr, ditherEightBit};
