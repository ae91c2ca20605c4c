// The run sequence: the three questions, the preparation, one conversion
// chosen from the settings and the picture's layout, the finish. All the
// state of a run lives in one `Run`, so a whole run can be repeated in one
// process by tests and the fuzz target.
#pragma once

#include <cstddef>
#include <cstdint>

#include "console/console.h"
#include "dither/gray_table.h"
#include "dither/matrices.h"
#include "driver/answers.h"
#include "driver/files.h"
#include "picture/conversion.h"
#include "tools/expansion_factor.h"
#include "tools/raster_import.h"

// What a run makes of its picture: one for each row of the option vocabulary.
// The floors below see only the flags it sets in JobSettings (jobSettingsFor).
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

// The answer the option dialogue accepted: its conversion, and the matrix
// and flags of a dithering answer.
struct ChosenOption {
    ConversionKind conversion = ConversionKind::none;
    Matrix matrix = Matrix::none;
    bool gammaCorrect = false;
    bool assumeGrayPalette = false;
};

// The settings the floors below read, for a chosen option.
JobSettings jobSettingsFor(const ChosenOption& option);

// Whether a conversion looks its pixels up in the gray table: a dithered
// picture, and a colour picture whose palette OFF or CG keeps or rewrites.
bool needsGrayTable(ConversionKind conversion, const PictureGeometry& geometry);

// Whether a conversion that finds no pad to add would write the picture as it
// is: then there is nothing to write.
bool onlyWidens(ConversionKind conversion, const PictureGeometry& geometry);

struct Run {
    ChosenOption option;  // conversion.settings follows from it
    Console console;
    Answers answers;
    FileNames files;
    Conversion conversion;
    GrayTable grayTable{};
    ExpansionPattern expansionPattern{};
    RasterLayout rasterLayout;
};

// A block of 65,536 bytes, or the end of the run with "  Not enough memory.".
std::uint8_t* allocateWorkSegment();

void prepareConversion(Run& run);
void convertPicture(Run& run);

// One whole run, from the command-line words to the exit status. Files and
// blocks still open when the run ends are closed and given back, and the
// temporary files it made are deleted.
int runProgram(int wordCount, const char* const* words);
