#include "driver/options.h"

#include <array>
#include <cstring>

#include "console/console.h"
#include "console/messages.h"
#include "platform/platform.h"

JobSettings jobSettingsFor(const ChosenOption& option) {
    JobSettings settings;
    const ConversionKind k = option.conversion;
    settings.padNearestWhite =
        k == ConversionKind::keptColor || k == ConversionKind::grayPalette || k == ConversionKind::raw;
    return settings;
}

DitherSettings ditherSettingsFor(const ChosenOption& option) {
    DitherSettings settings;
    settings.dithered = option.conversion == ConversionKind::dithered;
    settings.matrix = option.matrix;
    settings.gammaCorrect = option.gammaCorrect;
    settings.assumeGrayPalette = option.assumeGrayPalette;
    return settings;
}

namespace {

enum class Accepted : std::uint8_t {
    always,
    blackAndWhite,  // refused with kNotBlackAndWhite otherwise
};

// The group under which a help line is shown. It has no say in whether the word is accepted.
enum class Listed : std::uint8_t { color, blackAndWhite, output, notPicture };

// One table drives the help, the description and the dialogue alike.
struct OptionWord {
    // Must be in capitals and at most three characters long, because the typed answer is raised to
    // capitals and cut off at that length before the comparison.
    const char* keyword;
    // Printed as it stands, with its own indentation and a copy of the keyword, so a renamed
    // keyword has to be changed here as well.
    const char* helpLine;
    ChosenOption sets;  // the conversion this answer chooses, with its matrix and flags
    Accepted accepted;
    Listed listed;
};

constexpr ChosenOption dithering(Matrix matrix, bool gamma, bool grayPalette) {
    return ChosenOption{ConversionKind::dithered, matrix, gamma, grayPalette};
}

// For the conversions that are not dithering. Only the expansions pass a matrix; gamma and gray
// palette stay off.
constexpr ChosenOption leadingTo(ConversionKind conversion, Matrix matrix = Matrix::none) {
    return ChosenOption{conversion, matrix, false, false};
}

using enum ConversionKind;

constexpr std::size_t kLongestOption = 3;  // "BUG", "OFF", "QVF"

// clang-format off
const std::array<OptionWord, 19> optionWords = {{
    {"B", "          B    Bayer with gamma correction", dithering(Matrix::bayer, true, false), Accepted::always, Listed::color},
    {"BG", "          BG   Bayer using gray palette", dithering(Matrix::bayer, true, true), Accepted::always, Listed::color},
    {"BU", "          BU   Bayer uncorrected", dithering(Matrix::bayer, false, false), Accepted::always, Listed::color},
    {"BUG", "          BUG  Bayer uncorrected using gray palette", dithering(Matrix::bayer, false, true), Accepted::always, Listed::color},
    {"S", "          S    Spiral with gamma correction", dithering(Matrix::spiral, true, false), Accepted::always, Listed::color},
    {"SG", "          SG   Spiral using gray palette", dithering(Matrix::spiral, true, true), Accepted::always, Listed::color},
    {"SU", "          SU   Spiral uncorrected", dithering(Matrix::spiral, false, false), Accepted::always, Listed::color},
    {"SUG", "          SUG  Spiral uncorrected using gray palette", dithering(Matrix::spiral, false, true), Accepted::always, Listed::color},
    {"T", "          T    Text or Line Art", dithering(Matrix::text, false, false), Accepted::always, Listed::color},
    {"C", "          C    Color (stays color but resizes cutouts)", leadingTo(keptColor), Accepted::always, Listed::color},
    {"CG", "          CG   Convert Color to Gray scale", leadingTo(grayPalette), Accepted::always, Listed::color},
    {"R", "          R    Resize B/W cutout for Marlpage import", leadingTo(widenedCopy), Accepted::blackAndWhite, Listed::blackAndWhite},
    {"G", "          G    Convert B/W to 16 Gray scale", leadingTo(graySynthesis), Accepted::always, Listed::blackAndWhite},
    {"EB", "          EB   Expand B/W picture using Bayer", leadingTo(expansion, Matrix::bayer), Accepted::blackAndWhite, Listed::blackAndWhite},
    {"ES", "          ES   Expand B/W picture using Spiral", leadingTo(expansion, Matrix::spiral), Accepted::blackAndWhite, Listed::blackAndWhite},
    {"ET", "          ET   Expand B/W picture using Text", leadingTo(expansion, Matrix::text), Accepted::blackAndWhite, Listed::blackAndWhite},
    {"U", "          U    Uncompressed file output", leadingTo(raw), Accepted::always, Listed::output},
    {"OFF", "          OFF  Turn palette off", leadingTo(paletteOff), Accepted::always, Listed::output},
    {"QVF", "          QVF  Create QVF file from raster data", leadingTo(rasterImport), Accepted::always, Listed::notPicture},
}};
// clang-format on

void listOptions(Listed group) {
    // Lines appear in table order, so moving an entry moves it in the help and in the description.
    for (const OptionWord& word : optionWords) {
        if (word.listed == group) printMessage(word.helpLine);
    }
}

// The choice of an accepted answer. A black-and-white picture is never
// dithered: every dithering answer copies and widens it.
ChosenOption chosenFor(const ChosenOption& sets, const PictureGeometry& geometry) {
    ChosenOption option = sets;
    if (sets.conversion == ConversionKind::dithered && isBlackAndWhite(geometry)) {
        option.conversion = ConversionKind::widenedCopy;
    }
    return option;
}

// The handler for a typed answer: true, with the choice in `chosen`, when it
// is accepted. A keyword refused for this picture sets its message; an answer
// that is no keyword has none. The five numbers of QVF are asked next, by the
// run sequence.
bool acceptKeyword(const TypedLine& typed, const PictureGeometry& geometry, ChosenOption& chosen,
                   const char*& message) {
    std::size_t length = typed.typedCount;
    if (length > kLongestOption) return false;
    char answer[kLongestOption + 1] = {};
    for (std::size_t i = 0; i < length; ++i) answer[i] = toUpper(typed.typedText[i]);
    // Matched whole and by length: a typed NUL must not end the answer early.
    auto matches = [&](const char* keyword) {
        return std::strlen(keyword) == length && std::memcmp(answer, keyword, length) == 0;
    };
    if (matches(" ")) {  // like R, without a word
        if (!isBlackAndWhite(geometry)) return false;
        chosen = leadingTo(widenedCopy);
        return true;
    }
    for (const OptionWord& word : optionWords) {
        if (!matches(word.keyword)) continue;
        if (word.accepted == Accepted::blackAndWhite && !isBlackAndWhite(geometry)) {
            message = kNotBlackAndWhite.text;
            return false;
        }
        chosen = chosenFor(word.sets, geometry);
        return true;
    }
    return false;
}

}  // namespace

