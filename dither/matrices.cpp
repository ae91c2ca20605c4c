#include "dither/matrices.h"

// Row = line number mod 8, column = pixel column mod 8; thresholds 1..62.
// The recursive Bayer index matrix with 0 raised to 1 and 63 lowered to 62.
// clang-format off
const ThresholdMatrix bayerMatrix = {
     1, 32,  8, 40,  2, 34, 10, 42,
    48, 16, 56, 24, 50, 18, 58, 26,
    12, 44,  4, 36, 14, 46,  6, 38,
    60, 28, 52, 20, 62, 30, 54, 22,
     3, 35, 11, 43,  1, 33,  9, 41,
    51, 19, 59, 27, 49, 17, 57, 25,
    15, 47,  7, 39, 13, 45,  5, 37,
    62, 31, 55, 23, 61, 29, 53, 21,
};
// clang-format on

// Row = line number mod 8, column = pixel column mod 8; thresholds 1..62.
// clang-format off
const ThresholdMatrix spiralMatrix = {
    35, 12, 31, 23, 15, 33, 41, 49,
     8, 32, 54, 46, 38, 10, 18, 26,
    17, 40, 62, 60, 52, 29,  7,  5,
    25, 48, 58, 56, 44, 21,  1,  3,
    14, 34, 42, 50, 36, 13, 30, 22,
    37, 11, 19, 27,  9, 32, 53, 45,
    51, 28,  6,  4, 16, 39, 61, 59,
    43, 20,  1,  2, 24, 47, 57, 55,
};
// clang-format on

// A flat threshold: gray levels 32..63 are white, 0..31 black, everywhere.
// clang-format off
const ThresholdMatrix textMatrix = {
    31, 31, 31, 31, 31, 31, 31, 31,
    31, 31, 31, 31, 31, 31, 31, 31,
    31, 31, 31, 31, 31, 31, 31, 31,
    31, 31, 31, 31, 31, 31, 31, 31,
    31, 31, 31, 31, 31, 31, 31, 31,
    31, 31, 31, 31, 31, 31, 31, 31,
    31, 31, 31, 31, 31, 31, 31, 31,
    31, 31, 31, 31, 31, 31, 31, 31,
};
// clang-format on

const std::array<MatrixEntry, 3> matrixTable = {{
    {Matrix::bayer, "Bayer", &bayerMatrix},
    {Matrix::spiral, "Spiral", &spiralMatrix},
    {Matrix::text, "Text", &textMatrix},
}};

const ThresholdMatrix& thresholdMatrixFor(Matrix matrix) {
    for (const MatrixEntry& entry : matrixTable) {
        if (entry.matrix == matrix) return *entry.thresholds;
    }
    return bayerMatrix;
}
