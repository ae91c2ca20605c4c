// The fast dithering kernels against the plain line routines they replaced,
// byte for byte, at every instruction level this processor runs: single
// lines over random blocks of every layout, geometry, table, matrix and row,
// and whole runs of random pictures through the program.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "dither/dither_kernels.h"
#include "dither/gray_table.h"
#include "dither/matrices.h"
#include "picture/header.h"
#include "support/fake_platform.h"
#include "support/pictures.h"
#include "support/vocabulary.h"

namespace {

// The plain form: the program's line routines before the kernels, word for
// word, with the line loop cut down to the one line in the block.
namespace plain {

// Entry n is the mask of the n lowest bits.
constexpr std::array<std::uint8_t, 9> bitMasks = {0, 1, 3, 7, 15, 31, 63, 127, 255};

using PixelGroup = std::array<std::uint8_t, 8>;

// The decoded line as the line routines read it: plane p at p × stride.
// Bytes from the file's own bytes per plane line on were never decoded (the
// spread gap, or past the plane) and read as 0; they only ever hold pixels
// beyond the picture's width, which the pad step turns white.
struct SourceLine {
    const std::uint8_t* bytes;
    std::uint32_t stride;
    std::uint32_t decodedBytes;

    std::uint8_t at(std::uint32_t plane, std::uint32_t index) const {
        return index < decodedBytes ? bytes[plane * stride + index] : 0;
    }
};

// One output byte from eight pixel values: pixel 0 in the top bit, and a
// pixel is white (1) when its gray level lies strictly above the threshold.
std::uint8_t ditherEightPixels(const PixelGroup& pixelValues, const std::uint8_t* thresholdRow,
                               const GrayTable& table) {
    std::uint8_t out = 0;
    for (std::uint32_t k = 0; k < 8; ++k) {
        out = static_cast<std::uint8_t>(out << 1);
        if (thresholdRow[k] < table[pixelValues[k]]) out |= 1;
    }
    return out;
}

template <typename Gather>
void ditherLine(std::uint8_t* workSegment, std::uint32_t stride, std::uint32_t decodedBytes, std::uint32_t groups,
                const std::uint8_t* thresholdRow, const GrayTable& table, Gather gather) {
    const SourceLine source{workSegment, stride, decodedBytes};
    for (std::uint32_t k = 0; k < groups; ++k) {
        PixelGroup pixelValues;
        gather(source, k, pixelValues);
        workSegment[k] = ditherEightPixels(pixelValues, thresholdRow, table);
    }
}

// The four 2-bit fields of a byte, high bits first, into pixels at `first`.
void splitTwoBitFields(std::uint8_t byte, PixelGroup& pixels, std::uint32_t first) {
    pixels[first] = byte >> 6;
    pixels[first + 1] = (byte >> 4) & 3;
    pixels[first + 2] = (byte >> 2) & 3;
    pixels[first + 3] = byte & 3;
}

void ditherLine(PixelLayout layout, const LineSource& line, const std::uint8_t* thresholdRow, const GrayTable& table) {
    const std::uint32_t planes = line.planeCount;
    auto run = [&](auto gather) {
        ditherLine(line.workSegment, line.stride, line.decodedBytes, line.groups, thresholdRow, table, gather);
    };
    switch (layout) {
        case PixelLayout::twoBitSinglePlane:
            run([](const SourceLine& source, std::uint32_t k, PixelGroup& pixels) {
                splitTwoBitFields(source.at(0, 2 * k), pixels, 0);
                splitTwoBitFields(source.at(0, 2 * k + 1), pixels, 4);
            });
            break;
        case PixelLayout::oneBitPlanar: {
            const std::uint8_t pixelMask = bitMasks[planes];
            run([planes, pixelMask](const SourceLine& source, std::uint32_t k, PixelGroup& pixels) {
                pixels.fill(0);
                for (std::uint32_t p = 0; p < planes; ++p) {
                    std::uint8_t byte = source.at(p, k);
                    for (std::uint32_t j = 0; j < 8; ++j) pixels[j] |= ((byte >> (7 - j)) & 1) << p;
                }
                for (std::uint8_t& value : pixels) value &= pixelMask;
            });
            break;
        }
        case PixelLayout::twoBitPlanar: {
            const std::uint8_t pixelMask = bitMasks[2 * planes];
            run([planes, pixelMask](const SourceLine& source, std::uint32_t k, PixelGroup& pixels) {
                pixels.fill(0);
                for (std::uint32_t p = 0; p < planes; ++p) {
                    PixelGroup fields;
                    splitTwoBitFields(source.at(p, 2 * k), fields, 0);
                    splitTwoBitFields(source.at(p, 2 * k + 1), fields, 4);
                    for (std::uint32_t j = 0; j < 8; ++j) pixels[j] |= fields[j] << (2 * p);
                }
                for (std::uint8_t& value : pixels) value &= pixelMask;
            });
            break;
        }
        case PixelLayout::fourBit:
            run([](const SourceLine& source, std::uint32_t k, PixelGroup& pixels) {
                for (std::uint32_t j = 0; j < 4; ++j) {
                    std::uint8_t byte = source.at(0, 4 * k + j);
                    pixels[2 * j] = byte >> 4;
                    pixels[2 * j + 1] = byte & 0x0F;
                }
            });
            break;
        case PixelLayout::eightBit:
            run([](const SourceLine& source, std::uint32_t k, PixelGroup& pixels) {
                for (std::uint32_t j = 0; j < 8; ++j) pixels[j] = source.at(0, 8 * k + j);
            });
            break;
        case PixelLayout::trueColor:
            // A pixel's value is its luminance, from byte j of the red, green and blue planes.
            run([](const SourceLine& source, std::uint32_t k, PixelGroup& pixels) {
                for (std::uint32_t j = 0; j < 8; ++j) {
                    const std::uint32_t x = 8 * k + j;
                    const std::uint32_t weighted = 30 * source.at(0, x) + 59 * source.at(1, x) + 11 * source.at(2, x);
                    pixels[j] = static_cast<std::uint8_t>(weighted / 400);
                }
            });
            break;
    }
}

}  // namespace plain

// Each level of this architecture by name: a level this processor lacks is
// reported skipped. The processor's own level is put back afterwards.
class DitherAtLevel : public ::testing::TestWithParam<Level> {
protected:
    void SetUp() override {
        if (!processorRuns(GetParam())) GTEST_SKIP() << "level " << nameOfLevel(GetParam()) << " not on this processor";
        selectLevel(GetParam());
    }
    void TearDown() override { selectLevel(processorLevel()); }
};

struct Layout {
    const char* name;
    PixelLayout layout;
    std::uint8_t bitsPerPixel;
    std::uint32_t planes;
};

const std::vector<Layout> colourLayouts = {
    {"1 bit, 2 planes", PixelLayout::oneBitPlanar, 1, 2},
    {"1 bit, 3 planes", PixelLayout::oneBitPlanar, 1, 3},
    {"1 bit, 4 planes", PixelLayout::oneBitPlanar, 1, 4},
    {"2 bits, 1 plane", PixelLayout::twoBitSinglePlane, 2, 1},
    {"2 bits, 2 planes", PixelLayout::twoBitPlanar, 2, 2},
    {"2 bits, 3 planes", PixelLayout::twoBitPlanar, 2, 3},
    {"2 bits, 4 planes", PixelLayout::twoBitPlanar, 2, 4},
    {"4 bits", PixelLayout::fourBit, 4, 1},
    {"8 bits", PixelLayout::eightBit, 8, 1},
    {"true colour", PixelLayout::trueColor, 8, 3},
};

// The program's own matrices in turn.
const ThresholdMatrix& matrixOfCase(std::uint32_t n) {
    return *matrixTable[n % matrixTable.size()].thresholds;
}

// A line geometry: the file's bytes per plane line and the picture width.
struct LineCase {
    std::uint32_t fileBytes;
    std::uint32_t width;
};

// Short lines of every parity with full, partial and single groups, and long
// ones up to the block's end, so that every vector loop runs and ends early.
std::vector<LineCase> lineCases(const Layout& layout, std::mt19937& random) {
    const std::uint32_t bpp = layout.bitsPerPixel;
    auto widest = [&](std::uint32_t fileBytes) { return std::min<std::uint32_t>(65535, fileBytes * 8 / bpp); };
    std::vector<std::uint32_t> sizes = {1, 2, 3, 4, 5, 7, 8, 9, 15, 16, 17, 31, 33, 63, 64, 65, 127, 129, 257, 1001};
    sizes.push_back(65534 / layout.planes - 1);  // the largest odd or even plane line the block holds
    for (int i = 0; i < 6; ++i) sizes.push_back(static_cast<std::uint32_t>(1 + random() % (65534 / layout.planes - 1)));
    std::vector<LineCase> cases;
    for (std::uint32_t fileBytes : sizes) {
        const std::uint32_t most = widest(fileBytes);
        if (most == 0) continue;
        cases.push_back({fileBytes, most});
        cases.push_back({fileBytes, static_cast<std::uint32_t>(1 + random() % most)});
        // A partial last group.
        if (most > 8) cases.push_back({fileBytes, static_cast<std::uint32_t>(most - 1 - random() % 7)});
    }
    return cases;
}

// Random gray levels; half the tables use every byte value, which no palette
// gives, so that the comparison is seen to stay unsigned.
GrayTable randomTable(std::mt19937& random, bool anyByte) {
    GrayTable table;
    for (std::uint8_t& level : table) level = static_cast<std::uint8_t>(anyByte ? random() : random() % 64);
    return table;
}

TEST_P(DitherAtLevel, LinesOfEveryLayoutGiveThePlainBytes) {
    std::mt19937 random(8);
    std::vector<std::uint8_t> block(65536);  // exactly the work block: reading past it is seen by the sanitizer
    std::vector<std::uint8_t> expected(65536);
    std::vector<std::uint8_t> original(65536);
    for (const Layout& layout : colourLayouts) {
        SCOPED_TRACE(layout.name);
        std::uint32_t caseNumber = 0;
        for (const LineCase& lineCase : lineCases(layout, random)) {
            ++caseNumber;
            const ThresholdMatrix& matrix = matrixOfCase(caseNumber);
            const GrayTable table = randomTable(random, caseNumber % 2 == 0);
            DitherTables tables;
            buildDitherTables(tables, table, matrix);
            for (std::uint8_t& byte : original) byte = static_cast<std::uint8_t>(random());
            const std::uint32_t stride = lineCase.fileBytes + (lineCase.fileBytes & 1);
            const std::uint32_t rows = lineCase.fileBytes > 300 ? 2 : 8;
            for (std::uint32_t n = 0; n < rows; ++n) {
                const std::uint32_t row = rows == 8 ? n : random() % 8;
                SCOPED_TRACE(testing::Message() << "bytes per plane line " << lineCase.fileBytes << ", width "
                                                << lineCase.width << ", row " << row);
                expected = original;
                LineSource line{expected.data(), stride, lineCase.fileBytes, layout.planes, (lineCase.width + 7) / 8};
                plain::ditherLine(layout.layout, line, matrix.data() + 8 * row, table);
                block = original;
                line.workSegment = block.data();
                lineKernelFor(layout.layout, layout.planes)(line, tables, row);
                ASSERT_EQ(block, expected);
            }
        }
    }
}

TEST_P(DitherAtLevel, OnePlaneThroughThePlanarKernels) {
    // The header test sends such pictures elsewhere, but the kernels take them.
    const std::vector<Layout> onePlane = {
        {"1 bit, 1 plane", PixelLayout::oneBitPlanar, 1, 1},
        {"2 bits, 1 plane, planar", PixelLayout::twoBitPlanar, 2, 1},
    };
    std::mt19937 random(1);
    std::vector<std::uint8_t> block(65536);
    std::vector<std::uint8_t> expected(65536);
    for (const Layout& layout : onePlane) {
        SCOPED_TRACE(layout.name);
        for (std::uint32_t fileBytes : {1u, 7u, 64u, 101u, 4095u}) {
            const GrayTable table = randomTable(random, false);
            DitherTables tables;
            buildDitherTables(tables, table, bayerMatrix);
            for (std::uint8_t& byte : expected) byte = static_cast<std::uint8_t>(random());
            const std::vector<std::uint8_t> original = expected;
            const std::uint32_t width = fileBytes * 8 / layout.bitsPerPixel - 3 * (fileBytes > 1);
            LineSource line{expected.data(), fileBytes + (fileBytes & 1), fileBytes, 1, (width + 7) / 8};
            plain::ditherLine(layout.layout, line, bayerMatrix.data() + 8 * 5, table);
            block = original;
            line.workSegment = block.data();
            lineKernelFor(layout.layout, 1)(line, tables, 5);
            ASSERT_EQ(block, expected);
        }
    }
}

// Whole runs: a random picture of each layout with a random palette of
// grays, dithered by the program at each level with every dithering option of
// its vocabulary, and checked line by line against the plain form under the
// program's gray table for that picture and option (whose rules
// tests/dither checks), with the pad pixels white.
void putGrayPalette(const Layout& layout, TestPicture& picture, std::mt19937& random) {
    const std::uint32_t colorCount = 1u << (layout.bitsPerPixel * layout.planes);
    // Triples of 4 × level give exactly that level. 32 to 128 colours have
    // no palette source: only the gray-palette options take them.
    if (colorCount == 256) {
        picture.trailing = {12};
        for (std::uint32_t v = 0; v < 256; ++v) {
            picture.trailing.insert(picture.trailing.end(), 3, static_cast<std::uint8_t>(4 * (random() % 64)));
        }
    } else if (colorCount <= 16) {
        for (std::uint32_t v = 0; v < colorCount; ++v) {
            std::memset(&picture.colorMap[3 * v], static_cast<int>(4 * (random() % 64)), 3);
        }
    }
}

// The table the program builds for the picture and option; false where it
// refuses the picture for want of a palette source.
bool programGrayTable(const TestPicture& picture, const ChosenOption& chosen, GrayTable& table) {
    installFakePlatform();
    InputStream input;
    PictureGeometry geometry;
    HeaderFields header = openPictureInWorld("IN.QVF", encodePicture(picture), input, geometry);
    bool built = true;
    try {
        buildGrayTable(table, &header, geometry, ditherSettingsFor(chosen), input);
    } catch (const ProgramExit&) {
        built = false;
    }
    platform.closeFile(input.handle);
    restorePlatform();
    return built;
}

// A whole run of `option` on the picture against the plain form: each line
// spread to the even stride (the bytes behind it `fill`), dithered by the
// plain routine, every pixel from the width on white.
void expectRunGivesThePlainLines(const TestPicture& picture, PixelLayout layout, const std::string& option,
                                 const ThresholdMatrix& matrix, const GrayTable& table, std::uint8_t fill) {
    const std::uint32_t fileBytes = picture.bytesPerPlaneLine;
    const std::uint32_t stride = fileBytes + (fileBytes & 1);
    const std::uint32_t outputBytes = (stride * 8 / picture.bitsPerPixel + 15) / 16 * 2;
    const std::uint32_t groups = (picture.width + 7) / 8;
    std::vector<Bytes> expected;
    for (std::uint32_t y = 0; y < picture.height; ++y) {
        std::vector<std::uint8_t> block(65536, fill);
        for (std::uint32_t p = 0; p < picture.planes; ++p) {
            std::memcpy(block.data() + p * stride, picture.lines[y].data() + p * fileBytes, fileBytes);
        }
        LineSource line{block.data(), stride, fileBytes, picture.planes, groups};
        plain::ditherLine(layout, line, matrix.data() + 8 * (y % 8), table);
        Bytes out(outputBytes, 0xFF);
        for (std::uint32_t k = 0; k < groups; ++k) {
            std::uint8_t pad = 0;
            for (std::uint32_t x = 8 * k; x < 8 * k + 8; ++x) {
                if (x >= picture.width) pad |= static_cast<std::uint8_t>(0x80 >> (x - 8 * k));
            }
            out[k] = block[k] | pad;
        }
        expected.push_back(out);
    }
    installFakePlatform();
    fakeWorld().files["IN.QVF"] = encodePicture(picture);
    RunResult result = runInMemory("IN.QVF OUT.QVF " + option, "");
    DecodedPicture out = decodePicture(fakeWorld().files["OUT.QVF"]);
    restorePlatform();
    ASSERT_EQ(result.status, 0) << result.screen;
    ASSERT_TRUE(out.complete);
    ASSERT_EQ(out.lines, expected);
}

TEST_P(DitherAtLevel, WholeRunsGiveThePlainLines) {
    std::mt19937 random(3);
    for (const Layout& layout : colourLayouts) {
        if (layout.layout == PixelLayout::trueColor) continue;  // TrueColorAtLevel's
        for (const OptionEntry& option : optionsLeadingTo(ConversionKind::dithered)) {
            SCOPED_TRACE(testing::Message() << layout.name << " " << option.word);
            for (std::uint32_t shape = 0; shape < 2; ++shape) {
                TestPicture picture;
                picture.version = 5;
                picture.bitsPerPixel = layout.bitsPerPixel;
                picture.planes = static_cast<std::uint8_t>(layout.planes);
                picture.width = static_cast<std::uint16_t>(200 + random() % 300);
                picture.height = static_cast<std::uint16_t>(9 + random() % 12);  // the rows come round again
                const std::uint32_t needed = (picture.width * layout.bitsPerPixel + 7) / 8;
                picture.bytesPerPlaneLine = static_cast<std::uint16_t>(needed + shape);  // one odd, one even, or so
                putGrayPalette(layout, picture, random);
                for (std::uint32_t y = 0; y < picture.height; ++y) {
                    Bytes line(picture.bytesPerPlaneLine * layout.planes);
                    for (std::uint8_t& byte : line) byte = static_cast<std::uint8_t>(random() % 3 == 0 ? 0 : random());
                    picture.lines.push_back(line);
                }
                GrayTable table{};
                if (!programGrayTable(picture, option.chosen, table)) {
                    EXPECT_FALSE(option.chosen.assumeGrayPalette) << "a gray ramp serves every picture";
                    continue;
                }
                expectRunGivesThePlainLines(picture, layout.layout, option.word,
                                            thresholdMatrixFor(option.chosen.matrix), table, 0xA5);
            }
        }
    }
}

// True colour at each level by name: a level this processor lacks is
// reported skipped. Single lines of random bytes under random tables (some
// of them rising, so that the level bounds are used, some not), and
// whole runs of photo-like pictures with each dithering option, against the
// plain form of the luminance rule.
class TrueColorAtLevel : public DitherAtLevel {};

// A table under which the kernels compare weighted sums with each column's
// bound (when it never falls over levels 0..63, as the program's own tables,
// the level or its gamma correction, never do) or look each level up.
GrayTable trueColourTable(std::mt19937& random, std::uint32_t caseNumber) {
    GrayTable table = randomTable(random, caseNumber % 2 == 0);
    switch (caseNumber % 5) {
        case 0:  // falls somewhere: looked up
            break;
        case 3:  // every level black, or every level white: the bounds at their ends
            table.fill(caseNumber % 2 == 0 ? 0 : 63);
            break;
        default:
            std::sort(table.begin(), table.begin() + 64);
            break;
    }
    return table;
}

TEST_P(TrueColorAtLevel, LinesGiveThePlainBytes) {
    ASSERT_EQ(selectedLevel(), GetParam());
    std::mt19937 random(24);
    std::vector<std::uint8_t> block(65536);
    std::vector<std::uint8_t> expected(65536);
    const Layout trueColour = colourLayouts.back();
    std::uint32_t caseNumber = 0;
    for (const LineCase& lineCase : lineCases(trueColour, random)) {
        ++caseNumber;
        const ThresholdMatrix& matrix = matrixOfCase(caseNumber);
        const GrayTable table = trueColourTable(random, caseNumber);
        DitherTables tables;
        buildDitherTables(tables, table, matrix);
        std::vector<std::uint8_t> original(65536);
        for (std::uint8_t& byte : original) byte = static_cast<std::uint8_t>(random());
        if (caseNumber % 4 == 1) {  // the extremes of every channel, where a rounding error would show
            for (std::uint8_t& byte : original) byte = random() % 2 ? 255 : 0;
        }
        const std::uint32_t stride = lineCase.fileBytes + (lineCase.fileBytes & 1);
        for (std::uint32_t row = 0; row < 8; ++row) {
            SCOPED_TRACE(testing::Message() << "bytes per plane line " << lineCase.fileBytes << ", width "
                                            << lineCase.width << ", row " << row);
            expected = original;
            LineSource line{expected.data(), stride, lineCase.fileBytes, 3, (lineCase.width + 7) / 8};
            plain::ditherLine(PixelLayout::trueColor, line, matrix.data() + 8 * row, table);
            block = original;
            line.workSegment = block.data();
            lineKernelFor(PixelLayout::trueColor, 3)(line, tables, row);
            ASSERT_EQ(block, expected);
        }
    }
}

TEST_P(TrueColorAtLevel, EveryColourGivesItsLevel) {
    // All 16,777,216 colours, 21,840 a line, under a table that is the level
    // itself: each output bit is one comparison of the plain luminance.
    GrayTable identity{};
    for (std::uint32_t v = 0; v < 64; ++v) identity[v] = static_cast<std::uint8_t>(v);
    const std::uint32_t stride = 21840;
    std::vector<std::uint8_t> block(65536);
    std::uint32_t lineNumber = 0;
    for (std::uint32_t colour = 0; colour < (1u << 24); colour += stride, ++lineNumber) {
        for (std::uint32_t x = 0; x < stride; ++x) {
            const std::uint32_t c = (colour + x) & 0xFFFFFF;
            block[x] = static_cast<std::uint8_t>(c >> 16);
            block[stride + x] = static_cast<std::uint8_t>(c >> 8);
            block[2 * stride + x] = static_cast<std::uint8_t>(c);
        }
        const ThresholdMatrix& matrix = matrixOfCase(lineNumber);
        const std::uint32_t row = lineNumber % 8;
        DitherTables tables;
        buildDitherTables(tables, identity, matrix);
        std::vector<std::uint8_t> expected = block;
        LineSource line{expected.data(), stride, stride, 3, stride / 8};
        plain::ditherLine(PixelLayout::trueColor, line, matrix.data() + 8 * row, identity);
        std::vector<std::uint8_t> work = block;
        line.workSegment = work.data();
        lineKernelFor(PixelLayout::trueColor, 3)(line, tables, row);
        ASSERT_EQ(work, expected) << "colours from " << colour;
    }
}

TEST_P(TrueColorAtLevel, WholeRunsGiveThePlainLines) {
    std::mt19937 random(11);
    for (const OptionEntry& option : optionsLeadingTo(ConversionKind::dithered)) {
        SCOPED_TRACE(option.word);
        TestPicture picture;
        picture.bitsPerPixel = 8;
        picture.planes = 3;
        picture.width = static_cast<std::uint16_t>(150 + random() % 200);
        picture.height = 11;
        picture.bytesPerPlaneLine = static_cast<std::uint16_t>(picture.width + random() % 2);
        for (std::uint32_t y = 0; y < picture.height; ++y) {
            Bytes line(3 * picture.bytesPerPlaneLine);
            for (std::uint8_t& byte : line) byte = static_cast<std::uint8_t>(random());
            picture.lines.push_back(line);
        }
        // The table of the option: the plain rule of the gray levels is checked elsewhere.
        PictureGeometry geometry;
        geometry.bitsPerPixel = 8;
        geometry.planeCount = 3;
        InputStream unused;
        GrayTable table{};
        buildGrayTable(table, nullptr, geometry, ditherSettingsFor(option.chosen), unused);
        const ThresholdMatrix& matrix = thresholdMatrixFor(option.chosen.matrix);
        expectRunGivesThePlainLines(picture, PixelLayout::trueColor, option.word, matrix, table, 0x5A);
    }
}

std::string levelNameOf(const ::testing::TestParamInfo<Level>& info) {
    return nameOfLevel(info.param);
}

INSTANTIATE_TEST_SUITE_P(Levels, DitherAtLevel, ::testing::ValuesIn(architectureLevels()), levelNameOf);
INSTANTIATE_TEST_SUITE_P(Levels, TrueColorAtLevel, ::testing::ValuesIn(architectureLevels()), levelNameOf);

}  // namespace
