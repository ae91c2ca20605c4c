// The header test, the line geometry and its pad, and the refusals of headers
// that do not fit, each with its message and exit status.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "driver/dialogue_fixture.h"
#include "picture/conversion.h"
#include "picture/encoder.h"
#include "picture/header.h"
#include "picture/streams.h"

namespace {

using namespace dialogue;

// Where the format puts the fields these tests look at in a file's bytes.
namespace offset {
// These are byte offsets into the file. The coordinates and the bytes per plane line are 16-bit
// words stored low byte first, so a word at 4 takes bytes 4 and 5. The plane count is the single
// byte at 65.
constexpr std::size_t xMin = 4;
constexpr std::size_t yMin = 6;
constexpr std::size_t xMax = 8;
constexpr std::size_t yMax = 10;
constexpr std::size_t planeCount = 65;
constexpr std::size_t bytesPerPlaneLine = 66;
}  // namespace offset

// Runs the header test on a file of the fake platform and keeps its results as members for the
// line geometry checks. The order is fixed: readAsInput fills `input`, `geometry` and `header`,
// then deriveLineGeometry takes the last two and fills `outputLine`. deriveLineGeometry also
// changes `header`, so a test that needs the bytes as read must use it before that call.
class PictureHeader : public DialogueTest {
protected:
    // Opens `bytes` as the input file and runs the header test on it.
    void readAsInput(const Bytes& bytes) {
        // The same name serves each case of a loop, so a later case puts its bytes in place of the
        // earlier ones.
        putFile("IN.QVF", bytes);
        // A fresh stream and geometry keep a looped case from passing on the cursor, flags or
        // counts of the case before it. `outputLine` is not reset here; its values are from the
        // earlier case until deriveLineGeometry runs.
        input = InputStream{};
        geometry = PictureGeometry{};
        input.handle = platform.openForReading("IN.QVF");
        // A failed ASSERT returns from this helper alone, and the calling test goes on with an
        // empty geometry.
        ASSERT_NE(input.handle, kNoFile);
        readHeader(input, geometry);
        // The fields are taken from the stream after readHeader has been through it. They are a
        // copy, so later rewrites of `header` leave the input's own bytes alone.
        header = inputHeaderFields(input);
    }

