// Bad files, as a table: every way a header or its lines can be wrong, and a
// good picture cut short at every byte, for every conversion. Each must end
// with its message and status 1, never with a crash, a hang or a write out of
// bounds (the suite also runs under the sanitizers).
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/e2e.h"
#include "support/fake_platform.h"
#include "support/pictures.h"

namespace {

// Each of the three is compared as the last line of the screen, so the two leading spaces and the
// spacing inside count, and nothing may be printed after it.
constexpr const char* kInvalid = "  Invalid format header.";
constexpr const char* kTooBig = "  File too big.  Contact TALVO for help.";
constexpr const char* kReadFailure = "  Failure reading file.";

std::uint8_t stripes(std::uint32_t line, std::uint32_t byte) {
    return static_cast<std::uint8_t>((line + byte) % 3 == 0 ? 0xFF : line * 5 + byte);
}

// 100 pixels of 1 bit need 13 bytes a plane, so a line is 4 * 13 = 52 bytes and the 12 lines
// decode to 624. The offsets and sizes in the tests below depend on these numbers.
Bytes goodPicture() {
    return encodePicture(makePicture(1, 4, 100, 12, 13, stripes));
}

// The file is taken by value, so the caller's picture stays good and calls can be nested to spoil
// two fields. The offset is not checked and must lie inside the file.
Bytes withByte(Bytes file, std::size_t offset, std::uint8_t value) {
    file[offset] = value;
    return file;
}

// Low byte first: 65500 is 0xFFDC, stored as 0xDC and then 0xFF. Both offset and offset + 1 must
// lie inside the file.
Bytes withWord(Bytes file, std::size_t offset, std::uint16_t value) {
    file[offset] = static_cast<std::uint8_t>(value & 0xFF);
    file[offset + 1] = static_cast<std::uint8_t>(value >> 8);
    return file;
}

struct BadFile {
    const char* name;
    Bytes file;
    const char* message;
};

// Handles and blocks are counted before restorePlatform, while the fake world is still installed.
// The checks are EXPECT, which carries on after a failure, so the platform is put back for the
// next case.
RunResult convert(const Bytes& file, const std::string& option) {
    FakeWorld& world = installFakePlatform();
    world.files["IN.QVF"] = file;
    RunResult result = runInMemory("IN.QVF OUT.QVF " + option, "");
    EXPECT_EQ(world.openHandles, 0);
    EXPECT_EQ(world.liveBlocks, 0);
    restorePlatform();
    return result;
}

// The size is compared first because the subtraction is unsigned and would wrap on a screen
// shorter than the message.
bool endsWithMessage(const std::string& screen, const std::string& message) {
    std::string line = message + "\n";
    return screen.size() >= line.size() && screen.compare(screen.size() - line.size(), line.size(), line) == 0;
}

}  // namespace

TEST(BadInputs, EveryBadHeaderIsRefusedWithItsMessage) {
    Bytes good = goodPicture();
    // Runs of 63 carried over line ends, then the file ends before the last line.
    Bytes overlongRunOnly = Bytes(good.begin(), good.begin() + 128);
    // Five runs give 5 * 63 = 315 bytes, which is six lines of 52 and 3 bytes of the seventh, far
    // from the 624 needed.
    for (int i = 0; i < 5; ++i) overlongRunOnly.insert(overlongRunOnly.end(), {0xFF, 0x11});
    // Values sit just past a limit where there is one: 12 bytes hold 96 of the 100 pixels, and 4
    // planes of 16384 bytes make 65,536, one more than 16 bits can count.
    const std::vector<BadFile> cases = {
        {"empty file", {}, kInvalid},
        {"header cut at 127 bytes", Bytes(good.begin(), good.begin() + 127), kInvalid},
        {"manufacturer 11", withByte(good, 0, 11), kInvalid},
        {"encoding 0", withByte(good, 2, 0), kInvalid},
        {"3 bits per pixel", withByte(good, 3, 3), kInvalid},
        {"0 bits per pixel", withByte(good, 3, 0), kInvalid},
        {"8 bits in 3 planes", withByte(withByte(good, 3, 8), 65, 3), kInvalid},
        {"1 bit in 5 planes", withByte(good, 65, 5), kInvalid},
        {"4 bits in 2 planes", withByte(withByte(good, 3, 4), 65, 2), kInvalid},
        {"last line before the first", withWord(good, 6, 20), kInvalid},
        {"last column before the first", withWord(good, 4, 200), kInvalid},
        {"no bytes per plane line", withWord(good, 66, 0), kInvalid},
        {"too few bytes for the width", withWord(good, 66, 12), kInvalid},
        {"widened past 65,535 pixels", withWord(withWord(good, 4, 65500), 8, 65535), kTooBig},
        {"decoded line of 65,536 bytes", withWord(withWord(good, 66, 16384), 8, 16000), kTooBig},
        {"spread line of 65,536 bytes", withWord(withByte(good, 65, 2), 66, 32767), kTooBig},
        {"lines missing", Bytes(good.begin(), good.begin() + 200), kReadFailure},
        {"overlong runs and then the end", overlongRunOnly, kReadFailure},
    };
    for (const BadFile& c : cases) {
        for (const char* option : {"C", "B", "U", "OFF", "CG", "T"}) {
            SCOPED_TRACE(std::string(c.name) + ", option " + option);
            RunResult result = convert(c.file, option);
            EXPECT_EQ(result.status, 1);
            EXPECT_TRUE(endsWithMessage(result.screen, c.message)) << result.screen;
        }
    }
}

