// The pad colour of C, CG and U: where the pixels index the picture's own
// palette (a version-5 header's 4, 8 or 16 colours, not 2 bits in one plane;
// the palette a 256-colour file carries), the pad pixels take the index of the
// colour nearest white, each plane its share of the index's bits. Everything
// else keeps the all-ones pad. Whole runs in this process, at every
// instruction level of the processor, checked pixel by pixel against the
// widening worked out here.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "simd/levels.h"
#include "support/fake_platform.h"
#include "support/pictures.h"

namespace {

using Triple = std::array<std::uint8_t, 3>;

constexpr std::uint32_t kAllOnes = 0xFFFFFFFF;

// Bytes of every value, so that the file's own bits in the pad are both 0 and 1.
std::uint8_t noise(std::uint32_t line, std::uint32_t byte) {
    std::uint32_t h = (line * 0x9E3779B1u) ^ (byte * 0x85EBCA77u);
    h ^= h >> 15;
    return static_cast<std::uint8_t>(h * 0x2C1B3C6Du >> 24);
}

// Dark colours at every index but those given.
std::vector<Triple> darkPalette(std::uint32_t count) {
    std::vector<Triple> palette(count);
    for (std::uint32_t i = 0; i < count; ++i) {
        palette[i] = {static_cast<std::uint8_t>(i * 7 % 120), static_cast<std::uint8_t>(i * 13 % 90),
                      static_cast<std::uint8_t>(i * 29 % 150)};
    }
    return palette;
}

std::vector<Triple> withColors(std::vector<Triple> palette, std::initializer_list<std::pair<int, Triple>> colors) {
    for (const auto& [index, triple] : colors) palette[index] = triple;
    return palette;
}

constexpr Triple kWhite = {255, 255, 255};

// The usual 16-colour palette: white at 15 alone.
// clang-format off
const std::vector<Triple> kUsual16 = {
    {0, 0, 0},      {0, 0, 170},     {0, 170, 0},     {0, 170, 170},
    {170, 0, 0},    {170, 0, 170},   {170, 85, 0},    {170, 170, 170},
    {85, 85, 85},   {85, 85, 255},   {85, 255, 85},   {85, 255, 255},
    {255, 85, 85},  {255, 85, 255},  {255, 255, 85},  {255, 255, 255},
};
// clang-format on

TestPicture picture(std::uint8_t bitsPerPixel, std::uint8_t planes, std::uint16_t width, std::uint16_t fileBytes,
                    std::uint8_t version, const std::vector<Triple>& headerPalette) {
    TestPicture p = makePicture(bitsPerPixel, planes, width, 9, fileBytes, noise);
    p.version = version;
    for (std::size_t i = 0; i < headerPalette.size() && i < 16; ++i) {
        std::copy(headerPalette[i].begin(), headerPalette[i].end(), p.colorMap.begin() + 3 * i);
    }
    return p;
}

// The 256 triples after the marker byte 12, behind the last line.
Bytes carried(const std::vector<Triple>& palette) {
    Bytes bytes = {12};
    for (const Triple& t : palette) bytes.insert(bytes.end(), t.begin(), t.end());
    return bytes;
}

TestPicture withTrailing(TestPicture p, Bytes trailing) {
    p.trailing = std::move(trailing);
    return p;
}

// A decoded line at the even stride, every pad pixel the colour `padIndex`:
// plane k holds its bits k b .. k b + b - 1, b bits a pixel, the top bit first.
Bytes widenedLine(const TestPicture& p, const Bytes& line, std::uint32_t padIndex) {
    const std::uint32_t planes = p.planes;
    const std::uint32_t fileBytes = p.bytesPerPlaneLine;
    const std::uint32_t evenBytes = fileBytes + (fileBytes & 1);
    const std::uint32_t b = p.bitsPerPixel;
    Bytes out(planes * evenBytes, 0);
    for (std::uint32_t k = 0; k < planes; ++k) {
        std::uint8_t* plane = out.data() + k * evenBytes;
        std::copy(line.begin() + k * fileBytes, line.begin() + (k + 1) * fileBytes, plane);
        for (std::uint32_t bit = p.width * b; bit < evenBytes * 8; ++bit) {
            const auto mask = static_cast<std::uint8_t>(0x80 >> (bit % 8));
            const std::uint32_t indexBit = k * b + (b - 1 - bit % b);
            plane[bit / 8] = static_cast<std::uint8_t>(plane[bit / 8] & ~mask);
            if ((padIndex >> indexBit & 1) != 0) plane[bit / 8] |= mask;
        }
    }
    return out;
}

Bytes rawLines(const TestPicture& p, std::uint32_t padIndex) {
    const std::uint32_t evenBytes = p.bytesPerPlaneLine + (p.bytesPerPlaneLine & 1);
    Bytes out;
    for (const Bytes& line : p.lines) {
        Bytes wide = widenedLine(p, line, padIndex);
        for (std::uint32_t k = 0; k < p.planes; ++k) {
            auto plane = wide.begin() + k * evenBytes;
            out.insert(out.end(), plane, plane + p.bytesPerPlaneLine);
        }
    }
    return out;
}

struct PadCase {
    const char* name;
    TestPicture picture;
    std::uint32_t padIndex;  // the pad of C, CG and U; OFF always pads all ones
    bool grayPalette;        // CG takes the picture (16 colours or fewer)
};

std::vector<PadCase> padCases() {
    const std::vector<Triple> white5 = withColors(darkPalette(16), {{5, kWhite}, {15, {10, 245, 128}}});
    const std::vector<Triple> white256 = withColors(darkPalette(256), {{35, kWhite}, {255, {20, 20, 19}}});
    return {
        // The pad takes white's index.
        {"16 colours in 4 planes, pad in the mask word", picture(1, 4, 100, 13, 5, white5), 5, true},
        {"16 colours in 4 planes, whole pad bytes", picture(1, 4, 90, 16, 5, white5), 5, true},
        {"16 colours packed, one pad pixel in half a byte", picture(4, 1, 27, 14, 5, white5), 5, true},
        {"16 colours packed, whole pad bytes", picture(4, 1, 20, 16, 5, white5), 5, true},
        {"16 colours of 2 bits in 2 planes", picture(2, 2, 50, 13, 5, withColors(darkPalette(16), {{6, kWhite}})), 6,
         true},
        {"4 colours of 1 bit in 2 planes", picture(1, 2, 100, 13, 5, withColors(darkPalette(4), {{1, kWhite}})), 1,
         true},
        {"8 colours in 3 planes", picture(1, 3, 70, 10, 5, withColors(darkPalette(8), {{6, kWhite}})), 6, true},
        // Not white itself: the brightest colour is the nearest.
        {"4 colours, the brightest not white",
         picture(1, 2, 100, 13, 5, withColors(darkPalette(4), {{2, {224, 254, 239}}})), 2, true},
        {"256 colours with their palette, whole pad bytes",
         withTrailing(picture(8, 1, 97, 100, 5, {}), carried(white256)), 35, false},
        {"256 colours with their palette, the spread byte",
         withTrailing(picture(8, 1, 99, 99, 5, {}), carried(white256)), 35, false},
        // Ties: the last index if it is among them, else the lowest.
        {"the usual 16 colours", picture(1, 4, 100, 13, 5, kUsual16), kAllOnes, true},
        {"white at 3 and at 15", picture(1, 4, 100, 13, 5, withColors(kUsual16, {{3, kWhite}})), kAllOnes, true},
        {"white at 9 and at 2, not at 15",
         picture(4, 1, 27, 14, 5, withColors(darkPalette(16), {{9, kWhite}, {2, kWhite}})), 2, true},
        {"every colour one triple", picture(1, 4, 100, 13, 5, std::vector<Triple>(16, {40, 40, 40})), kAllOnes, true},
        // Pictures whose pixels index no palette of their own keep all ones.
        {"version 3, white at 5 in its header", picture(1, 4, 100, 13, 3, white5), kAllOnes, true},
        {"version 3, 256 colours and a palette after the lines",
         withTrailing(picture(8, 1, 97, 100, 3, {}), carried(white256)), kAllOnes, false},
        {"2 bits in 1 plane, white at 0 in its header",
         picture(2, 1, 50, 13, 5, withColors(darkPalette(4), {{0, kWhite}})), kAllOnes, true},
        {"256 colours without their palette", withTrailing(picture(8, 1, 97, 100, 5, {}), {1, 2, 3}), kAllOnes, false},
        {"256 colours of 2 bits in 4 planes and a palette after the lines",
         withTrailing(picture(2, 4, 50, 13, 5, {}), carried(white256)), kAllOnes, false},
        {"black and white, white at 0 in its header", picture(1, 1, 100, 13, 5, {kWhite, {0, 0, 0}}), kAllOnes, true},
        {"true colour", picture(8, 3, 97, 98, 5, {}), kAllOnes, false},
    };
}

// The table at one instruction level; a level the processor lacks is skipped by name.
class WhitePadAtLevel : public ::testing::TestWithParam<Level> {
protected:
    void SetUp() override {
        if (!processorRuns(GetParam())) GTEST_SKIP() << "level " << nameOfLevel(GetParam()) << " not on this processor";
        selectLevel(GetParam());
    }
    void TearDown() override {
        selectLevel(processorLevel());
        restorePlatform();
    }
};

TEST_P(WhitePadAtLevel, PadTakesTheIndexNearestWhite) {
    for (const PadCase& c : padCases()) {
        const TestPicture& p = c.picture;
        std::vector<std::string> options = {"C", "U", "OFF"};
        if (c.grayPalette) options.push_back("CG");
        for (const std::string& option : options) {
            SCOPED_TRACE(std::string(c.name) + ", option " + option);
            installFakePlatform().files["IN.QVF"] = encodePicture(p);
            RunResult result = runInMemory("IN.QVF OUT.QVF", option + "\r");
            ASSERT_EQ(result.status, 0) << result.screen;
            const Bytes& output = fakeWorld().files["OUT.QVF"];
            const std::uint32_t padIndex = option == "OFF" ? kAllOnes : c.padIndex;
            if (option == "U") {
                EXPECT_EQ(output, rawLines(p, padIndex));
                continue;
            }
            DecodedPicture out = decodePicture(output);
            ASSERT_TRUE(out.complete);
            ASSERT_EQ(out.lines.size(), p.lines.size());
            for (std::size_t n = 0; n < p.lines.size(); ++n) {
                ASSERT_EQ(out.lines[n], widenedLine(p, p.lines[n], padIndex)) << "line " << n;
            }
            EXPECT_EQ(out.trailing, option == "OFF" ? Bytes{} : p.trailing);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Levels, WhitePadAtLevel, ::testing::ValuesIn(architectureLevels()),
                         [](const ::testing::TestParamInfo<Level>& info) {
                             return std::string(nameOfLevel(info.param));
                         });

}  // namespace
