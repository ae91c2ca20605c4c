// File names and the files' lifecycle: the command-line words, the input and
// output questions with their default extension, the overwrite question, the
// same-name case through a temporary file, and the finish of the run.
#pragma once

#include <cstddef>
#include <cstdint>

#include "driver/console.h"
#include "platform/platform.h"

struct Run;

// A name holds at most 64 characters; the room behind them takes the
// temporary name's ".TMP" and the NUL.
constexpr std::size_t kNameSize = 72;

struct CommandTokens {
    CountedWord entry[3];    // input name, output name, option
    bool tooLong[3] = {};    // a word that did not fit its entry: "  Name too long."
};

struct FileNames {
    CommandTokens tokens;
    char scratchName[kNameSize] = {};
    char inputName[kNameSize] = {};
    char outputName[kNameSize] = {};
    bool replaceInput = false;
};

// Finds the first word of a counted text; returns its length (0 = none) and
// sets `rest` to where the text goes on.
std::size_t scanWord(const char* text, std::size_t count, char* word, std::size_t wordRoom,
                     std::size_t& rest);
void readCommandTokens(CommandTokens& tokens, const char* tail, std::size_t count);

// Before a question: a command-line word too long for its entry is not used.
void tellTooLongWord(Run& run, int entry);
// Arms a command-line word for the question just printed.
void armCommandWord(Run& run, int entry);

void addDefaultExtension(char* name);
void readFileName(Run& run, char* destination);
void askInputFile(Run& run);
void askOutputFile(Run& run);

// The temporary name beside `name`: the last component's first "." and all
// after it become ".TMP"; a component without "." gets ".TMP" appended.
void makeTemporaryName(const char* name, char* temporary);

// The existence test, the overwrite question, the same-name case and the
// creation. kNoFile when the user declines the overwrite.
FileHandle openOutputFile(Run& run);
FileHandle createOutputFile(const char* name);

void announceConversion(const Run& run);
void finishFiles(Run& run);
