// What every system gives the program beside its files and its console, on
// POSIX: the table that puts their calls together, the command-line words
// (already the bytes the program takes) and the name rules.
#include "platform/platform.h"
#include "platform/posix_internal.h"

#include <cstring>

Platform systemPlatform() {
    Platform table{};
    fillPosixFiles(table);
    fillPosixConsole(table);
    return table;
}

Platform platform = systemPlatform();

void takeCommandLine(int&, char**&) {}

std::size_t lastPathComponent(const char* name, std::size_t length) {
    std::size_t component = 0;
    for (std::size_t i = 0; i < length; ++i) {
        if (name[i] == '/') component = i + 1;
    }
    return component;
}

const char* interruptedStatusHelp() {
    return "  128 + N when ended by signal N (130 for Ctrl-C during a conversion).";
}

bool keepsItsName(const char* name) {
    return std::strncmp(name, "/dev/", 5) == 0 || std::strncmp(name, "/proc/", 6) == 0;
}
