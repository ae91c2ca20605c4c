// Option G: black-and-white pictures turned into 16-level gray pictures, run
// whole in this process and checked pixel by pixel against the weighting rule
// worked out here on its own, one pixel at a time; then the pictures of other
// programs through the built program.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/e2e.h"
#include "support/fake_platform.h"
#include "support/pictures.h"

namespace {

using Levels = GrayLevels;

struct BlackAndWhite {
    std::uint32_t width;
    std::uint32_t height;
    std::uint32_t fileBytes;
    const std::vector<Bytes>* lines;  // fileBytes bytes each
};

int pixelOf(const BlackAndWhite& p, std::uint32_t x, std::uint32_t y) {
    return (*p.lines)[y][x / 8] >> (7 - x % 8) & 1;
}

// The levels the rule gives, pixel by pixel: rows beyond the top and bottom
// are the line itself; beyond the left edge, in all three rows, pixel 7 of the
// line's first byte; beyond the last picture byte, pixel 0 of that byte; pad
// pixels are white in every line and colour 15 in the output.
Levels referenceLevels(const BlackAndWhite& p) {
    const int width = static_cast<int>(p.width);
    const int height = static_cast<int>(p.height);
    const int widthBytes = (width + 7) / 8;
    const int outputWidth = static_cast<int>((p.fileBytes + (p.fileBytes & 1)) * 8);
    auto seen = [&](int x, int row, int y) {
        if (row < 0 || row >= height) row = y;
        if (x < 0) {
            x = 7;
            row = y;
        } else if (x >= 8 * widthBytes) {
            x = 8 * (widthBytes - 1);
            row = y;
        }
        if (x >= width) return 1;
        return pixelOf(p, static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(row));
    };
    static const int weight[3][3] = {{1, 2, 1}, {2, 3, 2}, {1, 2, 1}};
    Levels levels(p.height, std::vector<int>(static_cast<std::size_t>(outputWidth), 15));
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            int level = 0;
            for (int dy = -1; dy <= 1; ++dy) {
                for (int dx = -1; dx <= 1; ++dx) level += weight[dy + 1][dx + 1] * seen(x + dx, y + dy, y);
            }
            levels[y][x] = level;
        }
    }
    return levels;
}

TestPicture blackAndWhitePicture(std::uint16_t width, std::uint16_t fileBytes, std::vector<Bytes> lines) {
    TestPicture p;
    p.width = width;
    p.height = static_cast<std::uint16_t>(lines.size());
    p.bytesPerPlaneLine = fileBytes;
    p.lines = std::move(lines);
    return p;
}

// Lines of one repeated byte, with the given lines replaced.
std::vector<Bytes> filledLines(std::size_t count, std::size_t bytes, std::uint8_t fill,
                               std::vector<std::pair<std::size_t, Bytes>> replaced = {}) {
    std::vector<Bytes> lines(count, Bytes(bytes, fill));
    for (auto& [index, line] : replaced) lines[index] = line;
    return lines;
}

// Runs, lone pixels and noise, different on every line.
std::vector<Bytes> mixedLines(std::size_t count, std::size_t bytes) {
    std::vector<Bytes> lines;
    std::uint32_t state = 12345;
    for (std::size_t y = 0; y < count; ++y) {
        Bytes line(bytes);
        for (std::size_t i = 0; i < bytes; ++i) {
            state = state * 1103515245u + 12345u;
            std::uint32_t kind = (i / 7 + y / 3) % 4;
            line[i] = kind == 0 ? 0xFF : kind == 1 ? 0x00 : static_cast<std::uint8_t>(state >> 16);
        }
        lines.push_back(line);
    }
    return lines;
}

// Random bytes, different on every line.
std::vector<Bytes> noiseLines(std::size_t count, std::size_t bytes) {
    std::vector<Bytes> lines(count, Bytes(bytes));
    std::uint32_t state = 2024;
    for (Bytes& line : lines) {
        for (std::uint8_t& byte : line) {
            state = state * 1103515245u + 12345u;
            byte = static_cast<std::uint8_t>(state >> 16);
        }
    }
    return lines;
}

// Distinct lines, each repeated: run k is `runs[k % runs.size()]` lines long.
std::vector<Bytes> linesInRuns(const std::vector<Bytes>& distinct, const std::vector<std::size_t>& runs) {
    const std::size_t count = distinct.size();
    std::vector<Bytes> lines;
    for (std::size_t k = 0; lines.size() < count; ++k) {
        for (std::size_t i = 0; i < runs[k % runs.size()] && lines.size() < count; ++i) lines.push_back(distinct[k]);
    }
    return lines;
}

