// The gray table and the CG palette rewrite: each palette source, the ramps,
// gamma, the carried 256-colour palette, and the refusals.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "console/console.h"
#include "dither/gray_table.h"
#include "driver/run.h"
#include "picture/decoder.h"
#include "support/fake_platform.h"
#include "support/pictures.h"
#include "support/vocabulary.h"

namespace {

using Levels = std::vector<std::uint8_t>;

// The image data is all zeros and stays 8 pixels wide with 8 bytes a plane line in every layout,
// because these tests look only at the header, the palette and the table built from them. The
// version matters as much as the layout: it helps decide whether a stored palette counts.
TestPicture pictureOf(std::uint8_t bitsPerPixel, std::uint8_t planes, std::uint8_t version) {
    TestPicture p =
        makePicture(bitsPerPixel, planes, 8, 1, 8, [](std::uint32_t, std::uint32_t) -> std::uint8_t { return 0; });
    p.version = version;
    return p;
}

// Colours are stored as interleaved r, g, b bytes, so colour 5 starts at byte 15. The index is not
// checked; callers stay within the header's 16 triples, 0 to 15.
void setTriple(TestPicture& p, int index, std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    p.colorMap[3 * index] = r;
    p.colorMap[3 * index + 1] = g;
    p.colorMap[3 * index + 2] = b;
}

// A 768-byte palette of gray triples (v, v, v) whose luminance is v / 4,
// carried after the lines with its marker byte.
Bytes carriedPalette(std::uint8_t (*levelOf)(int index)) {
    // The marker comes first, so the trailer is 769 bytes and a test can spoil the marker alone
    // through trailing[0].
    Bytes trailing = {12};
    // Levels must stay within 0 to 63 so that four times the level fits a byte: 63 gives 252, and
    // (252, 252, 252) converts back to 25200 / 400 = 63.
    for (int i = 0; i < 256; ++i) trailing.insert(trailing.end(), 3, static_cast<std::uint8_t>(4 * levelOf(i)));
    return trailing;
}

// Takes a picture through the steps of a run up to the gray table: encode, open, choose the
// option, derive the settings, build. The results stay in the members for the test to inspect, and
// a test may call build() several times, each call replacing the picture in the fake world.
class GrayTableTest : public ::testing::Test {
protected:
    void SetUp() override { installFakePlatform(); }
    void TearDown() override { restorePlatform(); }

    // Reads the picture's header as a run does and builds the table.
    void build(const TestPicture& picture, const std::string& option) {
        header = openPictureInWorld("IN.QVF", encodePicture(picture), input, geometry);
        ASSERT_NE(input.handle, kNoFile);
        ASSERT_FALSE(geometry.headerInvalid);
        ChosenOption chosen = choiceOf(option);
        // The dialogue turns dithering of a black-and-white picture into its copy.
        if (isBlackAndWhite(geometry) && chosen.conversion == ConversionKind::dithered) {
            chosen.conversion = ConversionKind::widenedCopy;
        }
        // Must follow the change of conversion above, since the settings are derived from the
        // final choice.
        settings = ditherSettingsFor(chosen);
        // Cleared so that a second build in one test cannot pass on entries left by the first, and
        // so that an option without a table leaves all zeros.
        table = GrayTable{};
        if (needsGrayTable(chosen.conversion, geometry)) {
            // The header goes in by pointer because building may also change it: where a default
            // palette applies, its triples replace those in the colour map.
            buildGrayTable(table, &header, geometry, settings, input);
        }
    }

    // Copies the front of the table for comparison with a list; count must not exceed the table's
    // size.
    Levels entries(std::size_t count) const { return Levels(table.begin(), table.begin() + count); }
    const std::uint8_t* colorMap() const { return header.colorMap.data(); }

