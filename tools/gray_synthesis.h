// A 16-level gray picture from a black-and-white one: every pixel's level is
// the weighted count of white pixels in the 3 by 3 block around it. Decodes
// many lines at once into the work block as a scrolling window and builds each
// 4-plane output line in the gray block.
#pragma once

#include "picture/conversion.h"

void synthesizeGrayLines(Conversion& conversion);
