/*
 * Turns the 128 bytes at the head of a picture into named fields and back, and derives from them
 * the sizes and the pad that the line code works with. readHeader comes first: it loads the first
 * block and fills the basic geometry, or notes the header as invalid. rejectInvalidHeader must
 * pass before deriveLineGeometry, whose subtractions and 16-bit casts rely on its checks.
 * rewriteDitheredHeader may then replace the widened output line by a one-bit line. Both get their
 * pad from computePadMask, which resets the pad colour to all ones, so choosePadColor has to run
 * after them.
 */
#include "picture/header.h"

#include <array>
#include <cstring>

#include "console/console.h"
#include "console/messages.h"
#include "picture/decoder.h"

namespace {

// Where each field lies in the 128 header bytes; words are little-endian.
namespace at {
constexpr std::size_t manufacturer = 0;
constexpr std::size_t version = 1;
constexpr std::size_t encoding = 2;
constexpr std::size_t bitsPerPixel = 3;
constexpr std::size_t xMin = 4;
constexpr std::size_t yMin = 6;
constexpr std::size_t xMax = 8;
constexpr std::size_t yMax = 10;
constexpr std::size_t horizontalResolution = 12;
constexpr std::size_t verticalResolution = 14;
constexpr std::size_t colorMap = 16;
constexpr std::size_t reserved = 64;
constexpr std::size_t planeCount = 65;
constexpr std::size_t bytesPerPlaneLine = 66;
constexpr std::size_t paletteInfo = 68;
constexpr std::size_t filler = 70;
}  // namespace at

// Checks only that the last field ends the header, 70 + 58 = 128; an overlap or gap between
// earlier offsets would pass.
static_assert(at::filler + kHeaderFillerSize == kHeaderSize);

// Low byte first: the bytes 80 02 give 0x0280, 640. Reading byte by byte works at any alignment
// and on any host byte order.
std::uint16_t wordAt(const std::uint8_t* header, std::size_t offset) {
    return static_cast<std::uint16_t>(header[offset] | (header[offset + 1] << 8));
}

void putWord(std::uint8_t* header, std::size_t offset, std::uint16_t value) {
    header[offset] = static_cast<std::uint8_t>(value & 0xFF);
    header[offset + 1] = static_cast<std::uint8_t>(value >> 8);
}

// Colours by depth 0..8; 255 stands for 256.
constexpr std::array<std::uint8_t, 9> colorCountByDepth = {0, 2, 4, 8, 16, 32, 64, 128, 255};

// Entry n sets the last n bits, in picture order, of a pair of bytes: {first, second}.
constexpr std::array<std::array<std::uint8_t, 2>, 17> padMaskByBits = {{
    {0x00, 0x00},
    {0x00, 0x01},
    {0x00, 0x03},
    {0x00, 0x07},
    {0x00, 0x0F},
    {0x00, 0x1F},
    {0x00, 0x3F},
    {0x00, 0x7F},
    {0x00, 0xFF},
    {0x01, 0xFF},
    {0x03, 0xFF},
    {0x07, 0xFF},
    {0x0F, 0xFF},
    {0x1F, 0xFF},
    {0x3F, 0xFF},
    {0x7F, 0xFF},
    {0xFF, 0xFF},
}};

// The layouts that have a conversion: (bits per pixel, planes).
bool layoutSupported(std::uint8_t bitsPerPixel, std::uint8_t planeCount) {
    switch (bitsPerPixel) {
        case 1:
        case 2:
            return planeCount >= 1 && planeCount <= 4;
        case 4:
            return planeCount == 1;
        case 8:
            return planeCount == 1 || planeCount == 3;  // 3: true colour
        default:
            return false;
    }
}

// Pixels that fit in `bytes` bytes of one plane line.
std::uint32_t lineCapacity(std::uint32_t bytes, std::uint8_t bitsPerPixel) {
    // `bitsPerPixel` must not be 0, so callers use it only once the layout is known to be
    // supported. Bits left over are dropped: 5 bytes at 4 bits hold 10 pixels.
    return bytes * 8 / bitsPerPixel;
}

}  // namespace

