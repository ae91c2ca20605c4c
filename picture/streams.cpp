/*
 * Sets each stream's cursor and byte count together, past any header.
 */
#include "picture/streams.h"

void startInputLines(InputStream& input) {
    input.cursor = kHeaderSize;
    // Subtracted, not assigned: a second call would take the header off twice.
    input.left -= static_cast<std::uint32_t>(kHeaderSize);
}

void startOutputLines(OutputStream& output, const HeaderFields& header) {
    writeHeaderFields(header, output.buffer);
    output.cursor = kHeaderSize;
    output.room = kBlockSize - kHeaderSize;
}

void startRawOutput(OutputStream& output) {
    output.cursor = 0;
    output.room = kBlockSize;
}