    InputStream input;
    HeaderFields header;  // the input's, on its way to the output
    PictureGeometry geometry;
    OutputLine outputLine;
};

// A height of one line keeps the file small, as the geometry tests depend on the width and the
// bytes per line. The byte count is passed through as given, odd values included.
Bytes oneLinePicture(std::uint8_t bitsPerPixel, std::uint8_t planes, std::uint16_t width, std::uint16_t bytesPerLine) {
    return encodePicture(makePicture(bitsPerPixel, planes, width, 1, bytesPerLine, patternFill));
}

// The colour count is 2 to the power of bits times planes, with plane byte 0 taken as 1: 2 bits in
// 3 planes give 2^6 = 64. Eight bits in 3 planes would give 2^24, which a 16-bit count cannot
// hold, so that layout has a constant of its own. A combination outside the table of handled
// layouts gives 0 even if its product looks usable, as 4 bits in 2 planes do.
TEST_F(PictureHeader, LayoutsAndTheirColorCounts) {
    struct Case {
        std::uint8_t bitsPerPixel;
        std::uint8_t planeByte;
        std::uint16_t colorCount;  // 0: not a picture
        bool blackAndWhite;
        bool fourColorSinglePlane;
    };
    // clang-format off
    const Case cases[] = {
        {1, 1, 2, true, false},   {1, 0, 2, true, false},  // plane count 0 is one plane
        {1, 2, 4, false, false},  {1, 3, 8, false, false},  {1, 4, 16, false, false},
        {2, 1, 4, false, true},   {2, 0, 4, false, true},   {2, 2, 16, false, false},
        {2, 3, 64, false, false}, {2, 4, 256, false, false}, {4, 1, 16, false, false},
        {4, 0, 16, false, false}, {8, 1, 256, false, false}, {8, 0, 256, false, false},
        {8, 3, kTrueColorCount, false, false},  // true colour: more than 256 colours
        // Layouts no conversion handles: like a wrong manufacturer byte.
        {0, 1, 0, false, false},  {0, 2, 0, false, false},  {3, 1, 0, false, false},
        {5, 1, 0, false, false},  {6, 1, 0, false, false},  {7, 1, 0, false, false},
        {16, 1, 0, false, false}, {1, 5, 0, false, false},  {2, 5, 0, false, false},
        {4, 2, 0, false, false},  {8, 2, 0, false, false},  {8, 4, 0, false, false},
        {255, 255, 0, false, false},
    };
    // clang-format on
    for (const Case& c : cases) {
        // The casts matter: a std::uint8_t streamed as it is prints as a character, not as a
        // number.
        SCOPED_TRACE(testing::Message() << "bits " << int(c.bitsPerPixel) << ", planes " << int(c.planeByte));
        // Header bytes without picture lines are enough here, because the header test looks at no
        // line data.
        Bytes bytes = headerBytes(makePicture(c.bitsPerPixel, c.planeByte, 8, 1, 8, patternFill));
        readAsInput(bytes);
        EXPECT_EQ(geometry.colorCount, c.colorCount);
        // The flag and the count must agree: an invalid header has colour count 0, and a valid one
        // never has.
        EXPECT_EQ(geometry.headerInvalid, c.colorCount == 0);
        EXPECT_EQ(isBlackAndWhite(geometry), c.blackAndWhite);
        // The pixel layout is asked for when the header is valid; for a refused one the table
        // expects nothing of it.
        if (c.colorCount != 0) {
            EXPECT_EQ(pixelLayoutOf(geometry) == PixelLayout::twoBitSinglePlane, c.fourColorSinglePlane);
            EXPECT_EQ(pixelLayoutOf(geometry) == PixelLayout::trueColor, c.colorCount == kTrueColorCount);
        }
        if (c.colorCount != 0) {
            // The geometry holds the count with 0 already turned into 1, so code that multiplies
            // by it needs no special case. Depth follows from it: 2 bits with plane byte 0 have
            // depth 2, not 0.
            std::uint8_t planes = c.planeByte == 0 ? 1 : c.planeByte;
            EXPECT_EQ(geometry.planeCount, planes);
            EXPECT_EQ(geometry.depth, c.bitsPerPixel * planes);
        }
    }
}

// Changes one byte of a good header, or cuts the file, and looks at the verdict. Bytes 0 and 2
// must hold their one accepted value, while byte 1, the version, may be anything. The length limit
// is exact: 127 bytes fail and 128 pass.
TEST_F(PictureHeader, FieldsThatMakeAFileNoPicture) {
    Bytes good = headerBytes(makePicture(1, 4, 8, 1, 8, patternFill));
    struct Case {
        const char* name;
        // Zero is a real length here, the empty file, so -1 has to stand for a whole file.
        long cutAt;          // the file ends there; -1: it is whole
        std::size_t offset;  // else this byte is changed
        std::uint8_t value;
        bool picture;
    };
    // clang-format off
    const Case cases[] = {
        {"manufacturer 9", -1, 0, 9, false},  {"manufacturer 11", -1, 0, 11, false},
        {"encoding 0", -1, 2, 0, false},      {"encoding 2", -1, 2, 2, false},
        {"version 0", -1, 1, 0, true},        {"version 2", -1, 1, 2, true},
        {"version 255", -1, 1, 255, true},    {"127 bytes", 127, 0, 0, false},
        {"an empty file", 0, 0, 0, false},    {"the header alone", 128, 0, 0, true},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes bytes = good;
        // A cut case leaves its offset and value unused; the zeros in those columns of the table
        // change no byte.
        if (c.cutAt >= 0) {
            bytes.resize(static_cast<std::size_t>(c.cutAt));
        } else {
            bytes[c.offset] = c.value;
        }
        readAsInput(bytes);
        EXPECT_EQ(geometry.headerInvalid, !c.picture);
        // The good header has 1 bit in 4 planes, hence 16 colours; a refusal must also clear the
        // count to 0.
        EXPECT_EQ(geometry.colorCount, c.picture ? 16 : 0);
    }
}

// The worked examples of the line geometry, xMin 0.
TEST_F(PictureHeader, LineGeometryOfTheWorkedExamples) {
    // How the columns hang together for 100 pixels of 1 bit in 13 file bytes: the bytes are
    // rounded up to 14, which hold 14 × 8 = 112 pixels, so 12 are pad and the new xMax is 111. The
    // decoded length uses the file's bytes times the planes, 13 × 4 = 52 for four planes.
    // widthBytes is the width over 8 rounded up, whatever the bits per pixel: 50 pixels give 7.
    // lineBits is the even byte count times 8.
    struct Case {
        std::uint8_t bitsPerPixel, planes;
        std::uint16_t width, fileBytes;
        std::uint32_t bytes, capacity, padPixels, padBytes;
        std::uint8_t maskFirst, maskSecond;
        std::int32_t lastWordOffset;
        std::uint16_t newXMax;
        std::uint32_t decodedLineLength, widthBytes, lineBits;
    };
    // The pad splits into whole bytes at the line's end and a two-byte mask before them, so
    // lastWordOffset + 2 + padBytes equals the line's bytes. For 100 pixels in 16 bytes the pad is
    // 28 bits: 3 whole bytes, then 4 bits in byte 12. The mask word thus starts at 11 with 0x00
    // and 0x0F, and 11 + 2 + 3 = 16. A pad below 16 bits fits the mask alone, as 0x0F, 0xFF do for
    // 12 bits.
    const Case cases[] = {
        {1, 1, 100, 13, 14, 112, 12, 0, 0x0F, 0xFF, 12, 111, 13, 13, 112},
        {1, 4, 100, 13, 14, 112, 12, 0, 0x0F, 0xFF, 12, 111, 52, 13, 112},
        {2, 1, 50, 13, 14, 56, 6, 0, 0x0F, 0xFF, 12, 55, 13, 7, 112},
        {4, 1, 30, 15, 16, 32, 2, 0, 0x00, 0xFF, 14, 31, 15, 4, 128},
        {8, 1, 99, 99, 100, 100, 1, 0, 0x00, 0xFF, 98, 99, 99, 13, 800},
        {1, 1, 100, 16, 16, 128, 28, 3, 0x00, 0x0F, 11, 127, 16, 13, 128},
        {1, 1, 1, 1, 2, 16, 15, 0, 0x7F, 0xFF, 0, 15, 1, 1, 16},
        {1, 1, 640, 80, 80, 640, 0, 0, 0x00, 0x00, 78, 639, 80, 80, 640},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << int(c.bitsPerPixel) << " bits, " << int(c.planes) << " planes, width "
                                        << c.width << ", " << c.fileBytes << " bytes");
        readAsInput(oneLinePicture(c.bitsPerPixel, c.planes, c.width, c.fileBytes));
        ASSERT_FALSE(geometry.headerInvalid);
        // The result says whether there is a pad. It is not the same as oddLineWidened: 100 pixels
        // in 16 bytes return true though the byte count was even already.
        bool widened = deriveLineGeometry(header, geometry, outputLine);
        EXPECT_EQ(widened, c.padPixels != 0) << "a full line needs no pad";
        // The file's own count is kept beside the rounded one, because the decoder has to step
        // over the lines as they are stored.
        EXPECT_EQ(geometry.fileBytesPerPlaneLine, c.fileBytes);
        EXPECT_EQ(geometry.bytesPerPlaneLine, c.bytes);
        EXPECT_EQ(geometry.oddLineWidened, (c.fileBytes & 1) != 0);
        EXPECT_EQ(geometry.padPixels + geometry.width, c.capacity);
        EXPECT_EQ(geometry.padPixels, c.padPixels);
        EXPECT_EQ(outputLine.padBytes, c.padBytes);
        EXPECT_EQ(outputLine.padMask[0], c.maskFirst);
        EXPECT_EQ(outputLine.padMask[1], c.maskSecond);
        EXPECT_EQ(outputLine.lastWordOffset, c.lastWordOffset);
        EXPECT_EQ(geometry.decodedLineLength, c.decodedLineLength);
        EXPECT_EQ(geometry.widthBytes, c.widthBytes);
        EXPECT_EQ(geometry.lineBits, c.lineBits);
        EXPECT_EQ(geometry.lineCount, 1u);
        // The output line starts out as wide as the source's; rewriteDitheredHeader later narrows
        // it for dithered pictures.
        EXPECT_EQ(outputLine.bytesPerPlaneLine, c.bytes);
        // The header the output copies: even bytes per plane line, the widened xMax.
        EXPECT_EQ(header.bytesPerPlaneLine, c.bytes);
        EXPECT_EQ(header.xMax, c.newXMax);
    }
}

