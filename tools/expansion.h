// Enlarging a black-and-white picture by a decimal factor: the gray synthesis
// into a file first, then every gray pixel repeated by the expansion pattern
// and dithered again against the chosen matrix. Reopens and renames the run's
// files between the two passes.
#pragma once

struct Run;

// Both passes, the files' exchange and the last block. With the input's own
// name as output, the input stays whole until the expanded picture replaces
// it in one rename.
void runExpansion(Run& run);