BlackAndWhite viewOf(const TestPicture& p) {
    return {p.width, p.height, p.bytesPerPlaneLine, &p.lines};
}

class GraySynthesis : public ::testing::Test {
protected:
    void SetUp() override { world = &installFakePlatform(); }
    void TearDown() override { restorePlatform(); }

    RunResult convert(const TestPicture& picture) {
        world->files.erase("OUT.QVF");
        world->files["IN.QVF"] = encodePicture(picture);
        return runInMemory("IN.QVF OUT.QVF G", "");
    }
    DecodedPicture output() { return decodePicture(world->files["OUT.QVF"]); }

    FakeWorld* world = nullptr;
};

struct LevelAt {
    std::uint32_t x;
    std::uint32_t y;
    int level;
};

struct GrayCase {
    const char* name;
    TestPicture picture;
    std::vector<LevelAt> levels;  // besides the whole picture against the rule
};

std::vector<GrayCase> grayCases() {
    const Bytes black4(4, 0x00);
    // clang-format off
    return {
        {"worked example: 0xA5 between white and black rows",
         blackAndWhitePicture(32, 4, {{0xFF, 0xFF, 0xFF, 0xFF}, {0x0F, 0xA5, 0xF0, 0x00}, {0x00, 0x00, 0x00, 0x00}}),
         {{8, 1, 9}, {9, 1, 8}, {10, 1, 7}, {11, 1, 6}, {12, 1, 6}, {13, 1, 7}, {14, 1, 8}, {15, 1, 9}}},
        {"a white pixel alone in black",
         blackAndWhitePicture(24, 4, filledLines(5, 4, 0x00, {{2, {0x00, 0x08, 0x00, 0x00}}})),
         {{12, 2, 3}, {11, 2, 2}, {13, 2, 2}, {12, 1, 2}, {12, 3, 2},
          {11, 1, 1}, {13, 1, 1}, {11, 3, 1}, {13, 3, 1}, {12, 0, 0}}},
        {"a black pixel alone in white",
         blackAndWhitePicture(24, 4, filledLines(5, 4, 0xFF, {{2, {0xFF, 0xF7, 0xFF, 0xFF}}})),
         {{12, 2, 12}, {11, 2, 13}, {13, 2, 13}, {12, 1, 13}, {12, 3, 13},
          {11, 1, 14}, {13, 1, 14}, {11, 3, 14}, {13, 3, 14}, {12, 0, 15}}},
        {"a white line one pixel high across black",
         blackAndWhitePicture(32, 4, filledLines(5, 4, 0x00, {{2, Bytes(4, 0xFF)}})),
         {{1, 2, 7}, {12, 2, 7}, {30, 2, 7}, {12, 1, 4}, {12, 3, 4}}},
        {"left edge: first byte 0x01 between black lines",
         blackAndWhitePicture(32, 4, {Bytes(4, 0), {0x01, 0x00, 0x00, 0x00}, Bytes(4, 0)}),
         {{0, 1, 4}, {6, 1, 2}, {7, 1, 3}, {0, 0, 0}, {6, 0, 1}, {7, 0, 2}}},
        {"right edge: 0x80 in the last picture byte between black lines",
         blackAndWhitePicture(24, 4, {black4, {0x00, 0x00, 0x80, 0x00}, black4}),
         {{16, 1, 3}, {17, 1, 2}, {23, 1, 4}, {15, 1, 2}}},
        {"one line: the rows above and below are the line itself",
         blackAndWhitePicture(32, 4, {{0x00, 0xE0, 0x0F, 0xFF}}),
         {{9, 0, 15}, {8, 0, 11}, {10, 0, 11}, {7, 0, 4}, {5, 0, 0}, {31, 0, 15}}},
        {"one line, one byte, all white", blackAndWhitePicture(8, 1, {{0xFF}}),
         {{0, 0, 15}, {7, 0, 15}, {15, 0, 15}}},
        {"all white", blackAndWhitePicture(64, 8, filledLines(9, 8, 0xFF)), {{0, 0, 15}, {63, 8, 15}}},
        {"all black", blackAndWhitePicture(64, 8, filledLines(9, 8, 0x00)), {{0, 0, 0}, {63, 8, 0}, {31, 4, 0}}},
        // The last 4 pixels of byte 12 and the slot's byte 13 are pad: white to
        // their neighbours, 15 in the output.
        {"100 pixels in 13 bytes", blackAndWhitePicture(100, 13, filledLines(6, 13, 0x00)),
         {{98, 3, 0}, {99, 3, 4}, {100, 3, 15}, {111, 3, 15}}},
        {"100 pixels in 13 bytes, mixed", blackAndWhitePicture(100, 13, mixedLines(20, 13)), {}},
        // Pixel 7 is pad: white to its neighbours on both sides of the edge.
        {"7 pixels in 2 bytes", blackAndWhitePicture(7, 2, filledLines(3, 2, 0x00)),
         {{0, 1, 4}, {5, 1, 0}, {6, 1, 4}, {7, 1, 15}}},
        {"odd width in even bytes, mixed", blackAndWhitePicture(333, 42, mixedLines(17, 42)), {}},
    };
    // clang-format on
}