// The pad step over the computed mask sets exactly the pad bits of each plane
// line and touches nothing outside it, for any amount of pad.
TEST_F(PictureHeader, PadCoversExactlyThePadPixels) {
    // Odd and even counts, from a single byte up to 301, reach the edge cases of the pad: a mask
    // word that starts before the line, one that fills the line, and long runs of whole pad bytes.
    const std::uint16_t byteCounts[] = {1, 2, 3, 4, 5, 7, 8, 13, 16, 17, 33, 100, 301};
    int failures = 0;
    for (std::uint8_t bits : {1, 2, 4, 8}) {
        for (std::uint16_t fileBytes : byteCounts) {
            // The widths run from one pixel to as many as the file bytes hold: 3 bytes of 2 bits
            // give 1 to 12. The failure count in the condition stops the sweep early once five
            // bits were wrong.
            for (std::uint32_t width = 1; width * bits <= fileBytes * 8u && failures < 5; ++width) {
                PictureGeometry g;
                OutputLine o;
                // No file is opened in this sweep. The layout that readHeader would put into the
                // geometry is set by hand, and the fields come straight from the bytes.
                g.bitsPerPixel = bits;
                g.planeCount = 1;
                Bytes bytes =
                    headerBytes(makePicture(bits, 1, static_cast<std::uint16_t>(width), 1, fileBytes, patternFill));
                HeaderFields fields = readHeaderFields(bytes.data());
                deriveLineGeometry(fields, g, o);
                // Zeroed guard bytes on both sides turn a write outside the line into a set bit
                // that the scan below finds. The room in front matters most, since lastWordOffset
                // can be -1.
                constexpr std::size_t kGuard = 8;
                Bytes buffer(kGuard + g.bytesPerPlaneLine + kGuard, 0);
                // The line is all zero before this step, so each bit set afterwards comes from the
                // pad.
                padPlaneLine(o, buffer.data() + kGuard);
                for (std::size_t i = 0; i < buffer.size(); ++i) {
                    for (int bit = 0; bit < 8; ++bit) {
                        // The leftmost pixel is in the most significant bit, so bit 0 of this loop
                        // is found by a shift of 7.
                        bool set = (buffer[i] >> (7 - bit)) & 1;
                        // Positions count from the line's start, so the front guard has negative
                        // ones: buffer byte 0, bit 0 is at -64. This needs a signed type.
                        std::int64_t position = (static_cast<std::int64_t>(i) - kGuard) * 8 + bit;
                        // The pad begins right after the last pixel's bits and ends with the even
                        // line. For 100 pixels of 1 bit in 13 bytes that is bit 100 up to and
                        // including bit 111.
                        bool inPad = position >= static_cast<std::int64_t>(width * bits) &&
                                     position < static_cast<std::int64_t>(g.bytesPerPlaneLine * 8);
                        // The count goes up for a wrong bit alone, and the first five are
                        // reported, so that one broken mask does not flood the log.
                        if (set != inPad && failures++ < 5) {
                            ADD_FAILURE() << int(bits) << " bits, " << fileBytes << " bytes, width " << width
                                          << ": bit " << position << (set ? " set" : " clear");
                        }
                    }
                }
            }
        }
    }
}

