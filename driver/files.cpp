#include "driver/files.h"

#include <cstdio>
#include <cstring>

#include "console/messages.h"
#include "driver/options.h"

namespace {

constexpr const char* kDefaultExtension = ".QVF";
// The name of standard input as the input and of standard output as the
// output; never looked up as a file.
constexpr const char* kStream = "-";
constexpr const char* kTemporaryExtension = ".TMP";
// The names of standard output (written to descriptor 1 as it stands) and
// of standard input.
constexpr const char* kStandardOutputNames[] = {kStream, "/dev/stdout", "/dev/fd/1", "/proc/self/fd/1"};
constexpr const char* kStandardInputNames[] = {kStream, "/dev/stdin", "/dev/fd/0", "/proc/self/fd/0"};
constexpr const char* kStandardOutput = "/dev/stdout";

// The first "." of the last component after its first character, or the
// length when there is none: ".hidden" and ".." have none.
std::size_t extensionDot(const char* name, std::size_t length) {
    std::size_t component = lastPathComponent(name, length);
    for (std::size_t i = component + 1; i < length; ++i) {
        if (name[i] == '.') return i;
    }
    return length;
}

bool isStream(const char* name) {
    return std::strcmp(name, kStream) == 0;
}

// The last component "." is the folder itself, like "..": nothing to extend.
bool namesAFolder(const char* name, std::size_t length) {
    std::size_t component = lastPathComponent(name, length);
    return length == component || std::strcmp(name + component, ".") == 0;
}

template <std::size_t count>
bool isOneOf(const char* name, const char* const (&names)[count]) {
    for (const char* listed : names) {
        if (std::strcmp(name, listed) == 0) return true;
    }
    return false;
}

}  // namespace

bool namesStandardOutput(const char* name) {
    return isOneOf(name, kStandardOutputNames);
}

bool namesStandardInput(const char* name) {
    return isOneOf(name, kStandardInputNames);
}

bool addDefaultExtension(char* name) {
    if (isStream(name)) return true;
    // Devices and the system's own files are named as they are: /dev/null, /dev/stdout.
    if (keepsItsName(name)) return true;
    std::size_t length = std::strlen(name);
    if (namesAFolder(name, length)) return true;
    if (extensionDot(name, length) != length) return true;  // the name keeps its extension
    if (length + std::strlen(kDefaultExtension) > kLongestPath) return false;
    std::strcpy(name + length, kDefaultExtension);
    return true;
}

namespace {

// One name from the keyboard or a command-line word into `destination`;
// false when it is too long with its extension. `fromWord` tells whether a
// command-line word gave it.
bool readFileName(Console& console, Answers& answers, const char* prompt, AnswerWord word, char* destination,
                  bool& fromWord) {
    TypedLine& typed = console.typed;
    fromWord = wordWaits(answers, word);
    askFor(console, answers, prompt, word, kLongestLine);
    while (takeAnswer(typed.typedText, typed.typedCount, destination) == 0) {
        // A line of blanks or brackets alone holds no name: asked again like an empty one.
        fromWord = false;
        askFor(console, answers, kEnterAFilename, AnswerWord::none, kLongestLine);
    }
    return addDefaultExtension(destination);
}

// A name its question refuses: the answer shown where a quiet run left it
// unshown, the message, and its line on standard error.
void refuseName(Console& console, Answers& answers, const char* message, Subject subject) {
    showRefusedAnswer(console, answers, nullptr);
    printMessage(message);
    reportProblem(console, message, subject);
}

// The input as a file: a pipe, a FIFO or a socket is copied whole first, so
// that a palette at the end, "File OK" and the raster import's size work as
// for any file.
FileHandle openInput(const char* name) {
    FileHandle handle = isStream(name) ? platform.openStandardInput() : platform.openForReading(name);
    if (handle == kNoFile || !platform.isStream(handle)) return handle;
    handle = platform.spoolStream(handle);
    if (handle == kNoFile) failWith(kFailureReadingFile);
    return handle;
}

}  // namespace

