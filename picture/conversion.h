// The state one conversion works on: the two streams, the input's header and
// geometry, the output's header and line, the chosen settings, the two 64 KB
// blocks and the line counters. The run sequence owns one; every conversion loop is handed it.
#pragma once

#include <cstdint>

#include "picture/decoder.h"
#include "picture/encoder.h"
#include "picture/header.h"

// The dithering's threshold matrix: named in dither/matrices.h, only carried here.
enum class Matrix : std::uint8_t;

// What the floors below the run sequence need of the conversion the option
// dialogue chose, each as a flag or a small enum of its own floor.
struct JobSettings {
    // C, CG and U: the pad takes the palette's colour nearest white (choosePadColor).
    bool padNearestWhite = false;
    // Dithered to black and white: a picture without a palette source is refused.
    bool dithered = false;
    Matrix matrix{};  // of the dithering and the expansion; 0 names none
    bool gammaCorrect = false;
    bool assumeGrayPalette = false;
};

struct Conversion {
    InputStream input;
    OutputStream output;
    HeaderFields inputHeader;  // as the file has it
    PictureGeometry geometry;
    HeaderFields outputHeader;  // the input's, widened and rewritten; leaves with the first block
    OutputLine outputLine;
    JobSettings settings;
    std::uint8_t* workSegment = nullptr;
    std::uint8_t* graySegment = nullptr;
    std::uint32_t lineNumber = 0;  // lines done; its low three bits pick the matrix row
    std::uint32_t outputRow = 0;   // rows written by the expansion
};
