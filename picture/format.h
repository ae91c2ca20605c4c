// The format's constants and the records every file of the picture floor
// shares: the header's fields by name, the input's line geometry, the output
// line and the pixel layouts. Declarations only; header.h says what the
// bytes mean and holds the procedures that read and write them.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

constexpr std::size_t kHeaderSize = 128;
constexpr std::size_t kColorMapSize = 48;
constexpr std::size_t kHeaderFillerSize = 58;

constexpr std::uint8_t kRunMarker = 0xC0;  // 11cccccc: count in the low six bits
constexpr std::uint8_t kManufacturer = 10;
constexpr std::uint8_t kRunLengthEncoding = 1;
constexpr std::uint8_t kVersionNoPalette = 3;
constexpr std::uint8_t kVersionWithPalette = 5;
constexpr std::uint16_t kGrayScalePalette = 2;

// The palette a 256-colour file may carry after its last line: this byte,
// then 256 triples of red, green, blue.
constexpr std::uint8_t kCarriedPaletteMarker = 12;
constexpr std::uint32_t kCarriedPaletteBytes = 768;
using CarriedPalette = std::array<std::uint8_t, 1 + kCarriedPaletteBytes>;

// Plane lines of a picture line, at most.
constexpr std::uint32_t kMostPlanes = 4;

// The work block is 65,536 bytes: a decoded line must fit in it.
constexpr std::uint32_t kWorkSegmentSize = 65536;
constexpr std::uint32_t kLargestWord = 65535;

// A true-colour picture has no palette and no count of its own: it counts as
// a picture of more than 256 colours wherever the count decides.
constexpr std::uint16_t kTrueColorCount = 65535;

// The header's fields by name, each as the file holds it; the filler is kept
// too, so that a header read and written again keeps every byte. Only
// header.cpp knows where a field lies in the 128 bytes.
struct HeaderFields {
    std::uint8_t manufacturer = 0;  // must be kManufacturer
    std::uint8_t version = 0;       // kVersionNoPalette, kVersionWithPalette, or any other
    std::uint8_t encoding = 0;      // must be kRunLengthEncoding
    std::uint8_t bitsPerPixel = 0;  // of one pixel within one plane
    std::uint16_t xMin = 0;         // the window, inclusive
    std::uint16_t yMin = 0;
    std::uint16_t xMax = 0;
    std::uint16_t yMax = 0;
    std::uint16_t horizontalResolution = 0;  // dots per inch
    std::uint16_t verticalResolution = 0;
    std::array<std::uint8_t, kColorMapSize> colorMap{};  // 16 colours of red, green, blue
    std::uint8_t reserved = 0;
    std::uint8_t planeCount = 0;          // 0 counts as 1
    std::uint16_t bytesPerPlaneLine = 0;  // of one decoded plane line, may be odd
    std::uint16_t paletteInfo = 0;        // kGrayScalePalette for grays
    std::array<std::uint8_t, kHeaderFillerSize> filler{};
};

// The input picture as its header describes it, and its lines as decoded;
// nothing of the output.
struct PictureGeometry {
    std::uint8_t bitsPerPixel = 0;  // bits of one pixel within one plane: 1, 2, 4 or 8
    std::uint8_t planeCount = 0;    // plane lines of a line, 1..4 (a header's 0 counts as 1)
    std::uint8_t depth = 0;         // bits of one pixel over all its planes
    std::uint16_t colorCount = 0;   // colours: 2..256, kTrueColorCount for true colour, 0 no picture
    bool headerInvalid = false;     // not a picture the program converts

    std::uint32_t lineCount = 0;              // lines of the picture
    std::uint32_t width = 0;                  // pixels of a line, before the widening
    std::uint32_t widthBytes = 0;             // bytes of a 1-bit plane line that hold picture pixels
    std::uint32_t fileBytesPerPlaneLine = 0;  // bytes of a plane line in the file, perhaps odd
    std::uint32_t bytesPerPlaneLine = 0;      // the same made even: the planes' stride in the work block
    bool oddLineWidened = false;              // the two differ, so decoded planes are spread apart
    std::uint32_t decodedLineLength = 0;      // bytes of a decoded line, all planes, before the spread
    std::uint32_t lineBits = 0;               // bits of an even plane line
    std::uint32_t padPixels = 0;              // pixels the widening adds to a line
};

// The line the encoder writes: its plane lines and the pad that makes their
// last pixels white.
struct OutputLine {
    std::uint32_t bytesPerPlaneLine = 0;  // bytes of one output plane line, even
    std::uint8_t planeCount = 0;          // plane lines of an output line
    std::uint8_t padMask[2] = {0, 0};     // the pad's bits in the two bytes at lastWordOffset
    std::uint32_t padBytes = 0;           // whole bytes of pad after the mask word
    // The mask word's first byte in a plane line; -1 when the pad starts in a
    // line's first byte (its mask byte is then 0 and is never applied).
    std::int32_t lastWordOffset = 0;
    // The pad colour, plane by plane: the bits of the mask word that it keeps
    // (those of padMask where it has 1, and all others), and the byte of its
    // whole pad bytes. All ones, the last colour, unless choosePadColor finds
    // white at another index of the picture's palette. Only pictures of up to
    // four planes have a pad (a raster import has none).
    std::uint8_t padKeep[kMostPlanes][2] = {{0xFF, 0xFF}, {0xFF, 0xFF}, {0xFF, 0xFF}, {0xFF, 0xFF}};
    std::uint8_t padFill[kMostPlanes] = {0xFF, 0xFF, 0xFF, 0xFF};
};

// The layouts of pixels in a line, each with its own dithering.
// trueColor: 8 bits in 3 planes, each line its red, then green, then blue
// plane line; a pixel's gray level is the luminance of its three bytes.
enum class PixelLayout : std::uint8_t { twoBitSinglePlane, oneBitPlanar, twoBitPlanar, fourBit, eightBit, trueColor };
