// The answers of a run: the command-line words and switches, and the one
// place where every question takes its answer, from a word, a switch or the
// keyboard. No other code of the program reads keys or lines.
#pragma once

#include <cstddef>
#include <cstdint>

#include "console/console.h"

struct Switches {
    bool yes = false;        // -y, --yes: every overwrite question answered y
    bool noClobber = false;  // -n, --no-clobber: an output name already taken ends the run
    bool batch = false;      // --batch: no answer is ever read from the keyboard
    bool quiet = false;      // -q, --quiet: what words and switches answer is not shown
    // --write-unchanged: a picture that needs no change ("File OK") is written as it is.
    bool writeUnchanged = false;
};

// Words after the option answer the questions that follow it in order: the
// expansion factor, or the five numbers of the raster import.
constexpr int kLaterWords = 5;
constexpr int kAnswerWords = 3 + kLaterWords;

// The command line as given: the switches (every word longer than "-" that
// starts with "-", before "--") and the answer words in their order.
struct CommandLine {
    Switches switches;
    bool help = false;
    bool version = false;
    const char* unknownSwitch = nullptr;  // the first word that is no switch of the program's
    int wordCount = 0;
    const char* words[kAnswerWords] = {};
};

void readCommandLine(CommandLine& line, int count, const char* const* words);
// The line on standard error for a command line that cannot run; false when
// it can.
bool refuseCommandLine(const CommandLine& line);

// The three names and options as the questions take them, and the later
// answers, each used once.
struct LaterWord {
    std::uint8_t count = 0;
    bool tooLong = false;
    char text[8] = {};
    const char* given = nullptr;  // the word as the command line gave it
};

struct Answers {
    Switches switches;
    CountedWord entry[3];  // input name, output name, option
    bool tooLong[3] = {};  // a name that did not fit its entry: "  Name too long."
    const char* given[3] = {};
    LaterWord later[kLaterWords];
    int laterTaken = 0;
    // The command-line word, as given, that answered the question just asked;
    // nullptr when the keyboard did.
    const char* wordTaken = nullptr;
    // Under -q the question that a word answered, and its word, still unseen:
    // shown only if the answer is refused.
    const char* unshownPrompt = nullptr;
};

// The answers from the command line, switches and words alike.
void takeCommandLine(Answers& answers, const CommandLine& line);

// A name or an option as answered: the text without spaces around it and
// without a pair of brackets around it, into `name` (NUL-terminated); returns
// its length, 0 when nothing but spaces and brackets was given.
std::size_t takeAnswer(const char* text, std::size_t count, char* name);

// Which answer a question takes when a word is left for it.
enum class AnswerWord : std::uint8_t { inputName, outputName, option, later, none };

// Whether a command-line word is left for the next question of this kind.
bool wordWaits(const Answers& answers, AnswerWord word);

// Asks one question: its prompt, its answer and a line break. The answer is
// the command-line word for the question while one is left, else a line from
// the keyboard of at most `longest` characters; under --batch a question that
// no word answers ends the run as the end of the input would. The answer is
// in the console's typed line.
void askFor(Console& console, Answers& answers, const char* prompt, AnswerWord word, std::size_t longest);
// The overwrite question, answered by -y or the keyboard; true for y.
bool askOverwrite(Console& console, Answers& answers);
// The answer just taken is refused, with `refusal` (its message): under -q
// its question and word, not yet shown, are shown now. A command-line word's
// refusal is what the run names when its question then gets no answer
// (nullptr: a name's, which has a line of its own).
void showRefusedAnswer(Console& console, Answers& answers, const char* refusal);
// After "?", or a refused option: the words that are left answer nothing.
void dropWords(Answers& answers, bool laterOnly);
// Whether the banner, descriptions and announcements are shown.
bool showsDialogue(const Answers& answers);
