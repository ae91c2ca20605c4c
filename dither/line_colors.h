// The colours of a decoded line's pixels, for showing a picture as it is:
// each pixel's value looked up in the picture's colours (pictureColors in
// gray_table.h), its own three bytes for true colour, a 1 bit white and a 0
// bit black for black and white, and an even gray ramp over the values of a
// picture without colours. Every column or only every step-th, so that a
// large picture is shown reduced from its lines alone.
#pragma once

#include <cstdint>

#include "picture/header.h"

struct LineColors {
    CarriedPalette rgb{};  // triples of values 0..255
    bool hasPalette = false;
};

// Red, green, blue and 255 for each of `count` pixels, from column `first`
// on, a pixel every `step` columns, into `rgba`. `decoded` is the line as the
// decoder leaves it, plane p at p x bytesPerPlaneLine; the columns lie within
// the picture's width.
void lineColors(const LineColors& colors, const PictureGeometry& geometry, const std::uint8_t* decoded,
                std::uint32_t first, std::uint32_t count, std::uint32_t step, std::uint8_t* rgba);
