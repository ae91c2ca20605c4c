// The gray synthesis and the expansion at every level against their plain
// forms: random rows of every width give the same four plane lines, random
// gray lines with every pattern, matrix and matrix row the same output row,
// and whole conversions the portable level's files, byte for byte.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "dither/dither_kernels.h"
#include "dither/matrices.h"
#include "picture/decoder.h"
#include "picture/encoder.h"
#include "picture/header.h"
#include "simd/levels.h"
#include "support/fake_platform.h"
#include "support/pictures.h"
#include "tools/expansion.h"
#include "tools/expansion_factor.h"
#include "tools/gray_synthesis.h"
#include "tools/tool_kernels.h"

namespace {

// ---- Random rows -----------------------------------------------------------

using Random = std::mt19937;

// Each test at each level of this architecture, the dithering's kernels as
// well; a level the processor lacks is skipped by name.
class ToolsReference : public ::testing::TestWithParam<Level> {
protected:
    void SetUp() override {
        if (!processorRuns(GetParam())) GTEST_SKIP() << "level " << nameOfLevel(GetParam()) << " not on this processor";
        useLevel(GetParam());
    }
    void TearDown() override { useLevel(processorLevel()); }
    static void useLevel(Level level) { selectLevel(level); }
};

std::uint32_t uniform(Random& random, std::uint32_t low, std::uint32_t high) {
    return std::uniform_int_distribution<std::uint32_t>(low, high)(random);
}

// Black-and-white bytes: all white, all black, noise, or stretches of each.
void fillRow(Random& random, std::uint32_t kind, std::uint8_t* row, std::uint32_t length) {
    for (std::uint32_t i = 0; i < length; ++i) {
        switch (kind % 4) {
            case 0:
                row[i] = 0xFF;
                break;
            case 1:
                row[i] = 0x00;
                break;
            case 2:
                row[i] = static_cast<std::uint8_t>(uniform(random, 0, 255));
                break;
            default:
                row[i] = (i / 7) % 2 == 0 ? 0xFF : static_cast<std::uint8_t>(uniform(random, 0, 255));
                break;
        }
    }
}

TEST_P(ToolsReference, GrayRowGivesThePlainFormsPlanes) {
    Random random(32);
    for (std::uint32_t n = 0; n < 400; ++n) {
        // Every width up to 80 bytes, then some wide and many narrow.
        std::uint32_t widthBytes = n < 80 ? n + 1 : n % 10 == 0 ? uniform(random, 1000, 8192) : uniform(random, 1, 300);
        SCOPED_TRACE("case " + std::to_string(n) + ", " + std::to_string(widthBytes) + " bytes");
        // The rows with room on both sides, which neither form may read.
        Bytes rows(3 * (widthBytes + 64));
        std::uint8_t* above = rows.data() + 32;
        std::uint8_t* current = above + widthBytes + 64;
        std::uint8_t* below = current + widthBytes + 64;
        fillRow(random, uniform(random, 0, 5), rows.data(), static_cast<std::uint32_t>(rows.size()));
        for (std::uint8_t* row : {above, current, below}) fillRow(random, uniform(random, 0, 7), row, widthBytes);
        // The first and last line of a picture stand in for their missing rows.
        const std::uint8_t* rowAbove = n % 5 == 1 ? current : above;
        const std::uint8_t* rowBelow = n % 5 == 2 ? current : below;
        const std::uint32_t stride = widthBytes + uniform(random, 0, 3);
        Bytes fast(4 * stride + 64, 0x5A);
        Bytes plainPlanes = fast;
        synthesizeGrayRow(toolKernels(), rowAbove, current, rowBelow, widthBytes, fast.data(), stride);
        synthesizeGrayRowPlain(rowAbove, current, rowBelow, widthBytes, plainPlanes.data(), stride);
        ASSERT_TRUE(fast == plainPlanes);
    }
}

// A pattern as the factor builds it: every slot d, some raised to d + 1.
// Every tenth is a whole factor, 2 to 10, whose source bytes give whole bytes.
ExpansionPattern randomPattern(Random& random, std::uint32_t n) {
    ExpansionPattern pattern;
    if (n % 10 == 9) {
        pattern.fill(static_cast<std::uint8_t>(2 + n / 10 % 9));
        return pattern;
    }
    pattern.fill(static_cast<std::uint8_t>(1 + n % 9));
    for (std::uint8_t& slot : pattern) {
        if (uniform(random, 0, 2) == 0) ++slot;
    }
    if (pattern == ExpansionPattern{1, 1, 1, 1, 1, 1, 1, 1}) pattern[3] = 2;
    return pattern;
}

TEST_P(ToolsReference, ExpandedRowGivesThePlainFormsRow) {
    Random random(40);
    static ExpansionTables tables;
    for (std::uint32_t n = 0; n < 160; ++n) {
        const ExpansionPattern pattern = randomPattern(random, n);
        std::uint32_t slotSum = 0;
        for (std::uint8_t slot : pattern) slotSum += slot;
        // The gray line's even stride, as wide as the output row allows.
        const std::uint32_t widest = 65535 / slotSum / 2 * 2;
        std::uint32_t stride = n % 8 == 0 ? widest : 2 * uniform(random, 1, std::min(widest / 2, 60u));
        // Whole factors gather source bytes in twos or fours: half of them
        // with two bytes left over.
        if (n % 20 == 19 && stride % 4 == 0) stride -= 2;
        const ThresholdMatrix& matrix = *matrixTable[n % matrixTable.size()].thresholds;
        SCOPED_TRACE("case " + std::to_string(n) + ", stride " + std::to_string(stride) + ", slot sum " +
                     std::to_string(slotSum));
        Bytes grayLine(4 * stride);
        for (std::uint32_t plane = 0; plane < 4; ++plane) {
            fillRow(random, uniform(random, 0, 7), grayLine.data() + plane * stride, stride);
        }
        // The output row's geometry as the second pass has it.
        OutputLine g;
        const std::uint32_t width = stride * slotSum;
        const std::uint32_t rounded = (width + 15) / 16 * 16;
        g.bytesPerPlaneLine = rounded / 8;
        computePadMask(g, g.bytesPerPlaneLine, rounded - width, 1);
        const std::uint32_t expandedStride = (g.bytesPerPlaneLine + 31) / 32 * 32;
        Bytes expanded(4 * expandedStride + 16, 0x77);
        Bytes fastRow(expandedStride, 0x33);
        Bytes plainRow = fastRow;
        prepareExpansionTables(tables, pattern, matrix);
        expandGrayLine(tables, grayLine.data(), stride, expanded.data(), expandedStride);
        for (std::uint32_t matrixRow = 0; matrixRow < 8; ++matrixRow) {
            SCOPED_TRACE("matrix row " + std::to_string(matrixRow));
            ditherExpandedRow(tables, matrixRow, expanded.data(), expandedStride, g.bytesPerPlaneLine, fastRow.data());
            expandRowPlain(grayLine.data(), stride, pattern, matrix.data() + matrixRow * 8, plainRow.data());
            // The pad step makes the pixels after the width white in both.
            padPlaneLine(g, fastRow.data());
            padPlaneLine(g, plainRow.data());
            ASSERT_EQ(std::memcmp(fastRow.data(), plainRow.data(), g.bytesPerPlaneLine), 0);
        }
    }
}

// Shapes and noise, as black-and-white shapes and photographs have them.
std::uint8_t shapesAndNoise(std::uint32_t line, std::uint32_t byte) {
    std::uint32_t h = (line * 0x9E3779B1u) ^ (byte * 0x85EBCA77u);
    h ^= h >> 13;
    if ((line / 9 + byte / 5) % 3 == 0) return static_cast<std::uint8_t>(h);
    return (line / 7 + byte / 3) % 2 == 0 ? 0xFF : 0x00;
}

TEST_P(ToolsReference, WholeConversionsGiveThePortableLevelsFiles) {
    struct Conversion {
        const char* name;
        Bytes input;
        std::string keys;  // the option and what follows it
    };
    const Bytes blackAndWhite = encodePicture(makePicture(1, 1, 1001, 70, 126, shapesAndNoise));
    const Bytes colour = encodePicture(makePicture(8, 1, 333, 40, 333, shapesAndNoise));
    const Bytes planar = encodePicture(makePicture(1, 4, 301, 40, 39, shapesAndNoise));
    const Conversion conversions[] = {
        {"widened black and white", blackAndWhite, "R\r"},
        {"raw black and white", blackAndWhite, "U\r"},
        {"gray synthesis", blackAndWhite, "G\r"},
        {"expansion by 4", blackAndWhite, "EB\r4\r"},
        {"expansion by 2.5", blackAndWhite, "ES\r2.5\r"},
        {"expansion by 1.33", blackAndWhite, "ET\r1.33\r"},
        {"kept colour", colour, "C\r"},
        {"raw colour", colour, "U\r"},
        {"dithered colour", colour, "B\r"},
        {"kept planes", planar, "C\r"},
    };
    auto convert = [](const Conversion& conversion) {
        FakeWorld& world = installFakePlatform();
        world.files["IN.QVF"] = conversion.input;
        RunResult result = runInMemory("IN.QVF OUT.QVF", conversion.keys);
        Bytes output = world.files["OUT.QVF"];
        restorePlatform();
        EXPECT_EQ(result.status, 0) << result.screen;
        return output;
    };
    for (const Conversion& conversion : conversions) {
        SCOPED_TRACE(conversion.name);
        useLevel(Level::portable);
        const Bytes portable = convert(conversion);
        ASSERT_FALSE(portable.empty());
        useLevel(GetParam());
        ASSERT_TRUE(convert(conversion) == portable);
    }
}

INSTANTIATE_TEST_SUITE_P(Levels, ToolsReference, ::testing::ValuesIn(architectureLevels()),
                         [](const ::testing::TestParamInfo<Level>& info) {
                             return std::string(nameOfLevel(info.param));
                         });

}  // namespace
