// The console: fixed messages, the line editor with which every question is
// answered, the type-ahead through which command-line words answer questions,
// and the program's exit. Uses only the platform's console calls, so every
// floor of the program may print through it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/platform.h"

// The longest line the editor takes: a whole path.
constexpr std::size_t kLongestLine = kLongestPath;

struct TypedLine {
    std::uint16_t typedCount = 0;
    char typedText[kLongestLine] = {};
};

// A command-line word as the dialogues type it ahead: a count, then the
// word, every byte of it; count 0 = empty.
struct CountedWord {
    std::uint16_t count = 0;
    char text[kLongestLine] = {};
};

// The word armed for the question just asked; the next `readLine` takes it whole.
struct TypeAhead {
    std::uint16_t pendingCount = 0;
    char pendingText[kLongestLine] = {};
};

// What a message is about, for its line on standard error.
enum class Subject : std::uint8_t { none, input, output };
struct FatalMessage;  // console/messages.h

// The console's record of one run: a run's lines, names and last words are
// its own, so that runs one after another in one process share nothing.
struct Console {
    TypedLine typed;
    TypeAhead ahead;
    // The question being asked, shown again with the typed text when the
    // program continues after a stop and named when no answer can come;
    // nullptr: the typed text alone.
    const char* prompt = nullptr;
    // A command-line word that its question refused, and its refusal: the run
    // that then gets no other answer ends naming them (reportNoAnswer).
    const char* refusedWord = nullptr;
    const char* refusal = nullptr;
    // The names the lines on standard error give, by Subject (nameSubjects).
    const char* subjectNames[3] = {};
    // The fatal message on its way out, so that an end that cannot be thrown
    // does not say it twice.
    const char* leavingWith = nullptr;
};

// The console of the run in progress, which the fatal messages of the floors
// that have none at hand reach (failWith, endForLackOfMemory); the run
// sequence sets it for the run's length and clears it after: nullptr, the
// lines name nothing.
void useConsole(Console* console);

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
constexpr char kControlD = 4;

void printMessage(const char* message);
void printPrompt(const char* message);
void newLine();
void echoErase();
// A name or an answer as it is, but each control character shown as one
// "?": the bytes below 32 and 127, U+0080 to U+009F (C2 80 to C2 9F), and
// each byte 0x80 to 0x9F outside a valid UTF-8 character. Valid characters
// whose bytes include 0x80 to 0x9F (C5 9B) are shown as they are.
void printShown(const char* text, std::size_t count);
void printName(const char* name);
void printDecimal(std::uint16_t value);
char toUpper(char c);

// The names the lines on standard error give: the input's and the output's
// as the user gave them ("-" for a stream), nullptr while not known.
void nameSubjects(Console& console, const char* input, const char* output);
// One line on standard error, "kestrane: NAME: REASON", or "kestrane: REASON"
// without a name; control characters in either shown as by printShown.
void reportLine(const char* name, const char* reason);
// The same for a message about a subject: the reason is the
// system's text for the call that failed last, if one failed since the last
// look, else the message without its leading blanks.
void reportProblem(const Console& console, const char* message, Subject subject);
// A question that no answer can reach: "kestrane: INPUT: no answer to
// "PROMPT"" (INPUT once the input is named), or, after a command-line word
// that the question refused, "kestrane: INPUT: WORD: REFUSAL".
void reportNoAnswer(const Console& console, const char* prompt);

// The fatal end: one message (and its line on standard error, naming the
// subject of the console in use), then the exit with status 1.
[[noreturn]] void failWith(const FatalMessage& message);
[[noreturn]] void exitProgram(int status);
// The handler for an end that no exception can carry (the memory for it ran
// out): "  Not enough memory." and status 1, with the run's files cleaned up.
[[noreturn]] void endForLackOfMemory();

// The conversion's progress, for the platform's watcher if it has one.
void reportLinesDone(std::uint32_t done, std::uint32_t total);

void flushKeyboard();
// The next key; Ctrl-C at the keyboard ends the run (status 0) and the end of
// the input ends it (status 1, the console's question unanswered), each after
// a line break. kInputEnded is
// returned instead of that end when `endMayFinishLine` is set.
int readKey(const Console& console, bool endMayFinishLine = false);
// The line editor. Backspace erases one whole UTF-8 character; Ctrl-D on an
// empty line is the end of the input; control characters other than Enter and
// Backspace are ignored, C1 ones (U+0080 to U+009F, and bytes 0x80 to 0x9F
// outside a valid character) too; a character is shown once it is whole. A line cut by the end of the input still
// counts when it holds anything. After a stop and continue the prompt and the typed text are shown again on a new line.
// An armed command-line word is the line instead, whole, and no key is read.
void readLine(Console& console, std::size_t maximumLength);
void armTypeAhead(Console& console, CountedWord& word);
// The armed word as the line, unshown and without a key read (-q), at most
// `maximumLength` bytes of it.
void takeArmedWord(Console& console, std::size_t maximumLength);
