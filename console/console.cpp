#include "console/console.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <new>

#include "console/messages.h"

#include "platform/platform.h"

namespace {

constexpr std::uint16_t decimalPlaces[5] = {10000, 1000, 100, 10, 1};

void writeCharacter(char c) {
    platform.writeConsole(&c, 1);
}

bool isControl(char c) {
    return static_cast<unsigned char>(c) < 32 || c == 127;
}

// A command-line word answers its question whole, every byte of it, without
// the editor: it is shown as if typed, but nothing in it is a key.
bool takeTypeAhead(Console& console, std::size_t maximumLength) {
    if (console.ahead.pendingCount == 0) return false;
    takeArmedWord(console, maximumLength);
    const TypedLine& line = console.typed;
    for (std::size_t i = 0; i < line.typedCount; ++i) {
        writeCharacter(isControl(line.typedText[i]) ? '?' : line.typedText[i]);
    }
    return true;
}

}  // namespace

void takeArmedWord(Console& console, std::size_t maximumLength) {
    TypeAhead& ahead = console.ahead;
    TypedLine& line = console.typed;
    std::size_t count = ahead.pendingCount < maximumLength ? ahead.pendingCount : maximumLength;
    std::memcpy(line.typedText, ahead.pendingText, count);
    line.typedCount = static_cast<std::uint16_t>(count);
    ahead.pendingCount = 0;
}

void printPrompt(const char* message) {
    platform.writeConsole(message, std::strlen(message));
}

// A line feed alone, on every stream: at a terminal its own output processing
// shows it as carriage return and line feed.
void newLine() {
    writeCharacter('\n');
}

void printMessage(const char* message) {
    printPrompt(message);
    newLine();
}

void echoErase() {
    writeCharacter(kBackspace);
    writeCharacter(' ');
    writeCharacter(kBackspace);
}

void printName(const char* name) {
    // A name may hold any byte; control bytes shown as they are could drive the terminal.
    for (const char* c = name; *c != 0; ++c) {
        writeCharacter(isControl(*c) ? '?' : *c);
    }
}

void printDecimal(std::uint16_t value) {
    bool started = false;
    for (std::uint16_t divisor : decimalPlaces) {
        auto digit = static_cast<char>(value / divisor);
        value = static_cast<std::uint16_t>(value % divisor);
        if (digit != 0 || started || divisor == 1) {
            writeCharacter(static_cast<char>('0' + digit));
            started = true;
        }
    }
}

char toUpper(char c) {
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c;
}

namespace {

Console* consoleInUse = nullptr;

// The line on standard error for a message about the thing named: the
// system's reason when a call failed since the last look, else the message.
void reportReason(const char* name, const char* message);

}  // namespace

void useConsole(Console* console) {
    consoleInUse = console;
}

void exitProgram(int status) {
    throw ProgramExit{status};
}

void failWith(const FatalMessage& message) {
    printMessage(message.text);
    if (consoleInUse == nullptr) {
        reportReason(nullptr, message.text);
    } else {
        reportProblem(*consoleInUse, message.text, message.about);
        consoleInUse->leavingWith = message.text;
    }
    exitProgram(kExitFailure);
}

void endForLackOfMemory() {
    // No exception active: the system had no memory even for the exit itself.
    // Any other exception that reaches here is a fault of the program's own.
    if (std::current_exception() != nullptr) {
        try {
            std::rethrow_exception(std::current_exception());
        } catch (const std::bad_alloc&) {
        } catch (...) {
            std::abort();
        }
    }
    const char* said = consoleInUse == nullptr ? nullptr : consoleInUse->leavingWith;
    if (said == nullptr || std::strcmp(said, kNotEnoughMemory.text) != 0) {
        printMessage(kNotEnoughMemory.text);
        reportReason(nullptr, kNotEnoughMemory.text);
    }
    endAtOnce(kExitFailure);
}

void reportLinesDone(std::uint32_t done, std::uint32_t total) {
    if (platform.linesDone != nullptr) platform.linesDone(done, total);
}

void flushKeyboard() {
    while (platform.pollKey() != kNoKey) {
    }
}

namespace {

// The shell's prompt must not go on where the question stood.
[[noreturn]] void endOfInput(const Console& console) {
    newLine();
    reportNoAnswer(console, console.prompt != nullptr ? console.prompt : "");
    exitProgram(kExitFailure);  // no answer can come
}

}  // namespace

int readKey(const Console& console, bool endMayFinishLine) {
    int key = platform.readKey();
    if (key == kInputEnded && endMayFinishLine) return kInputEnded;
    if (key == kInputEnded) endOfInput(console);
    if (key == kControlC) {
        newLine();
        exitProgram(kExitSuccess);
    }
    return key;
}