TEST_F(GraySynthesis, LevelsFollowTheWeightedBlock) {
    for (const GrayCase& c : grayCases()) {
        SCOPED_TRACE(c.name);
        RunResult result = convert(c.picture);
        ASSERT_EQ(result.status, 0) << result.screen;
        DecodedPicture out = output();
        ASSERT_TRUE(out.complete);
        EXPECT_TRUE(out.trailing.empty());
        Levels levels = grayLevelsOf(out);
        ASSERT_EQ(levels.size(), c.picture.lines.size());
        EXPECT_EQ(levels, referenceLevels(viewOf(c.picture)));
        for (const LevelAt& at : c.levels) {
            EXPECT_EQ(levels[at.y][at.x], at.level) << "pixel " << at.x << " of line " << at.y;
        }
    }
}

TEST_F(GraySynthesis, WorkedExampleGivesThePlaneBytes) {
    RunResult result = convert(grayCases()[0].picture);
    ASSERT_EQ(result.status, 0) << result.screen;
    DecodedPicture out = output();
    ASSERT_TRUE(out.complete);
    const Bytes& line = out.lines.at(1);
    // Byte 1 of planes 0 to 3, four bytes a plane.
    EXPECT_EQ((Bytes{line[1], line[5], line[9], line[13]}), (Bytes{0xA5, 0x3C, 0x3C, 0xC3}));
}

// 300 bytes a line: 215 lines a chunk, so 1,000 lines cross four chunk
// boundaries; every line must still see its true neighbours.
TEST_F(GraySynthesis, LinesAcrossChunkBoundariesSeeTheirNeighbours) {
    TestPicture picture = blackAndWhitePicture(2397, 300, mixedLines(1000, 300));
    RunResult result = convert(picture);
    ASSERT_EQ(result.status, 0) << result.screen;
    DecodedPicture out = output();
    ASSERT_TRUE(out.complete);
    EXPECT_TRUE(out.trailing.empty());
    Levels levels = grayLevelsOf(out);
    Levels expected = referenceLevels(viewOf(picture));
    ASSERT_EQ(levels.size(), 1000u);
    for (std::size_t y = 0; y < levels.size(); ++y) {
        ASSERT_EQ(levels[y], expected[y]) << "line " << y;
    }
}

// A line whose three rows are those of the line before it is written from
// that line's kept bytes: equal lines in runs of every length, at the top, at
// the bottom and across chunk boundaries, must give the levels of the rule;
// so must lines too wide, and too noisy, to keep.
TEST_F(GraySynthesis, RepeatedLinesGiveTheLevelsOfTheRule) {
    struct RepeatCase {
        const char* name;
        TestPicture picture;
    };
    const std::vector<RepeatCase> cases = {
        {"two equal lines", blackAndWhitePicture(100, 13, linesInRuns(mixedLines(2, 13), {2}))},
        {"three equal lines", blackAndWhitePicture(100, 13, linesInRuns(mixedLines(3, 13), {3}))},
        {"runs of 1 to 6 lines", blackAndWhitePicture(333, 42, linesInRuns(mixedLines(60, 42), {4, 1, 2, 6, 3, 1, 5}))},
        {"runs across chunk boundaries",
         blackAndWhitePicture(2397, 300, linesInRuns(mixedLines(1000, 300), {7, 3, 1, 4, 2, 5}))},
        {"one line different between equal ones",
         blackAndWhitePicture(64, 8, filledLines(9, 8, 0xFF, {{4, Bytes(8, 0xF0)}}))},
        {"the widest lines, repeated, of noise",
         blackAndWhitePicture(65519, 8190, linesInRuns(noiseLines(12, 8190), {4, 1, 3, 4}))},
    };
    for (const RepeatCase& c : cases) {
        SCOPED_TRACE(c.name);
        RunResult result = convert(c.picture);
        ASSERT_EQ(result.status, 0) << result.screen;
        DecodedPicture out = output();
        ASSERT_TRUE(out.complete);
        Levels levels = grayLevelsOf(out);
        Levels expected = referenceLevels(viewOf(c.picture));
        ASSERT_EQ(levels.size(), expected.size());
        for (std::size_t y = 0; y < levels.size(); ++y) {
            ASSERT_EQ(levels[y], expected[y]) << "line " << y;
        }
    }
}