HeaderFields newPictureHeader() {
    HeaderFields header;
    header.manufacturer = kManufacturer;
    header.encoding = kRunLengthEncoding;
    return header;
}

HeaderFields readHeaderFields(const std::uint8_t* bytes) {
    HeaderFields h;
    h.manufacturer = bytes[at::manufacturer];
    h.version = bytes[at::version];
    h.encoding = bytes[at::encoding];
    h.bitsPerPixel = bytes[at::bitsPerPixel];
    h.xMin = wordAt(bytes, at::xMin);
    h.yMin = wordAt(bytes, at::yMin);
    h.xMax = wordAt(bytes, at::xMax);
    h.yMax = wordAt(bytes, at::yMax);
    h.horizontalResolution = wordAt(bytes, at::horizontalResolution);
    h.verticalResolution = wordAt(bytes, at::verticalResolution);
    // The colour map and the filler are plain bytes with no word order, so they are copied whole.
    std::memcpy(h.colorMap.data(), bytes + at::colorMap, kColorMapSize);
    h.reserved = bytes[at::reserved];
    h.planeCount = bytes[at::planeCount];
    h.bytesPerPlaneLine = wordAt(bytes, at::bytesPerPlaneLine);
    h.paletteInfo = wordAt(bytes, at::paletteInfo);
    std::memcpy(h.filler.data(), bytes + at::filler, kHeaderFillerSize);
    return h;
}

void writeHeaderFields(const HeaderFields& header, std::uint8_t* bytes) {
    const HeaderFields& h = header;
    bytes[at::manufacturer] = h.manufacturer;
    bytes[at::version] = h.version;
    bytes[at::encoding] = h.encoding;
    bytes[at::bitsPerPixel] = h.bitsPerPixel;
    putWord(bytes, at::xMin, h.xMin);
    putWord(bytes, at::yMin, h.yMin);
    putWord(bytes, at::xMax, h.xMax);
    putWord(bytes, at::yMax, h.yMax);
    putWord(bytes, at::horizontalResolution, h.horizontalResolution);
    putWord(bytes, at::verticalResolution, h.verticalResolution);
    std::memcpy(bytes + at::colorMap, h.colorMap.data(), kColorMapSize);
    bytes[at::reserved] = h.reserved;
    bytes[at::planeCount] = h.planeCount;
    putWord(bytes, at::bytesPerPlaneLine, h.bytesPerPlaneLine);
    putWord(bytes, at::paletteInfo, h.paletteInfo);
    std::memcpy(bytes + at::filler, h.filler.data(), kHeaderFillerSize);
}

HeaderFields inputHeaderFields(const InputStream& input) {
    // Decodes the stream's buffer afresh on each call, so the first block must still be in it.
    return readHeaderFields(input.buffer);
}

bool isBlackAndWhite(const PictureGeometry& geometry) {
    // headerInvalid is tested first because readHeader leaves the other geometry fields unset for
    // a bad header.
    return !geometry.headerInvalid && geometry.bitsPerPixel == 1 && geometry.planeCount == 1;
}

PixelLayout pixelLayoutOf(const PictureGeometry& geometry) {
    switch (geometry.bitsPerPixel) {
        case 1:
            return PixelLayout::oneBitPlanar;
        case 2:
            return geometry.planeCount == 1 ? PixelLayout::twoBitSinglePlane : PixelLayout::twoBitPlanar;
        case 4:
            return PixelLayout::fourBit;
        default:
            return geometry.planeCount == 3 ? PixelLayout::trueColor : PixelLayout::eightBit;
    }
}

