// The keys of answers that come as a stream (a pipe or a file) instead of
// from a keyboard, alike on every system: a line feed is Enter, and a
// carriage return with a line feed after it is one Enter. Included by each
// system's console file, which reads the stream's bytes its own way.
#pragma once

#include "platform/platform.h"

// The stream's next key; `readByte()` gives its next byte or kInputEnded.
// `lastWasCarriageReturn` carries the byte before across calls.
template <typename ReadByte>
int nextAnswerKey(bool& lastWasCarriageReturn, ReadByte readByte) {
    for (;;) {
        const int byte = readByte();
        if (byte == kInputEnded) return kInputEnded;
        const bool afterCarriageReturn = lastWasCarriageReturn;
        lastWasCarriageReturn = byte == '\r';
        if (byte != '\n') return byte;
        if (!afterCarriageReturn) return '\r';
    }
}