TEST(BadInputs, PictureCutShortAtEveryByteFailsCleanly) {
    const std::vector<std::pair<Bytes, std::vector<std::string>>> pictures = {
        {goodPicture(), {"C", "B", "U", "OFF", "CG"}},
        {encodePicture(makePicture(1, 1, 100, 30, 13, stripes)), {"R", "G", "EB 2.5", "U"}},
        {encodePicture(makePicture(8, 1, 99, 9, 99, stripes)), {"B", "C", "T"}},
    };
    for (const auto& [file, options] : pictures) {
        for (const std::string& option : options) {
            // "EB 2.5" splits into the word EB and the typed answer "2.5\r". Without a space, find
            // returns npos, substr takes the whole option and keys stays empty.
            std::string words = option.substr(0, option.find(' '));
            std::string keys = option.size() > words.size() ? option.substr(words.size() + 1) + "\r" : "";
            // R and EB are refused for a file that is not a picture before anything is read.
            std::size_t shortest = words == "R" || words == "EB" ? 128 : 0;
            // Stops one byte short of the full size, since the whole file is a good picture and
            // would not fail.
            for (std::size_t length = shortest; length < file.size(); ++length) {
                SCOPED_TRACE(option + ", cut at " + std::to_string(length));
                FakeWorld& world = installFakePlatform();
                world.files["IN.QVF"] = Bytes(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(length));
                RunResult result = runInMemory("IN.QVF OUT.QVF " + words, keys);
                EXPECT_EQ(world.openHandles, 0);
                // Must come before the ASSERT below, which leaves the test at once on failure and
                // would otherwise leave the fake platform installed.
                restorePlatform();
                ASSERT_EQ(result.status, 1) << result.screen;
                // At 127 bytes the header itself is incomplete and the format is refused; at 128
                // it is whole, and the failure comes from reading the lines.
                EXPECT_TRUE(endsWithMessage(result.screen, length < 128 ? kInvalid : kReadFailure)) << result.screen;
            }
        }
    }
}

TEST(BadInputs, FilesThatCannotBeOpenedOrCreated) {
    TempDir dir;
    writeFileBytes(dir.file("IN.QVF"), goodPicture());
    // A directory with a picture's name exists but cannot be opened or replaced as a file, which
    // serves both the input and the output case.
    std::filesystem::create_directory(dir.file("FOLDER.QVF"));
    struct Case {
        const char* name;
        std::vector<std::string> words;
        const char* message;
    };
    const std::vector<Case> cases = {
        {"a folder as input", {"FOLDER.QVF"}, "  Cannot open that filename."},
        {"a missing input", {"MISSING.QVF"}, "  Cannot open that filename."},
        {"an output in a missing folder", {"IN.QVF", "NOWHERE/OUT.QVF"}, "  Failure creating file."},
        {"a folder as output", {"IN.QVF", "FOLDER.QVF", "C"}, "  Failure creating file."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A folder as output is an existing name: the overwrite question comes first.
        ProgramResult result = runProgramIn(dir.path, c.words, "y\n");
        EXPECT_EQ(result.status, 1);
        // Searched for anywhere in the output, because the overwrite question may be printed as
        // well.
        EXPECT_NE(result.output.find(c.message), std::string::npos) << result.output;
        // All cases share one directory, so the input is read back after each: a failed output
        // must not have touched it, and the next case needs it whole.
        EXPECT_EQ(readFileBytes(dir.file("IN.QVF")), goodPicture());
    }
}
