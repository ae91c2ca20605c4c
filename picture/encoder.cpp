/*
 * Turns picture lines into output bytes and gathers them in the stream's block, which goes to the
 * file as soon as it is full. For each line the loops at the end have it decoded into the work
 * block, pad its planes there, and send them on either run-length encoded or raw. Cursor and room
 * together make kBlockSize, and a full block is written at once, so the next byte has a place to
 * go. What follows the last line is copied from where decoding stopped, so that step comes after
 * the line loop. A part-filled block reaches the file only through flushOutput.
 */
#include "picture/encoder.h"

#include <algorithm>
#include <cstring>

#include "console/console.h"
#include "console/messages.h"
#include "picture/conversion.h"
#include "picture/header.h"
#include "picture/rle_kernels.h"

namespace {

// The block's bytes from `keptFrom` up to `end` to the line being kept.
void keepBytes(OutputStream& output, std::uint32_t end) {
    // A kept line is collected in pieces: one each time a block goes out in the middle of it, and
    // one at its end.
    KeptBytes& kept = *output.keeping;
    const std::uint32_t count = end - output.keptFrom;
    // Once a piece does not fit, `whole` stays false for the rest of the line, so no later piece
    // is added behind a gap.
    if (kept.whole && count <= kept.capacity - kept.length) {
        std::memcpy(kept.bytes + kept.length, output.buffer + output.keptFrom, count);
        kept.length += count;
    } else {
        kept.whole = false;
    }
    // The line goes on at the start of the next block, whether or not this piece was kept.
    output.keptFrom = 0;
}

void writeToFile(const OutputStream& output, const std::uint8_t* from, std::uint32_t count) {
    // A short count is a failure just as a negative one is; the rest is not tried again.
    if (platform.writeFile(output.handle, from, count) != static_cast<std::int64_t>(count)) {
        failWith(kFailureWritingToDisk);
    }
}

void writeOut(OutputStream& output, std::uint32_t count) {
    // Must come before the block is filled anew, for the kept line's bytes are read from it.
    if (output.keeping != nullptr) keepBytes(output, count);
    writeToFile(output, output.buffer, count);
    output.cursor = 0;
    output.room = kBlockSize;
}

// The output block as a line fills it: the position in locals, back in the
// stream at `finish`, since stores into the block may alias anything.
struct BlockWriter {
    // Until `finish`, the stream's own cursor and room are out of date, so nothing else may add to
    // the stream while a writer is at work.
    OutputStream& output;
    std::uint32_t cursor;
    std::uint32_t room;

    explicit BlockWriter(OutputStream& stream) : output(stream), cursor(stream.cursor), room(stream.room) {}
    // The block as filled up to `end`.
    BlockWriter(OutputStream& stream, const std::uint8_t* end)
        : output(stream),
          cursor(static_cast<std::uint32_t>(end - stream.buffer)),
          room(kBlockSize - static_cast<std::uint32_t>(end - stream.buffer)) {}

    void nextBlock() {
        // Writes all kBlockSize bytes whatever the cursor says, so it may be called only with no
        // room left.
        writeBlock(output);
        cursor = 0;
        room = kBlockSize;
    }
    void put(std::uint8_t value) {
        output.buffer[cursor++] = value;
        if (--room == 0) nextBlock();
    }
    // What of `count` bytes fits, into the block, which goes out when full.
    void copyIntoBlock(const std::uint8_t*& from, std::uint32_t& count) {
        const std::uint32_t taken = std::min(count, room);
        std::memcpy(output.buffer + cursor, from, taken);
        from += taken;
        count -= taken;
        cursor += taken;
        room -= taken;
        if (room == 0) nextBlock();
    }
    void putBytes(const std::uint8_t* from, std::uint32_t count) {
        // A part-filled block is topped up first, which keeps the bytes in order. With 1000 bytes
        // of room and 300000 to write, 1000 complete the block, 262144 go out directly and 36856
        // start the next block.
        if (room < kBlockSize) copyIntoBlock(from, count);
        // Whole blocks go out from where they are, without a copy into the block.
        if (count >= kBlockSize && output.keeping == nullptr) {
            const std::uint32_t whole = count - count % kBlockSize;
            writeToFile(output, from, whole);
            from += whole;
            count -= whole;
        }
        while (count != 0) copyIntoBlock(from, count);
    }
    // `count` whole runs of 63 bytes `value`: count byte 0xFF and the byte.
    void putLongestRuns(std::uint8_t value, std::uint32_t count) {
        // Eight pairs of count byte and byte in two words a store.
        std::uint8_t pairs[16];
        for (std::uint32_t k = 0; k < 16; k += 2) {
            pairs[k] = static_cast<std::uint8_t>(kRunMarker + kLongestRun);
            pairs[k + 1] = value;
        }
        // With less than 16 bytes of room the remaining pairs go byte by byte, since a pair may
        // have its count byte at the end of one block and its value at the start of the next.
        while (count >= 8 && room >= 16) {
            std::memcpy(output.buffer + cursor, pairs, 16);
            cursor += 16;
            room -= 16;
            count -= 8;
            if (room == 0) nextBlock();
        }
        for (; count != 0; --count) {
            put(static_cast<std::uint8_t>(kRunMarker + kLongestRun));
            put(value);
        }
    }
    void finish() {
        output.cursor = cursor;
        output.room = room;
    }
};

void encodePlaneLine(OutputStream& output, const std::uint8_t* bytes, std::uint32_t length) {
    output.kernels->encodePlaneLine(output, bytes, length);
}

// A long stretch that may fill the block: through the block writer.
[[gnu::noinline]] std::uint8_t* emitLongStretchByBlocks(OutputStream& output, std::uint8_t* out, std::uint8_t value,
                                                        std::uint32_t count) {
    BlockWriter writer(output, out);
    writer.putLongestRuns(value, count / kLongestRun);
    count %= kLongestRun;
    if (count != 0) {
        if (count >= 2 || value >= kRunMarker) writer.put(static_cast<std::uint8_t>(kRunMarker + count));
        writer.put(value);
    }
    // There is no `finish` here: the new position goes back as a pointer, and the caller has to
    // carry it on, because the stream's cursor does not count these bytes.
    return output.buffer + writer.cursor;
}

}  // namespace

