// The 8 by 8 threshold matrices of the ordered dithering.
#pragma once

#include <array>
#include <cstdint>

// The matrix an option names; none where the option does not dither. The
// conversion record carries it without its names (picture/conversion.h).
enum class Matrix : std::uint8_t { none, bayer, spiral, text };

// Row = line number mod 8, column = pixel column mod 8; thresholds 1..62.
using ThresholdMatrix = std::array<std::uint8_t, 64>;

extern const ThresholdMatrix bayerMatrix;
extern const ThresholdMatrix spiralMatrix;
extern const ThresholdMatrix textMatrix;

// Every matrix an option can name, with its thresholds, in the options' order.
struct MatrixEntry {
    Matrix matrix;
    const char* name;
    const ThresholdMatrix* thresholds;
};
extern const std::array<MatrixEntry, 3> matrixTable;

// The matrix that the settings name; Bayer when they name none.
const ThresholdMatrix& thresholdMatrixFor(Matrix matrix);
