#include "dither/gray_table.h"

#include <algorithm>
#include <cstring>

#include "console/console.h"
#include "console/messages.h"

namespace {

constexpr std::uint32_t kGrayLevels = 64;
constexpr std::uint8_t kWhiteLevel = 63;

// gray level 0..63 -> corrected level, 8 a row; level 0 maps to 1, not 0.
// clang-format off
constexpr std::array<std::uint8_t, kGrayLevels> gammaTable = {
     1,  1,  3,  4,  6,  7,  9, 10,
    12, 14, 15, 17, 18, 20, 21, 23,
    24, 25, 27, 28, 30, 31, 33, 35,
    36, 37, 39, 40, 42, 43, 45, 47,
    48, 49, 49, 50, 51, 52, 52, 53,
    54, 55, 56, 56, 57, 58, 58, 58,
    59, 59, 59, 60, 60, 60, 61, 61,
    61, 61, 62, 62, 62, 63, 63, 63,
};
// clang-format on

// The palettes of pictures that carry none, one triple (red, green, blue) a row.
// clang-format off
constexpr std::array<std::uint8_t, 12> defaultPalette4 = {
      0,   0,   0,
    170,   0,   0,
      0, 255, 255,
    255, 255, 255,
};
// clang-format on

// clang-format off
constexpr std::array<std::uint8_t, 24> defaultPalette8 = {
      0,   0,   0,
      0,   0, 255,
      0, 255,   0,
      0, 255, 255,
    255,   0,   0,
    255,   0, 255,
    255, 255,   0,
    255, 255, 255,
};
// clang-format on

// Not the common 16-colour display palette: entries 6, 7 and 12 differ.
// clang-format off
constexpr std::array<std::uint8_t, 48> defaultPalette16 = {
      0,   0,   0,
      0,   0, 170,
      0, 170,   0,
      0, 170, 170,
    170,   0,   0,
    170,   0, 170,
    170, 170,   0,
    255, 255, 170,
     85,  85,  85,
     85,  85, 255,
     85, 255,  85,
     85, 255, 255,
    255,   0,   0,
    255,  85, 255,
    255, 255,  85,
    255, 255, 255,
};
// clang-format on

struct DefaultPalette {
    const std::uint8_t* triples;
    std::uint32_t byteCount;
};

// Indexed by depth - 2: depths 2, 3 and 4.
constexpr std::array<DefaultPalette, 3> defaultPaletteByDepth = {{
    {defaultPalette4.data(), defaultPalette4.size()},
    {defaultPalette8.data(), defaultPalette8.size()},
    {defaultPalette16.data(), defaultPalette16.size()},
}};

// The levels of the synthetic 256-colour palette: red by n mod 7, green by
// (n div 7) mod 5, blue by n div 35.
constexpr std::array<std::uint8_t, 7> syntheticRed = {0, 115, 143, 171, 199, 227, 255};
constexpr std::array<std::uint8_t, 5> syntheticGreen = {0, 146, 174, 202, 230};
constexpr std::array<std::uint8_t, 8> syntheticBlue = {0, 146, 174, 202, 230, 2, 30, 58};

// The palette to convert: `count` triples.
struct PaletteSource {
    const std::uint8_t* triples = nullptr;
    std::uint32_t count = 0;
};

std::uint8_t luminance(const std::uint8_t* triple) {
    std::uint32_t weighted = 30u * triple[0] + 59u * triple[1] + 11u * triple[2];
    return static_cast<std::uint8_t>(weighted / 400);
}

void buildSyntheticPalette(std::uint8_t* triples) {
    for (std::uint32_t n = 0; n < 256; ++n) {
        triples[3 * n] = syntheticRed[n % 7];
        triples[3 * n + 1] = syntheticGreen[(n / 7) % 5];
        triples[3 * n + 2] = syntheticBlue[n / 35];
    }
    std::memset(triples + 3 * 255, 255, 3);  // the last colour is white, not (171, 146, 58)
}

// The palette behind the pixel values; none for 64 colours (2 bits in 3
// planes), which have neither a default palette nor room in the header.
// A default palette goes into the header's colorMap, so the output carries it.
PaletteSource choosePaletteSource(HeaderFields& header, const PictureGeometry& geometry, bool wantsPalette,
                                  InputStream& input, CarriedPalette& full) {
    std::uint8_t* colorMap = header.colorMap.data();
    if (pixelLayoutOf(geometry) == PixelLayout::twoBitSinglePlane) {  // a palette stored in such a header is never used
        std::memcpy(colorMap, defaultPalette4.data(), defaultPalette4.size());
        return {colorMap, 16};
    }
    if (geometry.depth == 8) {
        if (!wantsPalette) return {};
        if (!readCarriedPalette(input, header, geometry, full)) buildSyntheticPalette(full.data() + 1);
        return {full.data() + 1, 256};
    }
    if (geometry.depth < 2 || geometry.depth > 4) return {};
    if (header.version == kVersionWithPalette) return {colorMap, 16};
    const DefaultPalette& palette = defaultPaletteByDepth[geometry.depth - 2];
    std::memcpy(colorMap, palette.triples, palette.byteCount);
    return {colorMap, 16};
}

// An even ramp from black to white over the colours, whatever they are.
void fillGrayRamp(GrayTable& table, std::uint16_t colorCount) {
    if (colorCount <= 16) {
        // The first 16 entries whatever the count (only the low 8 bits of the
        // step are kept), the last of them white.
        for (std::uint32_t i = 0; i < 16; ++i) {
            table[i] = static_cast<std::uint8_t>(i * 255 / colorCount) / 4;
        }
        table[15] = kWhiteLevel;
        return;
    }
    for (std::uint32_t i = 0; i < colorCount; ++i) {
        table[i] = static_cast<std::uint8_t>(i * 255 / colorCount / 4);
    }
    table[colorCount - 1] = kWhiteLevel;
}

}  // namespace