void showBanner() {
    printMessage(kBannerVersion);
    printMessage(kBannerAbout);
    printMessage(kBannerHint);
    // Keys struck before the banner was complete are dropped and cannot answer a question by
    // accident. Words from the command line are not touched by this.
    flushKeyboard();
}

void printVersion() {
    printMessage(kVersionLine);
}

void showHelp(Answers& answers) {
    // No command-line word answers a question after the help, nor is one reported too long.
    dropWords(answers, false);
    showUsage();
}

// Needs no run, so the command line's help can print it before one is started. The notPicture
// group is left out here; describePicture lists it.
void showUsage() {
    printMessage(kUsage);
    listOptions(Listed::color);
    listOptions(Listed::blackAndWhite);
    listOptions(Listed::output);
}

void showCommandLineHelp() {
    // The hint of the banner points to the first question's "?", which means nothing here.
    printMessage(kBannerVersion);
    printMessage(kBannerAbout);
    showUsage();
    listOptions(Listed::notPicture);
    printMessage(kCommandLineHelp);
    printMessage(interruptedStatusHelp());
}

void describePicture(const Answers& answers, const PictureGeometry& geometry, const char* inputName) {
    if (!showsDialogue(answers)) return;
    std::uint16_t colorCount = geometry.colorCount;
    newLine();
    printPrompt(kDescriptionIndent);
    printName(inputName);
    if (colorCount == 0) {
        printMessage(kIsNoPicture);
    } else {
        printPrompt(kIsA);
        if (pixelLayoutOf(geometry) == PixelLayout::trueColor) {
            printPrompt(kTwentyFourBit);  // true colour has no count of colours
        } else {
            printDecimal(colorCount);
        }
        printMessage(kColorPicture);
    }
    printMessage(kDitherOptionsAre);
    if (colorCount == 0) {
        listOptions(Listed::notPicture);
    } else {
        listOptions(colorCount == 2 ? Listed::blackAndWhite : Listed::color);
        listOptions(Listed::output);
    }
    printMessage(kCtrlCToExit);
    newLine();
}

ChosenOption askOption(Console& console, Answers& answers, const PictureGeometry& geometry, const char* inputName) {
    for (;;) {
        describePicture(answers, geometry, inputName);
        bool fromWord = wordWaits(answers, AnswerWord::option);
        // A word is taken whole, so that one longer than every option is refused.
        askFor(console, answers, kOptionQuestion, AnswerWord::option, fromWord ? kLongestLine : kLongestOption);
        if (console.typed.typedCount == 0) {
            printMessage(kYouMayQuit);
            continue;
        }
        ChosenOption chosen;
        const char* message = nullptr;
        if (acceptKeyword(console.typed, geometry, chosen, message)) return chosen;
        showRefusedAnswer(console, answers, message != nullptr ? message : kNotAnOption);
        if (message != nullptr) printMessage(message);
        // The answers meant for a refused option's questions answer no other.
        if (fromWord) dropWords(answers, true);
    }
}

std::size_t optionWordCount() {
    return optionWords.size();
}

// The index must be below optionWordCount(), as it is not checked. The returned text is a literal
// that lasts as long as the program.
const char* optionWordAt(std::size_t index) {
    return optionWords[index].keyword;
}

ChosenOption optionChoiceAt(std::size_t index) {
    return optionWords[index].sets;
}