FileHandle askInputFile(Console& console, Answers& answers, FileNames& files) {
    nameSubjects(console, nullptr, nullptr);
    for (;;) {
        bool fromWord = false;
        bool fits = readFileName(console, answers, kInputQuestion, AnswerWord::inputName, files.inputName, fromWord);
        if (!fits) {
            refuseName(console, answers, kNameTooLong, Subject::none);
            continue;
        }
        if (console.typed.typedCount == 1 && files.inputName[0] == '?') {
            showHelp(answers);
            continue;
        }
        nameSubjects(console, files.inputName, nullptr);  // the lines on standard error name it from here
        FileHandle handle = openInput(files.inputName);
        if (handle != kNoFile) return handle;
        refuseName(console, answers, kCannotOpenThatFilename.text, Subject::input);
        nameSubjects(console, nullptr, nullptr);  // a name refused is no input's
        printMessage(kTryAnotherFilename);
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
    if (isStream(files.inputName)) return false;
    return std::strcmp(files.inputName, files.outputName) == 0 ||
           platform.sameExistingFile(files.inputName, files.outputName);
}

// A temporary name that is the input's or the output's own path, or the file
// the input stands open on: such a file is never written over.
bool namesOwnFile(const FileNames& files, FileHandle input, const char* name) {
    return std::strcmp(name, files.finalName) == 0 || std::strcmp(name, files.inputName) == 0 ||
           platform.reachesOpenFile(name, input) || platform.sameExistingFile(name, files.finalName);
}

// An output written where it stands that reaches the open input, by any
// name (standard output appended to it, a descriptor opened on it): it would
// empty or grow the picture before it is read.
void refuseTheInputItself(FileHandle input, const char* output) {
    if (platform.reachesOpenFile(output, input)) failWith(kFailureCreatingFile);
}

[[noreturn]] void refuseTemporaryName(const Console& console, const char* name, bool mayBeStale) {
    printPrompt(kTemporaryFile);
    printName(name);
    printMessage(kAlreadyExists);
    char message[kNameSize + 64];
    std::snprintf(message, sizeof message, "%s%s%s", kTemporaryFile, name, kAlreadyExists);
    reportProblem(console, message, Subject::output);
    // Left by a run that was killed, perhaps; the user decides.
    if (mayBeStale) printMessage(kRemoveItIfNoneRuns);
    exitProgram(kExitFailure);
}

FileHandle createTemporaryFile(const Console& console, const FileNames& files, FileHandle input, const char* name,
                               bool& made) {
    if (namesOwnFile(files, input, name)) refuseTemporaryName(console, name, false);
    if (platform.fileExists(name)) refuseTemporaryName(console, name, true);
    FileHandle handle = platform.createTemporary(name, files.finalName);
    if (handle == kNoFile) failWith(kFailureCreatingFile);
    made = true;
    return handle;
}

FileHandle openOutput(const Console& console, FileNames& files, FileHandle input, OutputKind kind) {
    switch (kind) {
        case OutputKind::unresolved:
            failWith(kFailureCreatingFile);
        case OutputKind::direct:
        case OutputKind::descriptor: {
            files.writeDirect = true;
            FileHandle output = platform.createFile(files.outputName);
            if (output == kNoFile) failWith(kFailureCreatingFile);
            return output;
        }
        case OutputKind::absent:
        case OutputKind::regular:
            break;
    }
    makeTemporaryName(files.finalName, files.temporaryName);
    return createTemporaryFile(console, files, input, files.temporaryName, files.temporaryMade);
}

}  // namespace

FileHandle askOutputFile(Console& console, Answers& answers, FileNames& files, FileHandle input) {
    nameSubjects(console, files.inputName, files.outputName);
    for (;;) {
        bool fromWord = false;
        bool fits = readFileName(console, answers, kOutputQuestion, AnswerWord::outputName, files.outputName, fromWord);
        if (!fits) {
            refuseName(console, answers, kNameTooLong, Subject::none);
            continue;
        }
        if (namesStandardOutput(files.outputName)) {
            // Only as a word: typed at the question, the dialogue itself is on
            // that output.
            if (!fromWord || !platform.standardOutputUsable()) failWith(kFailureCreatingFile);
            refuseTheInputItself(input, kStandardOutput);
            files.writeDirect = true;
            FileHandle output = platform.createFile(kStandardOutput);
            if (output == kNoFile) failWith(kFailureCreatingFile);
            return output;
        }
        files.replaceInput = namesInput(files);
        const OutputKind kind = platform.resolveOutput(files.outputName, files.finalName);
        if (kind == OutputKind::descriptor || kind == OutputKind::direct) refuseTheInputItself(input, files.outputName);
        // Only a file can be overwritten: a device, a FIFO, a socket or an open
        // descriptor is written as it stands. The open input exists even when
        // a look at its name fails.
        bool file = kind == OutputKind::regular || kind == OutputKind::absent || kind == OutputKind::unresolved;
        bool taken = (file && platform.fileExists(files.outputName)) || files.replaceInput;
        if (taken && answers.switches.noClobber) failWith(kNotOverwritten);
        if (taken && !askOverwrite(console, answers)) {
            printMessage(kTryAnotherFilename);
            continue;
        }
        return openOutput(console, files, input, kind);
    }
}

void createExpansionFile(const Console& console, FileNames& files, FileHandle input, FileHandle& output) {
    // A device or a stream takes the second pass as it is written; the first
    // goes to an unnamed file, read back from there.
    if (files.writeDirect) {
        files.expandedHandle = output;
        output = platform.createUnnamedTemporary();
        if (output == kNoFile) failWith(kFailureCreatingFile);
        return;
    }
    std::strcpy(files.expandedName, files.temporaryName);
    files.expandedName[std::strlen(files.expandedName) - 1] = '2';
    files.expandedHandle = createTemporaryFile(console, files, input, files.expandedName, files.expandedMade);
}

void announceConversion(const Answers& answers, const FileNames& files) {
    if (!showsDialogue(answers)) return;
    printPrompt(kConverting);
    printName(files.inputName);
    if (!files.replaceInput) {
        printPrompt(kTo);
        printName(files.outputName);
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

void finishFiles(FileNames& files, FileHandle& input, FileHandle& output) {
    closeInputFile(input);
    if (!files.writeDirect) sealOutputFile(output, files.finalName);
    closeOutputFile(output);
    if (files.writeDirect) return;
    // One rename over the final path: at no moment is the old picture gone.
    if (!platform.replaceFile(files.temporaryName, files.finalName)) failWith(kFailureRenamingFile);
    files.temporaryMade = false;
}

bool discardTemporaryFiles(FileNames& files) {
    bool deleted = true;
    for (auto [name, made] :
         {std::pair{files.temporaryName, &files.temporaryMade}, std::pair{files.expandedName, &files.expandedMade}}) {
        if (!*made) continue;
        *made = false;
        if (!platform.deleteFile(name)) deleted = false;
    }
    return deleted;
}
