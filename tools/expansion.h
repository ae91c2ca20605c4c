// Enlarging a black-and-white picture by a decimal factor: the gray synthesis
// into a file first, then every gray pixel repeated by the expansion pattern
// and dithered again against the chosen matrix.
#pragma once

struct Run;

void runExpansion(Run& run);
