#include "driver/files.h"

#include <cstring>

#include "driver/options.h"
#include "console/messages.h"
#include "driver/run.h"
#include "picture/header.h"

namespace {

constexpr const char* kDefaultExtension = ".QVF";
constexpr const char* kTemporaryExtension = ".TMP";
// Longest word each command-line entry holds: two names, then the option.
constexpr std::size_t kEntryLimit[3] = {kLongestLine, kLongestLine, 3};

// Only the space: a command-line word keeps every other byte, control bytes too.
bool isBlank(char c) {
    return c == ' ';
}

// The last component of a path: what follows its last "/".
std::size_t lastComponent(const char* name, std::size_t length) {
    std::size_t component = 0;
    for (std::size_t i = 0; i < length; ++i) {
        if (name[i] == '/') component = i + 1;
    }
    return component;
}

// The first "." of the last component after its first character, or the
// length when there is none: ".hidden" and ".." have none.
std::size_t extensionDot(const char* name, std::size_t length) {
    std::size_t component = lastComponent(name, length);
    for (std::size_t i = component + 1; i < length; ++i) {
        if (name[i] == '.') return i;
    }
    return length;
}

}  // namespace

std::size_t takeAnswer(const char* text, std::size_t count, char* name) {
    std::size_t start = 0;
    std::size_t end = count;
    auto trim = [&] {
        while (start < end && isBlank(text[start])) ++start;
        while (end > start && isBlank(text[end - 1])) --end;
    };
    trim();
    if (end - start >= 2 && text[start] == '[' && text[end - 1] == ']') {
        ++start;
        --end;
        trim();
    }
    bool onlyBrackets = true;
    for (std::size_t i = start; i < end; ++i) {
        if (text[i] != '[' && text[i] != ']' && !isBlank(text[i])) onlyBrackets = false;
    }
    std::size_t length = onlyBrackets ? 0 : end - start;
    std::memcpy(name, text + start, length);
    name[length] = 0;
    return length;
}

void tellTooLongWord(Run& run, int entry) {
    if (!run.files.tokens.tooLong[entry]) return;
    run.files.tokens.tooLong[entry] = false;
    printMessage(kNameTooLong);
}

void readCommandTokens(CommandTokens& tokens, int wordCount, const char* const* words) {
    for (int entry = 0; entry < 3 && entry < wordCount; ++entry) {
        CountedWord& stored = tokens.entry[entry];
        std::size_t length = std::strlen(words[entry]);
        if (length > kLongestLine) {
            tokens.tooLong[entry] = true;
            stored.count = 0;
            continue;
        }
        char word[kLongestLine + 1];
        length = takeAnswer(words[entry], length, word);
        if (length > kEntryLimit[entry]) {
            tokens.tooLong[entry] = true;
            stored.count = 0;
            continue;
        }
        // An empty word leaves its question to the keyboard.
        if (length == 0) continue;
        std::memcpy(stored.text, word, length);
        stored.count = static_cast<std::uint16_t>(length);
    }
}

void armCommandWord(Run& run, int entry) {
    CountedWord& word = run.files.tokens.entry[entry];
    if (word.count != 0) armTypeAhead(run.console, word);
}

bool addDefaultExtension(char* name) {
    // Devices and the system's own files are named as they are: /dev/null, /dev/stdout.
    if (std::strncmp(name, "/dev/", 5) == 0 || std::strncmp(name, "/proc/", 6) == 0) return true;
    std::size_t length = std::strlen(name);
    if (length == lastComponent(name, length)) return true;  // a folder's name: nothing to extend
    if (extensionDot(name, length) != length) return true;   // the name keeps its extension
    if (length + std::strlen(kDefaultExtension) > kLongestPath) return false;
    std::strcpy(name + length, kDefaultExtension);
    return true;
}

namespace {

// One name from the keyboard or a command-line word into `destination`;
// false when it is too long with its extension.
bool readFileName(Run& run, char* destination) {
    TypedLine& typed = run.console.typed;
    for (;;) {
        readLine(run.console, kLongestLine);
        if (takeAnswer(typed.typedText, typed.typedCount, destination) != 0) break;
        // A line of blanks or brackets alone holds no name: asked again like an empty one.
        newLine();
        printPrompt(kEnterAFilename);
    }
    return addDefaultExtension(destination);
}

}  // namespace

void askInputFile(Run& run) {
    FileNames& files = run.files;
    for (;;) {
        tellTooLongWord(run, 0);
        printPrompt(kInputQuestion);
        armCommandWord(run, 0);
        bool fits = readFileName(run, files.inputName);
        newLine();
        if (!fits) {
            printMessage(kNameTooLong);
            continue;
        }
        if (run.console.typed.typedCount == 1 && files.inputName[0] == '?') {
            showHelp(run);
            continue;
        }
        FileHandle handle = platform.openForReading(files.inputName);
        if (handle == kNoFile) {
            printMessage(kCannotOpenThatFilename);
            printMessage(kTryAnotherFilename);
            continue;
        }
        run.conversion.input.handle = handle;
        readHeader(run.conversion.input, run.conversion.geometry);
        return;
    }
}

void makeTemporaryName(const char* name, char* temporary) {
    std::size_t length = std::strlen(name);
    std::size_t cut = extensionDot(name, length);
    std::memcpy(temporary, name, cut);
    std::strcpy(temporary + cut, kTemporaryExtension);
}

