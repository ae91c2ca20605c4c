// The web build's console: what the program shows and what it reports on
// standard error collected for the caller, no keyboard (every question is
// answered by a word, or ends the run as at the end of the input), and the
// conversion's progress handed to the caller's watcher. No signal, terminal
// or process of the system is touched.
#include <emscripten.h>

#include <cstdlib>
#include <string>

#include "platform/platform.h"
#include "platform/web_internal.h"
#include "platform/web_world.h"

namespace {

std::string screen;
std::string errors;

// The watcher hears of a whole line count at most this many times a pass:
// each call crosses into JavaScript.
constexpr std::uint32_t kReportsPerPass = 256;

struct Progress {
    std::uint32_t passes = 1;
    std::uint32_t passesDone = 0;
    std::uint32_t lastDone = 0;
    std::uint32_t lastStep = 0;
};
Progress progress;

// clang-format off
EM_JS(void, tellLinesDone, (double done, double total), {
    if (Module["onLinesDone"]) Module["onLinesDone"](done, total);
});
// clang-format on

void writeConsoleWeb(const char* bytes, std::size_t count) {
    screen.append(bytes, count);
}

void writeErrorsWeb(const char* bytes, std::size_t count) {
    errors.append(bytes, count);
}

int readKeyWeb() {
    return kInputEnded;
}

int pollKeyWeb() {
    return kNoKey;
}

void endQuestionsWeb() {}

// A pass that starts again from its first line is the next pass.
void linesDoneWeb(std::uint32_t done, std::uint32_t total) {
    Progress& p = progress;
    if (done < p.lastDone) {
        if (p.passesDone + 1 < p.passes) ++p.passesDone;
        p.lastStep = 0;
    }
    p.lastDone = done;
    const auto step = static_cast<std::uint32_t>(std::uint64_t{done} * kReportsPerPass / total);
    if (step == p.lastStep && done != total) return;
    p.lastStep = step;
    const double passTotal = total;
    tellLinesDone(p.passesDone * passTotal + done, p.passes * passTotal);
}

}  // namespace

void fillWebConsole(Platform& table) {
    table.writeConsole = writeConsoleWeb;
    table.writeErrors = writeErrorsWeb;
    table.readKey = readKeyWeb;
    table.pollKey = pollKeyWeb;
    table.endQuestions = endQuestionsWeb;
    table.linesDone = linesDoneWeb;
}

void clearWebConsole() {
    screen.clear();
    errors.clear();
    progress = Progress{};
}

const std::string& webScreen() {
    return screen;
}

const std::string& webErrors() {
    return errors;
}

void expectWebPasses(std::uint32_t passes) {
    progress.passes = passes;
}

void startConsole(const ConsoleSetup&) {}

void stopConsole() {}

// Nothing of the system to restore: the caller's JavaScript sees the end and
// starts the module afresh.
void endAtOnce(int status) {
    std::_Exit(status);
}