// Four bytes hold 32 pixels, so 31 are pad: bytes 1 to 3 whole and the low 7 bits of byte 0. Byte
// 0 is the second byte of the mask word, which puts the word's start at -1, and -1 + 2 + 3 = 4.
TEST_F(PictureHeader, OnePixelInFourBytes) {
    // The mask word starts before the line: its first byte is 0 and never applied.
    readAsInput(oneLinePicture(1, 1, 1, 4));
    ASSERT_TRUE(deriveLineGeometry(header, geometry, outputLine));
    EXPECT_EQ(geometry.padPixels, 31u);
    EXPECT_EQ(outputLine.padBytes, 3u);
    // The offset has to stay signed. Code that applies the mask must leave out the first byte
    // here, or it would touch memory before the line.
    EXPECT_EQ(outputLine.lastWordOffset, -1);
    EXPECT_EQ(outputLine.padMask[0], 0x00);
    EXPECT_EQ(outputLine.padMask[1], 0x7F);
}

// Dithering sets version 3 and one plane of 1 bit, and computes a new output line. Turning the
// palette off changes the version and keeps the layout. The third form leaves the header as
// deriveLineGeometry made it.
TEST_F(PictureHeader, OutputHeaderRewrites) {
    enum Rewrite { dithered, paletteOff, kept };
    struct Case {
        const char* name;
        std::uint8_t sourceBits, sourcePlanes;
        std::uint16_t width, fileBytes;
        Rewrite rewrite;
        std::uint8_t version, bitsPerPixel, planes;
        std::uint16_t bytesPerLine, xMax;
        std::int32_t lastWordOffset;
        std::uint8_t maskFirst, maskSecond;
    };
    // The last three rows, traced: 50 pixels of 2 bits lie in a line of capacity 56, whose 7
    // one-bit bytes round up to 8, so xMax is 63. The pad starts at pixel 50, bit 2 of byte 6,
    // hence 0x3F, 0xFF at offset 6. For 8 bits the capacity 100 needs 13 bytes, rounded to 14, so
    // xMax is 111 and the pad from pixel 99 gives 0x1F, 0xFF at 12.
    const Case cases[] = {
        {"dithered 16 colours", 1, 4, 100, 13, dithered, 3, 1, 1, 14, 111, 12, 0x0F, 0xFF},
        {"palette off", 1, 4, 100, 13, paletteOff, 3, 1, 4, 14, 111, 12, 0x0F, 0xFF},
        {"kept", 1, 4, 100, 13, kept, 5, 1, 4, 14, 111, 12, 0x0F, 0xFF},
        // Dithered lines of other sources: the 1-bit line over the source's
        // capacity, rounded up to a word, its own pad from the picture's width.
        {"dithered 2 bits", 2, 1, 50, 13, dithered, 3, 1, 1, 8, 63, 6, 0x3F, 0xFF},
        {"dithered 4 bits", 4, 1, 30, 15, dithered, 3, 1, 1, 4, 31, 2, 0x00, 0x03},
        {"dithered 8 bits", 8, 1, 99, 99, dithered, 3, 1, 1, 14, 111, 12, 0x1F, 0xFF},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        readAsInput(oneLinePicture(c.sourceBits, c.sourcePlanes, c.width, c.fileBytes));
        // This has to come before a rewrite, which builds on the capacity found here. Each row has
        // a pad, so the result is true throughout.
        ASSERT_TRUE(deriveLineGeometry(header, geometry, outputLine));
        // The rewrites work on a copy, and `header` keeps the derived fields.
        HeaderFields out = header;
        if (c.rewrite == dithered) rewriteDitheredHeader(out, geometry, outputLine);
        if (c.rewrite == paletteOff) rewritePaletteOff(out);
        EXPECT_EQ(out.version, c.version);
        EXPECT_EQ(out.bitsPerPixel, c.bitsPerPixel);
        EXPECT_EQ(out.planeCount, c.planes);
        EXPECT_EQ(out.bytesPerPlaneLine, c.bytesPerLine);
        EXPECT_EQ(out.xMax, c.xMax);
        // The dithered rewrite must change the header and `outputLine` together. If they
        // disagreed, lines would be written at another length than the header announces.
        EXPECT_EQ(outputLine.bytesPerPlaneLine, c.bytesPerLine);
        EXPECT_EQ(outputLine.lastWordOffset, c.lastWordOffset);
        EXPECT_EQ(outputLine.padMask[0], c.maskFirst);
        EXPECT_EQ(outputLine.padMask[1], c.maskSecond);
        EXPECT_EQ(outputLine.padBytes, 0u);
        // The source's own layout stays, for the line routines that read it.
        EXPECT_EQ(geometry.bitsPerPixel, c.sourceBits);
        EXPECT_EQ(geometry.planeCount, c.sourcePlanes);
        // The 8-bit row shows the difference best: the source lines stay at 100 bytes while the
        // output's are 14.
        EXPECT_EQ(geometry.bytesPerPlaneLine, c.fileBytes + (c.fileBytes & 1u));
        if (c.rewrite == dithered) {  // readers that honour the palette see black and white
            const Bytes blackThenWhite = {0, 0, 0, 255, 255, 255};
            // The colour map holds three bytes per colour, so these six are entries 0 and 1, the
            // two values a 1-bit pixel can have.
            EXPECT_EQ(Bytes(out.colorMap.begin(), out.colorMap.begin() + 6), blackThenWhite);
        }
    }
}

