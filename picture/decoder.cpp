#include "picture/decoder.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

#include "console/console.h"
#include "console/messages.h"
#include "picture/rle_kernels.h"

namespace {

// The next byte of the file; its end ends the run.
std::uint8_t takeByte(InputStream& input) {
    if (input.left == 0 && !refillInput(input)) failWith(kFailureReadingFile);
    --input.left;
    return input.buffer[input.cursor++];
}

}  // namespace

void decodeSpanPlain(InputStream& input, std::uint8_t* into, std::uint32_t length) {
    std::uint32_t counter = length;
    if (input.carriedCount != 0) {
        std::uint32_t stored = std::min(input.carriedCount, counter);
        std::memset(into, input.carriedValue, stored);
        into += stored;
        counter -= stored;
        input.carriedCount -= stored;
    }
    while (counter != 0) {
        std::uint8_t b = takeByte(input);
        if (b < kRunMarker) {
            *into++ = b;
            --counter;
            continue;
        }
        std::uint32_t count = b & 0x3F;
        std::uint8_t value = takeByte(input);
        std::uint32_t stored = std::min(count, counter);
        std::memset(into, value, stored);
        into += stored;
        counter -= stored;
        input.carriedCount = count - stored;
        input.carriedValue = value;
    }
}

void readFirstBlock(InputStream& input) {
    // A platform may hand out fewer bytes than asked: read on until the header
    // is whole or the file ends. The lines take a short block as it comes.
    std::uint32_t filled = 0;
    std::int64_t got = 0;
    do {
        got = platform.readFile(input.handle, input.buffer + filled, kBlockSize - filled);
        if (got < 0) failWith(kFailureReadingFile);
        filled += static_cast<std::uint32_t>(got);
    } while (got > 0 && filled < kHeaderSize);
    input.cursor = 0;
    input.left = filled;
    input.carriedCount = 0;
}

bool refillInput(InputStream& input) {
    std::int64_t got = platform.readFile(input.handle, input.buffer, kBlockSize);
    if (got < 0) failWith(kFailureReadingFile);
    input.cursor = 0;
    input.left = static_cast<std::uint32_t>(got);
    return got > 0;
}

void decodeLine(InputStream& input, const PictureGeometry& geometry, std::uint8_t* workSegment) {
    input.kernels->decodeSpan(input, workSegment, geometry.decodedLineLength);
    if (geometry.oddLineWidened && geometry.planeCount > 1) spreadPlanes(geometry, workSegment);
}

std::uint32_t decodeLineAt(InputStream& input, const PictureGeometry& geometry, std::uint8_t* workSegment,
                           std::uint32_t position) {
    input.kernels->decodeSpan(input, workSegment + position, geometry.decodedLineLength);
    return position + geometry.decodedLineLength;
}

void spreadPlanes(const PictureGeometry& geometry, std::uint8_t* workSegment) {
    // From the last plane down, so that no byte is overwritten before it moves.
    for (std::uint32_t k = geometry.planeCount; k-- > 1;) {
        std::memmove(workSegment + k * geometry.bytesPerPlaneLine, workSegment + k * geometry.fileBytesPerPlaneLine,
                     geometry.fileBytesPerPlaneLine);
    }
}

void readInputAt(InputStream& input, std::int64_t offset, std::uint8_t* into, std::size_t count) {
    std::int64_t saved = platform.seekFile(input.handle, 0, SeekOrigin::current);
    if (saved < 0 || platform.seekFile(input.handle, offset, SeekOrigin::start) != offset) {
        failWith(kFailureReadingFile);
    }
    // The caller has measured the file: a read that ends before `count` bytes
    // fails. A platform may hand them out in pieces.
    std::size_t filled = 0;
    while (filled < count) {
        std::int64_t got = platform.readFile(input.handle, into + filled, count - filled);
        if (got <= 0) failWith(kFailureReadingFile);
        filled += static_cast<std::size_t>(got);
    }
    if (platform.seekFile(input.handle, saved, SeekOrigin::start) != saved) failWith(kFailureReadingFile);
}

std::int64_t inputFileSize(InputStream& input) {
    std::int64_t saved = platform.seekFile(input.handle, 0, SeekOrigin::current);
    std::int64_t size = saved < 0 ? -1 : platform.seekFile(input.handle, 0, SeekOrigin::end);
    if (size < 0 || platform.seekFile(input.handle, saved, SeekOrigin::start) != saved) {
        failWith(kFailureReadingFile);
    }
    return size;
}