// Writes a stretch of one value as runs of 63 and a rest. For 200 bytes of 0x10 that is three runs
// and a rest of 11: FF 10 FF 10 FF 10 CB 10, eight bytes. A rest of one byte below C0 needs no
// count byte.
std::uint8_t* emitLongStretch(OutputStream& output, std::uint8_t* out, std::uint8_t value, std::uint32_t count) {
    const std::uint32_t longest = count / kLongestRun;
    const std::uint32_t rest = count % kLongestRun;
    const bool restCounted = rest >= 2 || (rest == 1 && value >= kRunMarker);
    const std::uint32_t bytes = 2 * longest + (rest != 0 ? 1 : 0) + (restCounted ? 1 : 0);
    // The 8 spare bytes hold what the last store writes too far. The block must also not become
    // exactly full on the short path, which never writes it out.
    if (out + bytes + 8 >= output.buffer + kBlockSize) return emitLongStretchByBlocks(output, out, value, count);
    // Within the block: four pairs of count byte and byte a store, the last
    // store passing them by up to six bytes.
    const std::uint8_t pair[2] = {static_cast<std::uint8_t>(kRunMarker + kLongestRun), value};
    std::uint16_t pairBytes;
    std::memcpy(&pairBytes, pair, sizeof pairBytes);
    // Repeats the two bytes in all four 16-bit parts without a carry; as they were loaded by
    // memcpy, their order in memory is right on either byte order.
    const std::uint64_t fourPairs = 0x0001000100010001ull * pairBytes;
    for (std::uint32_t k = 0; k < longest; k += 4) std::memcpy(out + 2 * k, &fourPairs, sizeof fourPairs);
    out += 2 * longest;
    if (restCounted) *out++ = static_cast<std::uint8_t>(kRunMarker + rest);
    if (rest != 0) *out++ = value;
    return out;
}

// Runs end at 63 bytes and at the end of the plane line, so none reaches into the next plane.
// Seventy bytes of 0x20 become FF 20 C7 20.
void encodePlaneLinePlain(OutputStream& output, const std::uint8_t* bytes, std::uint32_t length) {
    std::uint32_t i = 0;
    while (i < length) {
        std::uint8_t value = bytes[i];
        std::uint32_t run = 1;
        while (run < kLongestRun && i + run < length && bytes[i + run] == value) ++run;
        emitRun(output, run, value);
        i += run;
    }
}

void writeBlock(OutputStream& output) {
    writeOut(output, kBlockSize);
}

void flushOutput(OutputStream& output) {
    // An untouched block is skipped, so no empty write is made.
    if (output.room < kBlockSize) writeOut(output, kBlockSize - output.room);
}

void writeByte(OutputStream& output, std::uint8_t value) {
    output.buffer[output.cursor++] = value;
    if (--output.room == 0) writeBlock(output);
}

// A single byte from C0 up needs a count byte too, or the decoder would take it for one: C5
// becomes C1 C5. `count` must be from 1 to 63, as 64 would no longer fit the count byte.
void emitRun(OutputStream& output, std::uint32_t count, std::uint8_t value) {
    if (count >= 2 || value >= kRunMarker) {
        writeByte(output, static_cast<std::uint8_t>(kRunMarker + count));
    }
    writeByte(output, value);
}

