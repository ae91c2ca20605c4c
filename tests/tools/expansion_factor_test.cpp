// The expansion factor dialogue: every answer's refusal or pattern, the
// transcript of the questions, answers that would make the picture too large,
// and the scaling of sizes by a pattern.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "console/console.h"
#include "driver/tool_questions.h"
#include "support/fake_platform.h"
#include "tools/expansion_factor.h"

namespace {

// Drives the expansion factor dialogue with typed keys on a fake platform and compares the
// returned eight-slot pattern, the screen text and the exit status with expected values. The
// fixture's ask() resets the fake world and runs one whole dialogue; tests then read the screen
// and status it leaves behind, so both belong to the latest call. The texts below must match the
// dialogue's output to the character, because whole transcripts are compared. The last tests call
// the size arithmetic and the digit check directly, without the fake platform.
constexpr const char* kExplanation =
    "  Enter the expansion factor.  Decimal fractions are supported.\n"
    "  Example:  Output resolution of 300 for laser printer is divided by input\n"
    "  resolution of screen at 75 dpi giving an expansion factor of 4.\n";
constexpr const char* kPrompt = "  Enter a number > 1.00 and < 10:  ";
constexpr const char* kMayQuit = "  You may quit by entering Ctrl-C.\n";
constexpr const char* kLessThanOne = "  Input is less than 1.";
constexpr const char* kNonNumeric = "  Non-numeric input.";
constexpr const char* kGreaterThanLimit = "  Input greater than 9.99.";
constexpr const char* kRoundsToOne = "  Input equals or rounds to 1.  No resize requested.";
constexpr const char* kTooLarge = "  Expanded picture too large.";

// A small picture: no factor makes it too large.
constexpr std::uint32_t kSmallWidth = 112;
// Even ten-fold expansion gives only 1,120 by 600, so size refusals stay out of the tests that use
// these defaults.
constexpr std::uint32_t kSmallLines = 60;

using P = ExpansionPattern;

// Each test gets a freshly installed platform, while several ask() calls within one test share it;
// ask() therefore has to clear what the previous call left.
class ExpansionFactor : public ::testing::Test {
protected:
    void SetUp() override { world = &installFakePlatform(); }
    void TearDown() override { restorePlatform(); }

    // The dialogue with `keys` typed; the pattern accepted, or all zero.
    ExpansionPattern ask(const std::string& keys, std::uint32_t lineBits = kSmallWidth,
                         std::uint32_t lineCount = kSmallLines) {
        // Keys, read position and screen are reset together: a stale position would skip new keys,
        // and old screen text would spoil the exact comparisons.
        world->keys = keys;
        world->keysTaken = 0;
        world->screen.clear();
        // Stays -1 when the dialogue returns normally, which tells an accepted answer from an exit
        // with status 0.
        status = -1;
        auto console = std::make_unique<Console>();
        auto answers = std::make_unique<Answers>();
        // Zeroed first because an exit skips the assignment, and the zeros are then what the
        // caller gets.
        ExpansionPattern pattern{};
        try {
            pattern = askExpansionFactor(*console, *answers, lineBits, lineCount);
        } catch (const ProgramExit& exit) {
            // The exit is caught here so that the test process goes on and can check the status.
            status = exit.status;
        }
        return pattern;
    }

