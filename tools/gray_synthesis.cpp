#include "tools/gray_synthesis.h"

#include "driver/console.h"

void synthesizeGrayLines(Conversion&) { failWith("  Gray synthesis is not available yet."); }
