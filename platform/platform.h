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

// What `readKey` and `pollKey` return besides a character.
constexpr int kNoKey = -1;        // nothing waiting (pollKey only)
constexpr int kInputEnded = -2;   // standard input has ended: no answer will come

struct Platform {
    // Files. A handle is kNoFile on failure; counts are -1 on failure.
    FileHandle (*openForReading)(const char* name);
    FileHandle (*createFile)(const char* name);  // empties an existing file
    std::int64_t (*readFile)(FileHandle handle, void* into, std::size_t count);
    std::int64_t (*writeFile)(FileHandle handle, const void* from, std::size_t count);
    std::int64_t (*seekFile)(FileHandle handle, std::int64_t offset, SeekOrigin origin);
    bool (*closeFile)(FileHandle handle);
    bool (*deleteFile)(const char* name);
    bool (*renameFile)(const char* from, const char* to);        // fails when `to` exists
    bool (*replaceFile)(const char* from, const char* to);       // atomically replaces `to`
    bool (*sameExistingFile)(const char* first, const char* second);
    // Whether a name is taken, readable or not (a dangling link counts).
    bool (*fileExists)(const char* name);

    // Memory: the 64 KB blocks, taken once per run.
    void* (*allocateBlock)(std::size_t size);
    void (*releaseBlock)(void* block);

    // Console.
    void (*writeConsole)(const char* bytes, std::size_t count);
    int (*readKey)();         // waits for the next key; kInputEnded when none can come
    int (*pollKey)();         // one look without waiting; kNoKey when nothing waits
};

// The table in force; starts as the operating system's own functions.
extern Platform platform;

// The operating system's functions, for restoring the table after a test.
Platform posixPlatform();

// Terminal set-up for an interactive run: raw keys at a terminal, the
// terminal's mode restored on every way out (also on SIGTERM, SIGHUP, SIGINT).
void startConsole();
void stopConsole();
