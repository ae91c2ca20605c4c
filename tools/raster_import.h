// A picture file from raw raster data: the five numbers of the layout asked
// at the console, the checks against the file, then every raw line
// run-length encoded unchanged behind a header that describes it.
#pragma once

#include <cstdint>

#include "console/console.h"

struct Conversion;
struct InputStream;

struct RasterLayout {
    std::uint8_t rasterBits = 0;
    std::uint8_t rasterPlanes = 0;
    std::uint16_t rasterXMax = 0;
    std::uint16_t rasterYMax = 0;
    std::uint16_t rasterBytesPerPlaneLine = 0;
};

// The dialogue of option QVF; returns with the layout recorded and the input
// stream at the file's first byte, or ends the run.
void askRasterLayout(Console& console, InputStream& input, RasterLayout& layout);

// The header that describes the layout into the output buffer, then every raw
// line run-length encoded unchanged. The caller writes the last block.
void importRasterLines(Conversion& conversion, const RasterLayout& layout);