void buildGrayTable(GrayTable& table, HeaderFields* header, const PictureGeometry& geometry,
                    const DitherSettings& settings, InputStream& input) {
    if (pixelLayoutOf(geometry) == PixelLayout::trueColor) {
        // A true-colour pixel's level is the luminance of its own three bytes,
        // found by the line routine; the table is only the gamma step. There
        // is no palette for a gray ramp to replace.
        for (std::uint32_t level = 0; level < table.size(); ++level) {
            table[level] = static_cast<std::uint8_t>(std::min<std::uint32_t>(level, kWhiteLevel));
        }
        if (settings.gammaCorrect) {
            for (std::uint8_t& level : table) level = gammaTable[level];
        }
        return;
    }
    // Only a dithered picture needs its colours; CG refuses more than 16 itself.
    bool dithered = settings.dithered;
    CarriedPalette full{};
    PaletteSource source = choosePaletteSource(*header, geometry, !settings.assumeGrayPalette, input, full);
    if (settings.assumeGrayPalette) {
        fillGrayRamp(table, geometry.colorCount);
    } else if (source.triples != nullptr) {
        for (std::uint32_t i = 0; i < source.count; ++i) table[i] = luminance(source.triples + 3 * i);
    } else if (dithered) {
        failWith(kLayoutNotSupported);
    }
    if (settings.gammaCorrect) {
        for (std::uint8_t& level : table) level = gammaTable[level];
    }
}

bool pictureColors(const HeaderFields& header, const PictureGeometry& geometry, InputStream& input,
                   CarriedPalette& colors) {
    HeaderFields own = header;
    CarriedPalette full{};
    PaletteSource source = choosePaletteSource(own, geometry, true, input, full);
    if (source.triples == nullptr) return false;
    colors.fill(0);
    std::memcpy(colors.data(), source.triples, 3 * source.count);
    return true;
}

void rewritePaletteToGray(HeaderFields& outputHeader, const GrayTable& table, const PictureGeometry& geometry) {
    if (geometry.colorCount > 16) failWith(kTooManyColors);

    std::uint8_t* colorMap = outputHeader.colorMap.data();
    std::array<std::uint8_t, 16> grays{};
    if (geometry.colorCount == 2) {
        // A two-colour picture builds no table: its own two triples, or
        // black and white when it carries no palette.
        bool carried = outputHeader.version == kVersionWithPalette;
        grays[0] = carried ? luminance(colorMap) : 0;
        grays[1] = carried ? luminance(colorMap + 3) : kWhiteLevel;
    } else {
        std::memcpy(grays.data(), table.data(), grays.size());
    }
    outputHeader.version = kVersionWithPalette;
    outputHeader.paletteInfo = kGrayScalePalette;
    for (std::uint32_t i = 0; i < geometry.colorCount; ++i) {
        std::memset(colorMap + 3 * i, 4 * grays[i], 3);
    }
}
