// The colours of a decoded line, as the web module's preview shows them: each
// layout's pixel values unpacked as the dithering reads them, and the palette
// the gray table would take (a default forced or chosen, the header's, a ramp
// for values without colours), every column or every step-th.
#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "dither/gray_table.h"
#include "dither/line_colors.h"
#include "picture/decoder.h"
#include "picture/streams.h"
#include "support/fake_platform.h"
#include "support/pictures.h"

namespace {

constexpr std::uint16_t kWidth = 24;

struct Case {
    const char* what;
    std::uint8_t bitsPerPixel;
    std::uint8_t planes;
    std::uint8_t version;
    // Value 1's colour, which tells the palette source apart; none for a ramp.
    bool hasPalette;
    std::array<std::uint8_t, 3> colorOfOne;
};

// Header palettes hold (10 i, 20 i, 30 i) at index i: value 1 is (10, 20, 30).
const Case cases[] = {
    {"4 colours in one plane take the default whatever the header holds", 2, 1, 5, true, {170, 0, 0}},
    {"4 colours in 2 planes with a palette take the header's", 1, 2, 5, true, {10, 20, 30}},
    {"8 colours without a palette take the default", 1, 3, 3, true, {0, 0, 255}},
    {"16 colours in 4 planes without a palette take the default", 1, 4, 3, true, {0, 0, 170}},
    {"16 packed colours with a palette take the header's", 4, 1, 5, true, {10, 20, 30}},
    {"16 colours of 2 bits in 2 planes take the header's", 2, 2, 5, true, {10, 20, 30}},
    {"64 colours have no palette: an even ramp", 2, 3, 5, false, {}},
};

std::uint32_t valueAt(std::uint32_t x, std::uint32_t colors) {
    return (x * 7 + 3) % colors;
}

// The line's bytes for the values, packed by the rules of each layout (plane
// p holding bit p, or bits 2p + 1 and 2p, of each value).
Bytes packedLine(const Case& c, std::uint16_t bytesPerPlaneLine) {
    const std::uint32_t colors = 1u << (c.bitsPerPixel * c.planes);
    Bytes line(std::size_t{bytesPerPlaneLine} * c.planes, 0);
    for (std::uint32_t x = 0; x < kWidth; ++x) {
        const std::uint32_t value = valueAt(x, colors);
        for (std::uint32_t p = 0; p < c.planes; ++p) {
            const std::uint32_t bits = (value >> (p * c.bitsPerPixel)) & ((1u << c.bitsPerPixel) - 1);
            const std::uint32_t bit = x * c.bitsPerPixel;
            line[p * bytesPerPlaneLine + bit / 8] |= static_cast<std::uint8_t>(bits << (8 - c.bitsPerPixel - bit % 8));
        }
    }
    return line;
}

class LineColorsTest : public ::testing::Test {
protected:
    void SetUp() override { installFakePlatform(); }
    void TearDown() override { restorePlatform(); }
};

TEST_F(LineColorsTest, EachLayoutShowsItsValuesInThePalettesColours) {
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto bytesPerPlaneLine = static_cast<std::uint16_t>((kWidth * c.bitsPerPixel + 15) / 16 * 2);
        TestPicture picture = makePicture(c.bitsPerPixel, c.planes, kWidth, 1, bytesPerPlaneLine,
                                          [](std::uint32_t, std::uint32_t) -> std::uint8_t { return 0; });
        picture.version = c.version;
        for (std::size_t i = 0; i < picture.colorMap.size(); ++i) {
            picture.colorMap[i] = static_cast<std::uint8_t>(10 * (i / 3) * (i % 3 + 1));
        }
        picture.lines[0] = packedLine(c, bytesPerPlaneLine);
        InputStream input;
        PictureGeometry geometry;
        const HeaderFields header = openPictureInWorld("in.QVF", encodePicture(picture), input, geometry);
        HeaderFields widened = header;
        OutputLine outputLine;
        deriveLineGeometry(widened, geometry, outputLine);
        LineColors colors;
        colors.hasPalette = pictureColors(header, geometry, input, colors.rgb);
        ASSERT_EQ(colors.hasPalette, c.hasPalette);
        if (c.hasPalette) {
            EXPECT_EQ((std::array<std::uint8_t, 3>{colors.rgb[3], colors.rgb[4], colors.rgb[5]}), c.colorOfOne);
        }
        std::vector<std::uint8_t> block(kWorkSegmentSize);
        startInputLines(input);
        decodeLine(input, geometry, block.data());

        const std::uint32_t count = 1u << (c.bitsPerPixel * c.planes);
        for (std::uint32_t step : {1u, 5u}) {
            const std::uint32_t shown = (kWidth - 2 + step - 1) / step;
            std::vector<std::uint8_t> rgba(4 * shown);
            lineColors(colors, geometry, block.data(), 2, shown, step, rgba.data());
            for (std::uint32_t i = 0; i < shown; ++i) {
                const std::uint32_t value = valueAt(2 + i * step, count);
                std::array<std::uint8_t, 4> expected{};
                for (std::uint32_t k = 0; k < 3; ++k) {
                    expected[k] =
                        c.hasPalette ? colors.rgb[3 * value + k] : static_cast<std::uint8_t>(value * 255 / (count - 1));
                }
                expected[3] = 255;
                EXPECT_EQ((std::array<std::uint8_t, 4>{rgba[4 * i], rgba[4 * i + 1], rgba[4 * i + 2], rgba[4 * i + 3]}),
                          expected)
                    << "column " << 2 + i * step << " at step " << step;
            }
        }
        platform.closeFile(input.handle);
    }
}

}  // namespace
