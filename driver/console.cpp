/*
 * Puts text on the platform's console and builds lines from keys. Each key of a line comes through
 * readKey, which empties the type-ahead before it turns to the keyboard, so a word loaded by
 * armTypeAhead is edited and echoed by readLine just as typed keys are. The finished line stays in
 * the console's typed line. Exits travel as an exception, so callers need no status check.
 */
#include "driver/console.h"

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

void newLine() {
    writeCharacter('\n');
    writeCharacter('\r');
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

// Zeros are skipped until another digit has appeared, but the last place is always written: 256
// skips two zeros, and 0 still gives "0".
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

char readKey(Console& console) {
    TypeAhead& ahead = console.ahead;
    if (ahead.pendingCount != 0) {
        --ahead.pendingCount;
        return ahead.pendingText[ahead.pendingCursor++];
    }
    int key = platform.readKey();
    if (key == kInputEnded) exitProgram(kExitFailure);  // no answer can come
    if (key == kControlC) exitProgram(kExitSuccess);
    return static_cast<char>(key);
}

void readLine(Console& console, int maximumLength) {
    TypedLine& line = console.typed;
    // Only the count is reset. Older text may remain behind it and no NUL is added, so readers
    // must go by typedCount.
    line.typedCount = 0;
    int room = maximumLength;
    int position = 0;
    for (;;) {
        char c = readKey(console);
        if (c == kCarriageReturn) return;
        if (c == kBackspace) {
            if (room == maximumLength) continue;
            echoErase();
            line.typedText[--position] = ' ';
            ++room;
            --line.typedCount;
            continue;
        }
        // A full line stays full and the new character replaces the last one: with a maximum of 3,
        // the keys ABCD leave ABD.
        if (room == 0) {
            echoErase();
            --position;
        } else {
            --room;
            ++line.typedCount;
        }
        line.typedText[position++] = c;
        writeCharacter(c);
    }
}

void armTypeAhead(Console& console, CountedWord& word) {
    TypeAhead& ahead = console.ahead;
    std::memcpy(ahead.pendingText, word.text, word.count);
    ahead.pendingCount = word.count;
    ahead.pendingCursor = 0;
    // Emptied here, so that the word is typed ahead only once.
    word.count = 0;
}