    InputStream input;
    HeaderFields header;  // the one the output copies
    PictureGeometry geometry;
    DitherSettings settings;
    GrayTable table{};
};

// One layout and option with the levels they must give. Only as many entries as the list holds are
// compared, so a list may stop at the layout's colours or run on to show what lies beyond them.
struct TableCase {
    const char* name;
    std::uint8_t bitsPerPixel;
    std::uint8_t planes;
    std::uint8_t version;
    const char* option;
    Levels expected;  // the first entries of the table
};

// A level is (30r + 59g + 11b) / 400 rounded down, which maps white to 63. Default colour 1 of 16
// is (0, 0, 170): 1870 / 400 gives 4. Gamma then maps level to level, 4 to 6 and 0 to 1, so black
// is not 0 in the corrected rows.
TEST_F(GrayTableTest, DefaultPalettesAndRampsGiveTheirLevels) {
    // clang-format off
    const std::vector<TableCase> cases = {
        {"16 colours packed, no palette", 4, 1, 3, "BU",
         {0, 4, 25, 29, 12, 17, 37, 61, 21, 25, 46, 51, 19, 38, 59, 63}},
        {"16 colours packed, no palette, gamma", 4, 1, 3, "B",
         {1, 6, 37, 43, 18, 25, 52, 63, 31, 37, 58, 60, 28, 52, 62, 63}},
        {"16 colours in 4 planes, version 0", 1, 4, 0, "BU",
         {0, 4, 25, 29, 12, 17, 37, 61, 21, 25, 46, 51, 19, 38, 59, 63}},
        {"16 colours in 2-bit planes, version 2", 2, 2, 2, "B",
         {1, 6, 37, 43, 18, 25, 52, 63, 31, 37, 58, 60, 28, 52, 62, 63}},
        {"8 colours, no palette", 1, 3, 3, "BU", {0, 7, 37, 44, 19, 26, 56, 63}},
        {"8 colours, no palette, gamma", 1, 3, 4, "B", {1, 10, 52, 57, 28, 39, 61, 63}},
        {"4 colours in 2 planes, no palette", 1, 2, 3, "BU", {0, 12, 44, 63}},
        {"4 colours packed, its own palette ignored", 2, 1, 5, "BU", {0, 12, 44, 63}},
        {"4 colours packed, gamma", 2, 1, 5, "B", {1, 18, 57, 63}},
        {"ramp of 4", 1, 2, 5, "BUG", {0, 15, 31, 47, 63, 15, 31, 47, 63, 15, 31, 47, 63, 15, 31, 63}},
        {"ramp of 8", 1, 3, 5, "BUG", {0, 7, 15, 23, 31, 39, 47, 55, 63, 7, 15, 23, 31, 39, 47, 63}},
        {"ramp of 16", 4, 1, 5, "BUG", {0, 3, 7, 11, 15, 19, 23, 27, 31, 35, 39, 43, 47, 51, 55, 63}},
        {"ramp of 16, gamma", 1, 4, 5, "BG", {1, 4, 10, 17, 23, 28, 35, 40, 47, 50, 53, 56, 58, 60, 61, 63}},
        {"ramp of 4, gamma", 2, 1, 3, "BG", {1, 23, 47, 58}},
        {"synthetic palette", 8, 1, 3, "BU", {0, 8, 10, 12, 14, 17, 19, 21}},
        {"synthetic palette for 2 bits in 4 planes", 2, 4, 5, "BU", {0, 8, 10, 12, 14, 17, 19, 21}},
    };
    // clang-format on
    for (const TableCase& c : cases) {
        SCOPED_TRACE(c.name);
        TestPicture p = pictureOf(c.bitsPerPixel, c.planes, c.version);
        // A stored palette that must not be what the table shows where a default applies.
        for (int i = 0; i < 16; ++i) setTriple(p, i, 1, 2, 3);
        build(p, c.option);
        // Ramp lists of 16 entries also pin the values past the colours. For 4 colours, value 3
        // gives 191 / 4 = 47; value 5 gives 318, whose low byte 62 yields 15 again. Entry 15 is 63
        // whatever the formula gives, so a ramp of 16 ends in white while a ramp of 4 stops at 47
        // for its last colour.
        EXPECT_EQ(entries(c.expected.size()), c.expected);
    }
}

TEST_F(GrayTableTest, DefaultPaletteIsWrittenIntoTheHeader) {
    TestPicture p = pictureOf(4, 1, 3);
    build(p, "BU");
    const std::uint8_t expected[12] = {0, 0, 0, 0, 0, 170, 0, 170, 0, 0, 170, 170};
    // The default has to reach the header as well as the table, because the output's header is
    // copied from this one.
    EXPECT_EQ(0, std::memcmp(colorMap(), expected, sizeof expected));
    EXPECT_EQ(colorMap()[3 * 7], 255);     // entry 7 is (255, 255, 170)
    EXPECT_EQ(colorMap()[3 * 12 + 1], 0);  // entry 12 is (255, 0, 0)

    // Four colours in one plane: only the first four triples are replaced.
    TestPicture four = pictureOf(2, 1, 5);
    for (int i = 0; i < 16; ++i) setTriple(four, i, 9, 9, 9);
    build(four, "B");
    const std::uint8_t first[12] = {0, 0, 0, 170, 0, 0, 0, 255, 255, 255, 255, 255};
    EXPECT_EQ(0, std::memcmp(colorMap(), first, sizeof first));
    // Byte 12 is the first byte of triple 4, just past the four replaced ones.
    EXPECT_EQ(colorMap()[12], 9);
}

// Each primary alone shows its weight: red 7650 / 400 = 19, green 15045 / 400 = 37, blue 2805 /
// 400 = 7. The gray (100, 100, 100) gives 25.
TEST_F(GrayTableTest, HeaderPaletteOfVersionFiveIsConverted) {
    TestPicture p = pictureOf(1, 2, 5);
    setTriple(p, 0, 255, 0, 0);
    setTriple(p, 1, 0, 255, 0);
    setTriple(p, 2, 0, 0, 255);
    setTriple(p, 3, 100, 100, 100);
    build(p, "BU");
    EXPECT_EQ(entries(4), (Levels{19, 37, 7, 25}));
    build(p, "B");
    EXPECT_EQ(entries(4), (Levels{28, 52, 10, 37}));
}

// These levels do not rise with the index: they drop from 53 at entry 34 to 4 at entry 35, so
// single entries are checked across the range.
TEST_F(GrayTableTest, SyntheticPaletteGrays) {
    build(pictureOf(8, 1, 3), "BU");
    EXPECT_EQ(table[34], 53);
    EXPECT_EQ(table[35], 4);
    EXPECT_EQ(table[175], 0);
    EXPECT_EQ(table[254], 33);
    EXPECT_EQ(table[255], 63);
}

// With 256 colours, value 200 gives 200 x 255 / 256 = 199, then 199 / 4 = 49. With 64 colours the
// last value would give 251 / 4 = 62, so the 63 expected there shows that the last colour is set
// to white separately.
TEST_F(GrayTableTest, RampAboveSixteenColoursReachesWhiteAtTheLastColour) {
    build(pictureOf(8, 1, 5), "BUG");
    EXPECT_EQ(table[1], 0);
    EXPECT_EQ(table[16], 3);
    EXPECT_EQ(table[128], 31);
    EXPECT_EQ(table[200], 49);
    EXPECT_EQ(table[255], 63);

    build(pictureOf(2, 3, 3), "BUG");
    EXPECT_EQ(table[1], 0);
    EXPECT_EQ(table[16], 15);
    EXPECT_EQ(table[32], 31);
    EXPECT_EQ(table[62], 61);
    EXPECT_EQ(table[63], 63);
    EXPECT_EQ(table[64], 0);  // beyond the colours: never looked up
    build(pictureOf(2, 3, 3), "BG");
    EXPECT_EQ(table[63], 63);
    // Gamma reaches the unused entries too: the 0 beyond the colours becomes 1.
    EXPECT_EQ(table[64], 1);
}

// The level falls by one every four colours: entry 5 is 63 - 5 / 4 = 62 and entry 255 is 63 - 63 =
// 0, which gamma raises to 1.
TEST_F(GrayTableTest, CarriedPaletteOfA256ColourFileIsConverted) {
    TestPicture p = pictureOf(8, 1, 5);
    p.trailing = carriedPalette([](int i) { return static_cast<std::uint8_t>(63 - i / 4); });
    build(p, "BU");
    EXPECT_EQ(table[0], 63);
    EXPECT_EQ(table[5], 62);
    EXPECT_EQ(table[255], 0);
    build(p, "B");
    EXPECT_EQ(table[0], 63);
    EXPECT_EQ(table[255], 1);

    // Reading the palette left the stream where the first block, here the
    // whole file, ended.
    const std::size_t fileSize = fakeWorld().files["IN.QVF"].size();
    // The position checked next equals the file size only if the first block took in the whole
    // file.
    ASSERT_LT(fileSize, kBlockSize);
    EXPECT_EQ(platform.seekFile(input.handle, 0, SeekOrigin::current), static_cast<std::int64_t>(fileSize));
    // The buffered block must still be unread from its start, or the decoding that follows would
    // miss the picture's first bytes.
    EXPECT_EQ(input.cursor, 0u);
    EXPECT_EQ(input.left, fileSize);
}

// Each case breaks one condition and keeps the others: version 5, marker byte 12, and 8 bits in a
// single plane. Had the carried palette been taken, every entry would be 40.
TEST_F(GrayTableTest, PaletteIsCarriedOnlyWhenTheFileSaysSo) {
    struct Case {
        const char* name;
        std::uint8_t bitsPerPixel;
        std::uint8_t planes;
        std::uint8_t version;
        std::uint8_t marker;
    };
    const std::vector<Case> cases = {
        {"version 3", 8, 1, 3, 12},
        {"wrong marker byte", 8, 1, 5, 13},
        {"256 colours in 2-bit planes", 2, 4, 5, 12},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestPicture p = pictureOf(c.bitsPerPixel, c.planes, c.version);
        p.trailing = carriedPalette([](int) -> std::uint8_t { return 40; });
        p.trailing[0] = c.marker;
        build(p, "BU");
        // The synthetic palette instead.
        EXPECT_EQ(entries(8), (Levels{0, 8, 10, 12, 14, 17, 19, 21}));
    }
}

TEST_F(GrayTableTest, OptionsThatKeepThePixelsBuildNoTable) {
    for (const char* option : {"C", "U"}) {
        SCOPED_TRACE(option);
        build(pictureOf(4, 1, 3), option);
        EXPECT_EQ(table, GrayTable{});
        // Colour 15 of the default palette has level 63, so its red byte could not be 0 if the
        // default had been written.
        EXPECT_EQ(colorMap()[3 * 15], 0);  // no default palette either
    }
}

// Unlike 4, 8 or 16 colours, 64 have no default palette, and unlike 256 they have no synthetic
// one. Only the gray ramp serves them, so plain B and BU end the run while building the table.
TEST_F(GrayTableTest, SixtyFourColoursWithoutGrayPaletteAreRefused) {
    for (const char* option : {"B", "BU"}) {
        SCOPED_TRACE(option);
        try {
            build(pictureOf(2, 3, 5), option);
            ADD_FAILURE() << "not refused";
        } catch (const ProgramExit& exit) {
            EXPECT_EQ(exit.status, kExitFailure);
        }
        EXPECT_NE(fakeWorld().screen.find("  Picture layout not supported.\n"), std::string::npos);
        // Emptied so that the next option has to print the message itself.
        fakeWorld().screen.clear();
    }
    // Options that do not dither need no palette.
    for (const char* option : {"OFF", "CG"}) {
        SCOPED_TRACE(option);
        EXPECT_NO_THROW(build(pictureOf(2, 3, 5), option));
    }
}

// The CG rewrite of an output header copied from the built input header, as
// the output file's bytes.
class ColorToGrayTest : public GrayTableTest {
protected:
    // Works on a copy, as the output file's header is, and returns it as stored bytes: the version
    // at 1, the colour triples from 16, and a word at 68 that the rewrite sets to 2.
    Bytes rewrite(const TestPicture& picture) {
        build(picture, "CG");
        HeaderFields out = header;
        rewritePaletteToGray(out, table, geometry);
        Bytes bytes(kHeaderSize);
        writeHeaderFields(out, bytes.data());
        return bytes;
    }
};

TEST_F(ColorToGrayTest, SixteenColoursWithoutPaletteGetGrayTriples) {
    Bytes out = rewrite(pictureOf(4, 1, 3));
    // The input was version 3; the version is raised to 5.
    EXPECT_EQ(out[1], 5);
    EXPECT_EQ(wordAt(out, 68), 2);
    // Each byte is four times the uncorrected level: colour 1 has level 4 and becomes 16, and
    // white becomes 252 rather than 255.
    const Levels expected = {0, 16, 100, 116, 48, 68, 148, 244, 84, 100, 184, 204, 76, 152, 236, 252};
    for (int i = 0; i < 16; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(out[16 + 3 * i], expected[i]);
        EXPECT_EQ(out[17 + 3 * i], expected[i]);
        EXPECT_EQ(out[18 + 3 * i], expected[i]);
    }
}

TEST_F(ColorToGrayTest, FourColoursChangeOnlyTheirFourTriples) {
    TestPicture p = pictureOf(1, 2, 5);
    for (int i = 0; i < 16; ++i) setTriple(p, i, static_cast<std::uint8_t>(i), 7, 200);
    setTriple(p, 3, 255, 255, 255);
    Bytes out = rewrite(p);
    // Luminance of (i, 7, 200): (30i + 413 + 2200) / 400 = 6 for i = 0..2, times 4.
    const Levels expected = {24, 24, 24, 24, 24, 24, 24, 24, 24, 252, 252, 252};
    EXPECT_EQ(Levels(out.begin() + 16, out.begin() + 28), expected);
    for (int i = 4; i < 16; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(out[16 + 3 * i], i);
        EXPECT_EQ(out[17 + 3 * i], 7);
        EXPECT_EQ(out[18 + 3 * i], 200);
    }
}

// Only two triples are rewritten, so the third, (1, 2, 3), must come through unchanged. Without a
// palette that counts, the stored (9, 9, 9) is ignored and the two colours become black and 252.
TEST_F(ColorToGrayTest, TwoColoursGetTheirOwnGrays) {
    TestPicture withPalette = pictureOf(1, 1, 5);
    setTriple(withPalette, 0, 0, 0, 200);    // 5
    setTriple(withPalette, 1, 255, 255, 0);  // 56
    setTriple(withPalette, 2, 1, 2, 3);
    Bytes out = rewrite(withPalette);
    EXPECT_EQ(Levels(out.begin() + 16, out.begin() + 25), (Levels{20, 20, 20, 224, 224, 224, 1, 2, 3}));
    EXPECT_EQ(out[1], 5);

    TestPicture without = pictureOf(1, 1, 3);
    setTriple(without, 0, 9, 9, 9);
    setTriple(without, 1, 9, 9, 9);
    out = rewrite(without);
    EXPECT_EQ(Levels(out.begin() + 16, out.begin() + 22), (Levels{0, 0, 0, 252, 252, 252}));
}

// The refusal comes from the rewrite, not from building the table: build() must return normally
// even for 64 colours. The exact comparison of the screen also shows that nothing else was
// printed.
TEST_F(ColorToGrayTest, MoreThanSixteenColoursAreRefused) {
    const std::vector<std::pair<std::uint8_t, std::uint8_t>> layouts = {{2, 3}, {2, 4}, {8, 1}};
    for (auto [bits, planes] : layouts) {
        SCOPED_TRACE(testing::Message() << int(bits) << " bits, " << int(planes) << " planes");
        fakeWorld().screen.clear();
        build(pictureOf(bits, planes, 5), "CG");
        HeaderFields out = header;
        EXPECT_THROW(rewritePaletteToGray(out, table, geometry), ProgramExit);
        EXPECT_EQ(fakeWorld().screen, "  Too many colors to convert to gray.\n");
    }
}

}  // namespace