void readHeader(InputStream& input, PictureGeometry& geometry) {
    // A device that cannot seek starts where it stands; that is no failure to report.
    input.start = platform.seekFile(input.handle, 0, SeekOrigin::current);
    if (input.start < 0) {
        input.start = 0;
        platform.lastFailure();
    }
    readFirstBlock(input);
    const HeaderFields header = inputHeaderFields(input);
    std::uint8_t planes = header.planeCount == 0 ? 1 : header.planeCount;
    // The fields were taken from the buffer whatever its fill; a file with fewer than 128 bytes is
    // turned down only here, by `left`.
    if (input.left < kHeaderSize || header.manufacturer != kManufacturer || header.encoding != kRunLengthEncoding ||
        !layoutSupported(header.bitsPerPixel, planes)) {
        geometry.headerInvalid = true;
        geometry.colorCount = 0;
        return;
    }
    geometry.headerInvalid = false;
    geometry.bitsPerPixel = header.bitsPerPixel;
    geometry.planeCount = planes;
    geometry.depth = static_cast<std::uint8_t>(geometry.bitsPerPixel * planes);
    if (pixelLayoutOf(geometry) == PixelLayout::trueColor) {  // depth 24 is no index into colorCountByDepth
        geometry.colorCount = kTrueColorCount;
        return;
    }
    // The supported layouts other than true colour reach at most depth 8 (2 bits in 4 planes, or 8
    // bits in 1), so the index stays in the table. The table's bytes cannot hold 256, hence the
    // 255 that is translated back on the next line.
    std::uint8_t colors = colorCountByDepth[geometry.depth];
    geometry.colorCount = colors == 255 ? 256 : colors;
}

void rejectInvalidHeader(InputStream& input, const PictureGeometry& geometry) {
    const HeaderFields header = inputHeaderFields(input);
    bool invalid = geometry.headerInvalid;
    if (!invalid) {
        std::uint32_t fileBytes = header.bytesPerPlaneLine;
        // With xMax below xMin this wraps round, which does no harm: the window test below already
        // makes the header invalid.
        std::uint32_t width = static_cast<std::uint32_t>(header.xMax) - header.xMin + 1;
        invalid = header.yMax < header.yMin || header.xMax < header.xMin || fileBytes == 0 ||
                  // every picture pixel must lie in the file's own bytes of the plane line
                  fileBytes * 8 < width * geometry.bitsPerPixel;
    }
    if (invalid) {
        platform.closeFile(input.handle);
        // The stream must not go on holding a handle that has been closed.
        input.handle = kNoFile;
        failWith(kInvalidFormatHeader);
    }
    std::uint32_t fileBytes = header.bytesPerPlaneLine;
    std::uint32_t evenBytes = fileBytes + (fileBytes & 1);
    // The same value that deriveLineGeometry later stores as xMax. With xMin 0, 5 bytes a line and
    // 1 bit a pixel, the line grows to 6 bytes and the new xMax is 47.
    std::uint32_t widenedXMax = header.xMin + lineCapacity(evenBytes, geometry.bitsPerPixel) - 1;
    // Both limits protect the 16-bit header fields too: neither the widened xMax nor the even byte
    // count can overflow when it is written back.
    if (widenedXMax > kLargestWord ||
        // the decoded line and the line spread to the even stride must fit in the work block
        fileBytes * geometry.planeCount >= kWorkSegmentSize || evenBytes * geometry.planeCount >= kWorkSegmentSize) {
        failWith(kFileTooBig);
    }
}