namespace {

bool continuesCharacter(char c) {
    return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

// Takes the line's last character back, all its bytes; the positions it held
// keep blanks.
void eraseLastCharacter(TypedLine& line) {
    char erased;
    do {
        erased = line.typedText[--line.typedCount];
        line.typedText[line.typedCount] = ' ';
    } while (line.typedCount != 0 && continuesCharacter(erased));
}

// After a stop the screen holds whatever the shell wrote meanwhile: the
// question and the line so far start again on a line of their own.
void showLineAgain(const Console& console) {
    newLine();
    if (console.prompt != nullptr) printPrompt(console.prompt);
    platform.writeConsole(console.typed.typedText, console.typed.typedCount);
}

}  // namespace

void readLine(Console& console, std::size_t maximumLength) {
    TypedLine& line = console.typed;
    line.typedCount = 0;
    if (takeTypeAhead(console, maximumLength)) return;
    for (;;) {
        int key = readKey(console, line.typedCount != 0);
        if (key == kInputEnded || key == kCarriageReturn) return;
        if (key == kResumed) {
            showLineAgain(console);
            continue;
        }
        // As at a terminal in its own mode: Ctrl-D ends the input, but only
        // at the start of a line.
        if (key == kControlD && line.typedCount == 0) endOfInput(console);
        if (key == kBackspace) {
            if (line.typedCount == 0) continue;
            echoErase();
            eraseLastCharacter(line);
            continue;
        }
        if (key < 256 && isControl(static_cast<char>(key))) continue;
        char c = static_cast<char>(key);
        if (line.typedCount == maximumLength) {
            // A full line: the new character takes the last one's place; the
            // rest of a character that found no room is dropped with it.
            echoErase();
            eraseLastCharacter(line);
            if (continuesCharacter(c)) continue;
        }
        line.typedText[line.typedCount++] = c;
        writeCharacter(c);
    }
}

void armTypeAhead(Console& console, CountedWord& word) {
    TypeAhead& ahead = console.ahead;
    std::memcpy(ahead.pendingText, word.text, word.count);
    ahead.pendingCount = word.count;
    word.count = 0;
}

namespace {

void writeError(const char* text) {
    platform.writeErrors(text, std::strlen(text));
}

// A name or a text as a line of a log shows it: control bytes as "?".
void writeErrorShown(const char* text) {
    for (const char* c = text; *c != 0; ++c) {
        char shown = isControl(*c) ? '?' : *c;
        platform.writeErrors(&shown, 1);
    }
}

const char* withoutLeadingBlanks(const char* message) {
    while (*message == ' ') ++message;
    return message;
}

int lengthWithoutTrailingBlanks(const char* text) {
    std::size_t length = std::strlen(text);
    while (length > 0 && text[length - 1] == ' ') --length;
    return static_cast<int>(length);
}

}  // namespace

void nameSubjects(Console& console, const char* input, const char* output) {
    console.subjectNames[static_cast<int>(Subject::input)] = input;
    console.subjectNames[static_cast<int>(Subject::output)] = output;
}

void reportLine(const char* name, const char* reason) {
    writeError(kProgramName);
    writeError(": ");
    if (name != nullptr && *name != 0) {
        writeErrorShown(name);
        writeError(": ");
    }
    writeErrorShown(reason);
    writeError("\n");
}

namespace {

void reportReason(const char* name, const char* message) {
    const char* reason = platform.lastFailure();
    reportLine(name, reason != nullptr ? reason : withoutLeadingBlanks(message));
}

}  // namespace

void reportProblem(const Console& console, const char* message, Subject subject) {
    reportReason(console.subjectNames[static_cast<int>(subject)], message);
}

void reportNoAnswer(const Console& console, const char* prompt) {
    platform.lastFailure();  // what failed before is not why this answer lacks
    // Room for the longest word a question takes and any message.
    char reason[kLongestLine + 128];
    if (console.refusedWord != nullptr) {
        const char* refusal = withoutLeadingBlanks(console.refusal);
        std::snprintf(reason, sizeof reason, "%s: %.*s", console.refusedWord, lengthWithoutTrailingBlanks(refusal),
                      refusal);
    } else {
        const char* start = withoutLeadingBlanks(prompt);
        std::snprintf(reason, sizeof reason, "no answer to \"%.*s\"", lengthWithoutTrailingBlanks(start), start);
    }
    reportLine(console.subjectNames[static_cast<int>(Subject::input)], reason);
}
