// The picture file: its 128-byte header and the line geometry derived from it.
// Reads and tests the header, refuses layouts and sizes the program cannot
// convert, widens every line to a 16-bit word and rewrites the output header.
// Every other file sees the header as its fields by name (HeaderFields); only
// header.cpp reads and writes the 128 bytes.
//
//   offset  width  field
//        0  byte   manufacturer          must be 10
//        1  byte   version               3 = no palette, 5 = palette in colorMap
//        2  byte   encoding              must be 1 (run-length lines)
//        3  byte   bitsPerPixel          bits of one pixel within one plane
//        4  word   xMin, 6 yMin, 8 xMax, 10 yMax   window, inclusive
//       12  word   horizontalResolution, 14 verticalResolution
//       16  48     colorMap              16 colours of red, green, blue
//       64  byte   reserved
//       65  byte   planeCount            0 counts as 1
//       66  word   bytesPerPlaneLine     of one decoded plane line, may be odd
//       68  word   paletteInfo           2 = gray-scale palette
//       70  58     filler
//   Words are little-endian. Then the lines, each run-length encoded: a byte
//   11cccccc is a count of 0..63 for the byte that follows; any other byte
//   stands for itself. In black-and-white data a 1 bit is white. A 256-colour
//   picture of version 5 may end with the byte 12 and its palette, 768 bytes
//   of red, green, blue.
#pragma once

#include <cstdint>

#include "picture/format.h"

struct InputStream;

// A header for a picture this program makes: manufacturer and encoding set,
// every other field 0.
HeaderFields newPictureHeader();

// The fields of the 128 header bytes at `bytes`, and back.
HeaderFields readHeaderFields(const std::uint8_t* bytes);
void writeHeaderFields(const HeaderFields& header, std::uint8_t* bytes);

// The layout of a valid picture's pixels (1 bit in 1 plane is oneBitPlanar).
PixelLayout pixelLayoutOf(const PictureGeometry& geometry);

// One bit in one plane: a picture that is copied, never dithered.
bool isBlackAndWhite(const PictureGeometry& geometry);

// Reads the first block from where the input stands, its start, and tests
// the header; an invalid one is only noted.
void readHeader(InputStream& input, PictureGeometry& geometry);

// The fields of the header that readHeader left at the start of the input's
// first block.
HeaderFields inputHeaderFields(const InputStream& input);

// The run's refusals of a bad header, right after the option dialogue.
void rejectInvalidHeader(InputStream& input, const PictureGeometry& geometry);

// Line geometry and widening: the output line is the input's, widened to a
// word, and `header` (the input's, on its way to the output) describes the
// widened picture. False when the lines need no pad.
bool deriveLineGeometry(HeaderFields& header, PictureGeometry& geometry, OutputLine& outputLine);

// The header rewrites of palette off, and of dithered output with its output
// line (a one-bit line). The other conversions keep the header as it is, CG
// rewrites its palette (rewritePaletteToGray).
void rewritePaletteOff(HeaderFields& outputHeader);
void rewriteDitheredHeader(HeaderFields& outputHeader, const PictureGeometry& geometry, OutputLine& outputLine);

// Sets padMask, padBytes and lastWordOffset so that the pad step whitens
// exactly the last `padPixels` pixels of a plane line of `lineBytes` bytes,
// all their bits set.
void computePadMask(OutputLine& outputLine, std::uint32_t lineBytes, std::uint32_t padPixels,
                    std::uint8_t bitsPerPixel);

// The palette that a version-5 picture of 8 bits in one plane carries in its
// last 769 bytes, into `into`; false when the file has none.
bool readCarriedPalette(InputStream& input, const HeaderFields& header, const PictureGeometry& geometry,
                        CarriedPalette& into);

// The pad colour of C, CG and U where the pixels index the picture's own
// palette: a version-5 header's 4, 8 or 16 colours (not 2 bits in one plane,
// whose header palette is never used), or the palette a 256-colour file
// carries. The pad then takes the index of the colour nearest white, each
// plane its share of the index's bits; every other picture keeps the all-ones
// pad, and so does every conversion that does not call this. Runs once, after the pad mask is final and before
// the first line is decoded. `inputHeader` is the input's as the file has it.
void choosePadColor(OutputLine& outputLine, const HeaderFields& inputHeader, const PictureGeometry& geometry,
                    InputStream& input);
