// The record of the line streams' kernels: decoding a stretch of a line and
// encoding one plane line, one pair for each instruction level. The kernels
// of a level live in files of their own (rle_portable.cpp, rle_sse2.cpp,
// rle_ssse3.cpp, rle_avx2.cpp, rle_avx512.cpp, rle_neon.cpp), compiled with
// that level's target flags; rle_x86.cpp, rle_arm.cpp or rle_other.cpp,
// chosen by the build, maps the levels of the processor's architecture to
// them.
#pragma once

#include <cstdint>

#include "picture/decoder.h"
#include "picture/encoder.h"
#include "platform/processor.h"

struct StreamKernels {
    // Decodes `length` bytes of lines into `into`; a run the stretch cannot
    // take is carried in the stream. Gives the bytes of decodeStretchPlain.
    void (*decodeStretch)(InputStream& input, std::uint8_t* into, std::uint32_t length);
    // Encodes one plane line; gives the bytes of encodePlaneLinePlain.
    void (*encodePlaneLine)(OutputStream& output, const std::uint8_t* bytes, std::uint32_t length);
};

// The kernels of the level in use.
const StreamKernels& streamKernels();

// The kernels of one level of this architecture; the portable ones for any other.
const StreamKernels& streamKernelsAt(Level level);

// Each level's kernels.
void decodeStretchPortable(InputStream& input, std::uint8_t* into, std::uint32_t length);
void encodePlaneLinePortable(OutputStream& output, const std::uint8_t* bytes, std::uint32_t length);
void decodeStretchSse2(InputStream& input, std::uint8_t* into, std::uint32_t length);
void encodePlaneLineSse2(OutputStream& output, const std::uint8_t* bytes, std::uint32_t length);
void decodeStretchSsse3(InputStream& input, std::uint8_t* into, std::uint32_t length);
void encodePlaneLineSsse3(OutputStream& output, const std::uint8_t* bytes, std::uint32_t length);
void decodeStretchAvx2(InputStream& input, std::uint8_t* into, std::uint32_t length);
void encodePlaneLineAvx2(OutputStream& output, const std::uint8_t* bytes, std::uint32_t length);
void decodeStretchAvx512(InputStream& input, std::uint8_t* into, std::uint32_t length);
void encodePlaneLineAvx512(OutputStream& output, const std::uint8_t* bytes, std::uint32_t length);
void decodeStretchNeon(InputStream& input, std::uint8_t* into, std::uint32_t length);
void encodePlaneLineNeon(OutputStream& output, const std::uint8_t* bytes, std::uint32_t length);

// For the encoders: a stretch of `count` bytes `value` that the quick path
// does not take, one longer than a run or meeting the end of the block,
// written from `out` on; returns the new end of the block's bytes.
std::uint8_t* emitLongStretch(OutputStream& output, std::uint8_t* out, std::uint8_t value, std::uint32_t count);
