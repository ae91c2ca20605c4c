// A picture file from raw raster data: the five numbers of the layout asked
// at the console, the checks against the file, then every raw line
// run-length encoded unchanged behind a header that describes it.
#pragma once

#include <cstdint>

struct Run;
struct Conversion;

struct RasterLayout {
    std::uint8_t rasterBits = 0;
    std::uint8_t rasterPlanes = 0;
    std::uint16_t rasterXMax = 0;
    std::uint16_t rasterYMax = 0;
    std::uint16_t rasterBytesPerPlaneLine = 0;
};

// The dialogue of option QVF; returns with `rasterImport` set, or ends the run.
void askRasterLayout(Run& run);

void importRasterLines(Conversion& conversion, const RasterLayout& layout);
