#include "driver/run.h"

#include <memory>
#include <new>

#include "console/messages.h"
#include "dither/dither.h"
#include "driver/tool_questions.h"
#include "picture/streams.h"
#include "tools/expansion.h"
#include "tools/gray_synthesis.h"

bool needsGrayTable(ConversionKind conversion, const PictureGeometry& geometry) {
    switch (conversion) {
        case ConversionKind::dithered:
            return true;
        case ConversionKind::paletteOff:
        case ConversionKind::grayPalette:
            return !isBlackAndWhite(geometry);
        default:
            return false;
    }
}

bool onlyWidens(ConversionKind conversion, const PictureGeometry& geometry) {
    switch (conversion) {
        case ConversionKind::widenedCopy:
        case ConversionKind::keptColor:
            return true;
        case ConversionKind::paletteOff:
        case ConversionKind::grayPalette:
            // A black-and-white picture keeps its two colours either way.
            return isBlackAndWhite(geometry);
        default:
            return false;
    }
}

std::uint8_t* allocateWorkSegment() {
    void* block = platform.allocateBlock(kWorkSegmentSize);
    if (block == nullptr) failWith(kNotEnoughMemory);
    return static_cast<std::uint8_t*>(block);
}

namespace {

// "File OK" is said only of a picture that decodes whole.
void decodeWholePicture(Conversion& c) {
    startInputLines(c.input);
    for (std::uint32_t line = 0; line < c.geometry.lineCount; ++line) {
        decodeLine(c.input, c.geometry, c.workSegment);
    }
}

// The input as it is, byte for byte, through the work block.
void copyInputBytes(Conversion& c) {
    if (platform.seekFile(c.input.handle, 0, SeekOrigin::start) != 0) failWith(kFailureReadingFile);
    for (;;) {
        std::int64_t got = platform.readFile(c.input.handle, c.workSegment, kWorkSegmentSize);
        if (got < 0) failWith(kFailureReadingFile);
        if (got == 0) return;
        if (platform.writeFile(c.output.handle, c.workSegment, static_cast<std::size_t>(got)) != got) {
            failWith(kFailureWritingToDisk);
        }
    }
}

}  // namespace

void prepareConversion(Run& run) {
    Conversion& c = run.conversion;
    const ConversionKind conversion = run.option.conversion;
    if (conversion == ConversionKind::expansion)
        createExpansionFile(run.console, run.files, c.input.handle, c.output.handle);
    if (conversion == ConversionKind::rasterImport) return;  // the import builds its own header
    rejectInvalidHeader(c.input, c.geometry);
    c.inputHeader = inputHeaderFields(c.input);
    c.outputHeader = c.inputHeader;
    if (needsGrayTable(conversion, c.geometry)) {
        buildGrayTable(run.grayTable, &c.outputHeader, c.geometry, run.dithering, c.input);
    }
    if (!deriveLineGeometry(c.outputHeader, c.geometry, c.outputLine) && onlyWidens(conversion, c.geometry)) {
        decodeWholePicture(c);
        printMessage(kFileOk);
        // A stream or a device takes the picture whatever it is, lest its
        // reader wait for one; a file, when asked for; the input itself, never.
        const FileNames& files = run.files;
        run.unchanged = !files.replaceInput && (files.writeDirect || run.answers.switches.writeUnchanged);
        if (run.unchanged) return;
        platform.lastFailure();  // no call failed: the line gives the message
        reportProblem(run.console, kFileOk, Subject::input);
        exitProgram(kExitSuccess);  // nothing written, so nothing replaced
    }
    announceConversion(run.answers, run.files);
    if (conversion == ConversionKind::grayPalette) rewritePaletteToGray(c.outputHeader, run.grayTable, c.geometry);
    if (conversion == ConversionKind::paletteOff) rewritePaletteOff(c.outputHeader);
    if (conversion == ConversionKind::dithered) rewriteDitheredHeader(c.outputHeader, c.geometry, c.outputLine);
    startInputLines(c.input);
    if (conversion == ConversionKind::raw) {
        startRawOutput(c.output);
    } else {
        startOutputLines(c.output, c.outputHeader);
    }
}

namespace {

// The gray picture into the temporary file, read back from there, and the
// enlarged picture into the second one, which takes the final path.
void runExpansion(Run& run) {
    Conversion& c = run.conversion;
    FileNames& files = run.files;
    c.graySegment = allocateWorkSegment();
    synthesizeGrayLines(c);
    flushOutput(c.output);
    closeInputFile(c.input.handle);
    if (files.writeDirect) {
        // The unnamed first pass is read back through its own handle.
        c.input.handle = c.output.handle;
        c.output.handle = kNoFile;
        if (platform.seekFile(c.input.handle, 0, SeekOrigin::start) != 0) failWith(kFailureReadingFile);
    } else {
        closeOutputFile(c.output.handle);
        c.input.handle = platform.openForReading(files.temporaryName);
        if (c.input.handle == kNoFile) failWith(kCannotOpenThatFilename);
    }
    readHeader(c.input, c.geometry);
    // The program's own file; only a file cut short by someone else lacks its header.
    if (c.geometry.headerInvalid) failWith(kFailureReadingFile);
    c.output.handle = files.expandedHandle;
    files.expandedHandle = kNoFile;
    expandGrayPicture(c, run.expansionPattern, run.dithering.matrix);
    closeInputFile(c.input.handle);
    if (files.writeDirect) {
        closeOutputFile(c.output.handle);
        return;
    }
    sealOutputFile(c.output.handle, files.finalName);
    closeOutputFile(c.output.handle);

    // The gray picture goes before the final path is replaced, so that a run
    // that fails here still leaves the old picture as it was.
    files.temporaryMade = false;
    if (!platform.deleteFile(files.temporaryName)) failWith(kFailureDeletingFile);
    if (!platform.replaceFile(files.expandedName, files.finalName)) failWith(kFailureRenamingFile);
    files.expandedMade = false;
}

}  // namespace

