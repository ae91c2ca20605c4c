// Writing the picture's lines: a block-buffered stream over the output file,
// the encoder that whitens one line's pad pixels and run-length encodes each of
// its planes, and the two plainest conversions (copy and raw output).
#pragma once

#include <cstdint>

#include "picture/decoder.h"
#include "picture/header.h"
#include "platform/platform.h"

struct Conversion;

constexpr std::uint32_t kLongestRun = 63;

struct OutputStream {
    FileHandle handle = kNoFile;
    std::uint8_t buffer[kBlockSize] = {};
    std::uint32_t cursor = 0;  // next free byte
    std::uint32_t room = 0;    // free bytes left in the block
};

// Writes the full block; a failed or short write ends the run with
// "  Failure writing to disk.".
void writeBlock(OutputStream& output);
void flushOutput(OutputStream& output);
void writeByte(OutputStream& output, std::uint8_t value);
void emitRun(OutputStream& output, std::uint32_t count, std::uint8_t value);

// Sets the pad bits of one plane line.
void padPlaneLine(const PictureGeometry& geometry, std::uint8_t* planeLine);

// Pads and encodes the `outputPlaneCount` plane lines at `line`.
void encodeLine(OutputStream& output, const PictureGeometry& geometry, std::uint8_t* line);

void writeRawLine(OutputStream& output, const PictureGeometry& geometry, std::uint8_t* line);

void copyLines(Conversion& conversion);
void writeRawLines(Conversion& conversion);

// Copies whatever follows the picture's last line in the input, unchanged.
void copyTrailingBytes(Conversion& conversion);
