// The web build's world, as its caller (the page's worker, or a program under
// Node) hands it in and takes it out: the files are buffers in memory that
// the caller gives and takes by name, what the program shows and reports is
// collected in two texts, and the conversion's progress goes to the caller's
// watcher. No key is ever read: every run answers its questions with words.
// Only the web build has it (files_web.cpp, console_web.cpp).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// Forgets every file, every open handle and what was said: each call of the
// caller starts from nothing, whatever the one before left.
void resetWebWorld();

// A file of the caller's, its bytes taken over: `bytes` from std::malloc, or
// nullptr for an empty file; freed when the world is reset.
void putWebFile(const char* name, std::uint8_t* bytes, std::size_t size);

// A file by name: its bytes and size, or false when there is none. Files the
// caller put in are told apart from those the program wrote.
bool findWebFile(const char* name, const std::uint8_t*& bytes, std::size_t& size, bool& fromCaller);

// Lines `first` to `first + count - 1` of the caller's picture for an import,
// each `width` pixels of red, green, blue and alpha bytes, written into
// `into` by the caller's reader, so that the whole picture is never held here.
void readWebPixels(std::uint32_t first, std::uint32_t count, std::uint8_t* into);

// Everything the program wrote to the console and to standard error.
const std::string& webScreen();
const std::string& webErrors();

// The caller's progress watcher is told of a run of `passes` passes over the
// picture's lines (the expansion makes two), as one count of lines.
void expectWebPasses(std::uint32_t passes);
