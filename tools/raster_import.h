// A picture file from raw raster data: the five numbers of the layout and
// their checks against the file, then every raw line
// run-length encoded unchanged behind a header that describes it.
#pragma once

#include <array>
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

// The five numbers of the layout, in the order asked.
struct LayoutQuestion {
    const char* prompt;
    int maximumLength;  // commas count: "65,535" just fits in six
};
extern const std::array<LayoutQuestion, 5> layoutQuestions;

// One answer of the layout: nullptr with the number (1..65,535), or the
// refusal to show. Commas may stand anywhere and count for nothing.
const char* readLayoutNumber(const TypedLine& typed, std::uint16_t& number);

// The checks of the whole layout against the work block and the file; returns
// with the input stream at the input's first byte (where standard input
// stood when it was taken), or ends the run.
void checkRasterLayout(InputStream& input, const RasterLayout& layout);

// The header that describes the layout into the output buffer, then every raw
// line run-length encoded unchanged. The caller writes the last block.
void importRasterLines(Conversion& conversion, const RasterLayout& layout);
