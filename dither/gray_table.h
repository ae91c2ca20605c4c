// The map from pixel value to one of 64 gray levels (0 black .. 63 white),
// built once per run from the picture's palette, a default, synthetic or
// carried palette, or an even ramp, with optional gamma; and the rewrite of a
// palette into gray triples for option CG.
#pragma once

#include <array>
#include <cstdint>

#include "dither/settings.h"
#include "picture/decoder.h"
#include "picture/header.h"

using GrayTable = std::array<std::uint8_t, 256>;

// Fills the table. For a true-colour picture it maps the luminance level
// floor((30 R + 59 G + 11 B) / 400) of a pixel to its gray level: the level
// itself, or its gamma correction, and `header` may be null. Otherwise it may
// write a default palette into the header's colorMap (the output's, so that
// the output carries it), and may read the palette that a 256-colour file
// carries at its end. Ends the run with "  Picture layout not supported." for
// a picture that has no palette source.
void buildGrayTable(GrayTable& table, HeaderFields* header, const PictureGeometry& geometry,
                    const DitherSettings& settings, InputStream& input);

// The colours behind a picture's pixel values by the rules the gray table
// takes them (the default palette of its depth, the header's, the one a
// 256-colour file carries at its end, or the synthetic one), as triples of
// red, green, blue for values 0..255; false when its values have none (black
// and white, 64 colours, true colour). Reads the input without disturbing it.
bool pictureColors(const HeaderFields& header, const PictureGeometry& geometry, InputStream& input,
                   CarriedPalette& colors);

// The CG rewrite of the output header. Ends the run with
// "  Too many colors to convert to gray." above 16 colours.
void rewritePaletteToGray(HeaderFields& outputHeader, const GrayTable& table, const PictureGeometry& geometry);
