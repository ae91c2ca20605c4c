// What every system gives the program beside its files and its console, on
// Windows: the table that puts their calls together, the command-line words
// in UTF-8 (the system holds them in UTF-16), and the name rules: a name's
// parts end at a backslash, a slash or a drive's colon, and the reserved
// device names keep theirs.
#include <windows.h>
#include <shellapi.h>

#include <cwchar>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "platform/windows_internal.h"

Platform systemPlatform() {
    Platform table{};
    fillWindowsFiles(table);
    fillWindowsConsole(table);
    return table;
}

Platform platform = systemPlatform();

// The words of the command line as the system holds them, in UTF-16,
// handed to the program in UTF-8; kept for the whole run.
void takeCommandLine(int& argc, char**& argv) {
    static std::vector<std::string> words;
    static std::vector<char*> pointers;
    int count = 0;
    LPWSTR* wide = CommandLineToArgvW(GetCommandLineW(), &count);
    if (wide == nullptr) return;
    words.clear();
    for (int i = 0; i < count; ++i) {
        std::string word;
        // A word that is no UTF-16 (a lone surrogate) is taken as the system's code page gave it.
        if (!toUtf8(wide[i], wcslen(wide[i]), word)) {
            if (i >= argc) break;
            word = argv[i];
        }
        words.push_back(word);
    }
    LocalFree(wide);
    pointers.clear();
    for (std::string& word : words) pointers.push_back(word.data());
    pointers.push_back(nullptr);
    argc = static_cast<int>(words.size());
    argv = pointers.data();
}

std::size_t lastPathComponent(const char* name, std::size_t length) {
    std::size_t component = 0;
    for (std::size_t i = 0; i < length; ++i) {
        if (name[i] == '\\' || name[i] == '/' || (i == 1 && name[i] == ':')) component = i + 1;
    }
    return component;
}

const char* interruptedStatusHelp() {
    return "  0xC000013A when ended by Ctrl-C, Ctrl-Break or the console's closing\n"
           "  during a conversion.";
}

bool keepsItsName(const char* name) {
    return namesDevice(name);
}
