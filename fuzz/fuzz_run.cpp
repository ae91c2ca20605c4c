// The whole run, from the command line to the exit, on arbitrary bytes: the
// first ten bytes choose the option, its answers, the detours of the
// dialogue and the instruction level, the rest is the input file. Each input
// runs at the portable level and at the chosen one, which must write the same
// files; a run that fails must leave every file as it was.
// Files live in memory (the tests' fake platform), so each run returns, and a
// run that leaves a file open or a block unreleased stops the fuzzer.
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "driver/options.h"
#include "simd/levels.h"
#include "support/fake_platform.h"

namespace {

constexpr const char* kFactors[] = {"2.5", "4", "1.33", "9.99", "1.06", "3.75", "2", "x", "1", "10"};
constexpr std::size_t kFactorCount = sizeof kFactors / sizeof kFactors[0];
constexpr std::size_t kChoiceBytes = 10;
// Output beyond this is a full disk: it bounds the time and memory of one run.
constexpr std::int64_t kDiskSize = 8 << 20;

std::string number(unsigned value) {
    return std::to_string(value);
}

}  // namespace

namespace {

struct Outcome {
    int status;
    std::map<std::string, std::vector<std::uint8_t>> files;
};

// One whole run at `level` in a fresh in-memory world holding the input.
Outcome runAt(Level level, const std::uint8_t* data, std::size_t size, const std::string& commandLine,
              const std::string& keys) {
    FakeWorld& world = installFakePlatform();
    world.writeLimit = kDiskSize;
    if (data[8] & 0x80) {  // one platform call fails, as in the fault-injection tests
        world.failCall = data[8] & 0x3F;
        world.failShort = (data[8] & 0x40) != 0;
    }
    // Reads in small pieces, so that the lines meet the ends of the input's blocks.
    if (data[3] & 0x40) world.readPiece = 1 + (data[4] & 0x7Fu) * 4;
    world.files["IN.QVF"].assign(data + kChoiceBytes, data + size);
    selectLevel(level);
    const auto before = world.files;
    RunResult result = runInMemory(commandLine, keys);
    if (result.status != 0 && result.status != 1) std::abort();
    if (world.openHandles != 0 || world.liveBlocks != 0 || world.unnamedOpen != 0) {
        std::fprintf(stderr, "run left %ld files open and %ld blocks\n", world.openHandles, world.liveBlocks);
        std::abort();
    }
    // No way out leaves a temporary file, unless its deletion failed and the run said so.
    bool deletionFailed = result.screen.find("  Failure deleting file.") != std::string::npos;
    for (const auto& [name, bytes] : world.files) {
        bool temporary = name.ends_with(".TMP") || name.ends_with(".TM2");
        if (temporary && !deletionFailed) {
            std::fprintf(stderr, "run left %s behind\n", name.c_str());
            std::abort();
        }
    }
    // A run that fails leaves every file as it found it: the input whole, no output.
    if (result.status == 1 && !deletionFailed && world.files != before) {
        std::fprintf(stderr, "a failed run changed the files\n");
        std::abort();
    }
    Outcome outcome{result.status, world.files};
    restorePlatform();
    return outcome;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < kChoiceBytes) return 0;
    // Every word of the vocabulary, and the blank answer after them.
    const std::size_t choice = data[0] % (optionWordCount() + 1);
    const char* option = choice < optionWordCount() ? optionWordAt(choice) : " ";
    bool sameName = (data[0] & 0x80) != 0;
    std::uint8_t dialogue = data[9];  // which detours the answers take
    std::string answer(option);
    if (dialogue & 0x08) {
        for (char& c : answer) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    std::string commandLine;
    std::string keys;
    if (dialogue & 0x01) keys += "?\r";
    if (dialogue & 0x10) {
        commandLine = sameName ? "IN.QVF [IN.QVF] " + answer : "[IN.QVF] OUT.QVF " + answer;
        if (sameName) keys += "y\r";
    } else {
        keys += "IN.QVF\r";
        keys += sameName ? "IN.QVF\ry\r" : "OUT.QVF\r";
        if (dialogue & 0x02) keys += "XX\r";
        if (dialogue & 0x04) keys += "\r";
        keys += answer + "\r";
    }
    // The answers after the option: typed, or as words behind the option word.
    std::vector<std::string> later;
    std::string upper(option);
    if (upper == "EB" || upper == "ES" || upper == "ET") {
        // One answer that may be refused, then one that is always accepted.
        later = {kFactors[data[1] % kFactorCount], "2"};
    } else if (upper == "QVF") {
        later = {number(1 + data[1] % 9), number(1 + data[2] % 9), number(1 + (data[3] | (data[4] << 8))),
                 number(1 + data[5]), number(1 + (data[6] | (data[7] << 8)))};
    }
    const bool laterAsWords = (dialogue & 0x10) != 0 && (data[2] & 0x40) != 0 && option[0] != ' ';
    for (const std::string& word : later) {
        if (laterAsWords) {
            commandLine += " " + word;
        } else {
            keys += word + "\r";
        }
    }
    // Switches, wherever they stand: --batch ends at the first question no word answers.
    if (data[5] & 0x80) commandLine = "-q " + commandLine;
    if (data[6] & 0x80) commandLine += (data[6] & 0x40) ? " --batch -y" : " -n";
    if (dialogue & 0x20) keys += '\x03';  // Ctrl-C at whatever question is left
    // Each level's kernels meet the bad files, and must write what the
    // portable forms write: a level the processor lacks gives way to its own.
    const auto levels = architectureLevels();
    const Level level = levels[data[7] % levels.size()];
    Outcome portable = runAt(Level::portable, data, size, commandLine, keys);
    if (level != Level::portable) {
        Outcome chosen = runAt(level, data, size, commandLine, keys);
        if (chosen.status != portable.status || chosen.files != portable.files) {
            std::fprintf(stderr, "level %s wrote other files than the portable level\n", nameOfLevel(level));
            std::abort();
        }
    }
    return 0;
}

#ifndef KESTRANE_LIBFUZZER
// Without the fuzzer: replays the files named on the command line.
int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        std::FILE* file = std::fopen(argv[i], "rb");
        if (file == nullptr) {
            std::perror(argv[i]);
            return 1;
        }
        std::string bytes;
        char buffer[65536];
        std::size_t got;
        while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0) bytes.append(buffer, got);
        std::fclose(file);
        LLVMFuzzerTestOneInput(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
    }
    return 0;
}
#endif
