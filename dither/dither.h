// Ordered dithering of a colour picture into black and white, one routine per
// pixel layout. Each decodes every line of the picture, turns eight pixels at
// a time into one output byte in place in the work block, and encodes the
// one-plane line.
#pragma once

#include <array>

#include "dither/gray_table.h"
#include "picture/conversion.h"

using DitherRoutine = void (*)(Conversion& conversion, const GrayTable& table);

void ditherTwoBitSinglePlane(Conversion& conversion, const GrayTable& table);
void ditherOneBitPlanar(Conversion& conversion, const GrayTable& table);
void ditherTwoBitPlanar(Conversion& conversion, const GrayTable& table);
void ditherFourBit(Conversion& conversion, const GrayTable& table);
void ditherEightBit(Conversion& conversion, const GrayTable& table);  // true colour too
void ditherTrueColor(Conversion& conversion, const GrayTable& table);

// Indexed by bits per pixel - 1; nullptr where no routine exists.
extern const std::array<DitherRoutine, 8> ditherRoutineByBpp;

// The routine of the picture's layout: 2 bits in one plane has its own, every
// other layout the one of its bits per pixel.
void ditherPicture(Conversion& conversion, const GrayTable& table);
