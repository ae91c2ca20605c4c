// What the dithering floor, and the tools that dither again, read of the
// conversion the option dialogue chose: the matrix, and how the pixels' gray
// levels are found. The run sequence sets it once and hands it down.
#pragma once

#include "dither/matrices.h"

struct DitherSettings {
    // Dithered to black and white: a picture without a palette source is refused.
    bool dithered = false;
    Matrix matrix = Matrix::none;  // of the dithering and the expansion
    bool gammaCorrect = false;
    bool assumeGrayPalette = false;
};
