#include "tools/expansion.h"

#include <array>
#include <cstring>

#include "dither/matrices.h"
#include "driver/console.h"
#include "driver/files.h"  // the expansion reopens, renames and replaces the run's files
#include "driver/run.h"
#include "picture/decoder.h"
#include "picture/encoder.h"
#include "picture/header.h"
#include "tools/expansion_factor.h"
#include "tools/gray_synthesis.h"

namespace {

constexpr const char* kFailureRenamingFile = "  Failure renaming file.";
constexpr const char* kCannotOpenThatFilename = "  Cannot open that filename.";
constexpr const char* kFailureReadingFile = "  Failure reading file.";
constexpr const char* kFailureDeletingFile = "  Failure deleting file.";

// Gray level 0..15 of the intermediate picture -> gray 0..63 for the threshold.
constexpr std::array<std::uint8_t, 16> grayByLevel = {
     0,  4,  8, 12, 16, 20, 24, 28,
    32, 36, 40, 44, 48, 52, 56, 63,
};

// Black and white as the first two colours: readers that honour the palette
// show the enlarged picture as it is.
constexpr std::array<std::uint8_t, 6> blackAndWhiteColors = {0, 0, 0, 255, 255, 255};

// The expanded picture's name in the same-name case, written while the gray
// picture is read back from the input's temporary name: the same rule, ending
// in TM2 (PIC.QVF: PIC.TM2).
void makeExpandedName(const char* inputName, char* expandedName) {
    makeTemporaryName(inputName, expandedName);
    expandedName[std::strlen(expandedName) - 1] = '2';
}

// Before any work: a file that already has the expanded picture's name is
// never emptied. The empty temporary file this run created goes again, so
// that the folder is as it was.
[[noreturn]] void refuseExistingName(Run& run, const char* name) {
    OutputStream& output = run.conversion.output;
    platform.closeFile(output.handle);
    output.handle = kNoFile;
    platform.deleteFile(run.files.outputName);
    printPrompt("  Temporary file ");
    printName(name);
    printMessage(" already exists.");
    exitProgram(kExitFailure);
}

// The gray picture gets its temporary name, from which the second pass reads
// it; `outputName` becomes the second pass's output. In the same-name case the
// gray picture already lies under the input's temporary name and the expanded
// picture goes to `expandedName`.
void moveToTemporaryName(FileNames& files, const char* expandedName) {
    if (expandedName != nullptr) {
        std::memcpy(files.scratchName, files.outputName, kNameSize);
        std::memcpy(files.outputName, expandedName, kNameSize);
        return;
    }
    makeTemporaryName(files.outputName, files.scratchName);
    // The rename that fails when the name exists: such a file is never touched.
    if (!platform.renameFile(files.outputName, files.scratchName)) failWith(kFailureRenamingFile);
}

void openIntermediate(Run& run) {
    Conversion& c = run.conversion;
    c.input.handle = platform.openForReading(run.files.scratchName);
    if (c.input.handle == kNoFile) failWith(kCannotOpenThatFilename);
    readHeader(c.input, c.geometry, c.settings);
    // The program's own file; only a file cut short by someone else lacks its header.
    if (c.geometry.headerInvalid) failWith(kFailureReadingFile);
}

// The window of the enlarged picture; returns its width. The dialogue refused
// every factor that would not fit in a word.
std::uint32_t setExpandedSize(std::uint8_t* header, const ExpansionPattern& pattern,
                              const PictureGeometry& g) {
    std::uint32_t width = scaleByPattern(pattern, static_cast<std::uint16_t>(g.lineBits));
    std::uint32_t rows = expandedCount(pattern, g.lineCount);
    setHeaderWord(header, headerField::xMin, 0);
    setHeaderWord(header, headerField::xMax, static_cast<std::uint16_t>(width - 1));
    setHeaderWord(header, headerField::yMin, 0);
    // Every row written is counted, also when the line count is not a multiple of 8.
    setHeaderWord(header, headerField::yMax, static_cast<std::uint16_t>(rows - 1));
    return width;
}

// The second pass's geometry and the output header, from the gray picture's
// header and the input picture's widened width and line count.
void prepareExpansion(Run& run) {
    Conversion& c = run.conversion;
    PictureGeometry& g = c.geometry;

    g.bytesPerPlaneLine = headerWord(c.input.buffer, headerField::bytesPerPlaneLine);
    g.fileBytesPerPlaneLine = g.bytesPerPlaneLine;
    g.decodedLineLength = g.bytesPerPlaneLine * kGrayPlaneCount;
    g.oddLineWidened = false;  // the gray lines are even: nothing to spread
    startStreams(c.input, c.output, c.settings);

    std::uint8_t* header = c.output.buffer;
    std::uint32_t width = setExpandedSize(header, run.expansionPattern, g);
    header[headerField::bitsPerPixel] = 1;
    header[headerField::planeCount] = 1;
    std::memcpy(header + headerField::colorMap, blackAndWhiteColors.data(), blackAndWhiteColors.size());
    g.bitsPerPixel = 1;

    // The row rounded up to a whole word.
    std::uint32_t rounded = (width + 15) / 16 * 16;
    g.outputBytesPerPlaneLine = rounded / 8;
    setHeaderWord(header, headerField::bytesPerPlaneLine, static_cast<std::uint16_t>(rounded / 8));
    computePadMask(g, g.outputBytesPerPlaneLine, rounded - width, 1);
    g.outputPlaneCount = 1;
}

// One output row into the gray block: every gray pixel of the decoded line
// repeated by its slot of the pattern, each output pixel white when its gray
// reaches the threshold at its column. A source line makes exactly the
// expanded width; the pixels after it are pad, whitened by the encoder.
void expandRow(Conversion& c, const ExpansionPattern& pattern, const std::uint8_t* thresholds) {
    const std::uint32_t stride = c.geometry.bytesPerPlaneLine;
    const std::uint8_t* plane = c.workSegment;
    std::uint8_t* out = c.graySegment;
    std::uint32_t column = 0;
    std::uint32_t built = 0;  // pixels in `byte`
    std::uint32_t byte = 0;
    for (std::uint32_t x = 0; x < stride; ++x) {
        const std::uint32_t p0 = plane[x];
        const std::uint32_t p1 = plane[stride + x];
        const std::uint32_t p2 = plane[2 * stride + x];
        const std::uint32_t p3 = plane[3 * stride + x];
        for (std::uint32_t i = 0; i < 8; ++i) {
            const std::uint32_t bit = 7 - i;
            std::uint32_t level = (p0 >> bit & 1) | (p1 >> bit & 1) << 1 | (p2 >> bit & 1) << 2 |
                                  (p3 >> bit & 1) << 3;
            std::uint8_t gray = grayByLevel[level];
            for (std::uint32_t repeat = pattern[i]; repeat != 0; --repeat) {
                byte = byte << 1 | (gray >= thresholds[column % 8] ? 1u : 0u);
                ++column;
                if (++built == 8) {
                    *out++ = static_cast<std::uint8_t>(byte);
                    byte = 0;
                    built = 0;
                }
            }
        }
    }
    if (built != 0) *out = static_cast<std::uint8_t>(byte << (8 - built));
}

// Each source line is decoded once and serves all the rows its slot asks for;
// the matrix is laid on the output picture, row by output row.
void expandLines(Conversion& c, const ExpansionPattern& pattern) {
    const ThresholdMatrix& matrix = thresholdMatrixFor(c.settings.matrix);
    for (std::uint32_t line = 0; line < c.geometry.lineCount; ++line) {
        decodeLine(c.input, c.geometry, c.workSegment);
        for (std::uint32_t repeat = pattern[line % 8]; repeat != 0; --repeat) {
            expandRow(c, pattern, matrix.data() + c.outputRow % 8 * 8);
            encodeLine(c.output, c.geometry, c.graySegment);
            ++c.outputRow;
        }
    }
    flushOutput(c.output);
}

}  // namespace

