// The state one conversion works on: the two streams, the input's header and
// geometry, the output's header and line, the streams' settings, the two 64 KB
// blocks and the line counters. The run sequence owns one; every conversion loop is handed it.
#pragma once

#include <cstdint>

#include "picture/decoder.h"
#include "picture/encoder.h"
#include "picture/header.h"

// What the line streams need of the conversion the option dialogue chose;
// the floors above declare their own (dither/settings.h).
struct JobSettings {
    // C, CG and U: the pad takes the palette's colour nearest white (choosePadColor).
    bool padNearestWhite = false;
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
