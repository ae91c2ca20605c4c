// The built program dithering pictures of every colour layout, and the
// pictures of other programs, as a user runs it: files in a temporary folder,
// the three answers on the command line.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dither/matrices.h"
#include "support/e2e.h"
#include "support/pictures.h"
#include "support/vocabulary.h"

namespace {

// How the test knows each pixel value's gray level.
enum class Grays {
    headerPalette,      // version 5, triples black or white in the header
    carriedPalette,     // version 5, 256 triples black or white after the lines
    fourColourDefault,  // 2 bits in 1 plane: the fixed palette, levels 0, 12, 44, 63
    ramp,               // a gray-palette option: the even ramp over the colours
};

// Colours that the palettes make white; colour 0 is black.
bool whiteColour(std::uint32_t value) {
    // Among each seven successive values, 1, 4 and 5 are white: 1 gives 8 % 7 = 1, while 2 gives
    // 13 % 7 = 6 and is black. The uneven pattern makes swapped planes visible, since values 1 and
    // 2 differ in colour.
    return (value * 5 + 3) % 7 < 3;
}

// Levels run from 0, black, to 63, white, the scale that the threshold comparison in the layout
// test uses.
std::uint32_t grayLevel(Grays grays, std::uint32_t value, std::uint32_t colorCount) {
    switch (grays) {
        case Grays::headerPalette:
        case Grays::carriedPalette:
            return whiteColour(value) ? 63 : 0;
        case Grays::fourColourDefault: {
            const std::uint32_t levels[4] = {0, 12, 44, 63};
            return levels[value];
        }
        case Grays::ramp:
            // The last colour needs its own case: with 64 colours the formula gives 63 * 255 / 64
            // / 4 = 62, short of full white. Colour 32 gives 8160 / 64 / 4 = 31.
            return value == colorCount - 1 ? 63 : value * 255 / colorCount / 4;
    }
    return 0;
}

// The source pixel at (x, y); 0, a black colour, beyond the width.
std::uint32_t pixelValue(std::uint32_t x, std::uint32_t y, std::uint32_t width, std::uint32_t colorCount) {
    return x < width ? (x * 7 + y * 13 + (x >> 3) * 5) % colorCount : 0;
}

bool pixelOf(const Bytes& line, std::uint32_t x) {
    // The leftmost pixel is the top bit: pixel 10 is in byte 1, shifted down by 5.
    return (line[x >> 3] >> (7 - (x & 7))) & 1;
}

// The expected width comes from the source's line length, not its picture width: the bytes are
// made even, turned into pixels and rounded up to a multiple of 16. For 99 bytes at 8 bits that is
// 100 pixels, then 112.
std::uint32_t outputWidth(std::uint32_t bytesPerPlaneLine, std::uint32_t bitsPerPixel) {
    std::uint32_t even = bytesPerPlaneLine + (bytesPerPlaneLine & 1);
    return (even * 8 / bitsPerPixel + 15) / 16 * 16;
}

// The width and the bytes of a plane line are given separately, so that a case can have spare
// pixels at the end of its lines or an odd line length.
struct LayoutCase {
    const char* name;
    std::uint8_t bitsPerPixel;
    std::uint8_t planes;
    std::uint16_t xMin;
    std::uint16_t width;
    std::uint16_t height;
    std::uint16_t bytesPerPlaneLine;
    Grays grays;
    const char* option;
};

// Builds the source picture of a case from pixelValue and whiteColour, the same functions the test
// later uses to work out each expected pixel.
TestPicture layoutPicture(const LayoutCase& c) {
    TestPicture p;
    p.version = c.grays == Grays::ramp ? 3 : 5;
    p.bitsPerPixel = c.bitsPerPixel;
    p.planes = c.planes;
    p.xMin = c.xMin;
    p.width = c.width;
    p.height = c.height;
    p.bytesPerPlaneLine = c.bytesPerPlaneLine;
    // The planes' bits join into one colour number, so 2 bits in 3 planes make 64 colours.
    const std::uint32_t colorCount = 1u << (c.bitsPerPixel * c.planes);
    for (std::uint32_t i = 0; i < 16; ++i) {
        // For the other kinds of grays the header's triples are a decoy: if the program took its
        // colours from there, black pixels would come out white and the comparison would notice.
        std::uint8_t level = c.grays == Grays::headerPalette && !whiteColour(i) ? 0 : 255;
        for (int k = 0; k < 3; ++k) p.colorMap[3 * i + k] = level;  // all white where unused
    }
    if (c.grays == Grays::carriedPalette) {
        // One leading byte and 256 triples make 769 bytes after the lines.
        p.trailing = {12};
        for (std::uint32_t i = 0; i < 256; ++i) p.trailing.insert(p.trailing.end(), 3, whiteColour(i) ? 255 : 0);
    }
    // All the pixels that the line has room for, often more than the width: 13 bytes at 1 bit hold
    // 104 pixels for a width of 100. The spare ones get colour 0, black, so the white pad expected
    // in the output cannot simply be carried over from the source.
    const std::uint32_t capacity = c.bytesPerPlaneLine * 8u / c.bitsPerPixel;
    const std::uint32_t fieldMask = (1u << c.bitsPerPixel) - 1;
    for (std::uint32_t y = 0; y < c.height; ++y) {
        Bytes line(c.planes * c.bytesPerPlaneLine, 0);
        for (std::uint32_t x = 0; x < capacity; ++x) {
            std::uint32_t value = pixelValue(x, y, c.width, colorCount);
            for (std::uint32_t plane = 0; plane < c.planes; ++plane) {
                // Plane p holds bits bpp × p and up of the value, fields from the top bit down.
                std::uint32_t field = (value >> (c.bitsPerPixel * plane)) & fieldMask;
                std::uint32_t bit = x * c.bitsPerPixel;
                // With 2 bits per pixel, x = 5 starts at bit 10: byte 1, shifted left by 8 - 2 - 2
                // = 4. A value of 13 in two such planes puts 1 in plane 0 and 3 in plane 1. Pixels
                // sharing a byte are joined with |=, which relies on the line starting at zero.
                line[plane * c.bytesPerPlaneLine + bit / 8] |=
                    static_cast<std::uint8_t>(field << (8 - c.bitsPerPixel - bit % 8));
            }
        }
        p.lines.push_back(line);
    }
    return p;
}

TEST(DitherEndToEnd, EveryLayoutDithersToItsPixelsWithAWhitePad) {
    // Every height is at least 11, more than the threshold matrix's eight rows, so its repeat down
    // the picture is tested too. The cases also vary odd and even line lengths, pictures with and
    // without a pad, and a first column other than 0.
    const std::vector<LayoutCase> cases = {
        {"1 bit, 2 planes, odd line", 1, 2, 0, 100, 11, 13, Grays::headerPalette, "S"},
        {"1 bit, 3 planes", 1, 3, 0, 61, 11, 8, Grays::headerPalette, "B"},
        {"1 bit, 4 planes, odd line, xMin 3", 1, 4, 3, 100, 11, 13, Grays::headerPalette, "S"},
        {"1 bit, 4 planes, 28 pad pixels", 1, 4, 0, 100, 11, 16, Grays::headerPalette, "B"},
        {"1 bit, 4 planes, no pad", 1, 4, 0, 128, 11, 16, Grays::headerPalette, "T"},
        {"2 bits, 1 plane, odd line", 2, 1, 0, 50, 11, 13, Grays::fourColourDefault, "T"},
        {"2 bits, 1 plane, line widened by 8 pixels", 2, 1, 0, 57, 11, 15, Grays::fourColourDefault, "T"},
        {"2 bits, 2 planes", 2, 2, 0, 30, 11, 8, Grays::headerPalette, "S"},
        {"2 bits, 2 planes, odd line", 2, 2, 0, 99, 11, 25, Grays::headerPalette, "B"},
        {"2 bits, 3 planes, gray ramp", 2, 3, 0, 40, 11, 10, Grays::ramp, "BUG"},
        {"2 bits, 4 planes, gray ramp, odd line", 2, 4, 0, 33, 11, 9, Grays::ramp, "BUG"},
        {"4 bits, odd line", 4, 1, 0, 30, 11, 15, Grays::headerPalette, "S"},
        {"4 bits, partial last group", 4, 1, 0, 99, 11, 50, Grays::headerPalette, "B"},
        {"4 bits, many blocks", 4, 1, 0, 333, 40, 167, Grays::headerPalette, "T"},
        {"8 bits, width 99", 8, 1, 0, 99, 11, 99, Grays::carriedPalette, "B"},
        {"8 bits, width 1", 8, 1, 0, 1, 11, 2, Grays::carriedPalette, "S"},
        {"8 bits, xMin 5", 8, 1, 5, 200, 11, 200, Grays::carriedPalette, "T"},
        {"8 bits, many blocks", 8, 1, 0, 640, 30, 640, Grays::carriedPalette, "S"},
    };
    for (const LayoutCase& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        TestPicture source = layoutPicture(c);
        writeFileBytes(dir.file("in.qvf"), encodePicture(source));
        ProgramResult result = runProgramIn(dir.path, {"in.qvf", "out.qvf", c.option}, "");
        // A failed run leaves nothing worth decoding, so the test stops here, together with the
        // cases still to come.
        ASSERT_EQ(result.status, 0) << result.output;

        DecodedPicture out = decodePicture(readFileBytes(dir.file("out.qvf")));
        ASSERT_TRUE(out.complete);
        // The two output colours are in the header, so even a source with a palette after its
        // lines must give an output with nothing there.
        EXPECT_TRUE(out.trailing.empty());
        const Bytes& h = out.header;
        const std::uint32_t width = outputWidth(c.bytesPerPlaneLine, c.bitsPerPixel);
        EXPECT_EQ(h[0], 10);
        EXPECT_EQ(h[1], 3);
        EXPECT_EQ(h[2], 1);
        EXPECT_EQ(h[3], 1);
        EXPECT_EQ(h[65], 1);
        EXPECT_EQ(wordAt(h, 4), c.xMin);
        // The right edge is inclusive: with xMin 3 and an output width of 112 it is 114.
        EXPECT_EQ(wordAt(h, 8), c.xMin + width - 1);
        EXPECT_EQ(wordAt(h, 10), c.height - 1);
        // One bit per pixel in one plane; the width is a multiple of 16, so the division is exact
        // and the line length even.
        EXPECT_EQ(wordAt(h, 66), width / 8);
        EXPECT_EQ(Bytes(h.begin() + 16, h.begin() + 22), (Bytes{0, 0, 0, 255, 255, 255}));
        // Only the first two triples are replaced, with black and white; the other fourteen, bytes
        // 22 to 63, must be those of the source.
        if (c.grays == Grays::headerPalette) {
            Bytes sourceHeader = headerBytes(source);
            EXPECT_EQ(Bytes(h.begin() + 22, h.begin() + 64),
                      Bytes(sourceHeader.begin() + 22, sourceHeader.begin() + 64));
        }

        ASSERT_EQ(out.lines.size(), c.height);
        const std::uint32_t colorCount = 1u << (c.bitsPerPixel * c.planes);
        const ThresholdMatrix& matrix = thresholdMatrixFor(choiceOf(c.option).matrix);
        int wrong = 0;
        for (std::uint32_t y = 0; y < c.height; ++y) {
            for (std::uint32_t x = 0; x < width; ++x) {
                bool white = true;  // the pad
                if (x < c.width) {
                    std::uint32_t level = grayLevel(c.grays, pixelValue(x, y, c.width, colorCount), colorCount);
                    white = matrix[8 * (y % 8) + x % 8] < level;
                }
                // The count rises only for wrong pixels, and only the first five are reported;
                // those already fail the test, and a broken layout would otherwise print thousands
                // of lines.
                if (pixelOf(out.lines[y], x) != white && wrong++ < 5) {
                    ADD_FAILURE() << "pixel " << x << " of line " << y << " should be " << (white ? "white" : "black");
                }
            }
        }
    }
}

TEST(DitherEndToEnd, SixtyFourColoursNeedAGrayPalette) {
    LayoutCase c = {"", 2, 3, 0, 40, 3, 10, Grays::ramp, ""};
    // The same layout succeeds with BUG in the test above; none of these options asks for the gray
    // palette, so each must be refused.
    for (const char* option : {"B", "SU", "T"}) {
        SCOPED_TRACE(option);
        TempDir dir;
        writeFileBytes(dir.file("in.qvf"), encodePicture(layoutPicture(c)));
        ProgramResult result = runProgramIn(dir.path, {"in.qvf", "out.qvf", option}, "");
        EXPECT_EQ(result.status, 1);
        EXPECT_NE(result.output.find("  Picture layout not supported.\n"), std::string::npos) << result.output;
        // A refused picture must leave no output bytes behind.
        EXPECT_TRUE(readFileBytes(dir.file("out.qvf")).empty());
    }
}

// The 100 source pixels end at 65436 + 99 = 65535, the last column a 16-bit field can hold;
// widened to 112 they would end at 65547.
TEST(DitherEndToEnd, LineTooWideForTheWindowIsRefused) {
    // The source line ends at 65,535; the widened 1-bit line of 112 pixels would not.
    LayoutCase c = {"", 8, 1, 65436, 100, 3, 100, Grays::carriedPalette, ""};
    TempDir dir;
    writeFileBytes(dir.file("in.qvf"), encodePicture(layoutPicture(c)));
    ProgramResult result = runProgramIn(dir.path, {"in.qvf", "out.qvf", "B"}, "");
    EXPECT_EQ(result.status, 1);
    EXPECT_NE(result.output.find("  File too big.  Contact TALVO for help.\n"), std::string::npos);
    EXPECT_TRUE(readFileBytes(dir.file("out.qvf")).empty());
}

TEST(DitherEndToEnd, ColourToGrayOfATwoColourPicture) {
    struct Case {
        const char* name;
        std::uint8_t version;
        // The first two colours of the output header, three equal bytes each because they are
        // grays.
        Bytes expectedTriples;
    };
    const std::vector<Case> cases = {
        // (0, 0, 200) and (255, 255, 0): luminance 5 and 56, times 4.
        {"with palette", 5, {20, 20, 20, 224, 224, 224}},
        {"without palette", 3, {0, 0, 0, 252, 252, 252}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The bytes are filled over the whole 13-byte line, so the four spare bits after pixel 99
        // hold arbitrary values that the output must turn white.
        TestPicture p = makePicture(1, 1, 100, 4, 13, [](std::uint32_t y, std::uint32_t i) {
            return static_cast<std::uint8_t>(y * 31 + i * 17);
        });
        p.version = c.version;
        // Bytes 0 to 2 are colour 0 and 3 to 5 colour 1. Byte 6 belongs to colour 2, which a
        // two-colour picture does not use, and marks whether the rest of the palette is left
        // alone.
        p.colorMap[2] = 200;
        p.colorMap[3] = p.colorMap[4] = 255;
        p.colorMap[6] = 77;
        TempDir dir;
        writeFileBytes(dir.file("in.qvf"), encodePicture(p));
        ProgramResult result = runProgramIn(dir.path, {"in.qvf", "out.qvf", "CG"}, "");
        ASSERT_EQ(result.status, 0) << result.output;
        DecodedPicture out = decodePicture(readFileBytes(dir.file("out.qvf")));
        ASSERT_TRUE(out.complete);
        // The output is version 5 in both cases, even from a version 3 source, since its header
        // now carries the grays.
        EXPECT_EQ(out.header[1], 5);
        EXPECT_EQ(wordAt(out.header, 68), 2);
        EXPECT_EQ(Bytes(out.header.begin() + 16, out.header.begin() + 22), c.expectedTriples);
        EXPECT_EQ(out.header[22], 77);  // beyond the two colours: as in the input
        // The 13 bytes become 14, which is 112 pixels, so the last column is 111.
        EXPECT_EQ(wordAt(out.header, 8), 111);
        ASSERT_EQ(out.lines.size(), 4u);
        for (std::uint32_t y = 0; y < 4; ++y) {
            // Two colours need no dithering here: the pixel bits stay as they are and only the
            // palette changes. Byte 12 holds pixels 96 to 103, so its low four bits are pad, and
            // the added byte is pad throughout.
            Bytes expected = p.lines[y];
            expected.push_back(0xFF);
            expected[12] |= 0x0F;  // pixels 100..111 white
            EXPECT_EQ(out.lines[y], expected);
        }
    }
}

// The colour pictures of other programs.
const char* const kColourFixtures[] = {
    "a-c16-100x60.QVF",      "a-c16-333x41.QVF", "a-c16packed-100x60.QVF", "a-c4-100x60.QVF",
    "a-c4packed-100x60.QVF", "a-c8-100x60.QVF",  "a-c8-8bit-100x60.QVF",   "b-gray-333x41.QVF",
    "b-p256-100x60.QVF",     "c-c16-100x60.QVF", "c-c256-333x41.QVF",
};

DecodedPicture ditherFixture(const std::string& name, const std::string& option) {
    TempDir dir;
    writeFileBytes(dir.file("in.qvf"), readFileBytes(fixturePath(name)));
    ProgramResult result = runProgramIn(dir.path, {"in.qvf", "out.qvf", option}, "");
    // A check that does not stop, because gtest's ASSERT macros need a function returning void;
    // callers test `complete` on the result before they use it.
    EXPECT_EQ(result.status, 0) << result.output;
    return decodePicture(readFileBytes(dir.file("out.qvf")));
}

TEST(DitherEndToEnd, PicturesOfOtherProgramsDither) {
    for (const char* name : kColourFixtures) {
        Bytes source = readFileBytes(fixturePath(name));
        // The header fields read below lie within the first 128 bytes, so a missing or cut-short
        // fixture must stop the test here.
        ASSERT_GE(source.size(), 128u) << name;
        // Both edges of the window are inclusive, hence the added one: columns 0 to 99 are 100
        // pixels.
        const std::uint32_t sourceWidth = wordAt(source, 8) - wordAt(source, 4) + 1u;
        const std::uint32_t height = wordAt(source, 10) - wordAt(source, 6) + 1u;
        const std::uint32_t width = outputWidth(wordAt(source, 66), source[3]);
        for (const char* option : {"B", "S", "T"}) {
            SCOPED_TRACE(testing::Message() << name << " " << option);
            DecodedPicture out = ditherFixture(name, option);
            ASSERT_TRUE(out.complete);
            EXPECT_EQ(out.header[1], 3);
            EXPECT_EQ(out.header[3], 1);
            EXPECT_EQ(out.header[65], 1);
            EXPECT_EQ(wordAt(out.header, 8) - wordAt(out.header, 4) + 1u, width);
            EXPECT_EQ(wordAt(out.header, 66), width / 8);
            EXPECT_EQ(out.lines.size(), height);
            EXPECT_TRUE(out.trailing.empty());
            // These pictures' expected pixels are not worked out, so the pad is checked along with
            // the shape. One flag gathers the result, giving a single failure for each picture and
            // option; with no pad the inner loop does not run and the flag stays true.
            bool padWhite = true;
            for (const Bytes& line : out.lines) {
                for (std::uint32_t x = sourceWidth; x < width; ++x) padWhite = padWhite && pixelOf(line, x);
            }
            EXPECT_TRUE(padWhite);
        }
    }
}

TEST(DitherEndToEnd, SamePictureInAnotherLayoutDithersAlike) {
    // Writer A's 8-bit picture carries in its last bytes the 8 colours of its
    // planar sibling, and its packed 16-colour picture holds the planar one's pixels.
    const std::pair<const char*, const char*> siblings[] = {
        {"a-c8-8bit-100x60.QVF", "a-c8-100x60.QVF"},
        {"a-c16packed-100x60.QVF", "a-c16-100x60.QVF"},
    };
    for (auto [first, second] : siblings) {
        for (const char* option : {"B", "SU"}) {
            SCOPED_TRACE(testing::Message() << first << " " << option);
            DecodedPicture a = ditherFixture(first, option);
            DecodedPicture b = ditherFixture(second, option);
            ASSERT_TRUE(a.complete && b.complete);
            // Only the lines are compared, since the headers may differ between layouts while the
            // dithered pixels must not.
            EXPECT_EQ(a.lines, b.lines);
        }
    }
}

}  // namespace
