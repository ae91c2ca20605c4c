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

// UTF-8, read strictly, as a terminal reads it: the bytes of the character
// that `lead` begins (1 for ASCII), 0 for a byte that begins none.
std::size_t characterLength(unsigned char lead) {
    if (lead < 0x80) return 1;
    if (lead >= 0xC2 && lead <= 0xDF) return 2;
    if (lead >= 0xE0 && lead <= 0xEF) return 3;
    if (lead >= 0xF0 && lead <= 0xF4) return 4;
    return 0;
}

// Whether `next` may stand at `position` (1 to 3) of the character that
// `lead` begins: the second byte's range leaves out the longer forms of
// shorter characters, the surrogates and what lies past U+10FFFF.
bool continuesCharacterOf(unsigned char lead, std::size_t position, unsigned char next) {
    unsigned char lowest = 0x80;
    unsigned char highest = 0xBF;
    if (position == 1 && lead == 0xE0) lowest = 0xA0;
    if (position == 1 && lead == 0xED) highest = 0x9F;
    if (position == 1 && lead == 0xF0) lowest = 0x90;
    if (position == 1 && lead == 0xF4) highest = 0x8F;
    return next >= lowest && next <= highest;
}

// U+0080 to U+009F, the C1 control characters: an 8-bit terminal acts on
// their second byte (0x9B is an escape) as a UTF-8 one acts on the pair.
bool isC1Control(unsigned char lead, unsigned char second) {
    return lead == 0xC2 && second <= 0x9F;
}

// A byte 0x80 to 0x9F that no valid character holds: a C1 control
// character to an 8-bit terminal.
bool isStrayC1Byte(unsigned char byte) {
    return byte >= 0x80 && byte <= 0x9F;
}

// The bytes of the valid multi-byte character at the start of `text`
// (`count` bytes); 0 when none starts there.
std::size_t wholeCharacterAt(const char* text, std::size_t count) {
    auto lead = static_cast<unsigned char>(text[0]);
    std::size_t length = characterLength(lead);
    if (length < 2 || length > count) return 0;
    for (std::size_t position = 1; position < length; ++position) {
        if (!continuesCharacterOf(lead, position, static_cast<unsigned char>(text[position]))) return 0;
    }
    return length;
}

// Writes a name or an answer through `write` so that it cannot drive the
// terminal: each control character, C0 or C1, and each byte 0x80 to 0x9F
// outside a valid character, as one "?"; every other byte as it is.
void writeShown(const char* text, std::size_t count, void (*write)(const char*, std::size_t)) {
    std::size_t i = 0;
    while (i < count) {
        std::size_t length = wholeCharacterAt(text + i, count - i);
        if (length != 0) {
            bool control = isC1Control(static_cast<unsigned char>(text[i]), static_cast<unsigned char>(text[i + 1]));
            write(control ? "?" : text + i, control ? 1 : length);
            i += length;
            continue;
        }
        bool control = isControl(text[i]) || isStrayC1Byte(static_cast<unsigned char>(text[i]));
        write(control ? "?" : text + i, 1);
        ++i;
    }
}

// A command-line word answers its question whole, every byte of it, without
// the editor: it is shown as if typed, but nothing in it is a key.
bool takeTypeAhead(Console& console, std::size_t maximumLength) {
    if (console.ahead.pendingCount == 0) return false;
    takeArmedWord(console, maximumLength);
    printShown(console.typed.typedText, console.typed.typedCount);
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

// A name may hold any byte; control characters shown as they are could drive the terminal.
void printShown(const char* text, std::size_t count) {
    writeShown(text, count, platform.writeConsole);
}

void printName(const char* name) {
    printShown(name, std::strlen(name));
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

namespace {

// The first bytes of a character still being typed: neither stored nor shown
// until it is whole, so that a control character never reaches the line or
// the screen half made.
struct ComingCharacter {
    char bytes[4] = {};
    std::size_t count = 0;
};

// One character, or one byte that stands alone, into the line and onto the
// screen. A full line: the new character takes the last one's place; one that
// then finds no room is dropped whole.
void storeCharacter(TypedLine& line, std::size_t maximumLength, const char* bytes, std::size_t count) {
    if (line.typedCount == maximumLength) {
        echoErase();
        eraseLastCharacter(line);
    }
    if (line.typedCount + count > maximumLength) return;
    std::memcpy(line.typedText + line.typedCount, bytes, count);
    line.typedCount = static_cast<std::uint16_t>(line.typedCount + count);
    platform.writeConsole(bytes, count);
}

// A character cut short by a byte that does not continue it: its bytes stand
// alone, but for those of 0x80 to 0x9F, which no character holds now.
void storeCutShort(TypedLine& line, std::size_t maximumLength, ComingCharacter& coming) {
    for (std::size_t i = 0; i < coming.count; ++i) {
        if (!isStrayC1Byte(static_cast<unsigned char>(coming.bytes[i]))) {
            storeCharacter(line, maximumLength, coming.bytes + i, 1);
        }
    }
    coming.count = 0;
}

// A byte that is no control character of its own (below 32, 127), into the
// line: a character's bytes wait until it is whole, a C1 control character
// and a stray byte 0x80 to 0x9F are never stored.
void takeByte(TypedLine& line, std::size_t maximumLength, ComingCharacter& coming, char c) {
    auto byte = static_cast<unsigned char>(c);
    if (coming.count != 0) {
        auto lead = static_cast<unsigned char>(coming.bytes[0]);
        if (continuesCharacterOf(lead, coming.count, byte)) {
            if (coming.count == 1 && isC1Control(lead, byte)) {
                coming.count = 0;
                return;
            }
            coming.bytes[coming.count++] = c;
            if (coming.count == characterLength(lead)) {
                storeCharacter(line, maximumLength, coming.bytes, coming.count);
                coming.count = 0;
            }
            return;
        }
        storeCutShort(line, maximumLength, coming);
    }
    if (isStrayC1Byte(byte)) return;
    if (characterLength(byte) >= 2) {
        coming.bytes[0] = c;
        coming.count = 1;
        return;
    }
    storeCharacter(line, maximumLength, &c, 1);
}

}  // namespace

void readLine(Console& console, std::size_t maximumLength) {
    TypedLine& line = console.typed;
    line.typedCount = 0;
    if (takeTypeAhead(console, maximumLength)) return;
    ComingCharacter coming;
    for (;;) {
        const bool typedAny = line.typedCount != 0 || coming.count != 0;
        int key = readKey(console, typedAny);
        if (key == kInputEnded || key == kCarriageReturn) {
            storeCutShort(line, maximumLength, coming);
            return;
        }
        if (key == kResumed) {
            showLineAgain(console);
            continue;
        }
        // As at a terminal in its own mode: Ctrl-D ends the input, but only
        // at the start of a line.
        if (key == kControlD && !typedAny) endOfInput(console);
        if (key == kBackspace) {
            // A character not yet whole was never shown: it goes unseen.
            if (coming.count != 0) {
                coming.count = 0;
                continue;
            }
            if (line.typedCount == 0) continue;
            echoErase();
            eraseLastCharacter(line);
            continue;
        }
        if (key < 256 && isControl(static_cast<char>(key))) continue;
        takeByte(line, maximumLength, coming, static_cast<char>(key));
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

// A name or a text as a line of a log shows it: control characters as "?".
void writeErrorShown(const char* text) {
    writeShown(text, std::strlen(text), platform.writeErrors);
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
