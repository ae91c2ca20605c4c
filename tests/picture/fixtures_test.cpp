// Pictures written by other programs, converted by the built program as a user
// would run it: every copy decodes to the picture's own lines with the pad
// pixels set (true colour included), raw output is those lines unencoded, and
// a layout the program does not take is refused.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "support/e2e.h"
#include "support/pictures.h"

namespace {

const std::vector<std::string> kSupportedPictures = {
    "a-bw-100x60.QVF",
    "a-bw-333x41.QVF",
    "a-c16-100x60.QVF",
    "a-c16-333x41.QVF",
    "a-c16packed-100x60.QVF",
    "a-c4-100x60.QVF",
    "a-c4packed-100x60.QVF",
    "a-c8-100x60.QVF",
    "a-c8-8bit-100x60.QVF",
    "b-bw-100x60.QVF",
    "b-bw-640x80.QVF",
    "b-bw-7x5.QVF",
    "b-gray-333x41.QVF",
    "b-p256-100x60.QVF",
    "c-c16-100x60.QVF",
    "c-c256-333x41.QVF",
    // true colour: 8 bits in 3 planes, the pad 255 in each plane
    "a-rgb-101x40.QVF",
    "a-rgb-64x64.QVF",
    "b-rgb-100x60.QVF",
    "b-rgb-333x41.QVF",
    "c-rgb-99x50.QVF",
    "c-bw-100x60.QVF",
};

bool endsWith(const std::string& text, const std::string& tail) {
    return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

// The input's layout as its header gives it.
struct Layout {
    std::uint32_t bitsPerPixel;
    std::uint32_t planes;
    std::uint32_t fileBytes;
    std::uint32_t evenBytes;
    std::uint32_t width;
    std::uint32_t padBits;
};

Layout layoutOf(const Bytes& header) {
    Layout l;
    l.bitsPerPixel = header[3];
    l.planes = header[65] == 0 ? 1 : header[65];
    l.fileBytes = wordAt(header, 66);
    l.evenBytes = l.fileBytes + (l.fileBytes & 1);
    l.width = static_cast<std::uint32_t>(wordAt(header, 8)) - wordAt(header, 4) + 1;
    l.padBits = l.evenBytes * 8 - l.width * l.bitsPerPixel;
    return l;
}

// The palette index of white in the pictures whose own palette has it
// elsewhere than at the last index. C and U pad them with that index; every
// other picture and option pads all ones.
const std::map<std::string, std::uint32_t> kWhiteIndex = {
    {"a-c16-100x60.QVF", 5},     {"a-c16-333x41.QVF", 4},  {"a-c16packed-100x60.QVF", 5}, {"a-c8-100x60.QVF", 5},
    {"a-c8-8bit-100x60.QVF", 5}, {"b-p256-100x60.QVF", 0}, {"c-c16-100x60.QVF", 7},       {"c-c256-333x41.QVF", 35},
};
constexpr std::uint32_t kAllOnes = 0xFFFFFFFF;

// A decoded line with its planes at the even stride and every pad pixel the
// colour `padIndex`, plane k its bits k b .. k b + b - 1 (b bits a pixel).
Bytes widenedLine(const Layout& l, const Bytes& line, std::uint32_t padIndex = kAllOnes) {
    Bytes out(l.planes * l.evenBytes, 0);
    for (std::uint32_t k = 0; k < l.planes; ++k) {
        std::uint8_t* plane = out.data() + k * l.evenBytes;
        std::copy(line.begin() + k * l.fileBytes, line.begin() + (k + 1) * l.fileBytes, plane);
        for (std::uint32_t bit = l.width * l.bitsPerPixel; bit < l.evenBytes * 8; ++bit) {
            std::uint32_t fromTop = l.bitsPerPixel - 1 - bit % l.bitsPerPixel;
            auto mask = static_cast<std::uint8_t>(0x80 >> (bit % 8));
            plane[bit / 8] &= static_cast<std::uint8_t>(~mask);
            if ((padIndex >> (k * l.bitsPerPixel + fromTop) & 1) != 0) plane[bit / 8] |= mask;
        }
    }
    return out;
}

// The header of a widened copy. With the palette off the colour map is left
// out of the comparison: a default palette may have been written into it.
Bytes widenedHeader(const Bytes& header, const Layout& l, bool paletteOff) {
    Bytes out = header;
    std::uint32_t xMax = wordAt(header, 4) + l.evenBytes * 8 / l.bitsPerPixel - 1;
    out[8] = static_cast<std::uint8_t>(xMax & 0xFF);
    out[9] = static_cast<std::uint8_t>(xMax >> 8);
    out[66] = static_cast<std::uint8_t>(l.evenBytes & 0xFF);
    out[67] = static_cast<std::uint8_t>(l.evenBytes >> 8);
    if (paletteOff) {
        out[1] = 3;
        std::fill(out.begin() + 16, out.begin() + 64, std::uint8_t{0});
    }
    return out;
}

Bytes withoutColorMap(Bytes header) {
    std::fill(header.begin() + 16, header.begin() + 64, std::uint8_t{0});
    return header;
}

TEST(ThirdPartyPictures, ConvertWithEveryCopyingOption) {
    for (const std::string& name : kSupportedPictures) {
        Bytes input = readFileBytes(fixturePath(name));
        DecodedPicture picture = decodePicture(input);
        ASSERT_TRUE(picture.complete) << name;
        Layout l = layoutOf(picture.header);
        bool blackAndWhite = l.bitsPerPixel == 1 && l.planes == 1;
        std::vector<std::string> options = {"C", "OFF", "U"};
        if (blackAndWhite) options.push_back("R");
        for (const std::string& option : options) {
            SCOPED_TRACE(name + " with " + option);
            TempDir dir;
            ProgramResult result = runProgramIn(dir.path, {copyFixture(dir, name), "OUT.QVF", option}, "");
            Bytes output = readFileBytes(dir.file("OUT.QVF"));
            bool raw = option == "U";
            if (l.padBits == 0 && !raw && (blackAndWhite || option == "C")) {
                EXPECT_EQ(result.status, 0);
                EXPECT_TRUE(endsWith(result.output, "  File OK.  No output.\n")) << result.output;
                EXPECT_FALSE(std::filesystem::exists(dir.file("OUT.QVF")));
                continue;
            }
            ASSERT_EQ(result.status, 0) << result.output;
            std::uint32_t padIndex = kAllOnes;
            if (option != "OFF" && kWhiteIndex.count(name) != 0) padIndex = kWhiteIndex.at(name);
            if (raw) {
                Bytes expected;
                for (const Bytes& line : picture.lines) {
                    Bytes wide = widenedLine(l, line, padIndex);
                    for (std::uint32_t k = 0; k < l.planes; ++k) {
                        auto plane = wide.begin() + k * l.evenBytes;
                        expected.insert(expected.end(), plane, plane + l.fileBytes);
                    }
                }
                EXPECT_EQ(output, expected);
                continue;
            }
            DecodedPicture out = decodePicture(output);
            ASSERT_TRUE(out.complete);
            EXPECT_EQ(option == "OFF" ? withoutColorMap(out.header) : out.header,
                      widenedHeader(picture.header, l, option == "OFF"));
            ASSERT_EQ(out.lines.size(), picture.lines.size());
            for (std::size_t n = 0; n < out.lines.size(); ++n) {
                ASSERT_EQ(out.lines[n], widenedLine(l, picture.lines[n], padIndex)) << "line " << n;
            }
            // The copies keep a palette that follows the lines; palette off drops it.
            EXPECT_EQ(out.trailing, option == "OFF" ? Bytes{} : picture.trailing);
        }
    }
}

TEST(ThirdPartyPictures, UnsupportedLayoutIsRefused) {
    // 8 bits in 4 planes, as true colour with a fourth plane would be.
    TestPicture four = makePicture(8, 4, 100, 6, 100, [](std::uint32_t line, std::uint32_t byte) {
        return static_cast<std::uint8_t>(line * 31 + byte);
    });
    for (const std::string option : {"C", "U", "B"}) {
        SCOPED_TRACE(option);
        TempDir dir;
        writeFileBytes(dir.file("FOUR.QVF"), encodePicture(four));
        ProgramResult result = runProgramIn(dir.path, {"FOUR.QVF", "OUT.QVF", option}, "");
        EXPECT_EQ(result.status, 1);
        EXPECT_NE(result.output.find("  FOUR.QVF is not a Talvo compressed graphics file.\n"), std::string::npos)
            << result.output;
        EXPECT_TRUE(endsWith(result.output, "  Invalid format header.\n")) << result.output;
    }
}

}  // namespace
