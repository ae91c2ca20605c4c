/*
 * Turns the command line into stored answers, then answers questions from them or from the
 * keyboard. readCommandLine separates switches from answer words, refuseCommandLine rejects a line
 * that cannot run, and takeCommandLine trims the words into an Answers, which has to happen before
 * the first askFor. askFor arms a stored word as type-ahead, so that it reaches the console's
 * typed line as keys would; askOverwrite and showRefusedAnswer then work from that shared line.
 */
#include "driver/answers.h"

#include <cstring>

#include "console/messages.h"

namespace {

constexpr std::size_t kLongestLaterWord = sizeof(LaterWord::text);

// Only the space: a command-line word keeps every other byte, control bytes too.
bool isBlank(char c) {
    return c == ' ';
}

bool isSwitch(const char* word, const char* shortForm, const char* longForm) {
    return (shortForm != nullptr && std::strcmp(word, shortForm) == 0) ||
           (longForm != nullptr && std::strcmp(word, longForm) == 0);
}

// A switch into `line`; false when the word is none of the program's.
bool takeSwitch(CommandLine& line, const char* word) {
    Switches& s = line.switches;
    if (isSwitch(word, "-y", "--yes")) return s.yes = true;
    if (isSwitch(word, "-n", "--no-clobber")) return s.noClobber = true;
    if (isSwitch(word, nullptr, "--batch")) return s.batch = true;
    if (isSwitch(word, "-q", "--quiet")) return s.quiet = true;
    if (isSwitch(word, nullptr, "--write-unchanged")) return s.writeUnchanged = true;
    if (isSwitch(word, "-h", "--help")) return line.help = true;
    if (isSwitch(word, nullptr, "--version")) return line.version = true;
    return false;
}

// As the line editor keeps a line typed past its room: the first characters
// and, in the last place, the last one typed.
std::size_t keepAsTyped(const char* text, std::size_t count, std::size_t room, char* kept) {
    if (count <= room) {
        std::memcpy(kept, text, count);
        return count;
    }
    // With a room of 8, "1234567890" is kept as "12345670"; `room` must be at least 1 here.
    std::memcpy(kept, text, room - 1);
    kept[room - 1] = text[count - 1];
    return room;
}

// Hands a command-line word to the question just asked, `longest`
// characters at most; false when none is left for it.
bool takeWord(Answers& answers, AnswerWord word, std::size_t longest, Console& console) {
    if (word == AnswerWord::none) return false;
    if (word == AnswerWord::later) {
        if (answers.laterTaken == kLaterWords) return false;
        // The slot is used up even when it is empty, so the next later question moves on to the
        // next word.
        LaterWord& later = answers.later[answers.laterTaken++];
        if (later.count == 0) return false;  // an empty word leaves its question to the keyboard
        CountedWord counted;
        counted.count = static_cast<std::uint16_t>(keepAsTyped(later.text, later.count, longest, counted.text));
        later.count = 0;
        armTypeAhead(console, counted);
        answers.wordTaken = later.given;
        return true;
    }
    CountedWord& entry = answers.entry[static_cast<int>(word)];
    if (entry.count == 0) return false;
    armTypeAhead(console, entry);  // used once: a question asked again reads the keyboard
    answers.wordTaken = answers.given[static_cast<int>(word)];
    return true;
}

}  // namespace

void readCommandLine(CommandLine& line, int count, const char* const* words) {
    line = CommandLine{};
    bool switchesEnd = false;
    // Counting starts at 0, so `words` must not include the program's name. Only the pointers are
    // kept: the strings must outlive `line`.
    for (int i = 0; i < count; ++i) {
        const char* word = words[i];
        if (!switchesEnd && std::strcmp(word, "--") == 0) {
            switchesEnd = true;
            continue;
        }
        // A lone "-" is an answer word, and after "--" so is anything: "-- -y" gives the word
        // "-y".
        if (!switchesEnd && word[0] == '-' && word[1] != 0) {
            if (!takeSwitch(line, word) && line.unknownSwitch == nullptr) line.unknownSwitch = word;
            continue;
        }
        // A ninth word is ignored; this bound also keeps takeCommandLine within the five places of
        // `later`.
        if (line.wordCount < kAnswerWords) line.words[line.wordCount++] = word;
    }
}

bool refuseCommandLine(const CommandLine& line) {
    if (line.unknownSwitch != nullptr) {
        reportLine(line.unknownSwitch, kUnknownSwitch);
        return true;
    }
    if (line.switches.yes && line.switches.noClobber) {
        reportLine(nullptr, kYesWithNoClobber);
        return true;
    }
    return false;
}

// `name` needs room for `count` + 1 characters and must not overlap `text`. " [ a b ] " loses its
// outer spaces, then one pair of brackets, then the spaces inside them, and gives "a b"; "[[a]]"
// keeps its inner pair.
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
    // What is left may still be brackets alone, such as the "[" from "[[]"; that counts as no
    // answer.
    bool onlyBrackets = true;
    for (std::size_t i = start; i < end; ++i) {
        if (text[i] != '[' && text[i] != ']' && !isBlank(text[i])) onlyBrackets = false;
    }
    std::size_t length = onlyBrackets ? 0 : end - start;
    std::memcpy(name, text + start, length);
    name[length] = 0;
    return length;
}

