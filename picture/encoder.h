// Writing the picture's lines: a block-buffered stream over the output file,
// the encoder that whitens one line's pad pixels and run-length encodes each of
// its planes, and the two plainest conversions (copy and raw output). The
// line format's rule is encodePlaneLinePlain; the kernels that do its work at
// each instruction level are in rle_kernels.h.
#pragma once

#include <cstdint>

#include "picture/decoder.h"
#include "picture/format.h"
#include "platform/platform.h"

struct Conversion;

constexpr std::uint32_t kLongestRun = 63;

// Room behind the block: the vector encoders store a step's bytes whole and
// carry what passed the block's end into the next block.
constexpr std::uint32_t kBlockSlack = 128;

// The encoded bytes of one line, kept so that a line equal to it is written
// again without encoding it.
struct KeptBytes {
    std::uint8_t* bytes = nullptr;
    std::uint32_t capacity = 0;
    std::uint32_t length = 0;  // 0: nothing kept
    bool whole = false;        // false once the line outgrew `capacity`
};

struct OutputStream {
    FileHandle handle = kNoFile;
    std::uint8_t buffer[kBlockSize + kBlockSlack] = {};
    std::uint32_t cursor = 0;      // next free byte
    std::uint32_t room = 0;        // free bytes left in the block
    KeptBytes* keeping = nullptr;  // while a line is kept: where its bytes go
    std::uint32_t keptFrom = 0;    // the block's first byte not yet kept
    // The level's kernels, taken once, when the stream is made.
    const StreamKernels* kernels = &streamKernels();
};

// Writes the full block; a failed or short write ends the run with
// "  Failure writing to disk.".
void writeBlock(OutputStream& output);
void flushOutput(OutputStream& output);
void writeByte(OutputStream& output, std::uint8_t value);
void emitRun(OutputStream& output, std::uint32_t count, std::uint8_t value);

// The line format's rule for one plane line: one run of at most 63 equal
// bytes after the other, a run of one byte below C0 that byte alone. Every
// level's encoding kernel gives its bytes.
void encodePlaneLinePlain(OutputStream& output, const std::uint8_t* bytes, std::uint32_t length);

// Sets the pad pixels of plane line `plane` (0..3) to the pad colour.
void padPlaneLine(const OutputLine& outputLine, std::uint8_t* planeLine, std::uint32_t plane = 0);

// Pads and encodes the output line's plane lines at `line`.
void encodeLine(OutputStream& output, const OutputLine& outputLine, std::uint8_t* line);

// Encodes like encodeLine and keeps the encoded bytes in `kept`; if they do
// not fit, `kept` holds nothing.
void encodeLineKept(OutputStream& output, const OutputLine& outputLine, std::uint8_t* line, KeptBytes& kept);
// Writes a kept line's bytes once more.
void writeKeptBytes(OutputStream& output, const KeptBytes& kept);

// Pads the plane lines and writes the first `fileBytes` bytes of each as they are.
void writeRawLine(OutputStream& output, const OutputLine& outputLine, std::uint32_t fileBytes, std::uint8_t* line);

// Both take the pad colour nearest white (choosePadColor) before the first
// line where the settings ask for it.
void copyLines(Conversion& conversion);
void writeRawLines(Conversion& conversion);

// Copies whatever follows the picture's last line in the input, unchanged.
void copyTrailingBytes(Conversion& conversion);
