// What the parts of the Windows platform share: names in UTF-8 inside
// the program and in UTF-16 at every call of the system, the console's
// control handler that removes the temporary files of the file half, and the
// standard handles as the program found them.
#pragma once

#include <windows.h>

#include <cstddef>
#include <string>

struct Platform;

// Each part fills its half of the table; system_windows.cpp puts them together.
void fillWindowsFiles(Platform& table);
void fillWindowsConsole(Platform& table);

// Whether a name is a device: a reserved name (CON, NUL, COM1, ... with or
// without an extension) or a \\.\ name.
bool namesDevice(const char* name);

// Deletes every temporary file not yet deleted or renamed; safe in the
// console's control handler, which runs on a thread of its own.
void removeTemporaryFiles();

// UTF-8 to UTF-16 and back; false for bytes that are no UTF-8 (or no UTF-16).
bool toWide(const char* text, std::size_t length, std::wstring& wide);
bool toUtf8(const wchar_t* text, std::size_t length, std::string& narrow);

// A standard handle, or nullptr when the program was started without it.
HANDLE standardHandle(DWORD which);