void padPlaneLine(const OutputLine& outputLine, std::uint8_t* planeLine, std::uint32_t plane) {
    const OutputLine& o = outputLine;
    // A mask byte of 0 is never applied: it may lie before the plane line.
    // Only lines of up to four planes have a pad, so `plane` looks the pad
    // colour up only there.
    if (o.padMask[0] != 0) {
        // The mask sets the pad bits, then padKeep clears them again in planes where the pad
        // colour has a 0. With mask 0F, A5 becomes AF under a keep byte of FF and A0 under F0.
        planeLine[o.lastWordOffset] =
            static_cast<std::uint8_t>((planeLine[o.lastWordOffset] | o.padMask[0]) & o.padKeep[plane][0]);
    }
    if (o.padMask[1] != 0) {
        planeLine[o.lastWordOffset + 1] =
            static_cast<std::uint8_t>((planeLine[o.lastWordOffset + 1] | o.padMask[1]) & o.padKeep[plane][1]);
    }
    if (o.padBytes != 0) std::memset(planeLine + o.lastWordOffset + 2, o.padFill[plane], o.padBytes);
}

// Pads the planes in place, so the caller's line is changed, and encodes each by itself.
void encodeLine(OutputStream& output, const OutputLine& outputLine, std::uint8_t* line) {
    for (std::uint32_t plane = 0; plane < outputLine.planeCount; ++plane) {
        std::uint8_t* planeLine = line + plane * outputLine.bytesPerPlaneLine;
        padPlaneLine(outputLine, planeLine, plane);
        encodePlaneLine(output, planeLine, outputLine.bytesPerPlaneLine);
    }
}

void encodeLineKept(OutputStream& output, const OutputLine& outputLine, std::uint8_t* line, KeptBytes& kept) {
    kept.length = 0;
    kept.whole = true;
    output.keeping = &kept;
    // Blocks that fill up during the line add their share through writeOut, starting from this
    // position.
    output.keptFrom = output.cursor;
    encodeLine(output, outputLine, line);
    // Takes the piece still in the block; it is empty if the line ended just as a block went out.
    keepBytes(output, output.cursor);
    // Left set, it would make later blocks go into this line's store and keep putBytes from
    // writing whole blocks directly.
    output.keeping = nullptr;
    // A line that outgrew the store leaves no half line behind; writeKeptBytes would write nothing
    // for it.
    if (!kept.whole) kept.length = 0;
}

// Repeats a line without encoding it again, which works because its codes do not depend on where
// in the block they stand.
void writeKeptBytes(OutputStream& output, const KeptBytes& kept) {
    BlockWriter writer(output);
    writer.putBytes(kept.bytes, kept.length);
    writer.finish();
}

void writeRawLine(OutputStream& output, const OutputLine& outputLine, std::uint32_t fileBytes, std::uint8_t* line) {
    for (std::uint32_t plane = 0; plane < outputLine.planeCount; ++plane) {
        std::uint8_t* planeLine = line + plane * outputLine.bytesPerPlaneLine;
        padPlaneLine(outputLine, planeLine, plane);
        BlockWriter writer(output);
        // Planes lie bytesPerPlaneLine apart but only `fileBytes` of each go out: with 101 file
        // bytes at a stride of 102, the last byte is dropped.
        writer.putBytes(planeLine, fileBytes);
        writer.finish();
    }
}

void copyLines(Conversion& conversion) {
    Conversion& c = conversion;
    // Has to precede the first line, as every line is padded with the colour chosen here.
    if (c.settings.padNearestWhite) choosePadColor(c.outputLine, c.inputHeader, c.geometry, c.input);
    for (std::uint32_t line = 0; line < c.geometry.lineCount; ++line) {
        decodeLine(c.input, c.geometry, c.workSegment);
        encodeLine(c.output, c.outputLine, c.workSegment);
        reportLinesDone(line + 1, c.geometry.lineCount);
    }
}

void writeRawLines(Conversion& conversion) {
    Conversion& c = conversion;
    if (c.settings.padNearestWhite) choosePadColor(c.outputLine, c.inputHeader, c.geometry, c.input);
    for (std::uint32_t line = 0; line < c.geometry.lineCount; ++line) {
        decodeLine(c.input, c.geometry, c.workSegment);
        writeRawLine(c.output, c.outputLine, c.geometry.fileBytesPerPlaneLine, c.workSegment);
        reportLinesDone(line + 1, c.geometry.lineCount);
    }
}

void copyTrailingBytes(Conversion& conversion) {
    InputStream& input = conversion.input;
    // The current block is written before any refill, since it may still hold bytes the decoder
    // has not taken; a refill would overwrite them.
    do {
        BlockWriter writer(conversion.output);
        writer.putBytes(input.buffer + input.cursor, input.left);
        writer.finish();
        input.cursor += input.left;
        input.left = 0;
    } while (refillInput(input));
}
