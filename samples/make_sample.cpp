// Writes the bundled sample picture: a 256-colour landscape (sky, sun, hills,
// a lake) that carries its palette at the end of the file, encoded by the
// program's own encoder.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "picture/conversion.h"
#include "picture/encoder.h"
#include "picture/header.h"
#include "picture/streams.h"

namespace {

constexpr int kWidth = 320;
constexpr int kHeight = 200;

// Palette bands of 64 colours each: sky, sun, hills, lake.
void makePalette(std::uint8_t* rgb) {
    // Each pass fills entry i of all four bands, three bytes per colour. The slopes keep every
    // channel within a byte at i = 63: the sky's red ends at 40 + 189 = 229, the sun's green at
    // 160 + 94 = 254.
    for (int i = 0; i < 64; ++i) {
        std::uint8_t* sky = rgb + 3 * i;
        sky[0] = static_cast<std::uint8_t>(40 + i * 3);
        sky[1] = static_cast<std::uint8_t>(80 + i * 2);
        sky[2] = static_cast<std::uint8_t>(150 + i);
        std::uint8_t* sun = rgb + 3 * (64 + i);
        sun[0] = 255;
        sun[1] = static_cast<std::uint8_t>(160 + i * 3 / 2);
        sun[2] = static_cast<std::uint8_t>(i * 2);
        std::uint8_t* hill = rgb + 3 * (128 + i);
        hill[0] = static_cast<std::uint8_t>(20 + i);
        hill[1] = static_cast<std::uint8_t>(60 + i * 2);
        hill[2] = static_cast<std::uint8_t>(20 + i / 2);
        std::uint8_t* lake = rgb + 3 * (192 + i);
        lake[0] = static_cast<std::uint8_t>(i);
        lake[1] = static_cast<std::uint8_t>(20 + i);
        lake[2] = static_cast<std::uint8_t>(60 + i * 2);
    }
}

// Returns a palette index: the band's first entry plus a shade clamped to 0..63, so that noise or
// depth can't spill into the neighbouring band. The ridge stays between rows 92 and 148, above the
// lake, so the lake test must come first or the hills would cover it.
std::uint8_t pixelAt(int x, int y) {
    double hill = 120 + 18 * std::sin(x / 37.0) + 10 * std::sin(x / 11.0 + 1.0);
    double sunDistance = std::hypot(x - 230.0, y - 60.0);
    // A repeatable dither of -2 to 2; the largest sum, about 23 million, fits an int.
    int noise = static_cast<int>((x * 7919 + y * 104729) % 5) - 2;
    if (y > 165) return static_cast<std::uint8_t>(192 + std::clamp(63 - (y - 165) * 2 + noise, 0, 63));
    if (y > hill) return static_cast<std::uint8_t>(128 + std::clamp(63 - static_cast<int>(y - hill) + noise, 0, 63));
    // The shade falls from 63 at the centre to 8 at the rim: a distance of 27.9 gives 63 - 55.
    if (sunDistance < 28)
        return static_cast<std::uint8_t>(64 + std::clamp(63 - static_cast<int>(sunDistance * 2), 0, 63));
    return static_cast<std::uint8_t>(std::clamp(63 - y / 2 + noise, 0, 63));
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_sample OUTPUT.QVF\n");
        return 2;
    }
    static Conversion conversion;
    OutputStream& output = conversion.output;
    output.handle = platform.createFile(argv[1]);
    if (output.handle == kNoFile) {
        std::perror(argv[1]);
        return 1;
    }
    HeaderFields header = newPictureHeader();
    header.version = kVersionWithPalette;
    header.bitsPerPixel = 8;
    // The maxima are the last column and row, 319 and 199, not the size.
    header.xMax = kWidth - 1;
    header.yMax = kHeight - 1;
    header.horizontalResolution = 75;
    header.verticalResolution = 75;
    header.planeCount = 1;
    header.bytesPerPlaneLine = kWidth;
    header.paletteInfo = 1;
    startOutputLines(output, header);

    // The line layout repeats the header's: with one plane of 8 bits per pixel, a line is 320
    // bytes, one palette index each.
    OutputLine& outputLine = conversion.outputLine;
    outputLine.planeCount = 1;
    outputLine.bytesPerPlaneLine = kWidth;
    static std::uint8_t line[kWidth];
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) line[x] = pixelAt(x, y);
        encodeLine(output, outputLine, line);
    }
    static std::uint8_t palette[768];
    makePalette(palette);
    writeByte(output, 12);  // the palette follows
    for (std::uint8_t value : palette) writeByte(output, value);
    // Flushing has to come before the close, while the handle can still take the bytes that the
    // output holds.
    flushOutput(output);
    return platform.closeFile(output.handle) ? 0 : 1;
}
