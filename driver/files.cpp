#include "driver/files.h"

#include <cstring>

#include "driver/options.h"
#include "driver/run.h"
#include "picture/header.h"

namespace {

constexpr const char* kDefaultExtension = "QVF";
constexpr const char* kTemporaryExtension = ".TMP";
constexpr std::size_t kNameLength = 64;
// Longest word each command-line entry holds: two names, then the option.
constexpr std::size_t kEntryLimit[3] = {63, 63, 3};

bool skippedBeforeWord(char c) {
    return static_cast<unsigned char>(c) < 33 || c == '[' || c == ']';
}

bool endsWord(char c) {
    return static_cast<unsigned char>(c) < 33 || c == ']';
}

}  // namespace

void tellTooLongWord(Run& run, int entry) {
    if (!run.files.tokens.tooLong[entry]) return;
    run.files.tokens.tooLong[entry] = false;
    printMessage("  Name too long.");
}

std::size_t scanWord(const char* text, std::size_t count, char* word, std::size_t wordRoom,
                     std::size_t& rest) {
    std::size_t i = 0;
    while (i < count && skippedBeforeWord(text[i])) ++i;
    std::size_t start = i;
    while (i < count && !endsWord(text[i])) ++i;
    rest = i;
    std::size_t length = i - start;
    if (word != nullptr) {
        std::memset(word, 0, wordRoom);
        std::memcpy(word, text + start, length < wordRoom ? length : wordRoom - 1);
    }
    return length;
}

void readCommandTokens(CommandTokens& tokens, const char* tail, std::size_t count) {
    std::size_t position = 0;
    for (int entry = 0; entry < 3; ++entry) {
        std::size_t rest = 0;
        char word[64];
        std::size_t length = scanWord(tail + position, count - position, word, sizeof word, rest);
        if (length == 0) return;
        position += rest;
        CountedWord& stored = tokens.entry[entry];
        if (length > kEntryLimit[entry]) {
            tokens.tooLong[entry] = true;
            stored.count = 0;
            continue;
        }
        std::memcpy(stored.text, word, length);
        stored.text[length] = kCarriageReturn;
        stored.count = static_cast<std::uint8_t>(length + 1);
    }
}

void armCommandWord(Run& run, int entry) {
    CountedWord& word = run.files.tokens.entry[entry];
    if (word.count != 0) armTypeAhead(run.console, word);
}

void addDefaultExtension(char* name) {
    std::size_t length = 1;
    while (length < kNameLength && name[length] != 0 && name[length] != ' ') {
        if (name[length] == '.') return;  // the name keeps its extension
        ++length;
    }
    if (length >= 62) return;
    char extended[kNameLength + 5] = {};
    std::memcpy(extended, name, length);
    extended[length] = '.';
    std::memcpy(extended + length + 1, kDefaultExtension, 3);
    std::memcpy(name, extended, kNameLength);  // a 61-character name keeps two letters of it
}

void readFileName(Run& run, char* destination) {
    TypedLine& typed = run.console.typed;
    char* scratch = run.files.scratchName;
    for (;;) {
        readLine(run.console, 64);
        std::size_t rest = 0;
        // A line of blanks or brackets alone holds no name: asked again like an empty one.
        if (typed.typedCount != 0 &&
            scanWord(typed.typedText, typed.typedCount, scratch, kNameLength + 1, rest) != 0) {
            break;
        }
        newLine();
        printPrompt("  Enter Ctrl-C to quit, else a filename:  ");
    }
    addDefaultExtension(scratch);
    std::memset(destination, 0, kNameSize);
    std::memcpy(destination, scratch, kNameLength);
}