void convertPicture(Run& run) {
    Conversion& c = run.conversion;
    const PictureGeometry& g = c.geometry;
    if (run.unchanged) {
        copyInputBytes(c);
        return;
    }
    switch (run.option.conversion) {
        case ConversionKind::rasterImport:
            importRasterLines(c, run.rasterLayout);
            break;
        case ConversionKind::paletteOff:
            copyLines(c);
            break;
        case ConversionKind::grayPalette:
        case ConversionKind::widenedCopy:
        case ConversionKind::keptColor:
            copyLines(c);
            copyTrailingBytes(c);
            break;
        case ConversionKind::raw:
            writeRawLines(c);
            break;
        case ConversionKind::graySynthesis:
            // G is offered for every picture, and refused here for a colour one.
            if (!isBlackAndWhite(g)) failWith(kNotBlackAndWhite);
            c.graySegment = allocateWorkSegment();
            synthesizeGrayLines(c);
            break;
        case ConversionKind::expansion:
            runExpansion(run);
            return;  // the expansion writes its own last block and exchanges its files
        case ConversionKind::dithered:
            ditherPicture(c, run.grayTable, run.dithering.matrix);
            break;
        case ConversionKind::none:
            return;  // the option dialogue returns only with an answer
    }
    flushOutput(c.output);
}

namespace {

// The questions first (names, option, and the raster numbers), then the
// preparation; the expansion factor, whose limits need the prepared line
// geometry, after it; then the conversion and the finish.
void runSequence(Run& run, const CommandLine& line) {
    Conversion& c = run.conversion;
    takeCommandLine(run.answers, line);
    if (showsDialogue(run.answers)) showBanner();
    c.input.handle = askInputFile(run.console, run.answers, run.files);
    readHeader(c.input, c.geometry);
    c.output.handle = askOutputFile(run.console, run.answers, run.files, c.input.handle);
    c.workSegment = allocateWorkSegment();
    run.option = askOption(run.console, run.answers, c.geometry, run.files.inputName);
    c.settings = jobSettingsFor(run.option);
    run.dithering = ditherSettingsFor(run.option);
    const ConversionKind conversion = run.option.conversion;
    if (conversion == ConversionKind::rasterImport) {
        run.rasterLayout = askRasterLayout(run.console, run.answers);
        checkRasterLayout(c.input, run.rasterLayout);
    }
    if (conversion != ConversionKind::expansion) platform.endQuestions();
    prepareConversion(run);
    if (conversion == ConversionKind::expansion) {
        run.expansionPattern = askExpansionFactor(run.console, run.answers, c.geometry.lineBits, c.geometry.lineCount);
        platform.endQuestions();
    }
    convertPicture(run);
    if (conversion != ConversionKind::expansion) finishFiles(run.files, c.input.handle, c.output.handle);
}

// Every way out: close what is open, give back the blocks, and delete the
// temporary files still there, so that a run that did not finish leaves the
// folder as it found it.
bool releaseRun(Run& run) {
    Conversion& c = run.conversion;
    FileNames& files = run.files;
    for (FileHandle* handle : {&c.input.handle, &c.output.handle, &files.expandedHandle}) {
        if (*handle != kNoFile) platform.closeFile(*handle);
        *handle = kNoFile;
    }
    if (c.workSegment != nullptr) platform.releaseBlock(c.workSegment);
    if (c.graySegment != nullptr) platform.releaseBlock(c.graySegment);
    c.workSegment = c.graySegment = nullptr;
    return discardTemporaryFiles(files);
}

}  // namespace

int runProgram(const CommandLine& line) {
    std::unique_ptr<Run> run(new (std::nothrow) Run);
    if (run == nullptr) {
        printMessage(kNotEnoughMemory.text);
        return kExitFailure;
    }
    useConsole(&run->console);
    int status = kExitSuccess;
    try {
        runSequence(*run, line);
    } catch (const ProgramExit& exit) {
        status = exit.status;
    }
    if (!releaseRun(*run)) {
        printMessage(kFailureDeletingFile.text);
        status = kExitFailure;
    }
    useConsole(nullptr);  // nothing of this run is reached after it
    return status;
}
