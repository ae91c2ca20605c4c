// File names and the files' lifecycle: the input and output questions with
// their default extension and the overwrite question, the streams, and
// the temporary files through which every output appears only when it is
// complete. Every way out of a run removes the temporary files it made.
#pragma once

#include <cstddef>
#include <cstdint>

#include "console/console.h"
#include "driver/answers.h"
#include "platform/platform.h"

// A temporary name may pass the longest path by its ".TMP"; creating it
// then fails like any other create.
constexpr std::size_t kNameSize = kPathRoom + 4;

struct FileNames {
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

// "-", /dev/stdout, /dev/fd/1, /proc/self/fd/1: descriptor 1 as it stands.
bool namesStandardOutput(const char* name);
// "-", /dev/stdin, /dev/fd/0, /proc/self/fd/0: the picture on standard input.
bool namesStandardInput(const char* name);

// Appends ".QVF" when the path's last component has no "." after its first
// character, except to "-" and to names in /dev and /proc. False when the name would
// then pass the longest path.
bool addDefaultExtension(char* name);
// The input, open; a stream is copied whole into an unnamed file first.
FileHandle askInputFile(Console& console, Answers& answers, FileNames& files);
// The output, open: the temporary file beside the final path, or the named
// output itself when it is written directly, which is never the file that
// `input` stands open on.
FileHandle askOutputFile(Console& console, Answers& answers, FileNames& files, FileHandle input);

// The temporary name beside `name`: in the last component of the path, the
// first "." after its first character and all behind it become ".TMP"; a
// component without one gets ".TMP" appended.
void makeTemporaryName(const char* name, char* temporary);

// The expansion's second temporary file, right after the option is accepted.
// `output` then takes the first pass.
void createExpansionFile(const Console& console, FileNames& files, FileHandle input, FileHandle& output);

void announceConversion(const Answers& answers, const FileNames& files);

// Closes a stream's file; a failed close of an output is a failed write.
void closeInputFile(FileHandle& handle);
void closeOutputFile(FileHandle& handle);

// A finished temporary file takes the owner and mode of the file it replaces.
void sealOutputFile(FileHandle handle, const char* replaced);

// Closes both files and puts the finished picture in its place.
void finishFiles(FileNames& files, FileHandle& input, FileHandle& output);

// Deletes every temporary file the run made and still holds; false when one
// could not be deleted.
bool discardTemporaryFiles(FileNames& files);