void takeCommandLine(Answers& answers, const CommandLine& line) {
    answers.switches = line.switches;
    // 0, 1 and 2 are also the values of inputName, outputName and option, by which takeWord looks
    // the entries up.
    for (int entry = 0; entry < 3 && entry < line.wordCount; ++entry) {
        CountedWord& stored = answers.entry[entry];
        answers.given[entry] = line.words[entry];
        std::size_t length = std::strlen(line.words[entry]);
        // The length is measured before trimming, so surrounding spaces count towards the limit. A
        // name past it is not stored, which leaves its question without a word.
        if (length > kLongestLine) {
            // An option word longer than every option is refused as any word
            // that is no option is: never cut to a shorter option.
            if (entry != static_cast<int>(AnswerWord::option)) {
                answers.tooLong[entry] = true;
                continue;
            }
            length = kLongestLine;
        }
        char word[kLongestLine + 1];
        length = takeAnswer(line.words[entry], length, word);
        std::memcpy(stored.text, word, length);
        stored.count = static_cast<std::uint16_t>(length);
    }
    for (int later = 0; later + 3 < line.wordCount; ++later) {
        const char* word = line.words[later + 3];
        LaterWord& stored = answers.later[later];
        stored.given = word;
        char trimmed[kLongestLine + 1];
        std::size_t length = std::strlen(word);
        if (length > kLongestLine) length = kLongestLine;
        length = takeAnswer(word, length, trimmed);
        stored.count = static_cast<std::uint8_t>(keepAsTyped(trimmed, length, kLongestLaterWord, stored.text));
    }
}

// Looks without taking: an empty later word in the current slot gives false even if filled ones
// follow, just as takeWord would.
bool wordWaits(const Answers& answers, AnswerWord word) {
    switch (word) {
        case AnswerWord::none:
            return false;
        case AnswerWord::later:
            return answers.laterTaken < kLaterWords && answers.later[answers.laterTaken].count != 0;
        default:
            return answers.entry[static_cast<int>(word)].count != 0;
    }
}

void askFor(Console& console, Answers& answers, const char* prompt, AnswerWord word, std::size_t longest) {
    // Traces of the previous question go first, so that showRefusedAnswer cannot blame an old word
    // for a keyboard answer.
    answers.unshownPrompt = nullptr;
    answers.wordTaken = nullptr;
    // `later` and `none` have no place in tooLong, whose three flags belong to the two names and
    // the option.
    if (word != AnswerWord::none && word != AnswerWord::later) {
        bool& tooLong = answers.tooLong[static_cast<int>(word)];
        // A word too long for its entry is not used; its question reads the keyboard.
        if (tooLong) printMessage(kNameTooLong);
        tooLong = false;
    }
    console.prompt = prompt;
    if (takeWord(answers, word, longest, console)) {
        if (answers.switches.quiet) {
            answers.unshownPrompt = prompt;
            takeArmedWord(console, longest);
            return;
        }
        printPrompt(prompt);
        readLine(console, longest);
        newLine();
        return;
    }
    printPrompt(prompt);
    if (answers.switches.batch) {
        // As at the end of the input: no key is ever read.
        newLine();
        reportNoAnswer(console, prompt);
        exitProgram(kExitFailure);
    }
    readLine(console, longest);
    newLine();
    console.refusedWord = nullptr;  // the keyboard answered in its place
}

bool askOverwrite(Console& console, Answers& answers) {
    if (answers.switches.yes) {
        if (showsDialogue(answers)) {
            printPrompt(kOverwriteQuestion);
            printPrompt("y");
            newLine();
        }
        return true;
    }
    // Passing `none` keeps leftover command-line words from agreeing to an overwrite. Under
    // --batch without -y the run therefore ends here with the failure status.
    askFor(console, answers, kOverwriteQuestion, AnswerWord::none, 1);
    const TypedLine& typed = console.typed;
    // Anything but a single y or Y, an empty line included, means no.
    return typed.typedCount == 1 && toUpper(typed.typedText[0]) == 'Y';
}

// Has to be called before the next askFor, which clears wordTaken and unshownPrompt and replaces
// the typed line printed here.
void showRefusedAnswer(Console& console, Answers& answers, const char* refusal) {
    if (answers.wordTaken != nullptr && refusal != nullptr) {
        console.refusedWord = answers.wordTaken;
        console.refusal = refusal;
    }
    if (answers.unshownPrompt == nullptr) return;
    printPrompt(answers.unshownPrompt);
    printShown(console.typed.typedText, console.typed.typedCount);
    newLine();
    answers.unshownPrompt = nullptr;
}

// laterTaken stays where it is; the zero counts alone make takeWord and wordWaits find nothing.
// Clearing tooLong also stops askFor from reporting a name that has been dropped.
void dropWords(Answers& answers, bool laterOnly) {
    if (!laterOnly) {
        for (CountedWord& word : answers.entry) word.count = 0;
        for (bool& tooLong : answers.tooLong) tooLong = false;
    }
    for (LaterWord& word : answers.later) word.count = 0;
}

// Only -q hides the dialogue; --batch alone leaves it shown.
bool showsDialogue(const Answers& answers) {
    return !answers.switches.quiet;
}
