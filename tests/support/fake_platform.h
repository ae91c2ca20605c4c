// An in-memory platform for tests and the fuzz target: files in a map, the
// console as two strings, and a counter of calls that can make any one call
// fail, for the fault-injection tests.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "picture/decoder.h"
#include "picture/header.h"
#include "platform/platform.h"

struct FakeWorld {
    std::map<std::string, std::vector<std::uint8_t>> files;
    std::string keys;  // what the user types; its end is the end of input
    std::size_t keysTaken = 0;
    std::vector<std::size_t> resumes;  // readKey gives kResumed once when this many keys are taken
    std::string screen;                // everything the program wrote to the console
    std::string errors;                // everything it wrote to standard error

    // Standard input as a picture: its bytes, a stream (as a pipe is) when
    // `standardInputIsStream`; none when it is a terminal.
    bool standardInputIsTerminal = false;
    bool standardInputIsStream = true;
    std::vector<std::uint8_t> standardInput;
    // A file of `files` that standard input stands on instead, read from its
    // first byte, as a shell's `< in.QVF` gives it.
    std::string standardInputFile;
    // The files of `files` that names of open descriptors or devices reach
    // ("/dev/stdout" -> "IN.QVF", as a shell's `>> IN.QVF` gives it).
    std::map<std::string, std::string> openNames;
    bool standardOutputUsable = true;
    long unnamedOpen = 0;  // spooled copies and unnamed temporary files still open

    // Fault injection: every file and memory call counts; the call numbered
    // `failCall` (from 1) fails, with the reason "Input/output error". A read
    // or write that fails "short" moves half its bytes when `failShort` is set.
    long calls = 0;
    long failCall = 0;
    bool failShort = false;
    std::vector<std::string> callLog;  // kind of each counted call

    std::int64_t writeLimit = -1;  // bytes a file may hold in all (a full disk); -1 = none
    std::size_t readPiece = 0;     // a read hands out at most this many bytes, as a pipe may; 0 = all asked
    long questionsEnded = 0;       // calls of endQuestions
    long openHandles = 0;
    long liveBlocks = 0;
};

// The picture file `bytes` put into the world as `name` and opened as a run
// opens its input (`input` fresh, its first block read into `geometry`): the
// header's fields as the file has them.
HeaderFields openPictureInWorld(const std::string& name, const std::vector<std::uint8_t>& bytes, InputStream& input,
                                PictureGeometry& geometry);

// Installs the fake platform over a fresh world and returns it.
FakeWorld& installFakePlatform();
void restorePlatform();
FakeWorld& fakeWorld();

struct RunResult {
    int status;
    std::string screen;
};

// One whole run in this process against the fake world as it stands; the
// command line is split at blanks into its words.
RunResult runInMemory(const std::string& commandLine, const std::string& keys);
RunResult runInMemory(const std::vector<std::string>& words, const std::string& keys);
