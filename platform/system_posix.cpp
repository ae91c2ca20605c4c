// What every system gives the program beside its table, on POSIX: the
// command-line words are already the bytes the program takes.
#include "platform/platform.h"
#include "platform/posix_internal.h"

#include <cstring>

Platform systemPlatform() {
    return posixPlatform();
}

void takeCommandLine(int&, char**&) {}

std::size_t lastPathComponent(const char* name, std::size_t length) {
    std::size_t component = 0;
    for (std::size_t i = 0; i < length; ++i) {
        if (name[i] == '/') component = i + 1;
    }
    return component;
}

bool keepsItsName(const char* name) {
    return std::strncmp(name, "/dev/", 5) == 0 || std::strncmp(name, "/proc/", 6) == 0;
}
