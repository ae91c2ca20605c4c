// The conversion chosen for a run: set by the option dialogue from the one
// answer it accepts, read by the run sequence and the conversions.
#pragma once

#include <cstdint>

enum class Matrix : std::uint8_t { none, bayer, spiral, text };

// What a run makes of its picture: one for each row of the option vocabulary.
enum class ConversionKind : std::uint8_t {
    none,           // not chosen yet
    dithered,       // B, S, T and their variants, on a colour picture
    widenedCopy,    // R, and every dithering answer for a black-and-white picture
    keptColor,      // C: the colours kept, the lines widened
    grayPalette,    // CG: the palette rewritten as grays
    raw,            // U: the lines uncompressed, without header
    paletteOff,     // OFF: the picture marked as having no palette
    graySynthesis,  // G: a 16-level gray picture from a black-and-white one
    expansion,      // EB, ES, ET: enlarged and dithered again
    rasterImport,   // QVF: a picture file from raw raster data
};

struct JobSettings {
    ConversionKind conversion = ConversionKind::none;
    Matrix matrix = Matrix::none;
    bool gammaCorrect = false;
    bool assumeGrayPalette = false;
};
