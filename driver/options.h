// The program's vocabulary towards the user: the banner, the help, the
// description of the input picture and the option dialogue, which returns
// the one accepted answer, and the job settings the floors below take of it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "console/console.h"
#include "dither/matrices.h"
#include "dither/settings.h"
#include "driver/answers.h"
#include "picture/conversion.h"

// What a run makes of its picture: one for each row of the option vocabulary.
// The floors below see only the settings of their own that follow from it
// (jobSettingsFor, ditherSettingsFor).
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

// The settings the streams and the dithering read, for a chosen option.
JobSettings jobSettingsFor(const ChosenOption& option);
DitherSettings ditherSettingsFor(const ChosenOption& option);

void showBanner();
// The usage line and every option of the first question's "?".
void showUsage();
// --help: the banner without its hint, every option (QVF too), the switches
// and the exit statuses.
void showCommandLineHelp();
// The answer "?": the usage, after which no command-line word answers a question.
void showHelp(Answers& answers);
// "Kestrane 1.53" and a line break.
void printVersion();
void describePicture(const Answers& answers, const PictureGeometry& geometry, const char* inputName);
// Asks until an answer is accepted. A dithering answer for a black-and-white
// picture comes back as its widened copy.
ChosenOption askOption(Console& console, Answers& answers, const PictureGeometry& geometry, const char* inputName);

// The option words in the vocabulary's order, and what each chooses, for
// the fuzz target and the tests.
std::size_t optionWordCount();
const char* optionWordAt(std::size_t index);
ChosenOption optionChoiceAt(std::size_t index);