// The input starts at the first byte of line data. Compressed output starts behind a header
// already placed in the buffer, and uncompressed output starts at 0 with the whole block free,
// since it has no header.
TEST_F(PictureHeader, StreamsStartBehindTheHeader) {
    for (bool raw : {false, true}) {
        SCOPED_TRACE(raw ? "uncompressed" : "compressed");
        Bytes bytes = oneLinePicture(1, 1, 100, 13);
        readAsInput(bytes);
        OutputStream output;
        startInputLines(input);
        if (raw) {
            startRawOutput(output);
        } else {
            startOutputLines(output, header);
        }
        EXPECT_EQ(input.cursor, kHeaderSize);
        // The file is much shorter than a block, so this count must come from the bytes really
        // read. A count taken from the block size would let the decoder run into stale buffer
        // content.
        EXPECT_EQ(input.left, bytes.size() - kHeaderSize) << "only the bytes the file holds";
        EXPECT_EQ(output.cursor, raw ? 0u : kHeaderSize);
        EXPECT_EQ(output.room, raw ? kBlockSize : kBlockSize - kHeaderSize);
        if (!raw) {
            // The bytes can be compared with the file because deriveLineGeometry was not called,
            // so `header` still has its fields as read.
            EXPECT_EQ(std::memcmp(output.buffer, bytes.data(), kHeaderSize), 0);
        }
    }
}

// Every field at its place in the bytes, and every byte of a header read and
// written again kept, the filler and the reserved byte too.
TEST_F(PictureHeader, FieldsReadAndWrittenAtTheirPlaces) {
    Bytes bytes(kHeaderSize);
    // A factor of 7 makes the 128 values differ from each other modulo 256, so a field read from a
    // wrong place or with its bytes swapped cannot match by chance.
    for (std::size_t i = 0; i < kHeaderSize; ++i) bytes[i] = static_cast<std::uint8_t>(i * 7 + 3);
    HeaderFields h = readHeaderFields(bytes.data());
    EXPECT_EQ(h.manufacturer, bytes[0]);
    EXPECT_EQ(h.version, bytes[1]);
    EXPECT_EQ(h.encoding, bytes[2]);
    EXPECT_EQ(h.bitsPerPixel, bytes[3]);
    EXPECT_EQ(h.xMin, wordAt(bytes, 4));
    EXPECT_EQ(h.yMin, wordAt(bytes, 6));
    EXPECT_EQ(h.xMax, wordAt(bytes, 8));
    EXPECT_EQ(h.yMax, wordAt(bytes, 10));
    EXPECT_EQ(h.horizontalResolution, wordAt(bytes, 12));
    EXPECT_EQ(h.verticalResolution, wordAt(bytes, 14));
    EXPECT_EQ(Bytes(h.colorMap.begin(), h.colorMap.end()), Bytes(bytes.begin() + 16, bytes.begin() + 64));
    EXPECT_EQ(h.reserved, bytes[64]);
    EXPECT_EQ(h.planeCount, bytes[65]);
    EXPECT_EQ(h.bytesPerPlaneLine, wordAt(bytes, 66));
    EXPECT_EQ(h.paletteInfo, wordAt(bytes, 68));
    EXPECT_EQ(Bytes(h.filler.begin(), h.filler.end()), Bytes(bytes.begin() + 70, bytes.end()));
    // Zeros to begin with, so that a byte writeHeaderFields leaves out shows up as a difference.
    Bytes again(kHeaderSize, 0);
    writeHeaderFields(h, again.data());
    EXPECT_EQ(again, bytes);

    HeaderFields made = newPictureHeader();
    // Two different bytes show the order in the file: 0x34 at offset 8 and 0x12 at offset 9.
    made.xMax = 0x1234;
    // `again` still holds the pattern of the first half, so the zeros expected below must be
    // written, not merely left alone.
    writeHeaderFields(made, again.data());
    Bytes expected(kHeaderSize, 0);
    expected[0] = kManufacturer;
    expected[2] = kRunLengthEncoding;
    expected[8] = 0x34;
    expected[9] = 0x12;
    EXPECT_EQ(again, expected) << "a new header is 0 but for its manufacturer and encoding";
}

