// Where the two streams start: the input after the header in its first
// block, the output with its header at the start of its first block, or
// without one for raw lines. Touches only the two streams.
#pragma once

#include "picture/decoder.h"
#include "picture/encoder.h"
#include "picture/header.h"

// The input's lines follow the header in the block that readHeader read.
void startInputLines(InputStream& input);

// The output's first block begins with `header`; the lines follow it. Also
// for a header that replaces the one put there before, as long as no line
// has been written.
void startOutputLines(OutputStream& output, const HeaderFields& header);

// Raw output has no header: the lines start at the first byte.
void startRawOutput(OutputStream& output);