    FakeWorld* world = nullptr;
    int status = -1;
};

struct AnswerCase {
    const char* answer;
    // When this is set, `pattern` is not looked at: the test expects the pattern of the follow-up
    // answer 4 instead.
    const char* refusal;  // nullptr: accepted
    ExpansionPattern pattern;
};

// Pins both sides of the rounding steps: 1.05 counts as 1 and is refused while 1.06 raises one
// slot, and 2.17 raises one slot while 2.18 raises two. 9.99 is within the limit yet rounds up to
// ten in every slot.
TEST_F(ExpansionFactor, EveryAnswerIsRefusedOrGivesItsPattern) {
    const AnswerCase cases[] = {
        {"1", kRoundsToOne, {}},
        {"1.", kRoundsToOne, {}},
        {"1.0", kRoundsToOne, {}},
        {"1.05", kRoundsToOne, {}},
        {"1.06", nullptr, P{2, 1, 1, 1, 1, 1, 1, 1}},
        {"2.", nullptr, P{2, 2, 2, 2, 2, 2, 2, 2}},
        {"9", nullptr, P{9, 9, 9, 9, 9, 9, 9, 9}},
        {".5", kLessThanOne, {}},
        {"0.5", kLessThanOne, {}},
        {"0", kLessThanOne, {}},
        {"10", kGreaterThanLimit, {}},
        {"12", kGreaterThanLimit, {}},
        {"99.9", kGreaterThanLimit, {}},
        {"x", kNonNumeric, {}},
        {" 2", kNonNumeric, {}},
        {"-2", kNonNumeric, {}},
        {"2,5", kNonNumeric, {}},
        {"2.x", kNonNumeric, {}},
        {"2.5.", kNonNumeric, {}},
        {"2..5", kNonNumeric, {}},
        // The worked patterns, and each row of the eighths and step tables.
        {"4", nullptr, P{4, 4, 4, 4, 4, 4, 4, 4}},
        {"2.5", nullptr, P{3, 2, 3, 2, 3, 2, 3, 2}},
        {"1.33", nullptr, P{2, 1, 1, 2, 1, 1, 2, 1}},
        {"9.99", nullptr, P{10, 10, 10, 10, 10, 10, 10, 10}},
        {"2.05", nullptr, P{2, 2, 2, 2, 2, 2, 2, 2}},
        {"2.17", nullptr, P{3, 2, 2, 2, 2, 2, 2, 2}},
        {"2.18", nullptr, P{3, 2, 2, 2, 3, 2, 2, 2}},
        {"2.33", nullptr, P{3, 2, 2, 3, 2, 2, 3, 2}},
        {"2.6", nullptr, P{3, 3, 3, 3, 3, 2, 2, 2}},
        {"3.75", nullptr, P{4, 4, 4, 4, 4, 4, 3, 3}},
        {"2.8", nullptr, P{3, 3, 3, 3, 3, 3, 3, 2}},
        {"1.95", nullptr, P{2, 2, 2, 2, 2, 2, 2, 2}},
        {"1.9", nullptr, P{2, 2, 2, 2, 2, 2, 2, 2}},
    };
    for (const AnswerCase& c : cases) {
        SCOPED_TRACE(c.answer);
        // A refused answer is followed by one that is accepted.
        ExpansionPattern got = ask(std::string(c.answer) + "\r4\r");
        if (c.refusal == nullptr) {
            EXPECT_EQ(got, c.pattern);
            // The pattern alone can't prove acceptance for the answer 4, since the follow-up
            // answer gives the same one; the missing quit hint shows that nothing was refused.
            EXPECT_EQ(world->screen.find(kMayQuit), std::string::npos) << world->screen;
            continue;
        }
        // The extra parentheses keep the macro from splitting the braced list at its commas.
        EXPECT_EQ(got, (P{4, 4, 4, 4, 4, 4, 4, 4}));
        std::string expected =
            std::string(kPrompt) + c.answer + "\n" + c.refusal + "\n" + kMayQuit + "\n" + kPrompt + "4\n";
        // Comparing the whole screen also proves that the explanation appears once and that only
        // the prompt is repeated after a refusal.
        EXPECT_EQ(world->screen, kExplanation + std::string("\n") + expected);
    }
}

// An empty answer brings the quit hint and a new prompt but no refusal line, unlike the 1 that
// follows it.
TEST_F(ExpansionFactor, TranscriptOfAnEmptyAnswerARefusalAndAnAcceptance) {
    ExpansionPattern got = ask("\r1\r2.5\r");
    EXPECT_EQ(got, (P{3, 2, 3, 2, 3, 2, 3, 2}));
    std::string expected = std::string(kExplanation) + "\n" + kPrompt + "\n" + kMayQuit + "\n" + kPrompt + "1\n" +
                           kRoundsToOne + "\n" + kMayQuit + "\n" + kPrompt + "2.5\n";
    EXPECT_EQ(world->screen, expected);
}

// After "12.9" is refused, "1.1" leaves the 9 behind its count: only the
// three typed characters count (1.10, one slot raised, not 1.19, two).
TEST_F(ExpansionFactor, ALongerEarlierAnswerLeavesNoDigitBehind) {
    EXPECT_EQ(ask("12.9\r1.1\r"), (P{2, 1, 1, 1, 1, 1, 1, 1}));
    // 9.99 is accepted at once, so the 2.5 behind it plays no part in the result.
    EXPECT_EQ(ask("9.99\r2.5\r"), (P{10, 10, 10, 10, 10, 10, 10, 10}));
    EXPECT_EQ(ask("2.5x\r2.5\r"), (P{3, 2, 3, 2, 3, 2, 3, 2}));
}

TEST_F(ExpansionFactor, ControlCEndsTheRun) {
    // Ctrl-C comes after a digit, so it must end the run even with an answer half typed.
    ask("2\x03");
    EXPECT_EQ(status, 0);
    ask("");  // the input ends: no answer can come
    EXPECT_EQ(status, 1);
}

struct SizeCase {
    const char* name;
    // 32 bits wide, so that a case can pass 65,536, one more than a 16-bit size holds.
    std::uint32_t lineBits;
    std::uint32_t lineCount;
    const char* answer;
    bool tooLarge;
};

// The limit is 65,535 in either direction, counted with the rounded pattern. 26,215 lines are
// 3,276 groups of eight at 20 rows, or 65,520, plus 18 for the seven lines left: 65,538. One line
// fewer leaves 15, which lands exactly on the limit.
TEST_F(ExpansionFactor, FactorsThatMakeThePictureTooLargeAreRefused) {
    const SizeCase cases[] = {
        {"width 16,384 by 4 is 65,536", 16384, 100, "4", true},
        {"width 16,384 by 3.99 rounds to 4", 16384, 100, "3.99", true},
        {"width 16,384 by 3.5 is 57,344", 16384, 100, "3.5", false},
        {"width 8,192 by 7.99 is 65,536", 8192, 100, "7.99", true},
        {"width 13,104 by 5 is 65,520", 13104, 100, "5", false},
        {"16,384 lines by 4", 112, 16384, "4", true},
        {"16,383 lines by 4 is 65,532", 112, 16383, "4", false},
        // scaleByPattern gives 65,534, but 65,538 rows are written.
        {"26,215 lines by 2.5", 112, 26215, "2.5", true},
        {"26,214 lines by 2.5 is 65,535 rows", 112, 26214, "2.5", false},
    };
    for (const SizeCase& c : cases) {
        SCOPED_TRACE(c.name);
        // After a refusal the smallest factor is accepted.
        ExpansionPattern got = ask(std::string(c.answer) + "\r1.06\r", c.lineBits, c.lineCount);
        // The hint is searched together with the refusal, so the text must stand as a complete
        // refusal.
        bool refused = world->screen.find(std::string(kTooLarge) + "\n" + kMayQuit) != std::string::npos;
        EXPECT_EQ(refused, c.tooLarge) << world->screen;
        // Getting the pattern of 1.06 means the second answer was needed, a check on the refusal
        // that doesn't depend on the screen.
        EXPECT_EQ(got == (P{2, 1, 1, 1, 1, 1, 1, 1}), c.tooLarge);
    }
    // The widest line fits no factor: only Ctrl-C (here the end of input) gets out.
    ask("1.06\r9.99\r", 65536, 100);
    // Even 1.06 makes 8,192 groups of nine, 73,728 pixels, so both answers are refused and the
    // input runs out.
    EXPECT_EQ(status, 1);
}

// At 2.5 the slots sum to 20: size 100 is twelve groups, 240, plus 2 for each of the four left
// over, giving 248. The leftovers don't get their own slots' values, which is where this differs
// from expandedCount.
TEST(ScaleByPattern, ScalesSizesByTheSlotSum) {
    struct Case {
        ExpansionPattern pattern;
        std::uint16_t size;
        std::uint16_t scaled;
    };
    // clang-format off
    const Case cases[] = {
        {P{4, 4, 4, 4, 4, 4, 4, 4}, 64, 256},  {P{4, 4, 4, 4, 4, 4, 4, 4}, 48, 192},
        {P{4, 4, 4, 4, 4, 4, 4, 4}, 3, 12},    {P{3, 2, 3, 2, 3, 2, 3, 2}, 64, 160},
        {P{3, 2, 3, 2, 3, 2, 3, 2}, 48, 120},  {P{3, 2, 3, 2, 3, 2, 3, 2}, 3, 6},
        {P{3, 2, 3, 2, 3, 2, 3, 2}, 100, 248}, {P{2, 1, 1, 2, 1, 1, 2, 1}, 64, 88},
        {P{2, 1, 1, 2, 1, 1, 2, 1}, 48, 66},   {P{2, 1, 1, 2, 1, 1, 2, 1}, 3, 3},
        {P{2, 1, 1, 2, 1, 1, 2, 1}, 80, 110},  {P{2, 1, 1, 2, 1, 1, 2, 1}, 112, 154},
        {P{10, 10, 10, 10, 10, 10, 10, 10}, 64, 640},
        {P{10, 10, 10, 10, 10, 10, 10, 10}, 48, 480},
        {P{10, 10, 10, 10, 10, 10, 10, 10}, 3, 30},
        // Modulo 65,536: 80,000 wraps.
        {P{10, 10, 10, 10, 10, 10, 10, 10}, 8000, 14464},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "size " << c.size << " sum " << c.pattern[0] + c.pattern[1] + c.pattern[7]);
        EXPECT_EQ(scaleByPattern(c.pattern, c.size), c.scaled);
    }
}

