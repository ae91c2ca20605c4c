// Kestrane: converts pictures, asking for the input file, the output file and
// the conversion, or taking them from up to three command-line words.
#include <cstring>
#include <exception>

#include "driver/options.h"
#include "console/console.h"
#include "driver/run.h"
#include "platform/platform.h"

int main(int argc, char** argv) {
    if (argc > 1 && (std::strcmp(argv[1], "-h") == 0 || std::strcmp(argv[1], "--help") == 0)) {
        showBanner();
        showUsage();
        return 0;
    }
    if (argc > 1 && std::strcmp(argv[1], "--version") == 0) {
        printVersion();
        return 0;
    }
    std::set_terminate(endForLackOfMemory);
    startConsole(ConsoleSetup{});
    int status = runProgram(argc - 1, argv + 1);
    stopConsole();
    return status;
}
