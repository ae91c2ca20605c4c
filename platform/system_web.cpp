// What every system gives the program beside its files and its console, in
// the web build: the table that puts their calls together, no command line
// (the caller hands the words over), and the name rules: a name's parts end at
// a slash, and no name is a device's.
#include <cstddef>

#include "platform/platform.h"
#include "platform/web_internal.h"

Platform systemPlatform() {
    Platform table{};
    fillWebFiles(table);
    fillWebConsole(table);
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

// Nothing ends a run from outside here but the page's ending the worker.
const char* interruptedStatusHelp() {
    return "  a run cut short by the page returns nothing.";
}

bool keepsItsName(const char*) {
    return false;  // no devices in memory
}
