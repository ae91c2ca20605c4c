// Reading the picture's lines: a block-buffered stream over the input file and
// the decoder that expands one run-length encoded line, all its planes, into
// the work block, moving odd-width planes apart to the even stride. The line
// format's rule is decodeSpanPlain; the kernels that do its work at each
// instruction level are in rle_kernels.h.
#pragma once

#include <cstddef>
#include <cstdint>

#include "picture/format.h"
#include "platform/platform.h"

// The streams' blocks: a read or a write of this size goes between the file
// and the stream's own buffer with no copy in between (the platform's pieces
// are as large), and the decoder's windows run on across 128 KB before a
// refill stops them.
constexpr std::uint32_t kBlockSize = std::uint32_t{1} << 17;

// Room behind the block: the kernels' vector loads may read up to 64 bytes
// past the block's last byte, bytes they never use.
constexpr std::uint32_t kReadSlack = 64;

struct StreamKernels;

// The line streams' kernels of the level in use (rle_kernels.h).
const StreamKernels& streamKernels();

struct InputStream {
    FileHandle handle = kNoFile;
    // The file's offset of the input's first byte: where standard input stood
    // when the program took it, 0 for a file opened by name.
    std::int64_t start = 0;
    std::uint8_t buffer[kBlockSize + kReadSlack] = {};
    std::uint32_t cursor = 0;  // next byte to take
    std::uint32_t left = 0;    // bytes of the block not yet taken
    // A run longer than what its line still needed goes on into the next line.
    std::uint32_t carriedCount = 0;
    std::uint8_t carriedValue = 0;
    // The level's kernels, taken once, when the stream is made.
    const StreamKernels* kernels = &streamKernels();
};

// Reads the first block of the file: fewer bytes if the file is shorter, or
// if the platform hands out less once the header is whole. A read error ends
// the run with "  Failure reading file.".
void readFirstBlock(InputStream& input);

// Reads the next block; false at the end of the file. A read error is fatal.
bool refillInput(InputStream& input);

// Decodes the next line to the start of the work block and spreads its planes.
// A file that ends before the line is complete ends the run with
// "  Failure reading file.".
void decodeLine(InputStream& input, const PictureGeometry& geometry, std::uint8_t* workSegment);

// Decodes the next line, without spreading, at `position`; returns the
// position just after it.
std::uint32_t decodeLineAt(InputStream& input, const PictureGeometry& geometry, std::uint8_t* workSegment,
                           std::uint32_t position);

void spreadPlanes(const PictureGeometry& geometry, std::uint8_t* workSegment);

// The line format's rule, a byte at a time: a byte below C0 stands for
// itself, a byte from C0 up counts (its low six bits) the byte after it. A
// run longer than the span still needs goes on into the next line. Every
// level's decoding kernel gives its bytes.
void decodeSpanPlain(InputStream& input, std::uint8_t* into, std::uint32_t length);

// Reads `count` bytes of the input file from `offset`, which the caller knows
// to be there, without disturbing the stream; a read that hands out fewer
// bytes is read on. A failing seek or read, or the end of the file before
// `count` bytes, ends the run with "  Failure reading file.".
void readInputAt(InputStream& input, std::int64_t offset, std::uint8_t* into, std::size_t count);

// The input file's size, without disturbing the stream; a failing seek ends
// the run with "  Failure reading file.".
std::int64_t inputFileSize(InputStream& input);