TEST_F(GraySynthesis, OutputHeaderDescribesSixteenGrays) {
    TestPicture picture = blackAndWhitePicture(100, 13, mixedLines(7, 13));
    picture.version = 2;
    picture.xMin = 3;
    picture.yMin = 4;
    picture.paletteInfo = 1;
    RunResult result = convert(picture);
    ASSERT_EQ(result.status, 0) << result.screen;
    DecodedPicture out = output();
    const Bytes& h = out.header;
    EXPECT_EQ(h[1], 5);            // version: palette in the header
    EXPECT_EQ(h[3], 1);            // bits per pixel
    EXPECT_EQ(h[65], 4);           // planes
    EXPECT_EQ(wordAt(h, 66), 14);  // even bytes per plane line
    EXPECT_EQ(wordAt(h, 68), 2);   // gray-scale palette
    EXPECT_EQ(wordAt(h, 4), 3);
    EXPECT_EQ(wordAt(h, 8), 3 + 112 - 1);  // widened to the line's 112 pixels
    EXPECT_EQ(wordAt(h, 6), 4);
    EXPECT_EQ(wordAt(h, 10), 4 + 7 - 1);
    EXPECT_EQ(wordAt(h, 12), 75);
    EXPECT_EQ(wordAt(h, 14), 75);
    const int grays[16] = {0, 28, 44, 60, 76, 92, 108, 124, 140, 156, 172, 188, 204, 220, 236, 252};
    for (int k = 0; k < 16; ++k) {
        for (int c = 0; c < 3; ++c) EXPECT_EQ(h[16 + 3 * k + c], grays[k]) << "colour " << k;
    }
}

TEST_F(GraySynthesis, ColourPictureIsRefused) {
    world->files["IN.QVF"] =
        encodePicture(makePicture(1, 4, 100, 3, 13, [](std::uint32_t, std::uint32_t) { return std::uint8_t{0x5A}; }));
    RunResult result = runInMemory("IN.QVF OUT.QVF G", "");
    EXPECT_EQ(result.status, 1);
    const std::string tail = "  Input file not black and white.\n";
    ASSERT_GE(result.screen.size(), tail.size());
    EXPECT_EQ(result.screen.substr(result.screen.size() - tail.size()), tail);
    EXPECT_EQ(world->files.size(), 1u) << "no output, no temporary file";
}

// The pictures of other programs, through the built program.
TEST(GraySynthesisFixtures, EveryBlackAndWhitePictureConverts) {
    for (const char* name :
         {"a-bw-100x60.QVF", "a-bw-333x41.QVF", "b-bw-100x60.QVF", "b-bw-640x80.QVF", "b-bw-7x5.QVF"}) {
        SCOPED_TRACE(name);
        TempDir dir;
        Bytes input = readFileBytes(fixturePath(name));
        writeFileBytes(dir.file("IN.QVF"), input);
        ProgramResult result = runProgramIn(dir.path, {"IN.QVF", "OUT.QVF", "G"}, "");
        ASSERT_EQ(result.status, 0) << result.output;
        EXPECT_NE(result.output.find("  Converting IN.QVF to OUT.QVF\n"), std::string::npos);
        DecodedPicture in = decodePicture(input);
        ASSERT_TRUE(in.complete);
        DecodedPicture out = decodePicture(readFileBytes(dir.file("OUT.QVF")));
        ASSERT_TRUE(out.complete);
        BlackAndWhite picture{static_cast<std::uint32_t>(wordAt(in.header, 8) - wordAt(in.header, 4) + 1),
                              static_cast<std::uint32_t>(in.lines.size()), wordAt(in.header, 66), &in.lines};
        EXPECT_EQ(grayLevelsOf(out), referenceLevels(picture));
    }
}

}  // namespace
