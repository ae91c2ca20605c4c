// Kestrane: converts pictures, asking for the input file, the output file and
// the conversion, or taking them from up to three command-line words.
#include <string>

#include "driver/run.h"
#include "platform/platform.h"

int main(int argc, char** argv) {
    // The words, joined by single blanks, as one text for the word scanner.
    std::string commandTail;
    for (int i = 1; i < argc; ++i) {
        if (i > 1) commandTail += ' ';
        commandTail += argv[i];
    }
    startConsole();
    int status = runProgram(commandTail.data(), commandTail.size());
    stopConsole();
    return status;
}
