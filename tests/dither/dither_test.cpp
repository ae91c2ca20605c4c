// The dithering line routines on small pictures through whole in-memory runs:
// the worked bytes of each layout, the matrix rows by line, the extremes.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "support/fake_platform.h"
#include "support/pictures.h"

namespace {

class DitherTest : public ::testing::Test {
protected:
    void SetUp() override { installFakePlatform(); }
    void TearDown() override { restorePlatform(); }

    // Dithers the picture with the option; the output's decoded lines.
    std::vector<Bytes> dither(const TestPicture& picture, const std::string& option) {
        fakeWorld().files.erase("OUT.QVF");
        fakeWorld().files["IN.QVF"] = encodePicture(picture);
        RunResult result = runInMemory("IN.QVF OUT.QVF " + option, "");
        EXPECT_EQ(result.status, 0) << result.screen;
        DecodedPicture out = decodePicture(fakeWorld().files["OUT.QVF"]);
        EXPECT_TRUE(out.complete);
        return out.lines;
    }
};

// A picture whose every line holds the same plane bytes.
TestPicture repeated(std::uint8_t bitsPerPixel, std::uint8_t planes, std::uint16_t width, std::uint16_t height,
                     const Bytes& line, std::uint8_t version = 3) {
    TestPicture p;
    p.version = version;
    p.bitsPerPixel = bitsPerPixel;
    p.planes = planes;
    p.width = width;
    p.height = height;
    p.bytesPerPlaneLine = static_cast<std::uint16_t>(line.size() / planes);
    p.lines.assign(height, line);
    return p;
}

struct WorkedCase {
    const char* name;
    TestPicture picture;
    const char* option;
    std::map<std::uint32_t, std::uint8_t> firstByteByLine;
};

TEST_F(DitherTest, WorkedBytesOfEveryLayout) {
    const Bytes fourBit = {0x01, 0x23, 0x45, 0x67};
    const Bytes fourPlanes = {0x0F, 0x33, 0x55, 0xFF};  // one byte a plane
    const Bytes threePlanes = {0x0F, 0x33, 0x55};
    // Pixel values 0..7 from two planes of two bytes: plane 0 the low fields.
    const Bytes twoBitPlanes = {0x1B, 0x1B, 0x00, 0x55};
    const Bytes eightBit = {0, 1, 2, 3, 4, 5, 6, 7};
    // clang-format off
    const std::vector<WorkedCase> cases = {
        {"4 bits, Bayer uncorrected", repeated(4, 1, 8, 9, fourBit), "BU",
         {{0, 0x2B}, {1, 0x11}, {2, 0x23}, {8, 0x2B}}},
        {"4 bits, Bayer with gamma", repeated(4, 1, 8, 1, fourBit), "B", {{0, 0x3B}}},
        {"1 bit in 4 planes, Bayer", repeated(1, 4, 8, 1, fourPlanes), "BU", {{0, 0xBF}}},
        {"1 bit in 4 planes, Spiral", repeated(1, 4, 8, 1, fourPlanes), "SU", {{0, 0x7F}}},
        {"1 bit in 4 planes, Text", repeated(1, 4, 8, 1, fourPlanes), "T", {{0, 0x37}}},
        {"1 bit in 3 planes", repeated(1, 3, 8, 1, threePlanes), "BU", {{0, 0x3B}}},
        {"2 bits in 1 plane, Bayer", repeated(2, 1, 8, 1, {0x1B, 0xE4}), "BU", {{0, 0x3E}}},
        {"2 bits in 1 plane, Text", repeated(2, 1, 8, 1, {0x1B, 0xE4}), "T", {{0, 0x3C}}},
        {"2 bits in 2 planes", repeated(2, 2, 8, 9, twoBitPlanes), "BU", {{0, 0x2B}, {1, 0x11}, {8, 0x2B}}},
        // Synthetic grays 0, 8, 10, 12, 14, 17, 19, 21 against row 0.
        {"8 bits, synthetic palette", repeated(8, 1, 8, 1, eightBit), "BU", {{0, 0x2A}}},
    };
    // clang-format on
    for (const WorkedCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<Bytes> lines = dither(c.picture, c.option);
        ASSERT_EQ(lines.size(), c.picture.height);
        for (auto [line, expected] : c.firstByteByLine) {
            SCOPED_TRACE(line);
            ASSERT_EQ(lines[line].size(), 2u);  // 8 pixels widened to 16
            EXPECT_EQ(lines[line][0], expected);
            EXPECT_EQ(lines[line][1], 0xFF);  // all pad
        }
    }
}

TEST_F(DitherTest, LaterPlanesGiveTheHigherBits) {
    // 2 bits in 3 planes through the ramp of 64 (value v -> floor(floor(v x 255 / 64) / 4)).
    // Plane 2 all ones: value 48 -> 47, above every threshold of row 0.
    TestPicture light = repeated(2, 3, 8, 1, {0x00, 0x00, 0x00, 0x00, 0xFF, 0xFF});
    EXPECT_EQ(dither(light, "BUG")[0][0], 0xFF);
    // Plane 0 all ones: value 3 -> 2, above the threshold 1 of column 0 only.
    TestPicture dark = repeated(2, 3, 8, 1, {0xFF, 0xFF, 0x00, 0x00, 0x00, 0x00});
    EXPECT_EQ(dither(dark, "BUG")[0][0], 0x80);
}

TEST_F(DitherTest, BlackAndWhiteLevelsHoldAtEveryPosition) {
    // Version 5 palette: colour 0 black, 1 white, 2 gray 31, 3 gray 32.
    TestPicture p = repeated(4, 1, 16, 8, {});
    p.version = 5;
    p.bytesPerPlaneLine = 8;
    for (int i = 0; i < 3; ++i) {
        p.colorMap[3 + i] = 255;
        p.colorMap[6 + i] = 124;
        p.colorMap[9 + i] = 128;
    }
    struct Case {
        std::uint8_t pixelByte;
        const char* option;
        std::uint8_t expected;
    };
    // clang-format off
    const std::vector<Case> cases = {
        {0x00, "B", 0x00}, {0x00, "SU", 0x00}, {0x00, "T", 0x00},
        {0x11, "B", 0xFF}, {0x11, "SU", 0xFF}, {0x11, "T", 0xFF},
        {0x22, "T", 0x00}, {0x33, "T", 0xFF},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.option << " " << int(c.pixelByte));
        p.lines.assign(8, Bytes(8, c.pixelByte));
        std::vector<Bytes> lines = dither(p, c.option);
        for (const Bytes& line : lines) EXPECT_EQ(line, (Bytes{c.expected, c.expected}));
    }
}

