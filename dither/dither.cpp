#include "dither/dither.h"

#include "dither/dither_kernels.h"
#include "dither/matrices.h"
#include "picture/decoder.h"
#include "picture/encoder.h"

namespace {

// The line loop shared by every layout: the tables once, then for each line
// decode, dither in place (output byte k over plane 0's byte k or later,
// already read), encode. Groups cover the picture's width, the last one
// possibly partial; the output bytes after them are the pad's, which
// encodeLine whitens.
void ditherLines(Conversion& c, const GrayTable& table, PixelLayout layout) {
    PictureGeometry& g = c.geometry;
    g.outputPlaneCount = 1;
    DitherTables tables;
    buildDitherTables(tables, table, thresholdMatrixFor(c.settings.matrix));
    const LineSource line{c.workSegment, g.bytesPerPlaneLine, g.fileBytesPerPlaneLine, g.planeCount,
                          (g.width + 7) / 8};
    const LineKernel kernel = lineKernelFor(layout, g.planeCount);
    for (std::uint32_t n = 0; n < g.lineCount; ++n) {
        decodeLine(c.input, g, c.workSegment);
        kernel(line, tables, c.lineNumber % 8);
        encodeLine(c.output, g, c.workSegment);
        ++c.lineNumber;
    }
}

}  // namespace

void ditherTwoBitSinglePlane(Conversion& c, const GrayTable& table) {
    ditherLines(c, table, PixelLayout::twoBitSinglePlane);
}

// Bit p of a pixel value comes from plane p: plane 0 gives the lowest bit.
void ditherOneBitPlanar(Conversion& c, const GrayTable& table) { ditherLines(c, table, PixelLayout::oneBitPlanar); }

// Bits 2p + 1 and 2p of a pixel value come from plane p's 2-bit field.
void ditherTwoBitPlanar(Conversion& c, const GrayTable& table) { ditherLines(c, table, PixelLayout::twoBitPlanar); }

// Pixel 2j is the high nibble and pixel 2j + 1 the low nibble of byte j.
void ditherFourBit(Conversion& c, const GrayTable& table) { ditherLines(c, table, PixelLayout::fourBit); }

// A true-colour picture has 8 bits per pixel too, in three planes.
void ditherEightBit(Conversion& c, const GrayTable& table) {
    if (c.geometry.trueColor) {
        ditherTrueColor(c, table);
        return;
    }
    ditherLines(c, table, PixelLayout::eightBit);
}

// The gray level of pixel j is the table at the luminance of byte j of the
// red, green and blue plane lines.
void ditherTrueColor(Conversion& c, const GrayTable& table) { ditherLines(c, table, PixelLayout::trueColor); }

const std::array<DitherRoutine, 8> ditherRoutineByBpp = {
    ditherOneBitPlanar, ditherTwoBitPlanar, nullptr, ditherFourBit, nullptr, nullptr, nullptr, ditherEightBit};

void ditherPicture(Conversion& c, const GrayTable& table) {
    if (c.geometry.fourColorSinglePlane) {
        ditherTwoBitSinglePlane(c, table);
        return;
    }
    // Every layout that passes the header test has its routine.
    ditherRoutineByBpp[c.geometry.bitsPerPixel - 1](c, table);
}
