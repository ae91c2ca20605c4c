// Options EB, ES and ET: the two passes run whole in this process, the output
// checked pixel by pixel against the enlargement worked out here from the gray
// picture that option G makes of the same input; the files through both
// passes, also when a pass fails; then the pictures of other programs through
// the built program.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "dither/matrices.h"
#include "support/e2e.h"
#include "support/fake_platform.h"
#include "support/pictures.h"
#include "support/vocabulary.h"
#include "tools/expansion_factor.h"

namespace {

using Levels = GrayLevels;
using P = ExpansionPattern;

int grayOfLevel(int level) {
    return level == 15 ? 63 : 4 * level;
}

struct Expanded {
    std::uint32_t width = 0;     // picture pixels of a row
    std::uint32_t rowBytes = 0;  // the row rounded up to a word
    std::vector<Bytes> rows;
};

// Every gray pixel repeated by the pattern across and down, each output pixel
// white when its gray reaches the threshold at its output row and column; the
// pixels after the width white.
Expanded referenceExpansion(const Levels& gray, const P& pattern, const ThresholdMatrix& matrix) {
    std::vector<std::size_t> sourceColumn;
    for (std::size_t j = 0; j < gray.at(0).size(); ++j) {
        for (int r = 0; r < pattern[j % 8]; ++r) sourceColumn.push_back(j);
    }
    Expanded e;
    e.width = static_cast<std::uint32_t>(sourceColumn.size());
    e.rowBytes = (e.width + 15) / 16 * 2;
    for (std::size_t i = 0; i < gray.size(); ++i) {
        for (int r = 0; r < pattern[i % 8]; ++r) {
            std::size_t y = e.rows.size();
            Bytes row(e.rowBytes, 0);
            for (std::uint32_t x = 0; x < e.rowBytes * 8; ++x) {
                bool white = x >= e.width || grayOfLevel(gray[i][sourceColumn[x]]) >= matrix[y % 8 * 8 + x % 8];
                if (white) row[x / 8] |= static_cast<std::uint8_t>(0x80 >> (x % 8));
            }
            e.rows.push_back(row);
        }
    }
    return e;
}

bool whiteAt(const Bytes& row, std::uint32_t x) {
    return (row[x / 8] >> (7 - x % 8) & 1) != 0;
}

// Runs, lone pixels and noise, different on every line.
std::uint8_t mixedFill(std::uint32_t line, std::uint32_t byte) {
    std::uint32_t kind = (byte / 3 + line / 5) % 4;
    if (kind == 0) return 0xFF;
    if (kind == 1) return 0x00;
    return static_cast<std::uint8_t>((line * 73 + byte * 151) * 2654435761u >> 24);
}

TestPicture blackAndWhite(std::uint16_t width, std::uint16_t height, std::uint16_t fileBytes,
                          std::uint8_t (*fill)(std::uint32_t, std::uint32_t) = mixedFill) {
    return makePicture(1, 1, width, height, fileBytes, fill);
}

class Expansion : public ::testing::Test {
protected:
    void SetUp() override { world = &installFakePlatform(); }
    void TearDown() override { restorePlatform(); }

    // A fresh folder holding only IN.QVF.
    void putInput(const Bytes& input) {
        world->files.clear();
        world->files["IN.QVF"] = input;
    }
    RunResult expand(const Bytes& input, const std::string& option, const std::string& factor) {
        putInput(input);
        return runInMemory("IN.QVF OUT.QVF " + option, factor + "\r");
    }
    // What option G makes of the input: the first pass.
    Bytes grayFile(const Bytes& input) {
        putInput(input);
        RunResult result = runInMemory("IN.QVF GRAY.QVF G", "");
        EXPECT_EQ(result.status, 0) << result.screen;
        return world->files["GRAY.QVF"];
    }
    std::set<std::string> fileNames() const {
        std::set<std::string> names;
        for (const auto& entry : world->files) names.insert(entry.first);
        return names;
    }

