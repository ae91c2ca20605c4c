#include "tools/raster_import.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "console/console.h"
#include "console/messages.h"
#include "picture/conversion.h"
#include "picture/decoder.h"
#include "picture/encoder.h"
#include "picture/header.h"
#include "picture/streams.h"
#include "tools/expansion_factor.h"

namespace {

// The raster header's fixed values: what a plain picture without palette says.
constexpr std::uint8_t kRasterVersion = kVersionNoPalette;
constexpr std::uint16_t kRasterResolution = 75;

// Place value of a digit by its position counted from the right; six places,
// since the longest answer has six characters.
constexpr std::array<std::uint32_t, 6> placeValues = {1, 10, 100, 1000, 10000, 100000};

// The bytes of the input from its start (where standard input stood) to the
// file's end; the file is left at that start.
std::uint64_t measureInputFile(InputStream& input) {
    std::int64_t end = platform.seekFile(input.handle, 0, SeekOrigin::end);
    if (end < 0 || platform.seekFile(input.handle, input.start, SeekOrigin::start) != input.start) {
        failWith(kFailureReadingFile);
    }
    return end > input.start ? static_cast<std::uint64_t>(end - input.start) : 0;
}

std::uint32_t rawLineLength(const RasterLayout& layout) {
    return static_cast<std::uint32_t>(layout.rasterBytesPerPlaneLine) * layout.rasterPlanes;
}

void writeRasterHeader(OutputStream& output, const RasterLayout& layout) {
    HeaderFields header = newPictureHeader();  // colour map, reserved, palette info and filler 0
    header.version = kRasterVersion;
    header.bitsPerPixel = layout.rasterBits;
    header.xMax = layout.rasterXMax;
    header.yMax = layout.rasterYMax;
    header.horizontalResolution = kRasterResolution;
    header.verticalResolution = kRasterResolution;
    header.planeCount = layout.rasterPlanes;
    header.bytesPerPlaneLine = layout.rasterBytesPerPlaneLine;
    startOutputLines(output, header);
}

// The next `length` bytes of the input, unchanged, to `line`. The size check
// said the bytes are there; a file that ends or fails all the same ends the run.
void copyRawLine(InputStream& input, std::uint8_t* line, std::uint32_t length) {
    while (length != 0) {
        if (input.left == 0 && !refillInput(input)) failWith(kFailureReadingFile);
        std::uint32_t taken = std::min(input.left, length);
        std::memcpy(line, input.buffer + input.cursor, taken);
        line += taken;
        length -= taken;
        input.cursor += taken;
        input.left -= taken;
    }
}

}  // namespace

const std::array<LayoutQuestion, 5> layoutQuestions = {{
    {kBitsPerPixelQuestion, 1},
    {kPlanesQuestion, 1},
    {kPixelsQuestion, 6},
    {kLinesQuestion, 6},
    {kBytesPerLineQuestion, 6},
}};

const char* readLayoutNumber(const TypedLine& typed, std::uint16_t& number) {
    if (typed.typedCount == 0) return kNoInput;
    // From the right, so that of two faults the one nearer the end decides.
    std::uint32_t value = 0;
    std::size_t place = 0;
    for (int i = typed.typedCount - 1; i >= 0; --i) {
        char c = typed.typedText[i];
        if (c == ',') continue;
        if (!isDigit(c)) return kNonNumeric;
        value += static_cast<std::uint32_t>(c - '0') * placeValues[place++];
        if (value > kLargestWord) return kAboveLargestWord;
    }
    if (value == 0) return kZeroInput;
    number = static_cast<std::uint16_t>(value);
    return nullptr;
}

void checkRasterLayout(InputStream& input, const RasterLayout& layout) {
    std::uint32_t pixels = std::uint32_t{layout.rasterXMax} + 1;
    std::uint32_t lines = std::uint32_t{layout.rasterYMax} + 1;
    // A raw line is copied whole into the work block before it is encoded.
    std::uint32_t lineLength = rawLineLength(layout);
    if (lineLength > kLargestWord) failWith(kFileTooBig);

    // At most 9 x 9 x 65,535 bits: no overflow in 32 bits.
    std::uint32_t neededBits = std::uint32_t{layout.rasterBits} * layout.rasterPlanes * pixels;
    std::uint32_t availableBits = 8 * lineLength;
    if (neededBits > availableBits) failWith(kLineTooShort);

    std::uint64_t neededBytes = std::uint64_t{lineLength} * lines;
    std::uint64_t size = measureInputFile(input);
    readFirstBlock(input);
    if (size < neededBytes) failWith(kFileTooShort);
}

void importRasterLines(Conversion& conversion, const RasterLayout& layout) {
    Conversion& c = conversion;
    // The raw data has no header, so no picture geometry: the layout gives the
    // lines, and the pad step must change nothing, since the lines go out as
    // they came in (a mask word of zeros, no whole bytes).
    const std::uint32_t lineCount = std::uint32_t{layout.rasterYMax} + 1;
    const std::uint32_t lineLength = rawLineLength(layout);
    c.outputLine = OutputLine{};
    c.outputLine.planeCount = layout.rasterPlanes;
    c.outputLine.bytesPerPlaneLine = layout.rasterBytesPerPlaneLine;

    writeRasterHeader(c.output, layout);
    for (std::uint32_t line = 0; line < lineCount; ++line) {
        copyRawLine(c.input, c.workSegment, lineLength);
        encodeLine(c.output, c.outputLine, c.workSegment);
        reportLinesDone(line + 1, lineCount);
    }
}
