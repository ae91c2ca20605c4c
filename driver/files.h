// File names and the files' lifecycle: the command-line words, the input and
// output questions with their default extension, the overwrite question, and
// the temporary files through which every output appears only when it is
// complete. Every way out of a run removes the temporary files it made.
#pragma once

#include <cstddef>
#include <cstdint>

#include "console/console.h"
#include "platform/platform.h"

struct Run;

// A temporary name may pass the longest path by its ".TMP"; creating it
// then fails like any other create.
constexpr std::size_t kNameSize = kPathRoom + 4;

struct CommandTokens {
    CountedWord entry[3];    // input name, output name, option
    bool tooLong[3] = {};    // a word that did not fit its entry: "  Name too long."
};

struct FileNames {
    CommandTokens tokens;
    char inputName[kNameSize] = {};
    char outputName[kNameSize] = {};     // as answered, with its extension
    char finalName[kNameSize] = {};      // the path the finished picture takes, links followed
    char temporaryName[kNameSize] = {};  // beside it, FINAL.TMP: the picture as it is written
    char expandedName[kNameSize] = {};   // FINAL.TM2: the expansion's second pass
    FileHandle expandedHandle = kNoFile;
    bool replaceInput = false;   // the output is the input file: the announcement names it alone
    bool writeDirect = false;    // a device, a FIFO, a socket, an open descriptor: written as named
    bool temporaryMade = false;  // made by this run and still to be deleted or renamed
    bool expandedMade = false;
};

// The command-line words, one argument each; beyond three they are ignored.
void readCommandTokens(CommandTokens& tokens, int wordCount, const char* const* words);

// A name or an option as answered: the text without blanks around it and
// without a pair of brackets around it, into `name` (NUL-terminated); returns
// its length, 0 when nothing but blanks and brackets was given.
std::size_t takeAnswer(const char* text, std::size_t count, char* name);

// Before a question: a command-line word too long for its entry is not used.
void tellTooLongWord(Run& run, int entry);
// Arms a command-line word for the question just printed.
void armCommandWord(Run& run, int entry);

// Appends ".QVF" when the path's last component has no "." after its first
// character, except to names in /dev and /proc. False when the name would
// then pass the longest path.
bool addDefaultExtension(char* name);
void askInputFile(Run& run);
// Ends with the output open: the temporary file beside the final path, or
// the named output itself when it is written directly.
void askOutputFile(Run& run);

// The temporary name beside `name`: in the last component of the path, the
// first "." after its first character and all behind it become ".TMP"; a
// component without one gets ".TMP" appended.
void makeTemporaryName(const char* name, char* temporary);

// The expansion's second temporary file, right after the option is accepted.
void createExpansionFile(Run& run);

void announceConversion(const Run& run);

// Closes a stream's file; a failed close of an output is a failed write.
void closeInputFile(FileHandle& handle);
void closeOutputFile(FileHandle& handle);

// A finished temporary file takes the owner and mode of the file it replaces.
void sealOutputFile(FileHandle handle, const char* replaced);

// Closes both files and puts the finished picture in its place.
void finishFiles(Run& run);

// Deletes every temporary file the run made and still holds; false when one
// could not be deleted.
bool discardTemporaryFiles(FileNames& files);
