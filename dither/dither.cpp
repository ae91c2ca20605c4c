#include "dither/dither.h"

#include "console/console.h"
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
void ditherLines(Conversion& c, const GrayTable& table, const ThresholdMatrix& matrix, PixelLayout layout) {
    const PictureGeometry& g = c.geometry;
    c.outputLine.planeCount = 1;
    DitherTables tables;
    buildDitherTables(tables, table, matrix);
    const LineSource line{c.workSegment, g.bytesPerPlaneLine, g.fileBytesPerPlaneLine, g.planeCount, (g.width + 7) / 8};
    const LineKernel kernel = lineKernelFor(layout, g.planeCount);
    for (std::uint32_t n = 0; n < g.lineCount; ++n) {
        decodeLine(c.input, g, c.workSegment);
        kernel(line, tables, c.lineNumber % 8);
        encodeLine(c.output, c.outputLine, c.workSegment);
        ++c.lineNumber;
        reportLinesDone(n + 1, g.lineCount);
    }
}

}  // namespace

// Planar 1 bit: bit p of a pixel value comes from plane p, plane 0 the lowest.
// Planar 2 bits: bits 2p + 1 and 2p come from plane p's 2-bit field. 4 bits:
// pixel 2j is the high nibble and pixel 2j + 1 the low nibble of byte j. True
// colour: the gray level of pixel j is the table at the luminance of byte j of
// the red, green and blue plane lines.
void ditherPicture(Conversion& c, const GrayTable& table, Matrix matrix) {
    ditherLines(c, table, thresholdMatrixFor(matrix), pixelLayoutOf(c.geometry));
}
