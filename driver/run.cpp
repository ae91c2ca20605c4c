#include "driver/run.h"

#include <memory>

#include "dither/dither.h"
#include "driver/options.h"
#include "tools/expansion.h"
#include "tools/gray_synthesis.h"

std::uint8_t* allocateWorkSegment() {
    void* block = platform.allocateBlock(kWorkSegmentSize);
    if (block == nullptr) failWith("  Not enough memory.");
    return static_cast<std::uint8_t*>(block);
}

void prepareConversion(Run& run) {
    Conversion& c = run.conversion;
    askOption(run);
    if (c.settings.rasterImport) return;  // the import builds its own header
    rejectInvalidHeader(c.input, c.geometry);
    buildGrayTable(run.grayTable, c.input.buffer, c.geometry, c.settings, c.input);
    if (!deriveLineGeometry(c.input.buffer, c.geometry, c.settings)) {
        platform.closeFile(c.output.handle);
        c.output.handle = kNoFile;
        platform.deleteFile(run.files.outputName);
        printMessage("  File OK.  No output.");
        exitProgram(kExitSuccess);
    }
    announceConversion(run);
    startStreams(c.input, c.output, c.settings);
    if (!rewritePaletteToGray(c.output.buffer, run.grayTable, c.geometry, c.settings)) {
        rewriteOutputHeader(c.output.buffer, c.geometry, c.settings);
    }
}

void convertPicture(Run& run) {
    Conversion& c = run.conversion;
    const JobSettings& s = c.settings;
    PictureGeometry& g = c.geometry;
    g.outputPlaneCount = g.planeCount;
    if (s.rasterImport) {
        importRasterLines(c, run.rasterLayout);
    } else if (s.paletteOff) {
        copyLines(c);
    } else if (s.colorToGray) {
        copyLines(c);
        copyTrailingBytes(c);
    } else if (s.uncompressedOutput) {
        writeRawLines(c);
    } else if (s.keepPicture && s.synthesizeGray) {
        synthesizeGrayLines(c);
    } else if (s.keepPicture && s.expandPicture) {
        runExpansion(run);
        return;  // the expansion writes its own last block
    } else if (s.keepPicture) {
        copyLines(c);
        copyTrailingBytes(c);
    } else if (g.fourColorSinglePlane) {
        g.outputPlaneCount = 1;
        ditherTwoBitSinglePlane(c, run.grayTable);
    } else {
        // Every layout that passes the header test has its routine.
        ditherRoutineByBpp[g.bitsPerPixel - 1](c, run.grayTable);
    }
    flushOutput(c.output);
}

namespace {

void runSequence(Run& run, const char* commandTail, std::size_t count) {
    readCommandTokens(run.files.tokens, commandTail, count);
    showBanner();
    askInputFile(run);
    askOutputFile(run);
    run.conversion.workSegment = allocateWorkSegment();
    prepareConversion(run);
    convertPicture(run);
    finishFiles(run);
}

// What the operating system would do at exit: close what is open, give back
// the blocks.
void releaseRun(Run& run) {
    Conversion& c = run.conversion;
    if (c.input.handle != kNoFile) platform.closeFile(c.input.handle);
    if (c.output.handle != kNoFile) platform.closeFile(c.output.handle);
    c.input.handle = c.output.handle = kNoFile;
    if (c.workSegment != nullptr) platform.releaseBlock(c.workSegment);
    if (c.graySegment != nullptr) platform.releaseBlock(c.graySegment);
    c.workSegment = c.graySegment = nullptr;
}

}  // namespace

int runProgram(const char* commandTail, std::size_t count) {
    auto run = std::make_unique<Run>();
    int status = kExitSuccess;
    try {
        runSequence(*run, commandTail, count);
    } catch (const ProgramExit& exit) {
        status = exit.status;
    }
    releaseRun(*run);
    return status;
}