// Whole runs: the refusals after the option question, each with its message
// and exit status, and the headers that just pass.
class HeaderRefusal : public DialogueTest {};

// One run of the whole program: the picture to build, the option on the command line and what must
// follow the option question. With status 0 `lastMessage` is compared with the start of that text,
// and more may come after it.
struct RefusalCase {
    const char* name;
    std::uint8_t bitsPerPixel, planes;
    std::uint16_t xMin, width, bytesPerLine;
    const char* option;
    const char* lastMessage;  // what the run ends with
    int status;
    // Changes the encoded file, for headers that contradict their own line data. Lambdas without
    // captures convert to this pointer, and a row that needs no damage leaves it out.
    void (*damage)(Bytes& file) = nullptr;
};

// The messages are compared as exact text, so the two leading spaces and the newline belong to
// them.
constexpr const char* kInvalid = "  Invalid format header.\n";
constexpr const char* kTooBig = "  File too big.  Contact TALVO for help.\n";
constexpr const char* kNoOutput = "  File OK.  No output.\n";
constexpr const char* kConverted = "  Converting PIC.QVF to OUT.QVF\n";

// The low byte goes first: 100 is stored as 0x64, 0x00. The offset must leave room for two bytes.
void putWord(Bytes& file, std::size_t offset, std::uint16_t value) {
    file[offset] = static_cast<std::uint8_t>(value & 0xFF);
    file[offset + 1] = static_cast<std::uint8_t>(value >> 8);
}

// The limits, worked: 30 pixels of 4 bits need 15 bytes, so 14 are refused. Four bytes of 1 bit
// hold 32 pixels, so from xMin 65520 the last column would be 65551, while from 65504 it is 65535
// and passes. Two planes of 32,768 bytes make 65,536, one too many for a 16-bit length. An exact
// fit in 13 bytes is still converted, since the even line of 14 has 8 more pixels; in 14 bytes
// there is nothing to do.
TEST_F(HeaderRefusal, EachRefusalWithItsMessageAndStatus) {
    // clang-format off
    const RefusalCase cases[] = {
        {"last line before the first", 1, 1, 0, 100, 14, "R", kInvalid, 1,
         [](Bytes& f) { putWord(f, offset::yMin, 5); putWord(f, offset::yMax, 4); }},
        {"last column before the first", 1, 1, 0, 100, 14, "R", kInvalid, 1,
         [](Bytes& f) { putWord(f, offset::xMin, 100); putWord(f, offset::xMax, 99); }},
        {"no bytes per line", 1, 1, 0, 100, 14, "R", kInvalid, 1,
         [](Bytes& f) { putWord(f, offset::bytesPerPlaneLine, 0); }},
        {"too few bytes for 100 pixels", 1, 1, 0, 100, 12, "R", kInvalid, 1},
        {"too few bytes for 30 pixels of 4 bits", 4, 1, 0, 30, 14, "C", kInvalid, 1},
        {"too few bytes for 100 pixels of 8 bits", 8, 1, 0, 100, 99, "C", kInvalid, 1},
        {"not a picture", 1, 1, 0, 100, 14, "U", kInvalid, 1, [](Bytes& f) { f[0] = 9; }},
        {"8 bits in 4 planes", 8, 4, 0, 10, 10, "C", kInvalid, 1},
        {"too few bytes for 100 true-colour pixels", 8, 3, 0, 100, 99, "B", kInvalid, 1},
        // 21,845 odd bytes decode to 65,535 but spread to 65,538.
        {"true-colour line of 21,845 pixels", 8, 3, 0, 21845, 21845, "B", kTooBig, 1},
        {"true-colour line of 21,844 pixels fits", 8, 3, 0, 21844, 21844, "C", kNoOutput, 0},
        {"true-colour line of 21,843 pixels widened", 8, 3, 0, 21843, 21844, "B", kConverted, 0},
        {"3 bits", 3, 1, 0, 10, 4, "C", kInvalid, 1},
        {"widened past column 65535", 1, 1, 65520, 10, 4, "R", kTooBig, 1},
        {"decoded line of 65536 bytes", 1, 2, 0, 100, 32768, "C", kTooBig, 1},
        {"spread line of 65536 bytes", 8, 1, 0, 65535, 65535, "C", kTooBig, 1},
        {"decoded line of 65534 bytes fits", 8, 1, 0, 65534, 65534, "C", kNoOutput, 0},
        {"widened to column 65535", 1, 1, 65504, 10, 4, "R", kConverted, 0},
        {"just enough bytes, odd", 1, 1, 0, 104, 13, "R", kConverted, 0},
        {"just enough bytes, even", 1, 1, 0, 112, 14, "R", kNoOutput, 0},
    };
    // clang-format on
    for (const RefusalCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Each row starts with an empty world, so the file count and the screen text below belong
        // to this run alone.
        installFakePlatform();
        TestPicture picture = makePicture(c.bitsPerPixel, c.planes, c.width, 2, c.bytesPerLine, patternFill);
        // This has to be set before the picture is encoded, as the header bytes are made from it.
        picture.xMin = c.xMin;
        Bytes bytes = encodePicture(picture);
        // Damage comes after encoding, so the line data stays as it was and the header alone is
        // wrong.
        if (c.damage != nullptr) c.damage(bytes);
        putFile("PIC.QVF", bytes);
        RunResult r = runInMemory(std::string("PIC OUT ") + c.option, "");
        EXPECT_EQ(r.status, c.status);
        // What the screen shows before this point depends on the picture's layout. The search for
        // the question with its echoed option skips that part, and the comparison starts right
        // behind it.
        std::string echoed = std::string(kOptionQuestion) + c.option + "\n";
        std::size_t at = r.screen.find(echoed);
        ASSERT_NE(at, std::string::npos) << r.screen;
        std::string after = r.screen.substr(at + echoed.size());
        EXPECT_EQ(after.substr(0, std::strlen(c.lastMessage)), c.lastMessage);
        if (c.status == 1) {
            EXPECT_EQ(after, c.lastMessage) << "one message, then the end";
            EXPECT_EQ(world->files.size(), 1u) << "nothing but the input remains";
        } else if (c.lastMessage == kNoOutput) {
            // The branch compares pointers, not text, which works because the rows use the
            // constant kNoOutput itself. A row with a literal of the same wording would not be
            // sure to land here.
            EXPECT_FALSE(hasFile("OUT.QVF"));
        } else {
            EXPECT_TRUE(decodePicture(file("OUT.QVF")).complete);
        }
    }
}

