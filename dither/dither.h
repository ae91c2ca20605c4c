// Ordered dithering of a colour picture into black and white: one line loop
// that decodes every line of the picture, hands it to the kernel of its pixel
// layout, which turns eight pixels at a time into one output byte in place in
// the work block, and encodes the one-plane line.
#pragma once

#include "dither/gray_table.h"
#include "dither/matrices.h"
#include "picture/conversion.h"

// Dithers every line of the picture by the routine of its pixel layout,
// against the matrix named.
void ditherPicture(Conversion& conversion, const GrayTable& table, Matrix matrix);