TEST_F(DitherTest, RowsFollowTheLineNumberAndColumnsThePixel) {
    // A 16-colour ramp level 31 for every pixel: white exactly where the
    // Bayer threshold is below 31, the same every 8 lines and 8 columns.
    TestPicture p = repeated(4, 1, 16, 16, Bytes(8, 0x88));
    std::vector<Bytes> lines = dither(p, "BUG");
    // clang-format off
    const std::uint8_t bayerRows[8][8] = {
        {1, 32, 8, 40, 2, 34, 10, 42},  {48, 16, 56, 24, 50, 18, 58, 26},
        {12, 44, 4, 36, 14, 46, 6, 38}, {60, 28, 52, 20, 62, 30, 54, 22},
        {3, 35, 11, 43, 1, 33, 9, 41},  {51, 19, 59, 27, 49, 17, 57, 25},
        {15, 47, 7, 39, 13, 45, 5, 37}, {62, 31, 55, 23, 61, 29, 53, 21},
    };
    // clang-format on
    for (std::uint32_t y = 0; y < 16; ++y) {
        std::uint8_t expected = 0;
        for (int x = 0; x < 8; ++x) expected = static_cast<std::uint8_t>(expected << 1 | (bayerRows[y % 8][x] < 31));
        SCOPED_TRACE(y);
        EXPECT_EQ(lines[y], (Bytes{expected, expected}));
    }
}

}  // namespace