// Eight bits in 4 planes have no colour count, so the description treats the file as no picture
// but still asks for an option. R is refused in the dialogue, which asks again; C gets through it
// and then meets the header refusal that ends the run with status 1.
TEST_F(HeaderRefusal, UnsupportedLayoutIsDescribedAsNoPicture) {
    putFile("PIC.QVF", encodePicture(makePicture(8, 4, 10, 2, 10, patternFill)));
    RunResult r = runInMemory("PIC OUT", "R\rC\r");
    EXPECT_EQ(r.status, 1);
    // The texts are joined before the search, so the raster line and the Ctrl-C line must follow
    // the heading with nothing between them.
    EXPECT_NE(r.screen.find("  PIC.QVF is not a Talvo compressed graphics file.\n  Dither options are:\n" +
                            std::string(kRasterLine) + kCtrlCLine),
              std::string::npos);
    EXPECT_NE(r.screen.find("R\n  Input file not black and white.\n"), std::string::npos);
    EXPECT_EQ(r.screen.substr(r.screen.size() - std::strlen(kInvalid)), kInvalid);
}

// The header leaves through its fields: every byte that no rewrite names
// (resolutions, colour map, reserved byte, palette information, filler) goes
// out as the input has it, for each conversion that keeps the header.
TEST_F(HeaderRefusal, BytesNoRewriteNamesGoOutUnchanged) {
    // With 100 pixels in 13 bytes each of these conversions widens the line: xMax goes from 99 to
    // 111 and the bytes per plane line from 13 to 14. The bytes listed as rewritten must change,
    // and the rest of the header must match the input.
    struct Case {
        const char* option;
        std::uint8_t planes;
        std::vector<std::size_t> rewritten;  // the bytes the conversion changes
    };
    // clang-format off
    const Case cases[] = {
        {"R", 1, {8, 9, 66, 67}},      // xMax and bytes per plane line: widened
        {"C", 4, {8, 9, 66, 67}},
        {"OFF", 4, {1, 8, 9, 66, 67}},  // and the version
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.option);
        installFakePlatform();
        Bytes bytes = encodePicture(makePicture(1, c.planes, 100, 3, 13, patternFill));
        // Bytes 12 to 15 become 0xAC to 0xAF. Distinct values that are not zero would reveal a
        // field that was cleared or moved.
        for (std::size_t i = 12; i < 16; ++i) bytes[i] = static_cast<std::uint8_t>(0xA0 + i);
        bytes[64] = 0x5A;                                                                        // reserved
        for (std::size_t i = 70; i < kHeaderSize; ++i) bytes[i] = static_cast<std::uint8_t>(i);  // filler
        putFile("PIC.QVF", bytes);
        RunResult r = runInMemory(std::string("PIC OUT ") + c.option, "");
        ASSERT_EQ(r.status, 0) << r.screen;
        const Bytes out = file("OUT.QVF");
        // Checked first, as the loop below indexes the whole header.
        ASSERT_GE(out.size(), kHeaderSize);
        for (std::size_t i = 0; i < kHeaderSize; ++i) {
            bool rewritten = std::find(c.rewritten.begin(), c.rewritten.end(), i) != c.rewritten.end();
            if (rewritten) {
                // Compares the byte together with its neighbour, found by flipping the lowest bit
                // of the index: 8 with 9, 66 with 67. The high bytes 9 and 67 are 0 before and
                // after, so alone they would look unchanged. For the version, byte 1, the partner
                // is byte 0, which stays the same.
                EXPECT_NE(out[i] | out[i ^ 1] << 8, bytes[i] | bytes[i ^ 1] << 8) << "byte " << i;
            } else {
                EXPECT_EQ(out[i], bytes[i]) << "byte " << i;
            }
        }
    }
}

