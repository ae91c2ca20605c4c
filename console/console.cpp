#include "console/console.h"

#include <cstring>

#include "platform/platform.h"

namespace {

constexpr std::uint16_t decimalPlaces[5] = {10000, 1000, 100, 10, 1};

void writeCharacter(char c) {
    platform.writeConsole(&c, 1);
}

}  // namespace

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
    printPrompt(name);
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

void exitProgram(int status) {
    throw ProgramExit{status};
}

void failWith(const char* message) {
    printMessage(message);
    exitProgram(kExitFailure);
}

void flushKeyboard() {
    while (platform.pollKey() != kNoKey) {
    }
}

int readKey(Console& console, bool endMayFinishLine) {
    TypeAhead& ahead = console.ahead;
    if (ahead.pendingCount != 0) {
        --ahead.pendingCount;
        return static_cast<unsigned char>(ahead.pendingText[ahead.pendingCursor++]);
    }
    int key = platform.readKey();
    if (key == kInputEnded && endMayFinishLine) return kInputEnded;
    // The shell's prompt must not go on where the question stood.
    if (key == kInputEnded) {
        newLine();
        exitProgram(kExitFailure);  // no answer can come
    }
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

bool ignoredControl(int key) {
    return key < 32 || key == 127;
}

}  // namespace

void readLine(Console& console, std::size_t maximumLength) {
    TypedLine& line = console.typed;
    line.typedCount = 0;
    for (;;) {
        int key = readKey(console, line.typedCount != 0);
        if (key == kInputEnded || key == kCarriageReturn) return;
        if (key == kBackspace) {
            if (line.typedCount == 0) continue;
            echoErase();
            eraseLastCharacter(line);
            continue;
        }
        if (ignoredControl(key)) continue;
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
    ahead.pendingCursor = 0;
    word.count = 0;
}
