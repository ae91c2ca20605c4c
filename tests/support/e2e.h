// Running the built program as a user would: in a temporary folder, with
// answers on standard input, reading back its console bytes and its files.
#pragma once

#include <functional>
#include <string>
#include <vector>

// On POSIX, TMPDIR, or /tmp where it is unset or empty: where TempDir()
// makes its folder.
std::string temporaryFolder();

struct TempDir {
    TempDir();
    explicit TempDir(const std::string& base);  // in `base`, not TMPDIR
    ~TempDir();
    std::string path;
    std::string file(const std::string& name) const { return path + "/" + name; }
};

struct ProgramResult {
    int status;          // exit status, or 128 + signal
    std::string output;  // standard output, byte for byte
    std::string errors;  // standard error, byte for byte
};

// Replaces this (forked) process with the built program and `args`, started
// through the emulator when the tests are built for another processor; exits
// with 127 when it cannot start.
[[noreturn]] void execProgram(const std::vector<std::string>& args);
// The same with the copy of the program at `program`.
[[noreturn]] void execProgramAt(const std::string& program, const std::vector<std::string>& args);

// The built program as a shell starts it: its path, and the emulator's words
// before it when the tests are built for another processor; each word quoted
// for a POSIX shell.
std::string programCommandLine();

// The exit status of the started `child` (128 + signal), or -1 when it has
// not ended within `milliseconds`: then it is killed, so that a child that
// hangs fails the test instead of hanging it.
int waitBounded(int child, int milliseconds);

// A limit on the size of the files the program writes, and whether it is
// started with the limit's signal ignored (as a shell's `trap '' XFSZ` would).
struct FileSizeLimit {
    unsigned long long bytes;
    bool signalIgnored;
};

// Runs the program in `dir` with `args` and `input` on standard input.
ProgramResult runProgramIn(const std::string& dir, const std::vector<std::string>& args, const std::string& input,
                           const FileSizeLimit* limit = nullptr);
// The same, with `prepare` run in the child just before the program starts
// (its standard streams already set): descriptors, limits, environment.
ProgramResult runPreparedIn(const std::string& dir, const std::vector<std::string>& args, const std::string& input,
                            const std::function<void()>& prepare);
// The same with the copy of the program at `program`.
ProgramResult runPreparedAt(const std::string& program, const std::string& dir, const std::vector<std::string>& args,
                            const std::string& input, const std::function<void()>& prepare);

// A picture that reaches the program only as fast as the test writes it, as
// from a slow disk: a pseudo-terminal in raw mode, a character device, which
// the program reads as a stream (a pipe or a FIFO would be copied whole
// before the conversion starts).
struct SlowInput {
    SlowInput();
    ~SlowInput();
    bool write(const void* bytes, std::size_t count);
    std::string path;  // the name to give the program
    int writer = -1;
    int reader = -1;
};

// What the program writes to `descriptor` until `text` stands in it, the
// descriptor ends, or `seconds` pass.
std::string readUntil(int descriptor, const std::string& text, int seconds);

// A third-party picture of the project's test data.
std::string fixturePath(const std::string& name);
// Copies it into `dir` and returns the name to give the program there.
std::string copyFixture(const TempDir& dir, const std::string& name);
