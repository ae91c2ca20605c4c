// How a run ends: status 0 after success, "File OK" and Ctrl-C; status 1
// after every fatal error and when the input ends at a question.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "driver/dialogue_fixture.h"

namespace {

using namespace dialogue;

// Plays whole runs in memory and checks the exit status, the last words on the screen and what is
// left behind: files, open handles and memory blocks. Failures are provoked in two steps:
// callNumberOf rehearses a run to learn the number of the first platform call of some kind, then
// the test stores that number in world->failCall and repeats the run. This depends on both runs
// making the same calls in the same order, so words, keys and files must be identical. Installing
// a platform drops the files, so putInput has to follow it.
class RunExit : public DialogueTest {
protected:
    // PIC can be converted, FULL at 640 columns needs no change and ends in "File OK", and NOPIC
    // is refused for its header.
    void putInput() {
        putFile("PIC.QVF", blackAndWhitePicture());
        putFile("FULL.QVF", blackAndWhitePicture(640, 80));
        putFile("NOPIC.QVF", bytesOf("hello"));
    }
    void SetUp() override {
        DialogueTest::SetUp();
        putInput();
    }
    // The number of the first call of `kind` in an undisturbed run.
    long callNumberOf(const std::string& commandLine, const std::string& keys, const char* kind) {
        installFakePlatform();
        putInput();
        runInMemory(commandLine, keys);
        // The log belongs to the rehearsal's world, so the number is worked out before the next
        // platform is installed.
        auto& log = fakeWorld().callLog;
        auto found = std::find(log.begin(), log.end(), kind);
        // Calls are numbered from 1, so a match at index 4 gives 5. Zero is left to mean that no
        // such call was made, and as a failCall it makes nothing fail.
        long number = found == log.end() ? 0 : static_cast<long>(found - log.begin()) + 1;
        // The caller gets a fresh platform whose call count starts over. Anything set in the old
        // world is lost, so failCall must be stored after this method returns.
        world = &installFakePlatform();
        putInput();
        return number;
    }
};

// Expects the text to end in a line break and returns the line before it. For "ab\ncd\n", end is
// 5, the earlier break is at 2, and the 2 characters from 3 on give "cd".
std::string lastLine(const std::string& screen) {
    if (screen.empty()) return screen;
    std::size_t end = screen.size() - 1;  // the final line break
    // For a screen of one character end is 0, and end - 1 would wrap round to the largest size;
    // the result is then an empty line.
    std::size_t start = end == 0 ? std::string::npos : screen.rfind('\n', end - 1);
    std::size_t first = start == std::string::npos ? 0 : start + 1;
    return screen.substr(first, end - first);
}

TEST_F(RunExit, StatusAfterEachWayOut) {
    struct Case {
        const char* name;
        const char* commandLine;
        std::string keys;
        int status;
        const char* screenEnd;  // what the screen ends with
    };
    // Naming PIC as both input and output brings up the overwrite question. Text typed before
    // Ctrl-C is echoed but not used, while a last answer that merely lacks its line break still
    // counts: PIC is taken and the output question follows.
    const Case cases[] = {
        {"success", "PIC OUT R", "", 0, "  Converting PIC.QVF to OUT.QVF\n"},
        {"nothing to do", "FULL OUT R", "", 0, "  File OK.  No output.\n"},
        {"Ctrl-C at the input question", "", "PI\x03", 0, "  Enter name of file to convert (.QVF):  PI\n"},
        {"Ctrl-C at the output question", "PIC", "\x03", 0, "  Enter name of output file (.QVF):  \n"},
        {"Ctrl-C at the overwrite question", "PIC PIC", "\x03", 0, "  File already exists.  Overwrite(y/n)?  \n"},
        {"Ctrl-C at the option question", "PIC OUT", "B\x03", 0, "  Enter dither pattern to use:  B\n"},
        {"input ends at the input question", "", "", 1, "  Enter name of file to convert (.QVF):  \n"},
        {"a last answer without a line break", "", "PIC", 1, "PIC\n  Enter name of output file (.QVF):  \n"},
        {"input ends at the output question", "PIC", "", 1, "  Enter name of output file (.QVF):  \n"},
        {"input ends at the overwrite question", "PIC PIC", "", 1, "  File already exists.  Overwrite(y/n)?  \n"},
        {"input ends at the option question", "PIC OUT", "", 1, "  Enter dither pattern to use:  \n"},
        {"input ends after refused names", "", "NOPE\r", 1, "  Enter name of file to convert (.QVF):  \n"},
        {"refused answers, then raw output", "PIC OUT", "\rA\rU\r", 0, "  Converting PIC.QVF to OUT.QVF\n"},
        {"header refused", "NOPIC OUT U", "", 1, "  Invalid format header.\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        installFakePlatform();
        putInput();
        RunResult r = runInMemory(c.commandLine, c.keys);
        EXPECT_EQ(r.status, c.status);
        std::string end = c.screenEnd;
        // Without this a screen shorter than the expected end would make the subtraction below
        // wrap round.
        ASSERT_GE(r.screen.size(), end.size());
        EXPECT_EQ(r.screen.substr(r.screen.size() - end.size()), end);
    }
}

TEST_F(RunExit, EveryFatalErrorEndsWithStatusOne) {
    struct Case {
        const char* failing;  // the first call of this kind fails
        const char* commandLine;
        const char* keys;
        const char* message;
    };
    // The replace row needs an output that exists already, hence PIC twice and the typed y.
    const Case cases[] = {
        {"read", "PIC OUT R", "", "  Failure reading file."},
        {"create temporary", "PIC OUT R", "", "  Failure creating file."},
        {"resolve", "PIC OUT R", "", "  Failure creating file."},
        {"allocate", "PIC OUT R", "", "  Not enough memory."},
        {"write", "PIC OUT R", "", "  Failure writing to disk."},
        {"replace", "PIC PIC R", "y\r", "  Failure renaming file."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.failing);
        long call = callNumberOf(c.commandLine, c.keys, c.failing);
        // A zero would let the run succeed, and the checks below would then fail with a misleading
        // reason.
        ASSERT_NE(call, 0) << "the run makes such a call";
        world->failCall = call;
        RunResult r = runInMemory(c.commandLine, c.keys);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(lastLine(r.screen), c.message) << r.screen;
        // One failure must be reported once, even though closing and removing files follows it.
        EXPECT_EQ(occurrences(r.screen, c.message), 1);
        EXPECT_EQ(world->openHandles, 0) << "what was open is closed at the end";
        EXPECT_EQ(world->liveBlocks, 0);
    }
}

TEST_F(RunExit, FailedExchangeKeepsTheInputAndRemovesTheTemporaryFile) {
    // A copy taken first, because the rehearsal below replaces the platform and its files.
    Bytes original = file("PIC.QVF");
    // The right side of an assignment is evaluated first since C++17, so world already points to
    // the new platform when failCall is stored.
    world->failCall = callNumberOf("PIC PIC R", "y\r", "replace");
    RunResult r = runInMemory("PIC PIC R", "y\r");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(file("PIC.QVF"), original);
    EXPECT_FALSE(hasFile("PIC.TMP"));
}

TEST_F(RunExit, FileEndingInsideThePictureIsAReadFailure) {
    const Bytes whole = file("PIC.QVF");
    ASSERT_GT(whole.size(), 3u);
    // The header stays whole, so the run gets past the header check and fails only when the
    // picture data runs out.
    const Bytes cut(whole.begin(), whole.end() - 3);
    putFile("PIC.QVF", cut);
    RunResult r = runInMemory("PIC OUT R", "");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(lastLine(r.screen), "  Failure reading file.");
}

// A run's console lines, names and last words are its own: a run after
// another in the same process (as the fuzz target's, or a page's) writes
// byte for byte what it writes alone.
TEST_F(RunExit, ARunAfterAnotherSeesNothingOfIt) {
    struct Run {
        const char* name;
        const char* commandLine;
        const char* keys;
        const char* failing = nullptr;  // the first call of this kind fails
    };
    // All of these end with a status other than 0, each at a different stage, so that different
    // leftovers could reach the next run.
    const Run firsts[] = {
        {"a refused header", "NOPIC OUT U", ""},
        {"no answer at the option question", "--batch PIC OUT", ""},
        {"the input ended at the output question", "PIC", ""},
        {"the output not overwritten", "-n PIC PIC R", ""},
        {"the memory refused", "PIC OUT R", "", "allocate"},
    };
    const Run seconds[] = {
        {"no answer at the input question", "--batch", ""},
        {"the input ended at the input question", "", ""},
        {"a picture cut short", "CUT OUT R", ""},
        {"a conversion", "PIC OUT2 R", ""},
    };
    auto put = [this] {
        putInput();
        const Bytes& whole = file("PIC.QVF");
        putFile("CUT.QVF", Bytes(whole.begin(), whole.end() - 3));
    };
    for (const Run& second : seconds) {
        world = &installFakePlatform();
        put();
        const RunResult alone = runInMemory(second.commandLine, second.keys);
        // Errors and files are copied, since world is replaced before they are compared.
        const std::string aloneErrors = world->errors;
        const auto aloneFiles = world->files;
        for (const Run& first : firsts) {
            SCOPED_TRACE(std::string(first.name) + ", then " + second.name);
            const long failCall =
                first.failing == nullptr ? 0 : callNumberOf(first.commandLine, first.keys, first.failing);
            world = &installFakePlatform();
            put();
            world->failCall = failCall;
            EXPECT_NE(runInMemory(first.commandLine, first.keys).status, 0);
            // Turns the failure off for the second run. The platform itself stays, so a file the
            // first run left or changed would show in the comparison of files.
            world->failCall = 0;
            const RunResult after = runInMemory(second.commandLine, second.keys);
            EXPECT_EQ(after.status, alone.status);
            EXPECT_EQ(after.screen, alone.screen);
            EXPECT_EQ(world->errors, aloneErrors);
            EXPECT_EQ(world->files, aloneFiles);
        }
    }
}

}  // namespace
