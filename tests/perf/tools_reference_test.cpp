// The gray synthesis and the expansion against their plain forms, kept here
// as they were before the speed work: random rows of every width give the
// same four plane lines, and random gray lines with every pattern, matrix and
// matrix row give the same output row, byte for byte, at every level of
// vector instructions.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "dither/matrices.h"
#include "picture/decoder.h"
#include "picture/encoder.h"
#include "picture/header.h"
#include "support/fake_platform.h"
#include "support/pictures.h"
#include "tools/expansion.h"
#include "tools/expansion_factor.h"
#include "tools/gray_synthesis.h"

namespace {

// ---- The plain forms -------------------------------------------------------

namespace plain {

// Moves bit i of the low 16 bits to bit 4i, so each pixel gets a four-bit lane of its own in which
// small sums can grow without touching its neighbours. Each step halves the groups: bytes 32 bits
// apart, nibbles 16 apart, pairs 8 apart, then single bits 4 apart. For example 0x0003 becomes
// 0x11, and 0x0101 sets bits 0 and 32.
constexpr std::uint64_t spreadToLanes(std::uint64_t bits) {
    bits &= 0xFFFF;
    bits = (bits | bits << 24) & 0x000000FF000000FFull;
    bits = (bits | bits << 12) & 0x000F000F000F000Full;
    bits = (bits | bits << 6) & 0x0303030303030303ull;
    bits = (bits | bits << 3) & 0x1111111111111111ull;
    return bits;
}

// The reverse of spreadToLanes for eight lanes: the lowest bit of lane i becomes bit i of the
// byte. The first mask drops the three upper bits of each lane, so a caller may pass whole levels
// shifted right by the bit it wants.
constexpr std::uint8_t gatherLanes(std::uint32_t lanes) {
    lanes &= 0x11111111u;
    lanes = (lanes | lanes >> 3) & 0x03030303u;
    lanes = (lanes | lanes >> 6) & 0x000F000Fu;
    lanes = (lanes | lanes >> 12) & 0x000000FFu;
    return static_cast<std::uint8_t>(lanes);
}

// Lines up ten pixels: lane 9 is the last pixel of the left byte, lanes 8 to 1 are the centre byte
// from its first pixel to its last, and lane 0 is the first pixel of the right byte. With left
// 0x01, centre 0x80 and right 0x00 the ten bits are 0x300, which fills lanes 9 and 8.
constexpr std::uint64_t rowLanes(std::uint8_t left, std::uint8_t centre, std::uint8_t right) {
    return spreadToLanes(static_cast<std::uint64_t>(left & 1u) << 9 |
                         static_cast<std::uint64_t>(centre) << 1 | right >> 7);
}

// Adds to each lane its two neighbours once and itself twice, at most 4 in a lane. Only lanes 1 to
// 8 have both neighbours in the ten pixels, so only those sums are complete.
constexpr std::uint64_t weighRow(std::uint64_t lanes) {
    return (lanes >> 4) + 2 * lanes + (lanes << 4);
}

void synthesizeByte(const std::array<std::uint8_t, 9>& n, std::uint8_t* planes, std::uint32_t planeStride) {
    std::uint64_t above = rowLanes(n[0], n[1], n[2]);
    std::uint64_t own = rowLanes(n[3], n[4], n[5]);
    std::uint64_t below = rowLanes(n[6], n[7], n[8]);
    // The weights come to 1 2 1, 2 3 2, 1 2 1. Taking own away once brings the total from 16 down
    // to 15, the most a four-bit lane can hold; an all-ones neighbourhood would otherwise carry
    // into the next pixel.
    std::uint64_t levels = weighRow(above) + 2 * weighRow(own) - own + weighRow(below);
    // Shifting out lane 0 and keeping 32 bits leaves lanes 1 to 8, the centre byte's own pixels,
    // with the last pixel in the lowest lane.
    auto pixels = static_cast<std::uint32_t>(levels >> 4);
    for (std::uint32_t k = 0; k < kGrayPlaneCount; ++k) {
        // Plane k takes bit k of every level, so plane 0 holds the lowest bit. A level of 5 sets
        // its pixel in planes 0 and 2.
        planes[k * planeStride] = gatherLanes(pixels >> k);
    }
}

// The line loop, with the rows handed in rather than taken from the window.
void synthesizeLine(const std::uint8_t* above, const std::uint8_t* current, const std::uint8_t* below,
                    std::uint32_t widthBytes, std::uint8_t* graySegment, std::uint32_t outputBytesPerPlaneLine) {
    // The width must be at least 1, since 0 would wrap round to the largest value.
    const std::uint32_t last = widthBytes - 1;
    std::array<std::uint8_t, 9> n{};
    for (std::uint32_t x = 0; x <= last; ++x) {
        if (x == 0) {
            // At the left edge all three rows take their neighbour from the current line. rowLanes
            // uses only the lowest bit of it, so the pixel that stands in is the eighth of the
            // first byte, not the first.
            n[0] = n[3] = n[6] = current[0];
        } else {
            n[0] = above[x - 1];
            n[3] = current[x - 1];
            n[6] = below[x - 1];
        }
        n[1] = above[x];
        n[4] = current[x];
        n[7] = below[x];
        if (x == last) {
            // Likewise at the right edge, where only the top bit counts: the first pixel of the
            // last byte stands in for all three rows.
            n[2] = n[5] = n[8] = current[x];
        } else {
            n[2] = above[x + 1];
            n[5] = current[x + 1];
            n[8] = below[x + 1];
        }
        synthesizeByte(n, graySegment + x, outputBytesPerPlaneLine);
    }
}

// Four times the level, except that level 15 gives 63 and not 60, so that full white also passes
// thresholds of 61 to 63.
constexpr std::array<std::uint8_t, 16> grayByLevel = {
     0,  4,  8, 12, 16, 20, 24, 28,
    32, 36, 40, 44, 48, 52, 56, 63,
};

// The row loop, with the gray line, its stride and the row handed in.
void expandRow(const std::uint8_t* plane, std::uint32_t stride, const ExpansionPattern& pattern,
               const std::uint8_t* thresholds, std::uint8_t* out) {
    std::uint32_t column = 0;
    std::uint32_t built = 0;
    std::uint32_t byte = 0;
    for (std::uint32_t x = 0; x < stride; ++x) {
        const std::uint32_t p0 = plane[x];
        const std::uint32_t p1 = plane[stride + x];
        const std::uint32_t p2 = plane[2 * stride + x];
        const std::uint32_t p3 = plane[3 * stride + x];
        for (std::uint32_t i = 0; i < 8; ++i) {
            const std::uint32_t bit = 7 - i;
            std::uint32_t level = (p0 >> bit & 1) | (p1 >> bit & 1) << 1 | (p2 >> bit & 1) << 2 |
                                  (p3 >> bit & 1) << 3;
            std::uint8_t gray = grayByLevel[level];
            for (std::uint32_t repeat = pattern[i]; repeat != 0; --repeat) {
                // A gray equal to its threshold gives a one. The column counts output pixels, not
                // source pixels, so the repeats of one source pixel meet different thresholds. Old
                // bits shifted up in the word do no harm, as only its low eight are stored.
                byte = byte << 1 | (gray >= thresholds[column % 8] ? 1u : 0u);
                ++column;
                if (++built == 8) {
                    *out++ = static_cast<std::uint8_t>(byte);
                    byte = 0;
                    built = 0;
                }
            }
        }
    }
    // Pixels left over are moved to the top of the last byte with zeros after them: three pixels
    // 101 are written as 0xA0.
    if (built != 0) *out = static_cast<std::uint8_t>(byte << (8 - built));
}

}  // namespace plain

// ---- Random rows -----------------------------------------------------------

using Random = std::mt19937;

// Every level of vector instructions this processor runs, the plainest first;
// the best one again when the test is done.
struct EveryLevel {
    // A failed ASSERT returns from the test at once, and the destructor still puts the best level
    // back for the tests that follow.
    ~EveryLevel() { setStreamLevel(bestStreamLevel()); }
    std::vector<StreamLevel> levels() const {
        std::vector<StreamLevel> all;
        // Counting through int needs the levels to have consecutive values. The portable level
        // always comes first, which the whole-file test relies on.
        for (auto level = static_cast<int>(StreamLevel::portable); level <= static_cast<int>(bestStreamLevel());
             ++level) {
            all.push_back(static_cast<StreamLevel>(level));
        }
        return all;
    }
};

std::uint32_t uniform(Random& random, std::uint32_t low, std::uint32_t high) {
    return std::uniform_int_distribution<std::uint32_t>(low, high)(random);
}

// Black-and-white bytes: all white, all black, noise, or stretches of each.
void fillRow(Random& random, std::uint32_t kind, std::uint8_t* row, std::uint32_t length) {
    for (std::uint32_t i = 0; i < length; ++i) {
        switch (kind % 4) {
            case 0: row[i] = 0xFF; break;
            case 1: row[i] = 0x00; break;
            case 2: row[i] = static_cast<std::uint8_t>(uniform(random, 0, 255)); break;
            // Stretches of seven bytes: bytes 0 to 6 are white, 7 to 13 noise, and so on.
            default: row[i] = (i / 7) % 2 == 0 ? 0xFF : static_cast<std::uint8_t>(uniform(random, 0, 255)); break;
        }
    }
}

TEST(ToolsReference, GrayRowGivesThePlainFormsPlanes) {
    EveryLevel every;
    for (StreamLevel level : every.levels()) {
        SCOPED_TRACE("level " + std::to_string(static_cast<int>(level)));
        setStreamLevel(level);
        // Seeded anew for each level, so that every level meets the same cases and a case number
        // means the same rows at each.
        Random random(32);
        for (std::uint32_t n = 0; n < 400; ++n) {
            // Every width up to 80 bytes, then some wide and many narrow.
            std::uint32_t widthBytes =
                n < 80 ? n + 1 : n % 10 == 0 ? uniform(random, 1000, 8192) : uniform(random, 1, 300);
            SCOPED_TRACE("case " + std::to_string(n) + ", " + std::to_string(widthBytes) + " bytes");
            // The rows with room on both sides, which neither form may read.
            Bytes rows(3 * (widthBytes + 64));
            // Each row has 32 spare bytes before it and 32 after it, hence the 64 between one row
            // and the next.
            std::uint8_t* above = rows.data() + 32;
            std::uint8_t* current = above + widthBytes + 64;
            std::uint8_t* below = current + widthBytes + 64;
            // The spare bytes are filled as well, so a read beyond a row can show up as a
            // difference in the planes.
            fillRow(random, uniform(random, 0, 5), rows.data(), static_cast<std::uint32_t>(rows.size()));
            for (std::uint8_t* row : {above, current, below}) fillRow(random, uniform(random, 0, 7), row, widthBytes);
            // The first and last line of a picture stand in for their missing rows.
            const std::uint8_t* rowAbove = n % 5 == 1 ? current : above;
            const std::uint8_t* rowBelow = n % 5 == 2 ? current : below;
            const std::uint32_t stride = widthBytes + uniform(random, 0, 3);
            Bytes fast(4 * stride + 64, 0x5A);
            Bytes plainPlanes = fast;
            synthesizeGrayRow(rowAbove, current, rowBelow, widthBytes, fast.data(), stride);
            plain::synthesizeLine(rowAbove, current, rowBelow, widthBytes, plainPlanes.data(), stride);
            // Both buffers start out alike and are compared whole, so a write into the gap between
            // planes or into the 64 bytes after them fails too.
            ASSERT_TRUE(fast == plainPlanes);
        }
    }
}

// A pattern as the factor builds it: every slot d, some raised to d + 1.
ExpansionPattern randomPattern(Random& random, std::uint32_t n) {
    ExpansionPattern pattern;
    pattern.fill(static_cast<std::uint8_t>(1 + n % 9));
    for (std::uint8_t& slot : pattern) {
        if (uniform(random, 0, 2) == 0) ++slot;
    }
    // All ones would leave the width as it is. With this the slot sum runs from 9 to 80.
    if (pattern == ExpansionPattern{1, 1, 1, 1, 1, 1, 1, 1}) pattern[3] = 2;
    return pattern;
}

TEST(ToolsReference, ExpandedRowGivesThePlainFormsRow) {
    EveryLevel every;
    for (StreamLevel level : every.levels()) {
        SCOPED_TRACE("level " + std::to_string(static_cast<int>(level)));
        setStreamLevel(level);
        Random random(40);
        const ThresholdMatrix* matrices[] = {&bayerMatrix, &spiralMatrix, &textMatrix};
        // Shared by all cases and levels, so preparing the tables must leave nothing of the
        // previous pattern or matrix that matters.
        static ExpansionTables tables;
        for (std::uint32_t n = 0; n < 160; ++n) {
            const ExpansionPattern pattern = randomPattern(random, n);
            std::uint32_t slotSum = 0;
            for (std::uint8_t slot : pattern) slotSum += slot;
            // The gray line's even stride, as wide as the output row allows.
            const std::uint32_t widest = 65535 / slotSum / 2 * 2;
            // Every eighth case is as wide as 65535 pixels allow: a slot sum of 9 gives a stride
            // of 7280 and 65520 pixels. The others have even strides of 2 to 120 bytes.
            std::uint32_t stride = n % 8 == 0 ? widest : 2 * uniform(random, 1, std::min(widest / 2, 60u));
            const ThresholdMatrix& matrix = *matrices[n % 3];
            SCOPED_TRACE("case " + std::to_string(n) + ", stride " + std::to_string(stride) + ", slot sum " +
                         std::to_string(slotSum));
            Bytes grayLine(4 * stride);
            for (std::uint32_t plane = 0; plane < 4; ++plane) {
                fillRow(random, uniform(random, 0, 7), grayLine.data() + plane * stride, stride);
            }
            // The output row's geometry as the second pass has it.
            PictureGeometry g;
            const std::uint32_t width = stride * slotSum;
            // The row is rounded up to 16 pixels. Stride 2 with slot sum 9 gives 18 pixels,
            // rounded to 32: 4 output bytes, 14 pad pixels and an expanded stride of 32.
            const std::uint32_t rounded = (width + 15) / 16 * 16;
            g.outputBytesPerPlaneLine = rounded / 8;
            computePadMask(g, g.outputBytesPerPlaneLine, rounded - width, 1);
            const std::uint32_t expandedStride = (g.outputBytesPerPlaneLine + 31) / 32 * 32;
            Bytes expanded(4 * expandedStride + 16, 0x77);
            Bytes fastRow(expandedStride, 0x33);
            Bytes plainRow = fastRow;
            prepareExpansionTables(tables, pattern, matrix);
            // Expanded once for all eight matrix rows, so the dithering must leave the expanded
            // line unchanged.
            expandGrayLine(tables, grayLine.data(), stride, expanded.data(), expandedStride);
            for (std::uint32_t matrixRow = 0; matrixRow < 8; ++matrixRow) {
                SCOPED_TRACE("matrix row " + std::to_string(matrixRow));
                ditherExpandedRow(tables, matrixRow, expanded.data(), expandedStride, g.outputBytesPerPlaneLine,
                                  fastRow.data());
                plain::expandRow(grayLine.data(), stride, pattern, matrix.data() + matrixRow * 8, plainRow.data());
                // The pad step makes the pixels after the width white in both.
                padPlaneLine(g, fastRow.data());
                padPlaneLine(g, plainRow.data());
                // Only the output row's own bytes are compared; what lies between them and the
                // expanded stride is left unchecked.
                ASSERT_EQ(std::memcmp(fastRow.data(), plainRow.data(), g.outputBytesPerPlaneLine), 0);
            }
        }
    }
}

// Shapes and noise, as black-and-white shapes and photographs have them.
std::uint8_t shapesAndNoise(std::uint32_t line, std::uint32_t byte) {
    // The noise depends on line and byte alone, so the pictures are the same in every run; the
    // unsigned products simply wrap.
    std::uint32_t h = (line * 0x9E3779B1u) ^ (byte * 0x85EBCA77u);
    h ^= h >> 13;
    if ((line / 9 + byte / 5) % 3 == 0) return static_cast<std::uint8_t>(h);
    return (line / 7 + byte / 3) % 2 == 0 ? 0xFF : 0x00;
}

TEST(ToolsReference, WholeConversionsGiveTheSameFilesAtEveryLevel) {
    struct Conversion {
        const char* name;
        Bytes input;
        std::string keys;  // the option and what follows it
    };
    // None of the three pictures has lines that are already even and full: 1001 pixels leave 7 pad
    // bits in 126 bytes, and 333 and 39 are odd byte counts. The copying conversions therefore
    // have work to do and write a file.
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
    EveryLevel every;
    for (const Conversion& conversion : conversions) {
        SCOPED_TRACE(conversion.name);
        Bytes first;
        for (StreamLevel level : every.levels()) {
            SCOPED_TRACE("level " + std::to_string(static_cast<int>(level)));
            setStreamLevel(level);
            FakeWorld& world = installFakePlatform();
            world.files["IN.QVF"] = conversion.input;
            RunResult result = runInMemory("IN.QVF OUT.QVF", conversion.keys);
            Bytes output = world.files["OUT.QVF"];
            // Restored before the checks, because a failing ASSERT would leave the test with the
            // fake platform still installed. The output has been copied out by then.
            restorePlatform();
            ASSERT_EQ(result.status, 0) << result.screen;
            if (level == StreamLevel::portable) {
                first = output;
                // Looking up a file that was never written gives empty bytes, and without this
                // check empty outputs would pass as equal at every level.
                ASSERT_FALSE(first.empty());
            } else {
                ASSERT_TRUE(output == first);
            }
        }
    }
}

}  // namespace