// The geometry counts plane byte 0 as 1, while the header field keeps the raw value. The
// description therefore says 2 colours, and the output goes out with the 0 it came with.
TEST_F(HeaderRefusal, PlaneCountZeroIsOnePlaneAndStaysZero) {
    putFile("PIC.QVF", encodePicture(makePicture(1, 0, 100, 3, 13, patternFill)));
    RunResult r = runInMemory("PIC OUT R", "");
    EXPECT_EQ(r.status, 0) << r.screen;
    EXPECT_NE(r.screen.find("  PIC.QVF is a 2 color picture."), std::string::npos);
    DecodedPicture out = decodePicture(file("OUT.QVF"));
    ASSERT_TRUE(out.complete);
    EXPECT_EQ(out.header[offset::planeCount], 0);
    EXPECT_EQ(out.lines.size(), 3u);
}

// Decodes the output and compares it plane by plane with the source. A stride of 14 bytes must
// hold the 13 source bytes with the pad bits set, and each plane line is padded by itself.
TEST_F(HeaderRefusal, OddLinesAreWidenedToTheEvenStride) {
    struct Case {
        const char* option;
        std::uint8_t planes;
    };
    for (const Case& c : {Case{"R", 1}, Case{"C", 4}}) {
        SCOPED_TRACE(c.option);
        installFakePlatform();
        TestPicture picture = makePicture(1, c.planes, 100, 3, 13, patternFill);
        putFile("PIC.QVF", encodePicture(picture));
        RunResult r = runInMemory(std::string("PIC OUT ") + c.option, "");
        ASSERT_EQ(r.status, 0) << r.screen;
        DecodedPicture out = decodePicture(file("OUT.QVF"));
        ASSERT_TRUE(out.complete);
        EXPECT_EQ(wordAt(out.header, offset::bytesPerPlaneLine), 14);
        EXPECT_EQ(wordAt(out.header, offset::xMax), 111);
        EXPECT_EQ(out.header[offset::planeCount], c.planes);
        for (std::size_t y = 0; y < out.lines.size(); ++y) {
            for (std::size_t plane = 0; plane < c.planes; ++plane) {
                // The two sides step by different strides, 13 bytes per plane in the source and 14
                // in the output.
                const std::uint8_t* in = picture.lines[y].data() + plane * 13;
                const std::uint8_t* got = out.lines[y].data() + plane * 14;
                EXPECT_EQ(Bytes(got, got + 12), Bytes(in, in + 12)) << "line " << y << " plane " << plane;
                // Twelve full bytes hold 96 pixels, so pixels 96 to 99 are the high half of byte
                // 12. The OR shows that they survive while the low half is set; byte 13 is pad
                // throughout.
                EXPECT_EQ(got[12], in[12] | 0x0F);
                EXPECT_EQ(got[13], 0xFF);
            }
        }
    }
}

// 640 pixels fill 80 bytes, an even count with no pad, so these options would write the picture
// just as it is. The run then reports that no output is needed and leaves none behind, with status
// 0.
TEST_F(HeaderRefusal, NothingToDoLeavesNoOutput) {
    struct Case {
        const char* name;
        std::uint8_t planes;
        const char* commandLine;
        const char* keys;
    };
    const Case cases[] = {
        {"R on full black-and-white lines", 1, "PIC OUT R", ""},
        {"a colour keyword on black and white", 1, "PIC OUT B", ""},
        {"the blank answer", 1, "PIC OUT", " \r"},
        {"C on full colour lines", 4, "PIC OUT C", ""},
        {"the same-name case", 1, "PIC PIC R", "y\r"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        installFakePlatform();
        putFile("PIC.QVF", encodePicture(makePicture(1, c.planes, 640, 2, 80, patternFill)));
        // Taken before the run, because in the same-name case the input is also the output and
        // must come through unchanged.
        Bytes original = file("PIC.QVF");
        RunResult r = runInMemory(c.commandLine, c.keys);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.screen.substr(r.screen.size() - std::strlen(kNoOutput)), kNoOutput);
        EXPECT_EQ(world->files.size(), 1u) << "neither the output nor a temporary file stays";
        EXPECT_EQ(file("PIC.QVF"), original);
    }
}

// The full lines that give no output with R are still written with U, since leaving out the header
// and the run-length encoding makes a different file.
TEST_F(HeaderRefusal, UncompressedOutputOfFullLinesIsWritten) {
    TestPicture picture = makePicture(1, 1, 640, 2, 80, patternFill);
    putFile("PIC.QVF", encodePicture(picture));
    RunResult r = runInMemory("PIC OUT U", "");
    EXPECT_EQ(r.status, 0);
    Bytes expected = picture.lines[0];
    // Two lines of 80 bytes follow each other directly, 160 bytes in all, so a header or a
    // separator would break the comparison.
    expected.insert(expected.end(), picture.lines[1].begin(), picture.lines[1].end());
    EXPECT_EQ(file("OUT.QVF"), expected) << "no header, the raw lines";
}

}  // namespace
