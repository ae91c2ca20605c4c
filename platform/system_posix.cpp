// What every system gives the program beside its table, on POSIX: the
// command-line words are already the bytes the program takes.
#include "platform/platform.h"

Platform systemPlatform() {
    return posixPlatform();
}

void takeCommandLine(int&, char**&) {}
