// Kestrane: converts pictures, asking for the input file, the output file and
// the conversion, or taking them from command-line words and switches.
#include <cstring>
#include <exception>

#include "console/console.h"
#include "console/messages.h"
#include "driver/answers.h"
#include "driver/files.h"
#include "driver/options.h"
#include "driver/run.h"
#include "platform/platform.h"

namespace {

// Where the dialogue must go and the keys come from, known from the words
// alone: the console is set up before the first byte is shown.
ConsoleSetup consoleSetupFor(const CommandLine& line) {
    ConsoleSetup setup;
    setup.batch = line.switches.batch;
    char name[kLongestLine + 1];
    auto answerIs = [&](int word, bool (*test)(const char*)) {
        if (word >= line.wordCount) return false;
        std::size_t length = std::strlen(line.words[word]);
        if (length > kLongestLine) return false;
        takeAnswer(line.words[word], length, name);
        return test(name);
    };
    setup.pictureOnStandardInput = answerIs(0, namesStandardInput);
    setup.dialogueToErrors = answerIs(1, namesStandardOutput);
    return setup;
}

}  // namespace

int main(int argc, char** argv) {
    takeCommandLine(argc, argv);
    CommandLine line;
    readCommandLine(line, argc - 1, argv + 1);
    if (line.help) {
        showCommandLineHelp();
        return 0;
    }
    if (line.version) {
        printVersion();
        return 0;
    }
    if (refuseCommandLine(line)) return kExitFailure;
    std::set_terminate(endForLackOfMemory);
    startConsole(consoleSetupFor(line));
    int status = runProgram(line);
    stopConsole();
    return status;
}