void askInputFile(Run& run) {
    FileNames& files = run.files;
    for (;;) {
        tellTooLongWord(run, 0);
        printPrompt("  Enter name of file to convert (.QVF):  ");
        armCommandWord(run, 0);
        readFileName(run, files.inputName);
        newLine();
        if (run.console.typed.typedCount == 1 && files.inputName[0] == '?') {
            showHelp(run);
            continue;
        }
        FileHandle handle = platform.openForReading(files.inputName);
        if (handle == kNoFile) {
            printMessage("  Cannot open that filename.");
            printMessage("  Please try another filename or Ctrl-C to quit.");
            continue;
        }
        run.conversion.input.handle = handle;
        readHeader(run.conversion.input, run.conversion.geometry, run.conversion.settings);
        return;
    }
}

void askOutputFile(Run& run) {
    for (;;) {
        tellTooLongWord(run, 1);
        printPrompt("  Enter name of output file (.QVF):  ");
        armCommandWord(run, 1);
        readFileName(run, run.files.outputName);
        newLine();
        FileHandle handle = openOutputFile(run);
        if (handle == kNoFile) {
            printMessage("  Please try another filename or Ctrl-C to quit.");
            continue;
        }
        run.conversion.output.handle = handle;
        return;
    }
}

void makeTemporaryName(const char* name, char* temporary) {
    std::size_t length = std::strlen(name);
    std::size_t component = 0;
    for (std::size_t i = 0; i < length; ++i) {
        if (name[i] == '/') component = i + 1;
    }
    std::size_t cut = length;
    for (std::size_t i = component; i < length; ++i) {
        if (name[i] == '.') {
            cut = i;
            break;
        }
    }
    std::memset(temporary, 0, kNameSize);
    std::memcpy(temporary, name, cut);
    std::memcpy(temporary + cut, kTemporaryExtension, 4);
}

namespace {

// The output name is the input's, or another spelling of the same file.
bool namesInput(const FileNames& files) {
    return std::memcmp(files.inputName, files.outputName, kNameLength) == 0 ||
           platform.sameExistingFile(files.inputName, files.outputName);
}

// The same-name case: the output goes to a temporary file beside the input,
// which replaces the input when the whole picture is written.
void useTemporaryName(Run& run) {
    FileNames& files = run.files;
    if (!namesInput(files)) return;
    char temporary[kNameSize];
    makeTemporaryName(files.inputName, temporary);
    if (platform.fileExists(temporary)) {  // never empty a file the user may want
        printPrompt("  Temporary file ");
        printName(temporary);
        printMessage(" already exists.");
        exitProgram(kExitFailure);
    }
    files.replaceInput = true;
    std::memcpy(files.outputName, temporary, kNameSize);
}

}  // namespace

FileHandle createOutputFile(const char* name) {
    FileHandle handle = platform.createFile(name);
    if (handle == kNoFile) failWith("  Failure creating file.");
    return handle;
}

FileHandle openOutputFile(Run& run) {
    // The open input exists even when a look at its name fails.
    if (!platform.fileExists(run.files.outputName) && !namesInput(run.files)) {
        return createOutputFile(run.files.outputName);
    }
    printPrompt("  File already exists.  Overwrite(y/n)?  ");
    readLine(run.console, 1);
    newLine();
    const TypedLine& typed = run.console.typed;
    if (typed.typedCount != 1 || toUpper(typed.typedText[0]) != 'Y') return kNoFile;
    useTemporaryName(run);
    return createOutputFile(run.files.outputName);
}

void announceConversion(const Run& run) {
    printPrompt("  Converting ");
    printName(run.files.inputName);
    if (!run.files.replaceInput) {
        printPrompt(" to ");
        printName(run.files.outputName);
    }
    newLine();
}

void finishFiles(Run& run) {
    InputStream& input = run.conversion.input;
    OutputStream& output = run.conversion.output;
    if (input.handle != kNoFile) platform.closeFile(input.handle);
    input.handle = kNoFile;
    if (output.handle != kNoFile) {
        bool closed = platform.closeFile(output.handle);
        output.handle = kNoFile;
        if (!closed) failWith("  Failure writing to disk.");
    }
    if (run.files.replaceInput) {
        // One rename over the input: at no moment is the picture gone.
        if (!platform.replaceFile(run.files.outputName, run.files.inputName)) {
            failWith("  Failure renaming file.");
        }
    }
}