namespace {

// The output name is the input's, or another name of the same file.
bool namesInput(const FileNames& files) {
    return std::strcmp(files.inputName, files.outputName) == 0 ||
           platform.sameExistingFile(files.inputName, files.outputName);
}

bool overwriteAccepted(Run& run) {
    printPrompt(kOverwriteQuestion);
    readLine(run.console, 1);
    newLine();
    const TypedLine& typed = run.console.typed;
    return typed.typedCount == 1 && toUpper(typed.typedText[0]) == 'Y';
}

// A temporary name that is the input's or the output's own path: such a file
// is never written over.
bool namesOwnFile(const FileNames& files, const char* name) {
    return std::strcmp(name, files.finalName) == 0 || std::strcmp(name, files.inputName) == 0 ||
           platform.sameExistingFile(name, files.inputName) ||
           platform.sameExistingFile(name, files.finalName);
}

[[noreturn]] void refuseTemporaryName(const char* name, bool mayBeStale) {
    printPrompt(kTemporaryFile);
    printName(name);
    printMessage(kAlreadyExists);
    // Left by a run that was killed, perhaps; the user decides.
    if (mayBeStale) printMessage(kRemoveItIfNoneRuns);
    exitProgram(kExitFailure);
}

FileHandle createTemporaryFile(const FileNames& files, const char* name, bool& made) {
    if (namesOwnFile(files, name)) refuseTemporaryName(name, false);
    if (platform.fileExists(name)) refuseTemporaryName(name, true);
    FileHandle handle = platform.createTemporary(name, files.finalName);
    if (handle == kNoFile) failWith(kFailureCreatingFile);
    made = true;
    return handle;
}

void openOutput(Run& run, OutputKind kind) {
    FileNames& files = run.files;
    FileHandle& output = run.conversion.output.handle;
    switch (kind) {
        case OutputKind::unresolved:
            failWith(kFailureCreatingFile);
        case OutputKind::direct:
        case OutputKind::descriptor:
            files.writeDirect = true;
            output = platform.createFile(files.outputName);
            if (output == kNoFile) failWith(kFailureCreatingFile);
            return;
        case OutputKind::absent:
        case OutputKind::regular:
            break;
    }
    makeTemporaryName(files.finalName, files.temporaryName);
    output = createTemporaryFile(files, files.temporaryName, files.temporaryMade);
}

}  // namespace

void askOutputFile(Run& run) {
    FileNames& files = run.files;
    for (;;) {
        tellTooLongWord(run, 1);
        printPrompt(kOutputQuestion);
        armCommandWord(run, 1);
        bool fits = readFileName(run, files.outputName);
        newLine();
        if (!fits) {
            printMessage(kNameTooLong);
            continue;
        }
        files.replaceInput = namesInput(files);
        const OutputKind kind = platform.resolveOutput(files.outputName, files.finalName);
        // Written where it stands, an open descriptor of the input would empty
        // the picture before it is read.
        if (kind == OutputKind::descriptor && files.replaceInput) failWith(kFailureCreatingFile);
        // Only a file can be overwritten: a device, a FIFO, a socket or an open
        // descriptor is written as it stands. The open input exists even when
        // a look at its name fails.
        bool file = kind == OutputKind::regular || kind == OutputKind::absent || kind == OutputKind::unresolved;
        bool taken = (file && platform.fileExists(files.outputName)) || files.replaceInput;
        if (taken && !overwriteAccepted(run)) {
            printMessage(kTryAnotherFilename);
            continue;
        }
        openOutput(run, kind);
        return;
    }
}

void createExpansionFile(Run& run) {
    FileNames& files = run.files;
    // Read back and renamed between two passes: only a file can take that.
    if (files.writeDirect) failWith(kFailureCreatingFile);
    std::strcpy(files.expandedName, files.temporaryName);
    files.expandedName[std::strlen(files.expandedName) - 1] = '2';
    files.expandedHandle = createTemporaryFile(files, files.expandedName, files.expandedMade);
}

void announceConversion(const Run& run) {
    printPrompt(kConverting);
    printName(run.files.inputName);
    if (!run.files.replaceInput) {
        printPrompt(kTo);
        printName(run.files.outputName);
    }
    newLine();
}

void closeInputFile(FileHandle& handle) {
    if (handle != kNoFile) platform.closeFile(handle);
    handle = kNoFile;
}

void closeOutputFile(FileHandle& handle) {
    if (handle == kNoFile) return;
    bool closed = platform.closeFile(handle);
    handle = kNoFile;
    if (!closed) failWith(kFailureWritingToDisk);
}

void sealOutputFile(FileHandle handle, const char* replaced) {
    if (!platform.sealTemporary(handle, replaced)) failWith(kFailureWritingToDisk);
}

void finishFiles(Run& run) {
    FileNames& files = run.files;
    closeInputFile(run.conversion.input.handle);
    if (!files.writeDirect) sealOutputFile(run.conversion.output.handle, files.finalName);
    closeOutputFile(run.conversion.output.handle);
    if (files.writeDirect) return;
    // One rename over the final path: at no moment is the old picture gone.
    if (!platform.replaceFile(files.temporaryName, files.finalName)) failWith(kFailureRenamingFile);
    files.temporaryMade = false;
}

bool discardTemporaryFiles(FileNames& files) {
    bool deleted = true;
    for (auto [name, made] : {std::pair{files.temporaryName, &files.temporaryMade},
                              std::pair{files.expandedName, &files.expandedMade}}) {
        if (!*made) continue;
        *made = false;
        if (!platform.deleteFile(name)) deleted = false;
    }
    return deleted;
}
