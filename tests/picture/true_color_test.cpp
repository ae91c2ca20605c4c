// True-colour pictures (8 bits in 3 planes: red, green and blue plane lines):
// the third-party ones dithered by the built program and checked pixel for
// pixel against the luminance rule worked out here, the worked gray levels
// and a gray ramp through B and BU, the description and the keywords, and the
// refusals.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "dither/matrices.h"
#include "support/e2e.h"
#include "support/fake_platform.h"
#include "support/pictures.h"
#include "support/vocabulary.h"

namespace {

// Checks the conversion of three-plane pictures to one-bit output along two paths. The fixture
// tests run the built program in a temporary directory and compare each output pixel with a gray
// level computed here and the program's own threshold matrices. The synthetic tests put an encoded
// picture into the fake platform's file map, run the converter in memory, and look at the files
// and screen text left behind. Those tests share one global fake world, so they install it first
// and copy out what they need before restoring the platform.
const std::vector<std::string> kTrueColorPictures = {
    "a-rgb-101x40.QVF", "a-rgb-64x64.QVF", "b-rgb-100x60.QVF", "b-rgb-333x41.QVF", "c-rgb-99x50.QVF", "c-bw-100x60.QVF",
};

// gray level 0..63 -> corrected level, 8 a row, as the options with gamma correction apply it.
// clang-format off
constexpr std::array<int, 64> kGamma = {
     1,  1,  3,  4,  6,  7,  9, 10,
    12, 14, 15, 17, 18, 20, 21, 23,
    24, 25, 27, 28, 30, 31, 33, 35,
    36, 37, 39, 40, 42, 43, 45, 47,
    48, 49, 49, 50, 51, 52, 52, 53,
    54, 55, 56, 56, 57, 58, 58, 58,
    59, 59, 59, 60, 60, 60, 61, 61,
    61, 61, 62, 62, 62, 63, 63, 63,
};
// clang-format on

int grayOf(int red, int green, int blue, bool gamma) {
    // The weights add up to 100, so the division by 400 maps 0..255 to 0..63: white gives 25500 /
    // 400 = 63, the last index of kGamma. The division comes once, after the sum; truncating each
    // colour's share separately could lose a level.
    const int level = (30 * red + 59 * green + 11 * blue) / 400;
    return gamma ? kGamma[level] : level;
}

// The leftmost pixel is the top bit of its byte, and a set bit is white. Pixel 10 is bit 5 of byte
// 1.
bool whiteAt(const DecodedPicture& out, std::uint32_t y, std::uint32_t x) {
    return (out.lines[y][x / 8] >> (7 - x % 8)) & 1;
}

TEST(TrueColor, ThirdPartyPicturesDitherPixelForPixel) {
    for (const std::string& name : kTrueColorPictures) {
        const Bytes input = readFileBytes(fixturePath(name));
        const DecodedPicture picture = decodePicture(input);
        ASSERT_TRUE(picture.complete) << name;
        // The plane offsets used below hold only for 8 bits in 3 planes, so a listed picture of
        // another layout stops the test here.
        ASSERT_EQ(picture.header[3], 8);
        ASSERT_EQ(picture.header[65], 3);
        const std::uint32_t xMin = wordAt(picture.header, 4);
        const std::uint32_t width = wordAt(picture.header, 8) - xMin + 1;
        const std::uint32_t fileBytes = wordAt(picture.header, 66);
        // One pixel a byte of the even plane line, rounded up to a word.
        const std::uint32_t lineWidth = (fileBytes + (fileBytes & 1) + 15) / 16 * 16;
        // The gray-palette variants act like their plain forms: there is no palette to replace.
        for (const OptionEntry& option : optionsLeadingTo(ConversionKind::dithered)) {
            SCOPED_TRACE(name + " with " + option.word);
            TempDir dir;
            ProgramResult result = runProgramIn(dir.path, {copyFixture(dir, name), "OUT.QVF", option.word}, "");
            ASSERT_EQ(result.status, 0) << result.output;
            const DecodedPicture out = decodePicture(readFileBytes(dir.file("OUT.QVF")));
            ASSERT_TRUE(out.complete);

            // The expected header starts as a copy of the input's, so every byte not changed below
            // must come through the conversion untouched.
            Bytes header = picture.header;
            header[1] = 3;  // no palette
            header[3] = 1;
            header[65] = 1;
            // The left edge stays where it was and only the right edge moves. It is inclusive,
            // hence the minus 1, and is stored low byte first.
            header[8] = static_cast<std::uint8_t>((xMin + lineWidth - 1) & 0xFF);
            header[9] = static_cast<std::uint8_t>((xMin + lineWidth - 1) >> 8);
            // Only the low byte of the line length is filled in, so this expectation holds for
            // output lines of up to 255 bytes.
            header[66] = static_cast<std::uint8_t>(lineWidth / 8);
            header[67] = 0;
            // The order of the two fills matters: the first clears both colour entries, bytes 16
            // to 21, and the second raises the last three to 255. Later colour map bytes keep the
            // input's values.
            std::fill(header.begin() + 16, header.begin() + 22, std::uint8_t{0});
            std::fill(header.begin() + 19, header.begin() + 22, std::uint8_t{255});  // black, then white
            EXPECT_EQ(out.header, header);
            EXPECT_TRUE(out.trailing.empty());

            ASSERT_EQ(out.lines.size(), picture.lines.size());
            for (std::uint32_t y = 0; y < out.lines.size(); ++y) {
                ASSERT_EQ(out.lines[y].size(), lineWidth / 8);
                const Bytes& line = picture.lines[y];
                for (std::uint32_t x = 0; x < lineWidth; ++x) {
                    bool white = true;  // every pixel from the width on
                    if (x < width) {
                        // Decoded lines hold their planes at the file's stride, so green starts at
                        // fileBytes and blue at twice that. Neither the width nor the even stride
                        // would do as the offset when they differ from it.
                        const int gray =
                            grayOf(line[x], line[fileBytes + x], line[2 * fileBytes + x], option.chosen.gammaCorrect);
                        // The 8 by 8 matrix repeats from the picture's top left corner. The
                        // comparison is strict: a threshold equal to the gray level gives black,
                        // so level 0 can never give white.
                        white = thresholdMatrixFor(option.chosen.matrix)[8 * (y % 8) + x % 8] < gray;
                    }
                    // An assertion rather than an expectation, so the first wrong pixel ends the
                    // test instead of printing one failure for each pixel.
                    ASSERT_EQ(whiteAt(out, y, x), white) << "line " << y << ", pixel " << x;
                }
            }
        }
    }
}

TEST(TrueColor, BlackAndWhiteContentKeepsItsPixelsWithText) {
    const DecodedPicture picture = decodePicture(readFileBytes(fixturePath("c-bw-100x60.QVF")));
    ASSERT_TRUE(picture.complete);
    TempDir dir;
    ProgramResult result = runProgramIn(dir.path, {copyFixture(dir, "c-bw-100x60.QVF"), "OUT.QVF", "T"}, "");
    ASSERT_EQ(result.status, 0) << result.output;
    const DecodedPicture out = decodePicture(readFileBytes(dir.file("OUT.QVF")));
    ASSERT_TRUE(out.complete);
    EXPECT_EQ(wordAt(out.header, 8), 111);  // 100 pixels widened to 112
    std::uint32_t blackPixels = 0;
    for (std::uint32_t y = 0; y < 60; ++y) {
        for (std::uint32_t x = 0; x < 112; ++x) {
            bool white = true;
            if (x < 100) {
                // The offsets 100 and 200 rely on this fixture storing exactly 100 bytes per plane
                // line. The three assertions establish that each pixel is pure black or pure
                // white, which lets the red byte alone decide the expected colour.
                const std::uint8_t red = picture.lines[y][x];
                ASSERT_TRUE(red == 0 || red == 255);
                ASSERT_EQ(picture.lines[y][100 + x], red);
                ASSERT_EQ(picture.lines[y][200 + x], red);
                white = red == 255;
            }
            blackPixels += !white;
            ASSERT_EQ(whiteAt(out, y, x), white) << "line " << y << ", pixel " << x;
        }
    }
    // Without this count, a fixture that was white all over would pass the pixel comparison while
    // showing nothing about black.
    EXPECT_GT(blackPixels, 0u);
}

// A true-colour picture of 8 by 8 tiles, tile n of one colour.
TestPicture tiledPicture(const std::vector<std::array<std::uint8_t, 3>>& colours) {
    TestPicture picture;
    picture.bitsPerPixel = 8;
    picture.planes = 3;
    picture.width = static_cast<std::uint16_t>(8 * colours.size());
    picture.height = 8;
    // The width is a multiple of 8, so a plane line has an even length and needs no pad byte.
    picture.bytesPerPlaneLine = picture.width;
    for (std::uint32_t y = 0; y < 8; ++y) {
        Bytes line(3 * picture.width);
        for (std::uint32_t x = 0; x < picture.width; ++x) {
            // The planes of a line follow one another, so tile n fills bytes 8n to 8n + 7 of each
            // of the three planes. Tile edges thus fall on the edges of the 8 by 8 threshold
            // matrix, and each tile meets every threshold once.
            for (std::uint32_t p = 0; p < 3; ++p) line[p * picture.width + x] = colours[x / 8][p];
        }
        picture.lines.push_back(line);
    }
    return picture;
}

// White pixels of each 8 by 8 tile of a dithered picture. Bayer's 64
// thresholds are 0..63 with 0 raised to 1 and 63 lowered to 62, so a tile of
// gray level g has g white pixels, but 0 for level 1 and 64 for level 63.
std::vector<int> whitePerTile(const std::vector<std::array<std::uint8_t, 3>>& colours, const char* option) {
    installFakePlatform();
    fakeWorld().files["IN.QVF"] = encodePicture(tiledPicture(colours));
    RunResult result = runInMemory(std::string("IN.QVF OUT.QVF ") + option, "");
    DecodedPicture out = decodePicture(fakeWorld().files["OUT.QVF"]);
    // The output has been decoded into a local by now, so the fake platform can go before the
    // checks below, whichever way the function returns.
    restorePlatform();
    EXPECT_EQ(result.status, 0) << result.screen;
    std::vector<int> counts(colours.size(), 0);
    // An incomplete picture may lack lines to index. Returning all zeros avoids reading them and
    // still fails a caller that expects some white.
    if (!out.complete) return counts;
    for (std::uint32_t y = 0; y < 8; ++y) {
        // Only the columns of the tiles are counted. An odd number of tiles leaves 8 white pad
        // pixels at the right: 87 tiles make 696 pixels, widened to 704.
        for (std::uint32_t x = 0; x < 8 * colours.size(); ++x) counts[x / 8] += whiteAt(out, y, x);
    }
    return counts;
}

// Level 2 needs no special case: the raised threshold and the original 1 both lie below it, which
// gives two white pixels.
int whiteOfLevel(int level) {
    return level == 63 ? 64 : level == 1 ? 0 : level;
}

// Pure red gives 30 × 255 / 400 = 19, green 59 × 255 / 400 = 37 and blue 11 × 255 / 400 = 7. The
// corrected figures are the kGamma entries at those indexes, for example kGamma[37] = 52.
TEST(TrueColor, WorkedGrayLevels) {
    const std::vector<std::array<std::uint8_t, 3>> colours = {
        {255, 255, 255}, {255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {0, 0, 0}, {254, 254, 254},
    };
    // Levels 63, 19, 37, 7, 0 and 63 (254 × 100 / 400 = 63.5).
    EXPECT_EQ(whitePerTile(colours, "BU"), (std::vector<int>{64, 19, 37, 7, 0, 64}));
    // Corrected: 63, 28, 52, 10, 1 (no threshold lies below it) and 63.
    EXPECT_EQ(whitePerTile(colours, "B"), (std::vector<int>{64, 28, 52, 10, 0, 64}));
}

TEST(TrueColor, GrayRampThroughBayer) {
    // Gray (v, v, v) has level floor(100 v / 400) = floor(v / 4).
    std::vector<std::array<std::uint8_t, 3>> ramp;
    // Four neighbouring values share a level, so a step of 3 skips none of the 64 levels.
    for (int v = 0; v < 256; v += 3) ramp.push_back({std::uint8_t(v), std::uint8_t(v), std::uint8_t(v)});
    ramp.push_back({255, 255, 255});
    std::vector<int> uncorrected;
    std::vector<int> corrected;
    for (const auto& c : ramp) {
        uncorrected.push_back(whiteOfLevel(c[0] / 4));
        // The correction is applied to the level before the white pixels are counted. For v = 9
        // the level is 2, which gives 2 white pixels uncorrected and kGamma[2] = 3 corrected.
        corrected.push_back(whiteOfLevel(kGamma[c[0] / 4]));
    }
    EXPECT_EQ(whitePerTile(ramp, "BU"), uncorrected);
    EXPECT_EQ(whitePerTile(ramp, "B"), corrected);
}

// The picture of the dialogue tests: 10 true-colour pixels, odd bytes per plane line.
Bytes smallTrueColorFile() {
    // Each plane line has 11 bytes for 10 pixels, so these runs meet both a spare byte and the
    // step to an even length.
    TestPicture picture = makePicture(8, 3, 10, 4, 11, [](std::uint32_t line, std::uint32_t byte) {
        return static_cast<std::uint8_t>(line * 40 + byte * 9);
    });
    return encodePicture(picture);
}

TEST(TrueColor, DescribedAs24BitWithTheColourOptions) {
    installFakePlatform();
    fakeWorld().files["PIC.QVF"] = smallTrueColorFile();
    // With no option on the command line the program shows its list and asks; the T typed here
    // answers it and lets the run finish. PIC is found as PIC.QVF.
    RunResult r = runInMemory("PIC OUT", "T\r");
    restorePlatform();
    EXPECT_EQ(r.status, 0) << r.screen;
    const std::string description =
        "\n  PIC.QVF is a 24-bit color picture.\n  Dither options are:\n"
        "          B    Bayer with gamma correction\n";
    // The text is searched for as one block, so the order and spacing of its lines count as well
    // as their words.
    EXPECT_NE(r.screen.find(description), std::string::npos) << r.screen;
    EXPECT_NE(r.screen.find("          CG   Convert Color to Gray scale\n"
                            "          U    Uncompressed file output\n"
                            "          OFF  Turn palette off\n"
                            "          Ctrl-C to exit program.\n"),
              std::string::npos)
        << r.screen;
    EXPECT_EQ(r.screen.find("R    Resize"), std::string::npos);
}

TEST(TrueColor, EveryColourKeywordIsAccepted) {
    std::vector<std::string> words = {"b", "sug"};  // in lower case too
    for (ConversionKind kind :
         {ConversionKind::dithered, ConversionKind::keptColor, ConversionKind::raw, ConversionKind::paletteOff}) {
        // The keywords come from the program's own option table, so one added to these four kinds
        // is tried here too.
        for (const OptionEntry& option : optionsLeadingTo(kind)) words.push_back(option.word);
    }
    for (const std::string& option : words) {
        SCOPED_TRACE(option);
        installFakePlatform();
        fakeWorld().files["PIC.QVF"] = smallTrueColorFile();
        RunResult r = runInMemory(std::string("PIC OUT ") + option, "");
        // The count comes first because indexing the map would itself create a missing entry. Both
        // are read before the platform is restored.
        const bool written = fakeWorld().files.count("OUT.QVF") == 1 && !fakeWorld().files["OUT.QVF"].empty();
        restorePlatform();
        EXPECT_EQ(r.status, 0) << r.screen;
        EXPECT_NE(r.screen.find("  Converting PIC.QVF to OUT.QVF"), std::string::npos) << r.screen;
        EXPECT_TRUE(written);
    }
}

TEST(TrueColor, RefusalsWithTheirMessages) {
    // The black-and-white options are refused in the dialogue, which asks again.
    installFakePlatform();
    fakeWorld().files["PIC.QVF"] = smallTrueColorFile();
    // Four refused answers are followed by T, which is accepted, so the run still ends with status
    // 0.
    RunResult r = runInMemory("PIC OUT", "R\rEB\rES\rET\rT\r");
    restorePlatform();
    EXPECT_EQ(r.status, 0) << r.screen;
    for (const char* word : {"R", "EB", "ES", "ET"}) {
        EXPECT_NE(r.screen.find(std::string(word) + "\n  Input file not black and white.\n"), std::string::npos)
            << word;
    }

    struct Fatal {
        const char* option;
        const char* message;
    };
    // Given on the command line, a refused option is not asked for again: the run ends with status
    // 1. CG is refused here although the dialogue lists it for such a picture.
    for (const Fatal& f :
         {Fatal{"CG", "  Too many colors to convert to gray.\n"}, Fatal{"G", "  Input file not black and white.\n"}}) {
        SCOPED_TRACE(f.option);
        installFakePlatform();
        fakeWorld().files["PIC.QVF"] = smallTrueColorFile();
        RunResult fatal = runInMemory(std::string("PIC OUT ") + f.option, "");
        const Bytes output = fakeWorld().files["OUT.QVF"];
        restorePlatform();
        EXPECT_EQ(fatal.status, 1);
        const std::string ending = f.message;
        // The sizes are unsigned, so a screen shorter than the message would make the subtraction
        // below wrap round.
        ASSERT_GE(fatal.screen.size(), ending.size());
        EXPECT_EQ(fatal.screen.substr(fatal.screen.size() - ending.size()), ending) << fatal.screen;
        EXPECT_TRUE(output.empty()) << "the output file stays as it was created";
    }
}

}  // namespace
