// The console: fixed messages, the line editor with which every question is
// answered, the type-ahead through which command-line words answer questions,
// and the program's exit. Uses only the platform's console calls, so every
// floor of the program may print through it.
#pragma once

#include <cstdint>

struct TypedLine {
    std::uint8_t typedCount = 0;
    char typedText[64] = {};
};

struct TypeAhead {
    std::uint8_t pendingCount = 0;
    std::uint8_t pendingCursor = 0;
    char pendingText[64] = {};
};

// A command-line word as the dialogues type it ahead: a count, then the
// word and one carriage return (the count includes it); count 0 = empty.
struct CountedWord {
    std::uint8_t count = 0;
    char text[64] = {};
};

struct Console {
    TypedLine typed;
    TypeAhead ahead;
};

// How a run ends. `exitProgram` throws it; the run sequence catches it, so a
// test or the fuzz target can run many conversions in one process.
struct ProgramExit {
    int status;
};

constexpr int kExitSuccess = 0;
constexpr int kExitFailure = 1;

constexpr char kCarriageReturn = 13;
constexpr char kBackspace = 8;
constexpr char kControlC = 3;

void printMessage(const char* message);
void printPrompt(const char* message);
void newLine();
void echoErase();
void printName(const char* name);
void printDecimal(std::uint16_t value);
char toUpper(char c);

// The fatal end: one message, then the exit with status 1.
[[noreturn]] void failWith(const char* message);
[[noreturn]] void exitProgram(int status);

void flushKeyboard();
char readKey(Console& console);
void readLine(Console& console, int maximumLength);
void armTypeAhead(Console& console, CountedWord& word);
