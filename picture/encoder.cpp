#include "picture/encoder.h"

#include <cstring>

#include "driver/console.h"
#include "picture/conversion.h"

namespace {

constexpr const char* kFailureWritingToDisk = "  Failure writing to disk.";

void writeOut(OutputStream& output, std::uint32_t count) {
    if (platform.writeFile(output.handle, output.buffer, count) != static_cast<std::int64_t>(count)) {
        failWith(kFailureWritingToDisk);
    }
    output.cursor = 0;
    output.room = kBlockSize;
}

void encodePlaneLine(OutputStream& output, const std::uint8_t* bytes, std::uint32_t length) {
    std::uint32_t i = 0;
    while (i < length) {
        std::uint8_t value = bytes[i];
        std::uint32_t run = 1;
        while (run < kLongestRun && i + run < length && bytes[i + run] == value) ++run;
        emitRun(output, run, value);
        i += run;
    }
}

}  // namespace

void writeBlock(OutputStream& output) {
    writeOut(output, kBlockSize);
}

void flushOutput(OutputStream& output) {
    if (output.room < kBlockSize) writeOut(output, kBlockSize - output.room);
}

void writeByte(OutputStream& output, std::uint8_t value) {
    output.buffer[output.cursor++] = value;
    if (--output.room == 0) writeBlock(output);
}

void emitRun(OutputStream& output, std::uint32_t count, std::uint8_t value) {
    if (count >= 2 || value >= kRunMarker) {
        writeByte(output, static_cast<std::uint8_t>(kRunMarker + count));
    }
    writeByte(output, value);
}

void padPlaneLine(const PictureGeometry& geometry, std::uint8_t* planeLine) {
    // A mask byte of 0 is never applied: it may lie before the plane line.
    if (geometry.padMask[0] != 0) planeLine[geometry.lastWordOffset] |= geometry.padMask[0];
    if (geometry.padMask[1] != 0) planeLine[geometry.lastWordOffset + 1] |= geometry.padMask[1];
    if (geometry.padBytes != 0) std::memset(planeLine + geometry.lastWordOffset + 2, 0xFF, geometry.padBytes);
}

void encodeLine(OutputStream& output, const PictureGeometry& geometry, std::uint8_t* line) {
    for (std::uint32_t plane = 0; plane < geometry.outputPlaneCount; ++plane) {
        std::uint8_t* planeLine = line + plane * geometry.outputBytesPerPlaneLine;
        padPlaneLine(geometry, planeLine);
        encodePlaneLine(output, planeLine, geometry.outputBytesPerPlaneLine);
    }
}

void writeRawLine(OutputStream& output, const PictureGeometry& geometry, std::uint8_t* line) {
    for (std::uint32_t plane = 0; plane < geometry.outputPlaneCount; ++plane) {
        std::uint8_t* planeLine = line + plane * geometry.outputBytesPerPlaneLine;
        padPlaneLine(geometry, planeLine);
        for (std::uint32_t i = 0; i < geometry.fileBytesPerPlaneLine; ++i) writeByte(output, planeLine[i]);
    }
}

void copyLines(Conversion& conversion) {
    for (std::uint32_t line = 0; line < conversion.geometry.lineCount; ++line) {
        decodeLine(conversion.input, conversion.geometry, conversion.workSegment);
        encodeLine(conversion.output, conversion.geometry, conversion.workSegment);
    }
}

void writeRawLines(Conversion& conversion) {
    for (std::uint32_t line = 0; line < conversion.geometry.lineCount; ++line) {
        decodeLine(conversion.input, conversion.geometry, conversion.workSegment);
        writeRawLine(conversion.output, conversion.geometry, conversion.workSegment);
    }
}

void copyTrailingBytes(Conversion& conversion) {
    InputStream& input = conversion.input;
    do {
        while (input.left != 0) {
            --input.left;
            writeByte(conversion.output, input.buffer[input.cursor++]);
        }
    } while (refillInput(input));
}
