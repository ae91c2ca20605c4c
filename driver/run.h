// The run sequence: the three questions, the preparation, one conversion
// chosen from the settings and the picture's layout, the finish. All the
// state of a run lives in one `Run`, so a whole run can be repeated in one
// process by tests and the fuzz target.
#pragma once

#include <cstddef>
#include <cstdint>

#include "console/console.h"
#include "dither/gray_table.h"
#include "driver/answers.h"
#include "driver/files.h"
#include "driver/options.h"
#include "picture/conversion.h"
#include "tools/expansion_factor.h"
#include "tools/raster_import.h"

// Whether a conversion looks its pixels up in the gray table: a dithered
// picture, and a colour picture whose palette OFF or CG keeps or rewrites.
bool needsGrayTable(ConversionKind conversion, const PictureGeometry& geometry);

// Whether a conversion that finds no pad to add would write the picture as it
// is: then there is nothing to write.
bool onlyWidens(ConversionKind conversion, const PictureGeometry& geometry);

struct Run {
    ChosenOption option;  // conversion.settings and dithering follow from it
    Console console;
    Answers answers;
    FileNames files;
    Conversion conversion;
    DitherSettings dithering;
    GrayTable grayTable{};
    ExpansionPattern expansionPattern{};
    RasterLayout rasterLayout;
    bool unchanged = false;  // "File OK", and the input's bytes are written as the output all the same
};

// A block of 65,536 bytes, or the end of the run with "  Not enough memory.".
std::uint8_t* allocateWorkSegment();

void prepareConversion(Run& run);
void convertPicture(Run& run);

// One whole run, from the command line, read and found sound, to the exit
// status. Files and blocks still open when the run ends are closed and given
// back, and the temporary files it made are deleted.
int runProgram(const CommandLine& line);
