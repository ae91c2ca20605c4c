// The line editor, the type-ahead and the small printers, against the fake
// console: what is stored, what is echoed, how a run ends.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>

#include "console/console.h"
#include "console/messages.h"
#include "support/fake_platform.h"

namespace {

// Each test starts on a newly installed fake platform and restores the platform afterwards; tests
// that loop over cases install another one for each case.
class LineEditor : public ::testing::Test {
protected:
    void SetUp() override { installFakePlatform(); }
    void TearDown() override { restorePlatform(); }
};

// The length comes from typedCount, because the buffer may still hold older text beyond it.
std::string typedString(const Console& console) {
    return std::string(console.typed.typedText, console.typed.typedCount);
}

struct EditCase {
    const char* name;
    // Counted in bytes, not characters: with 3, one plain letter and one two-byte character fill
    // the line.
    int maximum;
    // A std::string rather than a C string, so that the keys can hold a zero byte; the
    // control-character case gives its length, 9, for that reason.
    std::string keys;
    std::string stored;  // the line as readLine leaves it
    std::string echo;    // what the screen shows
};

TEST_F(LineEditor, EditsAsTyped) {
    // With a maximum of 3, B, U and G are stored and echoed; S finds no room, so G is wiped from
    // the screen and S takes its place, leaving BUS. With a maximum of 2, a two-byte character
    // typed after ab pushes out b, still does not fit in the one byte freed, and is dropped,
    // leaving a.
    const EditCase cases[] = {
        {"backspace on an empty line is silent", 64, "\b\b\r", "", ""},
        {"enter alone", 64, "\r", "", ""},
        {"full line: the last character is replaced", 3, "BUGS\r", "BUS", "BUG\b \bS"},
        {"one-character line keeps the last key", 1, "yn\r", "n", "y\b \bn"},
        {"backspace erases on screen", 64, "AB\b\r", "A", "AB\b \b"},
        {"backspace then more", 64, "AB\bC\r", "AC", "AB\b \bC"},
        {"backspace past the start stops there", 3, "A\b\b\bX\r", "X", "A\b \bX"},
        {"control characters are ignored", 64, std::string("A\x1b\x01\x15\t\x7f\0B\r", 9), "AB", "AB"},
        {"backspace erases a two-byte character", 64, "x\xc3\xaf\b\r", "x", "x\xc3\xaf\b \b"},
        {"and a three-byte one", 64, "\xe2\x82\xac\bb\r", "b", "\xe2\x82\xac\b \bb"},
        {"a full line replaces a whole character", 3, "a\xc3\xafz\r", "az", "a\xc3\xaf\b \bz"},
        {"a character without room is dropped whole, never half shown", 2, "ab\xc3\xaf\r", "a", "ab\b \b"},
        // C1 control characters: U+0080..U+009F, and bytes 0x80..0x9F that no
        // valid character holds, are stored and shown no more than the others.
        // clang-format off
        {"a C1 control character is ignored", 64, "AB\xc2\x9b" "31mRED\r", "AB31mRED", "AB31mRED"},
        {"stray bytes 0x80 to 0x9F are ignored", 64, "A\x9b" "B\x80\x9f\r", "AB", "AB"},
        {"a character holding 0x9B is kept", 64, "\xc5\x9b" "x\xc2\xa0\r", "\xc5\x9b" "x\xc2\xa0", "\xc5\x9b" "x\xc2\xa0"},
        {"a longer form of U+009B is no character", 64, "\xe0\x82\x9b" "A\r", "\xe0" "A", "\xe0" "A"},
        {"a cut-short character keeps its lead byte", 64, "\xe2\x80" "A\xc3\r", "\xe2" "A\xc3", "\xe2" "A\xc3"},
        // clang-format on
        {"backspace takes a character not yet whole, unseen", 64, "x\xe2\x82\b\r", "x", "x"},
        {"line of 64", 64, std::string(64, 'n') + "Z\r", std::string(63, 'n') + "Z", std::string(64, 'n') + "\b \bZ"},
    };
    for (const EditCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A new world for each case, so that the screen and the count of keys hold nothing from
        // the case before.
        FakeWorld& world = installFakePlatform();
        world.keys = c.keys;
        Console console;
        readLine(console, c.maximum);
        EXPECT_EQ(typedString(console), c.stored);
        EXPECT_EQ(world.screen, c.echo);
        EXPECT_EQ(world.keysTaken, c.keys.size()) << "the carriage return ends the line";
    }
}

TEST_F(LineEditor, BackspaceLeavesABlankAndEnterKeepsOldText) {
    FakeWorld& world = fakeWorld();
    world.keys = "AB\b\r";
    Console console;
    readLine(console, 64);
    EXPECT_EQ(console.typed.typedCount, 1);
    // Backspace writes a blank over the erased B in the buffer, besides lowering the count.
    EXPECT_EQ(console.typed.typedText[1], ' ');

    world.keys = "XYZ\r\r";
    // The first line took four keys, so the count goes back to zero for the new keys to be read
    // from their start.
    world.keysTaken = 0;
    readLine(console, 64);
    readLine(console, 64);
    // The second line was Enter alone: it sets the count to zero but leaves the XYZ of the line
    // before in the buffer.
    EXPECT_EQ(console.typed.typedCount, 0);
    EXPECT_EQ(std::string(console.typed.typedText, 3), "XYZ");
}

TEST_F(LineEditor, ControlCEndsWithSuccessAndEndOfInputWithFailure) {
    struct Ending {
        const char* keys;
        int status;
        // A, B and Ctrl-C make 3; the Z and the carriage return after them stay unread.
        std::size_t keysRead;  // nothing is read after Ctrl-C
    };
    for (const Ending& e : {Ending{"AB\x03Z\r", kExitSuccess, 3}, Ending{"", kExitFailure, 0}}) {
        SCOPED_TRACE(e.keys);
        FakeWorld& world = installFakePlatform();
        world.keys = e.keys;
        Console console;
        try {
            readLine(console, 64);
            // Reached only if readLine comes back normally; both endings must leave it by throwing
            // ProgramExit.
            ADD_FAILURE() << "the line editor returned";
        } catch (const ProgramExit& exit) {
            EXPECT_EQ(exit.status, e.status);
        }
        EXPECT_EQ(world.keysTaken, e.keysRead);
        EXPECT_TRUE(world.screen.ends_with("\n")) << "the shell prompt starts on a line of its own";
    }
}

TEST_F(LineEditor, LastAnswerWithoutALineBreakStillCounts) {
    FakeWorld& world = fakeWorld();
    // There is no carriage return: the end of input closes a line that already has text, and ends
    // the program only when it comes before any key.
    world.keys = "AB";
    Console console;
    readLine(console, 64);
    EXPECT_EQ(typedString(console), "AB");
    EXPECT_EQ(world.screen, "AB");
    EXPECT_THROW(readLine(console, 64), ProgramExit) << "the next question meets the end";
}

TEST_F(LineEditor, TypeAheadIsTakenWholeEchoedAndUsedOnce) {
    FakeWorld& world = fakeWorld();
    world.keys = "KEY\r";
    Console console;
    CountedWord word;
    word.count = 5;
    // Copied by count, because the word holds a carriage return and a tab as plain data and its
    // length is in count, not in a terminator.
    std::memcpy(word.text, "P\tI\rC", 5);
    armTypeAhead(console, word);
    EXPECT_EQ(word.count, 0) << "an entry is typed ahead at most once";

    readLine(console, 64);
    EXPECT_EQ(typedString(console), "P\tI\rC") << "every byte of the word, none of them a key";
    EXPECT_EQ(world.screen, "P?I?C") << "control bytes are shown as ?";
    EXPECT_EQ(world.keysTaken, 0u) << "the keyboard waits for the next line";

    readLine(console, 64);
    EXPECT_EQ(typedString(console), "KEY");
}

TEST_F(LineEditor, PrintsDecimalWithoutLeadingZeros) {
    // The values cover zero, which must still print one digit, zeros inside and at the end of a
    // number, which must stay, and 65535, the largest a 16-bit value can be.
    const std::pair<std::uint16_t, const char*> cases[] = {
        {0, "0"}, {2, "2"}, {10, "10"}, {100, "100"}, {256, "256"}, {1000, "1000"}, {10005, "10005"}, {65535, "65535"},
    };
    for (const auto& [value, text] : cases) {
        SCOPED_TRACE(text);
        FakeWorld& world = installFakePlatform();
        printDecimal(value);
        EXPECT_EQ(world.screen, text);
    }
}

TEST_F(LineEditor, UpperCasesOnlyAsciiLetters) {
    // An int counter, since a char could not reach 256 and the loop would not end; the range test
    // on c also works with no sign trouble for values from 128 up.
    for (int c = 0; c < 256; ++c) {
        char in = static_cast<char>(c);
        char expected = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : in;
        EXPECT_EQ(toUpper(in), expected) << "character " << c;
    }
}

TEST_F(LineEditor, MessagesEndWithLineFeedThenCarriageReturn) {
    FakeWorld& world = fakeWorld();
    printMessage("  One\n  Two");
    printPrompt("  Ask:  ");
    printName("PIC.QVF");
    newLine();
    echoErase();
    // Only printMessage and newLine end the line here: the prompt and the name stay on one line,
    // and echoErase steps back, writes a blank and steps back again.
    EXPECT_EQ(world.screen, "  One\n  Two\n  Ask:  PIC.QVF\n\b \b");
}

TEST_F(LineEditor, FailWithPrintsOneMessageAndStatusOne) {
    FakeWorld& world = fakeWorld();
    try {
        // failWith must not return: it prints the message with its line break and then throws, so
        // reaching the next line is a failure.
        failWith(kFailureReadingFile);
        ADD_FAILURE();
    } catch (const ProgramExit& exit) {
        EXPECT_EQ(exit.status, kExitFailure);
    }
    EXPECT_EQ(world.screen, "  Failure reading file.\n");
}

}  // namespace
