#include "tools/expansion.h"

#include "driver/console.h"

void runExpansion(Run&) { failWith("  Expansion is not available yet."); }