// Changes `header` in place, but takes xMin and xMax beforehand so that the width is the picture's
// own and not the widened one. Example: xMax 36 with 5 bytes of 1-bit pixels gives width 37, 6
// bytes, 48 pixels of room and 11 pad pixels.
bool deriveLineGeometry(HeaderFields& header, PictureGeometry& geometry, OutputLine& outputLine) {
    PictureGeometry& g = geometry;
    OutputLine& o = outputLine;
    std::uint16_t xMin = header.xMin;
    std::uint16_t xMax = header.xMax;
    g.lineCount = static_cast<std::uint32_t>(header.yMax) - header.yMin + 1;

    g.fileBytesPerPlaneLine = header.bytesPerPlaneLine;
    g.bytesPerPlaneLine = g.fileBytesPerPlaneLine;
    g.oddLineWidened = false;
    if (g.fileBytesPerPlaneLine & 1) {
        ++g.bytesPerPlaneLine;
        header.bytesPerPlaneLine = static_cast<std::uint16_t>(g.bytesPerPlaneLine);
        g.oddLineWidened = true;
    }
    o.bytesPerPlaneLine = g.bytesPerPlaneLine;
    o.planeCount = g.planeCount;
    g.decodedLineLength = g.fileBytesPerPlaneLine * g.planeCount;

    g.width = static_cast<std::uint32_t>(xMax) - xMin + 1;
    g.widthBytes = (g.width + 7) / 8;
    g.lineBits = g.bytesPerPlaneLine * 8;
    // Cannot go below 0, because rejectInvalidHeader made sure that the file's bytes hold the full
    // width.
    g.padPixels = lineCapacity(g.bytesPerPlaneLine, g.bitsPerPixel) - g.width;
    o.padMask[0] = o.padMask[1] = 0;
    o.padBytes = 0;
    o.lastWordOffset = static_cast<std::int32_t>(g.bytesPerPlaneLine) - 2;

    if (g.padPixels != 0) {
        header.xMax = static_cast<std::uint16_t>(xMax + g.padPixels);
        computePadMask(o, g.bytesPerPlaneLine, g.padPixels, g.bitsPerPixel);
        return true;
    }
    return false;
}

void rewritePaletteOff(HeaderFields& outputHeader) {
    outputHeader.version = kVersionNoPalette;
}

// Needs the geometry from deriveLineGeometry. A source line of 6 bytes at 4 bits holds 12 pixels,
// which become a one-bit line of 16 pixels in 2 bytes.
void rewriteDitheredHeader(HeaderFields& outputHeader, const PictureGeometry& geometry, OutputLine& outputLine) {
    HeaderFields& h = outputHeader;
    // A 1-bit line over the source's line capacity, rounded up to a word.
    const PictureGeometry& g = geometry;
    std::uint32_t lineWidth = (lineCapacity(g.bytesPerPlaneLine, g.bitsPerPixel) + 15) / 16 * 16;
    // Rounding up to 16 pixels can pass the limit although the earlier check held: at xMin 65525,
    // 6 pixels end at 65530, but 16 end at 65540.
    if (h.xMin + lineWidth - 1 > kLargestWord) failWith(kFileTooBig);
    h.version = kVersionNoPalette;
    h.bitsPerPixel = 1;
    h.planeCount = 1;
    h.xMax = static_cast<std::uint16_t>(h.xMin + lineWidth - 1);
    h.bytesPerPlaneLine = static_cast<std::uint16_t>(lineWidth / 8);
    // Readers that honour the palette must see black and white.
    std::memset(h.colorMap.data(), 0, 3);
    std::memset(h.colorMap.data() + 3, 255, 3);

    outputLine.bytesPerPlaneLine = lineWidth / 8;
    outputLine.planeCount = 1;
    // The pad is measured from the picture's real width, so it covers both the source's widening
    // and the rounding up to 16.
    computePadMask(outputLine, outputLine.bytesPerPlaneLine, lineWidth - g.width, 1);
}

void computePadMask(OutputLine& outputLine, std::uint32_t lineBytes, std::uint32_t padPixels,
                    std::uint8_t bitsPerPixel) {
    OutputLine& o = outputLine;
    std::uint32_t bits = padPixels * bitsPerPixel;
    o.padBytes = 0;
    o.lastWordOffset = static_cast<std::int32_t>(lineBytes) - 2;
    // Below 16 bits the mask word alone holds the pad. From 16 on, whole bytes are split off and
    // the mask word moves left to sit just before them. With 10 bytes and 20 one-bit pad pixels,
    // padBytes is 2, the mask word lies at offset 6 and its mask is 00 0F, so bytes 8 and 9 are
    // filled whole.
    if (bits >= 16) {
        o.padBytes = bits / 8;
        o.lastWordOffset -= static_cast<std::int32_t>(o.padBytes);
        bits %= 8;
    }
    o.padMask[0] = padMaskByBits[bits][0];
    o.padMask[1] = padMaskByBits[bits][1];
    // Drops a colour chosen for an earlier pad: padKeep depends on padMask and would not fit the
    // new one.
    for (std::uint32_t plane = 0; plane < kMostPlanes; ++plane) {
        o.padKeep[plane][0] = o.padKeep[plane][1] = 0xFF;
        o.padFill[plane] = 0xFF;
    }
}

