// The record of the line streams' kernels: decoding a span of a line and
// encoding one plane line, one record for each instruction level. Each
// level's kernels and record live in a file of their own (rle_portable.cpp,
// rle_sse2.cpp, rle_ssse3.cpp, rle_avx2.cpp, rle_avx512.cpp, rle_neon.cpp),
// compiled with that level's target flags; rle_levels.cpp holds the table of
// the levels this build has.
#pragma once

#include <cstdint>

#include "simd/kernel_table.h"
#include "simd/levels.h"

struct InputStream;
struct OutputStream;

struct StreamKernels {
    Level level;  // the level whose file defined the record
    // Decodes `length` bytes of lines into `into`; a run the span cannot
    // take is carried in the stream. Gives the bytes of decodeSpanPlain.
    void (*decodeSpan)(InputStream& input, std::uint8_t* into, std::uint32_t length);
    // Encodes one plane line; gives the bytes of encodePlaneLinePlain.
    void (*encodePlaneLine)(OutputStream& output, const std::uint8_t* bytes, std::uint32_t length);

    void takeMissingFrom(const StreamKernels& lower) {
        if (decodeSpan == nullptr) decodeSpan = lower.decodeSpan;
        if (encodePlaneLine == nullptr) encodePlaneLine = lower.encodePlaneLine;
    }
};

// Each level file's record.
KESTRANE_LEVEL_RECORDS(StreamKernels, kStreamKernels)

// Every level's record; streamKernels() is the one of the level in use, which
// a stream takes when it is made.
const PerLevel<StreamKernels>& streamKernelTable();

// For the encoders: a stretch of `count` bytes `value` that the quick path
// does not take, one longer than a run or meeting the end of the block,
// written from `out` on; returns the new end of the block's bytes.
std::uint8_t* emitLongStretch(OutputStream& output, std::uint8_t* out, std::uint8_t value, std::uint32_t count);
