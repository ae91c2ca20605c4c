// The services the program asks of the operating system: files, memory, the
// console keyboard and screen. Every call goes through the one table
// `platform`, so a test or the fuzz target can put its own functions in place.
// Nothing else in the program talks to the operating system.
#pragma once

#include <cstddef>
#include <cstdint>

using FileHandle = int;
constexpr FileHandle kNoFile = -1;

enum class SeekOrigin : std::uint8_t { start, current, end };

// What an output name finally names, followed through its symbolic links.
enum class OutputKind : std::uint8_t {
    absent,      // nothing there yet
    regular,     // a regular file, wherever it lives: replaced by a rename
    direct,      // a device, a FIFO, a socket: written as named
    descriptor,  // a name for an open descriptor (/dev/stdout, /dev/fd/N, /proc/PID/fd/N)
    unresolved,  // a loop of links, or a path too long to follow
};

// The longest path a name may hold, and the room for one with its NUL.
constexpr std::size_t kLongestPath = 4095;
constexpr std::size_t kPathRoom = kLongestPath + 1;

// What `readKey` and `pollKey` return besides a character.
constexpr int kNoKey = -1;       // nothing waiting (pollKey only)
constexpr int kInputEnded = -2;  // standard input has ended: no answer will come
// readKey only: the program was stopped (Ctrl-Z, SIGTSTP) and has been
// continued; the keys are raw again and the question wants showing again.
constexpr int kResumed = -4;

struct Platform {
    // Files. A handle is kNoFile on failure; counts are -1 on failure.
    FileHandle (*openForReading)(const char* name);
    // Empties an existing file; a name for one of the program's own open
    // descriptors gets that descriptor as it stands, never reopened.
    FileHandle (*createFile)(const char* name);
    // Creates a file that must not exist yet, with the permission bits of the
    // existing file `modeOf` (or the usual ones when there is none). The name
    // is remembered until it is deleted or renamed, so that a signal that ends
    // the run removes it.
    FileHandle (*createTemporary)(const char* name, const char* modeOf);
    // After the last byte of a temporary file: the owner and group of the
    // file `replaced` where they can be given, and its permission bits
    // without the set-ID and sticky bits. True for a new output; false when
    // the mode cannot be set.
    bool (*sealTemporary)(FileHandle handle, const char* replaced);
    std::int64_t (*readFile)(FileHandle handle, void* into, std::size_t count);
    std::int64_t (*writeFile)(FileHandle handle, const void* from, std::size_t count);
    std::int64_t (*seekFile)(FileHandle handle, std::int64_t offset, SeekOrigin origin);
    bool (*closeFile)(FileHandle handle);
    bool (*deleteFile)(const char* name);
    bool (*replaceFile)(const char* from, const char* to);  // atomically replaces `to`
    bool (*sameExistingFile)(const char* first, const char* second);
    // Whether what `name` reaches as an output (one of the program's own
    // descriptors as it stands, /dev/stdout among them; any other name
    // followed through its links) is the very file open in `handle`, told by
    // the open files themselves, whatever names they were opened by. False
    // when either cannot be looked at.
    bool (*reachesOpenFile)(const char* name, FileHandle handle);
    // Whether a name is taken, readable or not (a dangling link counts).
    bool (*fileExists)(const char* name);
    // Follows `name` through its symbolic links into `finalPath` (kPathRoom bytes).
    OutputKind (*resolveOutput)(const char* name, char* finalPath);

    // Streams. Standard input as a file to read, buffered like one opened by
    // name; kNoFile when it is a terminal.
    FileHandle (*openStandardInput)();
    // Whether a handle reads or writes a pipe, a FIFO or a socket: bytes that
    // come once and cannot be sought.
    bool (*isStream)(FileHandle handle);
    // Copies what is left of a stream into an unnamed temporary file (in
    // TMPDIR, else /tmp), closes the stream and returns the copy at its first
    // byte, ready to read and seek; kNoFile when the copy fails. The stream is
    // closed either way. No name of the copy is ever left in a folder.
    FileHandle (*spoolStream)(FileHandle handle);
    // A file with no name in TMPDIR (else /tmp), to write, seek to its start
    // and read back; gone when it is closed.
    FileHandle (*createUnnamedTemporary)();
    // Whether standard output can take a picture: open when the program
    // started, and not a terminal.
    bool (*standardOutputUsable)();
    // The system's text for the last call above that failed ("No such file or
    // directory"), nullptr when none failed since the last look; a look
    // clears it. A read that ends short at the end of a file is no failure,
    // nor is fileExists, sameExistingFile or reachesOpenFile answering false.
    const char* (*lastFailure)();

    // Memory: the 64 KB blocks, taken once per run.
    void* (*allocateBlock)(std::size_t size);
    void (*releaseBlock)(void* block);

    // Console.
    void (*writeConsole)(const char* bytes, std::size_t count);
    void (*writeErrors)(const char* bytes, std::size_t count);  // to standard error
    // Waits for the next key; kInputEnded when none can come, kResumed once
    // after the program was stopped and continued.
    int (*readKey)();
    int (*pollKey)();  // one look without waiting; kNoKey when nothing waits
    // The last question is answered: the terminal back in its own mode, so
    // that Ctrl-C interrupts the conversion as a signal.
    void (*endQuestions)();
    // Lines of the picture done of all, from the conversion's line loops, for
    // a caller that shows how far the work is; nullptr where nobody watches
    // (the console program shows none).
    void (*linesDone)(std::uint32_t done, std::uint32_t total);
};

// The table in force; starts as the operating system's own functions.
extern Platform platform;

// The operating system's functions, for restoring the table after a test.
Platform systemPlatform();

// The words of the command line in UTF-8, as the program takes them: on
// POSIX the words as given; where the system holds them in another form it
// puts its own converted words in place.
void takeCommandLine(int& argc, char**& argv);

// How the system writes names. The offset of the last component of the
// first `length` bytes of a path: past its last separator ("/" on POSIX; "/",
// "\\" or a drive's colon on Windows).
std::size_t lastPathComponent(const char* name, std::size_t length);
// Whether a name stands for a device or a file of the system's own that is
// named as it is, without a default extension: names in /dev and /proc on
// POSIX; the reserved device names and \\.\ names on Windows.
bool keepsItsName(const char* name);
// How the system tells that a run was ended from outside, the last line of
// --help's exit statuses.
const char* interruptedStatusHelp();

// Where a run's keys come from and its dialogue goes.
struct ConsoleSetup {
    // No key is ever read: the terminal is never made raw nor flushed; Ctrl-C
    // is a signal throughout.
    bool batch = false;
    // Keys come from the terminal (/dev/tty) when there is one; else every
    // readKey is kInputEnded.
    bool pictureOnStandardInput = false;
    // Everything the console shows goes to standard error (descriptor 2) from
    // its first byte.
    bool dialogueToErrors = false;
};

// Set-up for a run of the program: a closed standard descriptor opened on
// the null device, so that no file of the run takes its number; raw keys at
// a terminal, which a stop (Ctrl-Z) gives back to the terminal's own mode
// until the program continues; and for every signal that would end the
// program a handler that removes the run's temporary files and restores the
// terminal before the signal ends it.
void startConsole(const ConsoleSetup& setup);
void stopConsole();

// The end when a run cannot go on by the usual way (no memory even to leave
// it): the temporary files removed, the terminal restored, the status given.
[[noreturn]] void endAtOnce(int status);