// Leftover lines count with their own slots: 100 lines at 2.5 make 240 plus 3, 2, 3 and 2, so 250.
TEST(ExpandedCount, CountsTheRowsThePatternMakes) {
    const P twoAndAHalf{3, 2, 3, 2, 3, 2, 3, 2};
    EXPECT_EQ(expandedCount(twoAndAHalf, 48), 120u);
    EXPECT_EQ(expandedCount(twoAndAHalf, 100), 250u);  // scaleByPattern gives 248
    EXPECT_EQ(expandedCount(twoAndAHalf, 60), 150u);
    EXPECT_EQ(expandedCount(twoAndAHalf, 1), 3u);
    EXPECT_EQ(expandedCount(P{2, 1, 1, 2, 1, 1, 2, 1}, 3), 4u);
    // The count must not wrap at 16 bits; scaleByPattern gives 14,464 for the same input.
    EXPECT_EQ(expandedCount(P{10, 10, 10, 10, 10, 10, 10, 10}, 8000), 80000u);
}

TEST(IsDigit, OnlyTheTenDigits) {
    // Runs through all 256 byte values; where char is signed, the upper half arrives negative and
    // must still be rejected.
    for (int c = 0; c < 256; ++c) EXPECT_EQ(isDigit(static_cast<char>(c)), c >= '0' && c <= '9') << c;
}

}  // namespace
