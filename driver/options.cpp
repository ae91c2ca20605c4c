#include "driver/options.h"

#include <array>
#include <cstring>

#include "driver/console.h"
#include "driver/run.h"
#include "tools/raster_import.h"

namespace {

constexpr const char* kNotBlackAndWhite = "  Input file not black and white.";

enum class Accepted : std::uint8_t {
    always,
    blackAndWhite,  // refused with kNotBlackAndWhite otherwise
    rasterDialogue,
};

enum class Listed : std::uint8_t { color, blackAndWhite, output, notPicture };

// One table drives the help, the description and the dialogue alike.
struct OptionWord {
    const char* keyword;
    const char* helpLine;
    JobSettings sets;  // the flags this answer sets
    Accepted accepted;
    Listed listed;
};

constexpr JobSettings withMatrix(Matrix matrix, bool gamma, bool grayPalette) {
    JobSettings s;
    s.matrix = matrix;
    s.gammaCorrect = gamma;
    s.assumeGrayPalette = grayPalette;
    return s;
}

constexpr JobSettings withFlag(bool JobSettings::*flag) {
    JobSettings s;
    s.*flag = true;
    return s;
}

constexpr JobSettings expansionWith(Matrix matrix) {
    JobSettings s;
    s.matrix = matrix;
    s.expandPicture = true;
    return s;
}

constexpr JobSettings grayFromBlackAndWhite() {
    JobSettings s;
    s.synthesizeGray = true;
    s.keepPicture = true;
    return s;
}

const std::array<OptionWord, 19> optionWords = {{
    {"B", "          B    Bayer with gamma correction", withMatrix(Matrix::bayer, true, false), Accepted::always, Listed::color},
    {"BG", "          BG   Bayer using gray palette", withMatrix(Matrix::bayer, true, true), Accepted::always, Listed::color},
    {"BU", "          BU   Bayer uncorrected", withMatrix(Matrix::bayer, false, false), Accepted::always, Listed::color},
    {"BUG", "          BUG  Bayer uncorrected using gray palette", withMatrix(Matrix::bayer, false, true), Accepted::always, Listed::color},
    {"S", "          S    Spiral with gamma correction", withMatrix(Matrix::spiral, true, false), Accepted::always, Listed::color},
    {"SG", "          SG   Spiral using gray palette", withMatrix(Matrix::spiral, true, true), Accepted::always, Listed::color},
    {"SU", "          SU   Spiral uncorrected", withMatrix(Matrix::spiral, false, false), Accepted::always, Listed::color},
    {"SUG", "          SUG  Spiral uncorrected using gray palette", withMatrix(Matrix::spiral, false, true), Accepted::always, Listed::color},
    {"T", "          T    Text or Line Art", withMatrix(Matrix::text, false, false), Accepted::always, Listed::color},
    {"C", "          C    Color (stays color but resizes cutouts)", withFlag(&JobSettings::keepPicture), Accepted::always, Listed::color},
    {"CG", "          CG   Convert Color to Gray scale", withFlag(&JobSettings::colorToGray), Accepted::always, Listed::color},
    {"R", "          R    Resize B/W cutout for Marlpage import", JobSettings{}, Accepted::blackAndWhite, Listed::blackAndWhite},
    {"G", "          G    Convert B/W to 16 Gray scale", grayFromBlackAndWhite(), Accepted::always, Listed::blackAndWhite},
    {"EB", "          EB   Expand B/W picture using Bayer", expansionWith(Matrix::bayer), Accepted::blackAndWhite, Listed::blackAndWhite},
    {"ES", "          ES   Expand B/W picture using Spiral", expansionWith(Matrix::spiral), Accepted::blackAndWhite, Listed::blackAndWhite},
    {"ET", "          ET   Expand B/W picture using Text", expansionWith(Matrix::text), Accepted::blackAndWhite, Listed::blackAndWhite},
    {"U", "          U    Uncompressed file output", withFlag(&JobSettings::uncompressedOutput), Accepted::always, Listed::output},
    {"OFF", "          OFF  Turn palette off", withFlag(&JobSettings::paletteOff), Accepted::always, Listed::output},
    {"QVF", "          QVF  Create QVF file from raster data", JobSettings{}, Accepted::rasterDialogue, Listed::notPicture},
}};

void listOptions(Listed group) {
    for (const OptionWord& word : optionWords) {
        if (word.listed == group) printMessage(word.helpLine);
    }
}

bool isBlackAndWhite(const Run& run) {
    return run.conversion.geometry.bitsPlusPlanes == 2;
}

void applySettings(JobSettings& settings, const JobSettings& sets) {
    if (sets.matrix != Matrix::none) settings.matrix = sets.matrix;
    settings.gammaCorrect |= sets.gammaCorrect;
    settings.assumeGrayPalette |= sets.assumeGrayPalette;
    settings.keepPicture |= sets.keepPicture;
    settings.uncompressedOutput |= sets.uncompressedOutput;
    settings.synthesizeGray |= sets.synthesizeGray;
    settings.colorToGray |= sets.colorToGray;
    settings.expandPicture |= sets.expandPicture;
    settings.paletteOff |= sets.paletteOff;
}

// The handler for a typed answer of 1 to 3 characters: accepted or refused.
bool acceptKeyword(Run& run) {
    const TypedLine& typed = run.console.typed;
    std::size_t length = typed.typedCount;
    char answer[4] = {};
    for (std::size_t i = 0; i < length; ++i) answer[i] = toUpper(typed.typedText[i]);
    // Matched whole and by length: a typed NUL must not end the answer early.
    auto matches = [&](const char* keyword) {
        return std::strlen(keyword) == length && std::memcmp(answer, keyword, length) == 0;
    };
    if (matches(" ")) return isBlackAndWhite(run);  // like R, without a word
    for (const OptionWord& word : optionWords) {
        if (!matches(word.keyword)) continue;
        switch (word.accepted) {
            case Accepted::blackAndWhite:
                if (!isBlackAndWhite(run)) {
                    printMessage(kNotBlackAndWhite);
                    return false;
                }
                break;
            case Accepted::rasterDialogue:
                askRasterLayout(run);
                return true;
            case Accepted::always:
                break;
        }
        applySettings(run.conversion.settings, word.sets);
        return true;
    }
    return false;
}

}  // namespace

