// The conversion chosen for a run: set by the option dialogue from the one
// answer it accepts (and `keepPicture` by the header test for black-and-white
// input), read by every conversion.
#pragma once

#include <cstdint>

enum class Matrix : std::uint8_t { none, bayer, spiral, text };

struct JobSettings {
    Matrix matrix = Matrix::none;
    bool gammaCorrect = false;
    bool assumeGrayPalette = false;
    bool keepPicture = false;
    bool uncompressedOutput = false;
    bool synthesizeGray = false;
    bool colorToGray = false;
    bool expandPicture = false;
    bool paletteOff = false;
    bool rasterImport = false;
};