    FakeWorld* world = nullptr;
};

struct ExpansionCase {
    const char* name;
    TestPicture picture;
    const char* option;
    const char* factor;
    P pattern;
    std::uint32_t width;     // W
    std::uint32_t rows;      // rows written
    std::uint32_t rowBytes;  // bytes per line of the output
};

std::vector<ExpansionCase> expansionCases() {
    TestPicture shifted = blackAndWhite(64, 20, 8);
    shifted.xMin = 5;
    shifted.yMin = 7;
    return {
        {"64 by 48, factor 4", blackAndWhite(64, 48, 8), "EB", "4", P{4, 4, 4, 4, 4, 4, 4, 4}, 256, 192, 32},
        {"64 by 48, factor 2.5", blackAndWhite(64, 48, 8), "EB", "2.5", P{3, 2, 3, 2, 3, 2, 3, 2}, 160, 120, 20},
        // 112 widened pixels make 154, rounded to 160: byte 19 holds two picture pixels.
        {"100 pixels in 13 bytes, factor 1.33", blackAndWhite(100, 20, 13), "EB", "1.33", P{2, 1, 1, 2, 1, 1, 2, 1},
         154, 28, 20},
        // 248 by the size rule, but 250 rows are written and the header says so.
        {"100 lines, factor 2.5", blackAndWhite(16, 100, 2), "ES", "2.5", P{3, 2, 3, 2, 3, 2, 3, 2}, 40, 250, 6},
        {"spiral, factor 3.75", blackAndWhite(100, 30, 13), "ES", "3.75", P{4, 4, 4, 4, 4, 4, 3, 3}, 420, 114, 54},
        {"text, factor 2", blackAndWhite(100, 30, 13), "ET", "2", P{2, 2, 2, 2, 2, 2, 2, 2}, 224, 60, 28},
        {"window not at the origin", shifted, "EB", "2.5", P{3, 2, 3, 2, 3, 2, 3, 2}, 160, 50, 20},
        {"7 pixels in 2 bytes, factor 9.99", blackAndWhite(7, 5, 2), "EB", "9.99", P{10, 10, 10, 10, 10, 10, 10, 10},
         160, 50, 20},
    };
}

TEST_F(Expansion, EveryGrayPixelIsRepeatedAndDitheredAgain) {
    for (const ExpansionCase& c : expansionCases()) {
        SCOPED_TRACE(c.name);
        Bytes input = encodePicture(c.picture);
        Levels gray = grayLevelsOf(decodePicture(grayFile(input)));
        RunResult result = expand(input, c.option, c.factor);
        ASSERT_EQ(result.status, 0) << result.screen;
        DecodedPicture out = decodePicture(world->files["OUT.QVF"]);
        ASSERT_TRUE(out.complete);
        EXPECT_TRUE(out.trailing.empty());
        EXPECT_EQ(wordAt(out.header, 4), 0);
        EXPECT_EQ(wordAt(out.header, 6), 0);
        EXPECT_EQ(wordAt(out.header, 8), c.width - 1);
        EXPECT_EQ(wordAt(out.header, 10), c.rows - 1);
        EXPECT_EQ(wordAt(out.header, 66), c.rowBytes);
        Expanded expected = referenceExpansion(gray, c.pattern, thresholdMatrixFor(choiceOf(c.option).matrix));
        EXPECT_EQ(expected.width, c.width);
        EXPECT_EQ(out.lines, expected.rows);
        EXPECT_EQ(fileNames(), (std::set<std::string>{"IN.QVF", "OUT.QVF"})) << "no temporary file remains";
        EXPECT_EQ(world->files["IN.QVF"], input);
    }
}

TEST_F(Expansion, OutputHeaderSaysBlackAndWhite) {
    Bytes input = encodePicture(blackAndWhite(100, 20, 13));
    input[1] = 2;            // an old version without palette: the output has one all the same
    input[12] = 300 & 0xFF;  // resolutions 300 by 150
    input[13] = 300 >> 8;
    input[14] = 150;
    input[15] = 0;
    RunResult result = expand(input, "EB", "4");
    ASSERT_EQ(result.status, 0) << result.screen;
    const Bytes h(world->files["OUT.QVF"].begin(), world->files["OUT.QVF"].begin() + 128);
    EXPECT_EQ(h[0], 10);
    EXPECT_EQ(h[1], 5);
    EXPECT_EQ(h[2], 1);
    EXPECT_EQ(h[3], 1);   // bits per pixel
    EXPECT_EQ(h[65], 1);  // planes
    EXPECT_EQ(wordAt(h, 68), 2);
    EXPECT_EQ(wordAt(h, 12), 300);  // the resolutions are kept, not scaled
    EXPECT_EQ(wordAt(h, 14), 150);
    const int colors[16] = {0, 255, 44, 60, 76, 92, 108, 124, 140, 156, 172, 188, 204, 220, 236, 252};
    for (int k = 0; k < 16; ++k) {
        for (int c = 0; c < 3; ++c) EXPECT_EQ(h[16 + 3 * k + c], colors[k]) << "colour " << k;
    }
}

// Pixel 0 of this picture has level 8: gray 32 against Bayer row 0
// (1, 32, 8, 40, 2, 34, 10, 42) gives white on equal thresholds too.
TEST_F(Expansion, LevelEightAgainstBayerRowZeroGives0xEA) {
    TestPicture picture = blackAndWhite(16, 2, 2);
    picture.lines = {{0x41, 0x00}, {0x40, 0x00}};
    Bytes input = encodePicture(picture);
    ASSERT_EQ(grayLevelsOf(decodePicture(grayFile(input)))[0][0], 8);
    struct Case {
        const char* option;
        std::uint8_t firstByte;
    };
    for (Case c : {Case{"EB", 0xEA}, Case{"ET", 0xFF}}) {
        SCOPED_TRACE(c.option);
        RunResult result = expand(input, c.option, "8");
        ASSERT_EQ(result.status, 0) << result.screen;
        DecodedPicture out = decodePicture(world->files["OUT.QVF"]);
        ASSERT_TRUE(out.complete);
        EXPECT_EQ(out.lines.at(0).at(0), c.firstByte);
    }
}

// With the flat threshold the output has no pattern: levels 8 to 15 white,
// 0 to 7 black, wherever the pixel lies.
TEST_F(Expansion, TextThresholdHasNoPattern) {
    Bytes input = encodePicture(blackAndWhite(100, 30, 13));
    Levels gray = grayLevelsOf(decodePicture(grayFile(input)));
    RunResult result = expand(input, "ET", "2.5");
    ASSERT_EQ(result.status, 0) << result.screen;
    DecodedPicture out = decodePicture(world->files["OUT.QVF"]);
    ASSERT_TRUE(out.complete);
    const int repeat[8] = {3, 2, 3, 2, 3, 2, 3, 2};
    std::size_t y = 0;
    for (std::size_t i = 0; i < gray.size(); ++i) {
        for (int r = 0; r < repeat[i % 8]; ++r, ++y) {
            std::uint32_t x = 0;
            for (std::size_t j = 0; j < gray[i].size(); ++j) {
                for (int s = 0; s < repeat[j % 8]; ++s, ++x) {
                    ASSERT_EQ(whiteAt(out.lines.at(y), x), gray[i][j] >= 8) << "row " << y << " column " << x;
                }
            }
        }
    }
    EXPECT_EQ(y, out.lines.size());
}

TEST_F(Expansion, AllWhiteStaysWhiteAndAllBlackStaysBlackWithEveryMatrix) {
    for (const OptionEntry& option : optionsLeadingTo(ConversionKind::expansion)) {
        for (std::uint8_t fill : {std::uint8_t{0xFF}, std::uint8_t{0x00}}) {
            SCOPED_TRACE(testing::Message() << option.word << (fill ? " white" : " black"));
            // No pad pixels: they would be white beside the black.
            TestPicture picture = blackAndWhite(112, 20, 14);
            for (Bytes& line : picture.lines) line.assign(line.size(), fill);
            RunResult result = expand(encodePicture(picture), option.word, "2.5");
            ASSERT_EQ(result.status, 0) << result.screen;
            DecodedPicture out = decodePicture(world->files["OUT.QVF"]);
            ASSERT_TRUE(out.complete);
            ASSERT_EQ(out.lines.size(), 50u);
            for (const Bytes& row : out.lines) {
                ASSERT_EQ(row.size(), 36u);
                for (std::uint32_t x = 0; x < 36 * 8; ++x) {
                    // 280 picture pixels, then white pad.
                    ASSERT_EQ(whiteAt(row, x), fill != 0 || x >= 280) << "column " << x;
                }
            }
        }
    }
}

TEST_F(Expansion, SameNameReplacesTheInputAndLeavesNoTemporaryFile) {
    Bytes input = encodePicture(blackAndWhite(100, 20, 13));
    RunResult apart = expand(input, "EB", "2.5");
    ASSERT_EQ(apart.status, 0) << apart.screen;
    Bytes expected = world->files["OUT.QVF"];

    putInput(input);
    RunResult result = runInMemory("IN.QVF IN.QVF EB", "y\r2.5\r");
    ASSERT_EQ(result.status, 0) << result.screen;
    EXPECT_NE(result.screen.find("  Converting IN.QVF\n"), std::string::npos) << result.screen;
    EXPECT_EQ(fileNames(), (std::set<std::string>{"IN.QVF"}));
    EXPECT_EQ(world->files["IN.QVF"], expected);
}

// A disk that fills in either pass: the input stays as it was under its name.
TEST_F(Expansion, SameNameKeepsTheInputWhenAPassFails) {
    Bytes input = encodePicture(blackAndWhite(100, 20, 13));
    const std::size_t graySize = grayFile(input).size();
    ASSERT_EQ(expand(input, "EB", "4").status, 0);
    const std::size_t expandedSize = world->files["OUT.QVF"].size();
    ASSERT_GT(expandedSize, graySize + 512) << "the second pass must write more than the first";
    struct Case {
        const char* name;
        std::int64_t writeLimit;
    };
    for (Case c : {Case{"second pass", static_cast<std::int64_t>(graySize)},
                   Case{"first pass", static_cast<std::int64_t>(graySize) - 1}}) {
        SCOPED_TRACE(c.name);
        putInput(input);
        world->writeLimit = c.writeLimit;
        RunResult result = runInMemory("IN.QVF IN.QVF EB", "y\r4\r");
        world->writeLimit = -1;
        EXPECT_EQ(result.status, 1);
        EXPECT_NE(result.screen.find("  Failure writing to disk."), std::string::npos) << result.screen;
        EXPECT_EQ(world->files["IN.QVF"], input);
    }
}

// A file that has one of the temporary names stops the run before any work,
// untouched, whether it is the gray picture's name or the expanded one's.
TEST_F(Expansion, AnExistingTemporaryNameStopsTheRunBeforeAnyWork) {
    Bytes input = encodePicture(blackAndWhite(100, 20, 13));
    struct Case {
        const char* commandLine;
        const char* keys;
        const char* stranger;
        const char* before;  // what the screen shows just before the refusal
    };
    const Case cases[] = {
        {"IN.QVF OUT.QVF EB", "2.5\r", "OUT.TMP", "  Enter name of output file (.QVF):  OUT.QVF\n"},
        {"IN.QVF OUT.QVF EB", "2.5\r", "OUT.TM2", "  Enter dither pattern to use:  EB\n"},
        {"IN.QVF IN.QVF EB", "y\r2.5\r", "IN.TMP", "Overwrite(y/n)?  y\n"},
        {"IN.QVF IN.QVF EB", "y\r2.5\r", "IN.TM2", "  Enter dither pattern to use:  EB\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stranger);
        world = &installFakePlatform();
        putInput(input);
        const Bytes stranger = {9, 9};
        world->files[c.stranger] = stranger;
        RunResult result = runInMemory(c.commandLine, c.keys);
        EXPECT_EQ(result.status, 1);
        const std::string tail = std::string(c.before) + "  Temporary file " + c.stranger +
                                 " already exists.\n  Remove it if no conversion of that picture is running.\n";
        EXPECT_TRUE(result.screen.ends_with(tail)) << result.screen;
        EXPECT_EQ(fileNames(), (std::set<std::string>{"IN.QVF", c.stranger}));
        EXPECT_EQ(world->files["IN.QVF"], input);
        EXPECT_EQ(world->files[c.stranger], stranger);
    }
}

// The pictures of other programs, through the built program: G for the gray
// picture, then EB at 2.5 checked against it.
TEST(ExpansionFixtures, EveryBlackAndWhitePictureExpands) {
    for (const char* name :
         {"a-bw-100x60.QVF", "a-bw-333x41.QVF", "b-bw-100x60.QVF", "b-bw-640x80.QVF", "b-bw-7x5.QVF"}) {
        SCOPED_TRACE(name);
        TempDir dir;
        writeFileBytes(dir.file("IN.QVF"), readFileBytes(fixturePath(name)));
        ProgramResult gray = runProgramIn(dir.path, {"IN.QVF", "GRAY.QVF", "G"}, "");
        ASSERT_EQ(gray.status, 0) << gray.output;
        ProgramResult result = runProgramIn(dir.path, {"IN.QVF", "OUT.QVF", "EB"}, "2.5\n");
        ASSERT_EQ(result.status, 0) << result.output;
        EXPECT_FALSE(std::filesystem::exists(dir.file("OUT.TMP")));
        DecodedPicture out = decodePicture(readFileBytes(dir.file("OUT.QVF")));
        ASSERT_TRUE(out.complete);
        EXPECT_TRUE(out.trailing.empty());
        Levels levels = grayLevelsOf(decodePicture(readFileBytes(dir.file("GRAY.QVF"))));
        Expanded expected = referenceExpansion(levels, P{3, 2, 3, 2, 3, 2, 3, 2}, bayerMatrix);
        EXPECT_EQ(wordAt(out.header, 8), expected.width - 1);
        EXPECT_EQ(wordAt(out.header, 10), expected.rows.size() - 1);
        EXPECT_EQ(out.lines, expected.rows);
    }
}

}  // namespace