void showBanner() {
    printMessage("  Version " KESTRANE_VERSION);
    printMessage("  This program converts a color Brightleaf (R) picture file to dithered b/w\n\r"
                 "  and resizes cutouts to a word boundary, performed previously by Cropwise.");
    printMessage("  Enter a ? for command line information.");
    flushKeyboard();
}

void printVersion() {
    printMessage("Kestrane " KESTRANE_VERSION);
}

void showHelp(Run& run) {
    // No command-line word answers a question after the help, nor is one reported too long.
    for (CountedWord& word : run.files.tokens.entry) word.count = 0;
    for (bool& tooLong : run.files.tokens.tooLong) tooLong = false;
    showUsage();
}

void showUsage() {
    printMessage("  Kestrane [input file] [output file] [dither]\n\r"
                 "       where dither can be:");
    listOptions(Listed::color);
    listOptions(Listed::blackAndWhite);
    listOptions(Listed::output);
}

void describePicture(const Run& run) {
    std::uint16_t colorCount = run.conversion.geometry.colorCount;
    newLine();
    printPrompt("  ");
    printName(run.files.inputName);
    if (colorCount == 0) {
        printMessage(" is not a Talvo compressed graphics file.");
    } else {
        printPrompt(" is a ");
        if (run.conversion.geometry.trueColor) {
            printPrompt("24-bit");  // true colour has no count of colours
        } else {
            printDecimal(colorCount);
        }
        printMessage(" color picture.");
    }
    printMessage("  Dither options are:");
    if (colorCount == 0) {
        listOptions(Listed::notPicture);
    } else {
        listOptions(colorCount == 2 ? Listed::blackAndWhite : Listed::color);
        listOptions(Listed::output);
    }
    printMessage("          Ctrl-C to exit program.");
    newLine();
}

void askOption(Run& run) {
    for (;;) {
        describePicture(run);
        tellTooLongWord(run, 2);
        printPrompt("  Enter dither pattern to use:  ");
        armCommandWord(run, 2);
        readLine(run.console, 3);
        newLine();
        if (run.console.typed.typedCount == 0) {
            printMessage("  You may quit by entering Ctrl-C.");
            continue;
        }
        if (acceptKeyword(run)) return;
    }
}