void runExpansion(Run& run) {
    FileNames& files = run.files;
    Conversion& c = run.conversion;
    const bool sameName = files.replaceInput;
    char expandedName[kNameSize] = {};
    if (sameName) {
        makeExpandedName(files.inputName, expandedName);
        if (platform.fileExists(expandedName)) refuseExistingName(run, expandedName);
    }
    askExpansionFactor(run.console, run.expansionPattern, c.geometry.lineBits, c.geometry.lineCount);

    synthesizeGrayLines(c);
    flushOutput(c.output);
    files.replaceInput = false;  // the input stays whole until the expanded picture is written
    finishFiles(run);
    moveToTemporaryName(files, sameName ? expandedName : nullptr);
    openIntermediate(run);
    FileHandle handle = openOutputFile(run);
    if (handle == kNoFile) failWith(kCannotOpenThatFilename);
    c.output.handle = handle;
    prepareExpansion(run);
    expandLines(c, run.expansionPattern);

    finishFiles(run);
    // The gray picture goes before the input is replaced, so that a run that
    // fails here still leaves the input as it was.
    if (!platform.deleteFile(files.scratchName)) failWith(kFailureDeletingFile);
    if (sameName) {
        // One rename puts the expanded picture in the input's place.
        files.replaceInput = true;
        finishFiles(run);
        files.replaceInput = false;
    }
}
