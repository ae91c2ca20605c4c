// The option dialogue: banner, help, the picture description and every
// keyword, accepted or refused, in capitals and in lower case.
#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "driver/dialogue_fixture.h"
#include "driver/options.h"
#include "driver/run.h"
#include "picture/header.h"

namespace {

using namespace dialogue;

// Checks the option question by comparing screen text, exit status and output files with expected
// values. Most tests play a whole run through runInMemory: command-line words answer the first
// questions, and the typed keys answer what is left. The keyword table skips the run and calls
// askOption directly through checkKeyword, which compares the answer's outcome with settingsOf and
// expectSettings. Tests that loop over cases install a fresh fake platform for each one and put
// the input file there again, because neither the files nor the screen may carry over.
class OptionDialogue : public DialogueTest {};

// The screen from the description on, when the option question is answered
// with Ctrl-C.
std::string descriptionOf(const RunResult& r) {
    // The echoed output name marks where the description starts, so this works only for runs whose
    // output answer is OUT.
    std::string afterOutput = std::string(kOutputQuestion) + "OUT\n";
    std::size_t at = r.screen.find(afterOutput);
    // A missing marker gives an empty string, which matches none of the expected descriptions, so
    // the comparison fails instead of substr throwing.
    return at == std::string::npos ? "" : r.screen.substr(at + afterOutput.size());
}

TEST_F(OptionDialogue, BannerComesFirst) {
    putFile("PIC.QVF", blackAndWhitePicture());
    // With no words and no keys the input question itself meets the end of the input; the line
    // break after it is printed although nothing was typed.
    RunResult r = runInMemory("", "");
    EXPECT_EQ(r.status, 1) << "the input ended at the first question";
    EXPECT_EQ(r.screen, std::string(kBanner) + kInputQuestion + "\n");
}

TEST_F(OptionDialogue, HelpAfterQuestionMarkThenTheQuestionAgain) {
    putFile("PIC.QVF", blackAndWhitePicture());
    // The question mark uses up one answer without counting as a name, so three more answers
    // follow for input, output and option.
    RunResult r = runInMemory("", "?\rPIC\rOUT\rR\r");
    EXPECT_EQ(r.status, 0);
    std::string expected =
        std::string(kBanner) + kInputQuestion + "?\n" + helpText() + kInputQuestion + "PIC\n" + kOutputQuestion;
    // Only the start of the screen is compared, since the description and the conversion message
    // follow it.
    EXPECT_EQ(r.screen.substr(0, expected.size()), expected);
    // A line break followed by the blanks of the indent marks an option line, so rewording an
    // option keeps the count and adding one changes it.
    EXPECT_EQ(occurrences(helpText(), "\n          "), 18) << "eighteen option lines";
    EXPECT_EQ(occurrences(r.screen, "QVF  Create"), 0);
}

TEST_F(OptionDialogue, HelpEmptiesTheCommandLineWords) {
    putFile("PIC.QVF", blackAndWhitePicture());
    putFile("OUT.QVF", bytesOf("old"));
    // Were "OUT" and "U" still typed ahead, the overwrite question would come.
    RunResult r = runInMemory("? OUT U", "PIC\rNEW\rR\r");
    EXPECT_EQ(r.status, 0) << r.screen;
    EXPECT_NE(r.screen.find(std::string(kOutputQuestion) + "NEW\n"), std::string::npos);
    EXPECT_EQ(file("OUT.QVF"), bytesOf("old"));
    // All keys being used shows that the three answers after the help came from the keyboard and
    // none from the words left behind the question mark.
    EXPECT_EQ(world->keysTaken, world->keys.size());
}

TEST_F(OptionDialogue, DescribesThePicture) {
    Bytes notPicture = blackAndWhitePicture();
    // Changing the first byte is enough for the file to be taken as no picture, although the rest
    // of its header is intact.
    notPicture[0] = 9;
    struct Case {
        const char* name;
        Bytes picture;
        std::string description;
    };
    // The colour count comes from bits per pixel and planes: 8 bits in one plane give 256, 2 bits
    // in one plane give 4. A file that is no picture is offered the raster line alone, without the
    // colour or output lines, whether its header is wrong or it is merely too short.
    const Case cases[] = {
        {"16 colours", sixteenColorPicture(),
         std::string("\n  PIC.QVF is a 16 color picture.\n  Dither options are:\n") + kColorLines + kOutputLines +
             kCtrlCLine + "\n"},
        {"black and white", blackAndWhitePicture(),
         std::string("\n  PIC.QVF is a 2 color picture.\n  Dither options are:\n") + kBlackAndWhiteLines +
             kOutputLines + kCtrlCLine + "\n"},
        {"not a picture", notPicture,
         std::string("\n  PIC.QVF is not a Talvo compressed graphics file.\n  Dither options are:\n") + kRasterLine +
             kCtrlCLine + "\n"},
        {"a short file", bytesOf("hello"),
         std::string("\n  PIC.QVF is not a Talvo compressed graphics file.\n  Dither options are:\n") + kRasterLine +
             kCtrlCLine + "\n"},
        {"256 colours", encodePicture(makePicture(8, 1, 10, 2, 10, patternFill)),
         std::string("\n  PIC.QVF is a 256 color picture.\n  Dither options are:\n") + kColorLines + kOutputLines +
             kCtrlCLine + "\n"},
        {"4 colours packed", encodePicture(makePicture(2, 1, 10, 2, 3, patternFill)),
         std::string("\n  PIC.QVF is a 4 color picture.\n  Dither options are:\n") + kColorLines + kOutputLines +
             kCtrlCLine + "\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        installFakePlatform();
        putFile("PIC.QVF", c.picture);
        // The two words settle input and output, so the Ctrl-C arrives exactly at the option
        // question and nothing is converted.
        RunResult r = runInMemory("PIC OUT", "\x03");
        EXPECT_EQ(r.status, 0) << "Ctrl-C ends with success";
        // The whole rest of the screen is compared, so a line added anywhere after the output name
        // fails here.
        EXPECT_EQ(descriptionOf(r), c.description + kOptionQuestion + "\n");
    }
}

// Letters for the flags an answer sets: g gamma, p gray palette.
ChosenOption settingsOf(ConversionKind conversion, Matrix matrix, const std::string& flags) {
    ChosenOption s;
    s.conversion = conversion;
    s.matrix = matrix;
    // "gp" sets both flags, "p" the gray palette alone, and an empty string neither.
    s.gammaCorrect = flags.find('g') != std::string::npos;
    s.assumeGrayPalette = flags.find('p') != std::string::npos;
    return s;
}

// The choice, and the settings that the floors below read of it.
void expectSettings(const ChosenOption& got, const ChosenOption& want) {
    EXPECT_EQ(got.conversion, want.conversion);
    EXPECT_EQ(got.matrix, want.matrix);
    EXPECT_EQ(got.gammaCorrect, want.gammaCorrect);
    EXPECT_EQ(got.assumeGrayPalette, want.assumeGrayPalette);
    // Both derived settings are made from the actual choice but compared with values worked out
    // from the expected one, so an error in either mapping shows even when the choice itself is
    // right.
    const JobSettings s = jobSettingsFor(got);
    const ConversionKind k = want.conversion;
    EXPECT_EQ(s.padNearestWhite,
              k == ConversionKind::keptColor || k == ConversionKind::grayPalette || k == ConversionKind::raw)
        << "only C, CG and U pad with the colour nearest white";
    const DitherSettings d = ditherSettingsFor(got);
    // The matrix alone does not mean dithering: B on a black and white picture is a widened copy
    // that still carries the bayer matrix and gamma, so dithered must be false while the other
    // fields keep their values.
    EXPECT_EQ(d.dithered, k == ConversionKind::dithered);
    EXPECT_EQ(d.matrix, want.matrix);
    EXPECT_EQ(d.gammaCorrect, want.gammaCorrect);
    EXPECT_EQ(d.assumeGrayPalette, want.assumeGrayPalette);
}

constexpr const char* kNotBlackAndWhite = "  Input file not black and white.\n";

// One row of the keyword table. For a refused row checkKeyword reads neither conversion, matrix
// nor flags, so those are only fillers there; message matters only for a refusal.
struct KeywordCase {
    std::string answer;
    bool blackAndWhite;  // the picture, else 16 colours
    bool accepted;
    ConversionKind conversion;
    Matrix matrix;
    const char* flags;  // as settingsOf reads them; a refusal leaves the settings as they were
    bool message;       // refused with "  Input file not black and white."
};

// Runs askOption for one answer; a refused answer shows the dialogue again and
// then meets the end of the input.
void checkKeyword(const KeywordCase& c, const std::string& answer) {
    // A new world for each answer keeps the screen to this one dialogue, which the count of
    // questions below relies on.
    FakeWorld& world = installFakePlatform();
    auto console = std::make_unique<Console>();
    auto answers = std::make_unique<Answers>();
    // One bit in each of four planes makes 4 bits, so 16 colours; one bit in one plane makes 2.
    // The three fields must agree, as no picture file is read here to supply them.
    PictureGeometry g;
    g.bitsPerPixel = 1;
    g.planeCount = c.blackAndWhite ? 1 : 4;
    g.colorCount = c.blackAndWhite ? 2 : 16;
    // Just one answer is supplied, so a refusal cannot loop: the repeated question finds no more
    // keys and askOption leaves by ProgramExit.
    world.keys = answer + "\r";
    bool returned = false;
    // Assigned only when askOption returns; an exception leaves it as constructed.
    ChosenOption chosen;
    try {
        chosen = askOption(*console, *answers, g, "PIC.QVF");
        returned = true;
    } catch (const ProgramExit& exit) {
        EXPECT_EQ(exit.status, kExitFailure) << "the input ended at the repeated question";
    }
    EXPECT_EQ(returned, c.accepted);
    std::string echoed = std::string(kOptionQuestion) + answer + "\n";
    std::size_t at = world.screen.find(echoed);
    // Stops this check before npos is used as a position in the next line; the caller's loop goes
    // on with its next answer.
    ASSERT_NE(at, std::string::npos);
    std::string after = world.screen.substr(at + echoed.size());
    if (c.accepted) {
        EXPECT_EQ(after, "") << "nothing more is printed";
        expectSettings(chosen, settingsOf(c.conversion, c.matrix, c.flags));
    } else {
        // The message, if there is one, must stand directly before the repeated description. The
        // text stops before the colour count, so it fits both pictures.
        std::string again = (c.message ? kNotBlackAndWhite : "") + std::string("\n  PIC.QVF is a ");
        EXPECT_EQ(after.substr(0, again.size()), again) << "the whole dialogue again";
        // One question took the refused answer, the other met the end of the input.
        EXPECT_EQ(occurrences(world.screen, kOptionQuestion), 2);
        expectSettings(chosen, ChosenOption{});
    }
}

TEST_F(OptionDialogue, EveryKeywordAsItsTableSays) {
    using M = Matrix;
    using K = ConversionKind;
    // For B and S, gamma is on unless U is added, and G adds the gray palette: BG gives "gp", BUG
    // gives "p". The order of letters counts, so BGU is refused. A blank alone means the widened
    // copy for black and white; for colour it is refused without the message that R gets. Typed
    // answers must match exactly: "B " and " B" are refused, whereas blanks around a command-line
    // word are dropped.
    const KeywordCase cases[] = {
        // Colour picture: the colour and output keywords, G; the B/W ones refused.
        {"B", false, true, K::dithered, M::bayer, "g", false},
        {"BG", false, true, K::dithered, M::bayer, "gp", false},
        {"BU", false, true, K::dithered, M::bayer, "", false},
        {"BUG", false, true, K::dithered, M::bayer, "p", false},
        {"S", false, true, K::dithered, M::spiral, "g", false},
        {"SG", false, true, K::dithered, M::spiral, "gp", false},
        {"SU", false, true, K::dithered, M::spiral, "", false},
        {"SUG", false, true, K::dithered, M::spiral, "p", false},
        {"T", false, true, K::dithered, M::text, "", false},
        {"C", false, true, K::keptColor, M::none, "", false},
        {"CG", false, true, K::grayPalette, M::none, "", false},
        {"R", false, false, K::none, M::none, "", true},
        {"G", false, true, K::graySynthesis, M::none, "", false},
        {"EB", false, false, K::none, M::none, "", true},
        {"ES", false, false, K::none, M::none, "", true},
        {"ET", false, false, K::none, M::none, "", true},
        {"U", false, true, K::raw, M::none, "", false},
        {"OFF", false, true, K::paletteOff, M::none, "", false},
        {" ", false, false, K::none, M::none, "", false},
        // Black and white: every keyword of its table is taken; dithering copies it.
        {"R", true, true, K::widenedCopy, M::none, "", false},
        {"G", true, true, K::graySynthesis, M::none, "", false},
        {"EB", true, true, K::expansion, M::bayer, "", false},
        {"ES", true, true, K::expansion, M::spiral, "", false},
        {"ET", true, true, K::expansion, M::text, "", false},
        {"U", true, true, K::raw, M::none, "", false},
        {"OFF", true, true, K::paletteOff, M::none, "", false},
        {" ", true, true, K::widenedCopy, M::none, "", false},
        {"B", true, true, K::widenedCopy, M::bayer, "g", false},
        {"CG", true, true, K::grayPalette, M::none, "", false},
        // Answers that are no keyword: refused without a message.
        {"A", false, false, K::none, M::none, "", false},
        {"A", true, false, K::none, M::none, "", false},
        {"TG", false, false, K::none, M::none, "", false},
        {"TU", false, false, K::none, M::none, "", false},
        {"BGU", false, false, K::none, M::none, "", false},
        {"B ", false, false, K::none, M::none, "", false},
        {" B", false, false, K::none, M::none, "", false},
        {"R ", true, false, K::none, M::none, "", false},
        {"  ", true, false, K::none, M::none, "", false},
        {"OF", false, false, K::none, M::none, "", false},
    };
    for (const KeywordCase& c : cases) {
        std::string lower = c.answer;
        // The cast to unsigned char is needed because tolower is undefined for negative values
        // other than EOF, and char may be signed.
        for (char& ch : lower) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
        // Answers without letters, such as a blank, simply run twice with the same text.
        for (const std::string& answer : {c.answer, lower}) {
            SCOPED_TRACE("answer \"" + answer + (c.blackAndWhite ? "\" for black and white" : "\" for colour"));
            checkKeyword(c, answer);
        }
    }
}

TEST_F(OptionDialogue, EmptyAnswerPointsToCtrlCAndAsksAgain) {
    putFile("PIC.QVF", blackAndWhitePicture());
    RunResult r = runInMemory("PIC OUT", "\rR\r");
    EXPECT_EQ(r.status, 0);
    // The hint must be followed directly by the description, which shows that the dialogue
    // restarts from there and not just from the question.
    std::string expected = std::string(kOptionQuestion) + "\n  You may quit by entering Ctrl-C.\n\n  PIC.QVF is a 2";
    EXPECT_NE(r.screen.find(expected), std::string::npos) << r.screen;
}

TEST_F(OptionDialogue, RefusedCommandLineOptionAsksTheKeyboard) {
    putFile("PIC.QVF", sixteenColorPicture());
    // The word R is refused for a colour picture, which uses it up; C then has to come from the
    // keyboard.
    RunResult r = runInMemory("PIC OUT R", "C\r");
    EXPECT_EQ(r.status, 0) << r.screen;
    // The refused word is echoed after the question just as a typed answer would be.
    std::string expected = std::string(kOptionQuestion) + "R\n" + kNotBlackAndWhite + "\n  PIC.QVF is a 16";
    EXPECT_NE(r.screen.find(expected), std::string::npos);
    EXPECT_NE(r.screen.find(std::string(kOptionQuestion) + "C\n  Converting PIC.QVF to OUT.QVF\n"), std::string::npos);
}

TEST_F(OptionDialogue, ControlCharactersInAnAnswerAreIgnored) {
    putFile("PIC.QVF", blackAndWhitePicture());
    // The length is given because the text holds a zero character: built from the pointer alone,
    // the string would end after R and lose the escape character and the return.
    RunResult r = runInMemory("PIC OUT", std::string("R\0\x1b\r", 4));
    EXPECT_EQ(r.status, 0) << r.screen;
    EXPECT_NE(r.screen.find(std::string(kOptionQuestion) + "R\n  Converting PIC.QVF to OUT.QVF\n"), std::string::npos);
}

TEST_F(OptionDialogue, ThreeCommandLineWordsAnswerEverything) {
    // Square brackets and blanks around a word are not part of the answer, for names and options
    // alike.
    const std::vector<std::string> commandLines[] = {
        {"PIC", "OUT", "r"}, {"[PIC]", "[OUT]", "[R]"}, {"  PIC ", " OUT", "R  "}};
    for (const std::vector<std::string>& commandLine : commandLines) {
        SCOPED_TRACE(commandLine[0] + commandLine[1] + commandLine[2]);
        installFakePlatform();
        putFile("PIC.QVF", blackAndWhitePicture());
        RunResult r = runInMemory(commandLine, "");
        EXPECT_EQ(r.status, 0) << "no key was needed";
        // The echo keeps the case the word was given in, but shows neither brackets nor blanks.
        std::string option = commandLine[2].find('r') != std::string::npos ? "r" : "R";
        std::string echoed = std::string(kInputQuestion) + "PIC\n" + kOutputQuestion + "OUT\n";
        EXPECT_NE(r.screen.find(echoed), std::string::npos) << r.screen;
        EXPECT_NE(r.screen.find(std::string(kOptionQuestion) + option + "\n  Converting PIC.QVF to OUT.QVF\n"),
                  std::string::npos);
        // Decoding the output to its end shows that a whole picture was written, which the screen
        // text cannot tell.
        EXPECT_TRUE(decodePicture(file("OUT.QVF")).complete);
    }
}

TEST_F(OptionDialogue, BlackAndWhiteIsCopiedWhateverDitherIsAsked) {
    Bytes reference;
    for (const char* option : {"R", " ", "B", "BU", "SUG", "T", "C"}) {
        SCOPED_TRACE(std::string("option \"") + option + "\"");
        installFakePlatform();
        putFile("PIC.QVF", blackAndWhitePicture());
        RunResult r = runInMemory("PIC OUT", std::string(option) + "\r");
        EXPECT_EQ(r.status, 0) << r.screen;
        // The first option, R, supplies the reference, and the later options must give the same
        // bytes.
        if (reference.empty()) reference = file("OUT.QVF");
        EXPECT_EQ(file("OUT.QVF"), reference) << "the widened copy";
    }
    // Counted from column 0, a last column of 111 makes 112 columns, which is 14 whole bytes at
    // one bit a pixel.
    EXPECT_EQ(wordAt(reference, 8), 111) << "the widened last column";
}

TEST_F(OptionDialogue, OneCommandLineWordAnswersOnlyTheInput) {
    putFile("PIC.QVF", blackAndWhitePicture());
    // The single word is used up by the input question, so the typed keys begin with the output
    // name.
    RunResult r = runInMemory("PIC", "OUT\rR\r");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(world->keysTaken, world->keys.size());
    EXPECT_TRUE(hasFile("OUT.QVF"));
}

}  // namespace