// `into` may be overwritten even when the result is false, since the marker is tested only after
// the read.
bool readCarriedPalette(InputStream& input, const HeaderFields& header, const PictureGeometry& geometry,
                        CarriedPalette& into) {
    if (geometry.bitsPerPixel != 8 || geometry.planeCount != 1) return false;
    if (header.version != kVersionWithPalette) return false;
    std::int64_t size = inputFileSize(input);
    std::int64_t start = size - static_cast<std::int64_t>(into.size());
    // The palette may not reach into the header, so a file shorter than 128 + 769 = 897 bytes has
    // none.
    if (start < static_cast<std::int64_t>(kHeaderSize)) return false;
    readInputAt(input, start, into.data(), into.size());
    return into[0] == kCarriedPaletteMarker;
}

void choosePadColor(OutputLine& outputLine, const HeaderFields& inputHeader, const PictureGeometry& geometry,
                    InputStream& input) {
    OutputLine& o = outputLine;
    if (o.padMask[0] == 0 && o.padMask[1] == 0 && o.padBytes == 0) return;  // no pad to colour

    const PictureGeometry& g = geometry;
    CarriedPalette carried;
    const std::uint8_t* triples = nullptr;
    if (g.colorCount >= 4 && g.colorCount <= 16 && pixelLayoutOf(g) != PixelLayout::twoBitSinglePlane) {
        if (inputHeader.version != kVersionWithPalette) return;
        triples = inputHeader.colorMap.data();
    } else if (g.colorCount == 256) {
        // 2 bits in 4 planes also count 256 colours; readCarriedPalette turns them away by their
        // layout.
        if (!readCarriedPalette(input, inputHeader, g, carried)) return;
        triples = carried.data() + 1;
    } else {
        return;  // two colours, 64 colours, true colour: no palette of their own to look in
    }

    // The index nearest white: the highest 30 R + 59 G + 11 B, the last index
    // on a tie with it, else the lowest of the tied.
    const std::uint32_t last = g.colorCount - 1;
    // Integer weights that add up to 100: white gives 25500, full yellow (255, 255, 0) gives
    // 22695.
    auto weight = [triples](std::uint32_t index) {
        const std::uint8_t* t = triples + 3 * index;
        return 30u * t[0] + 59u * t[1] + 11u * t[2];
    };
    std::uint32_t white = last;
    std::uint32_t whitest = weight(last);
    for (std::uint32_t index = 0; index < last; ++index) {
        // Strictly greater, so an equal weight never displaces the last index or an earlier find.
        if (weight(index) > whitest) {
            white = index;
            whitest = weight(index);
        }
    }
    if (white == last) return;  // all ones already

    // Plane p holds bits p b .. p b + b - 1 of the index, b bits a pixel; a
    // byte of pad pixels repeats that field.
    const std::uint32_t fieldMask = (1u << g.bitsPerPixel) - 1;
    for (std::uint32_t plane = 0; plane < g.planeCount; ++plane) {
        const std::uint32_t field = (white >> (plane * g.bitsPerPixel)) & fieldMask;
        // The factor repeats the field across the byte: 255 for 1 bit, 85 for 2, 17 for 4 and 1
        // for 8. Field 2 of 2 bits gives 2 * 85 = 0xAA. White at index 7 in four 1-bit planes
        // gives FF for planes 0 to 2 and 00 for plane 3.
        const auto fill = static_cast<std::uint8_t>(field * (0xFF / fieldMask));
        o.padFill[plane] = fill;
        // Bits outside the pad stay 1 so that picture pixels are kept. For mask 0F and fill 77 the
        // result is F7, which leaves 7 in the pad pixel's four bits.
        o.padKeep[plane][0] = static_cast<std::uint8_t>(~o.padMask[0] | fill);
        o.padKeep[plane][1] = static_cast<std::uint8_t>(~o.padMask[1] | fill);
    }
}
