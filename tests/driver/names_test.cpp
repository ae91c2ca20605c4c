// File names: the command-line words, the default extension, the name
// questions with their retries, the overwrite question and the same-name case.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "driver/answers.h"
#include "driver/dialogue_fixture.h"
#include "driver/files.h"

namespace {

using namespace dialogue;

// Copies exactly the counted bytes, so the word needs no closing zero. A word with a count of 0
// comes back as an empty string, which is how an entry that was not given is compared below.
std::string wordOf(const CountedWord& word) {
    return std::string(word.text, word.count);
}

TEST(CommandWords, AnswerLosesOnlyTheBlanksAndBracketsAroundIt) {
    // Each pair is the text as entered and the answer expected from it. "[ my pic ]" loses its
    // brackets and then the blanks inside them. A bracket with other text on both sides, as in
    // "P[IC", belongs to the name.
    const std::pair<std::string, std::string> cases[] = {
        {"PIC", "PIC"},
        {"  PIC  ", "PIC"},
        {"[PIC]", "PIC"},
        {"[ my pic ]", "my pic"},
        {"my pic.QVF", "my pic.QVF"},
        {"PIC]X", "PIC]X"},
        {"P[IC", "P[IC"},
        {"[[PIC]]", "[PIC]"},  // one pair
        {"[[ ]]", ""},
        {"[", ""},
        {"   ", ""},
        {"", ""},
    };
    for (const auto& [text, answer] : cases) {
        SCOPED_TRACE(text);
        // Room for the longest answer in the table, the ten characters of "my pic.QVF", and its
        // closing zero. A longer case needs a larger array.
        char name[64];
        // The returned count and the text are checked apart: the string built from name stops at
        // its first zero and alone would not show a wrong count.
        EXPECT_EQ(takeAnswer(text.data(), text.size(), name), answer.size());
        EXPECT_EQ(std::string(name), answer);
    }
}

TEST(CommandWords, EachArgumentIsOneWholeEntry) {
    // The two lengths stand on either side of the limit: 4,095 bytes are kept whole, and one more
    // byte makes the word too long.
    const std::string longest(4095, 'A');
    const std::string tooLong(4096, 'A');
    struct Case {
        const char* name;
        std::vector<std::string> words;
        // Both arrays go by the same index: 0 the input name, 1 the output name, 2 the option. A
        // word that is too long leaves its entry empty and sets its flag, so it can be told from a
        // word that was never given. An empty {} for the flags in the table means three times
        // false.
        std::string entry[3];
        bool tooLong[3];
    };
    const Case cases[] = {
        {"three words", {"PIC", "OUT", "BG"}, {"PIC", "OUT", "BG"}, {}},
        {"bracketed", {"[PIC]", "[OUT]", "[BG]"}, {"PIC", "OUT", "BG"}, {}},
        {"names with blanks", {"my pic.QVF", " out file ", "B"}, {"my pic.QVF", "out file", "B"}, {}},
        {"one word", {"PIC"}, {"PIC", "", ""}, {}},
        {"none", {}, {"", "", ""}, {}},
        {"an empty word leaves its question to the keyboard", {"", "OUT", "R"}, {"", "OUT", "R"}, {}},
        {"a fourth word is ignored", {"A", "B", "C", "D"}, {"A", "B", "C"}, {}},
        {"4,095 bytes fit", {longest, "OUT"}, {longest, "OUT", ""}, {}},
        {"control bytes are kept, spaces alone dropped",
         {"\tin\x01put\x7f", " new\nline\r ", "[\x1bR]"},
         {"\tin\x01put\x7f", "new\nline\r", "\x1bR"},
         {}},
        {"4,096 do not", {tooLong, "OUT"}, {"", "OUT", ""}, {true, false, false}},
        {"a long output name", {"PIC", tooLong, "R"}, {"PIC", "", "R"}, {false, true, false}},
        {"an option of four letters, kept whole", {"PIC", "OUT", "BUGS"}, {"PIC", "OUT", "BUGS"}, {}},
        {"an option of three", {"PIC", "OUT", "[BUG]"}, {"PIC", "OUT", "BUG"}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // These pointers lead into the strings of the case, which outlive the calls. The program's
        // own name is not among them: the first word is already the input name.
        std::vector<const char*> words;
        for (const std::string& w : c.words) words.push_back(w.c_str());
        CommandLine line;
        readCommandLine(line, static_cast<int>(words.size()), words.data());
        // New answers for each case, so no entry or flag of an earlier one can make a later one
        // pass. They and line both live until the checks are done, because wordOf reads through
        // the pointer held in an entry.
        auto answers = std::make_unique<Answers>();
        takeCommandLine(*answers, line);
        // All three places are checked in every case, so a refused word may not move its
        // neighbours: with an output name of 4,096 bytes, "PIC" stays entry 0 and "R" stays entry
        // 2.
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(wordOf(answers->entry[i]), c.entry[i]) << "entry " << i;
            EXPECT_EQ(answers->tooLong[i], c.tooLong[i]) << "entry " << i;
        }
    }
}

TEST(CommandWords, DefaultExtensionLooksAtTheLastComponent) {
    const std::string a61(61, 'a');
    const std::string a62(62, 'a');
    // 4,091 bytes and the four of ".QVF" make 4,095, the longest result that is accepted. The
    // refusal at the end of the test starts from a single byte more.
    const std::string fits(4091, 'a');
    // clang-format off
    const std::pair<std::string, std::string> cases[] = {
        {"PIC", "PIC.QVF"},
        {"pic.", "pic."},
        {"pic.x", "pic.x"},
        {".pic", ".pic.QVF"},           // a "." in first place does not count
        {".hidden", ".hidden.QVF"},
        {"./pic", "./pic.QVF"},
        {"../land", "../land.QVF"},     // nor do the dots of a folder part
        {".", "."},                     // folders: nothing to extend
        {"sub/.", "sub/."},
        {"..", ".."},
        {"d.x/pic", "d.x/pic.QVF"},
        {"pics.d/a.b", "pics.d/a.b"},
        {"my pic", "my pic.QVF"},
        {a61, a61 + ".QVF"},            // no name is cut
        {a62, a62 + ".QVF"},
        {fits, fits + ".QVF"},          // 4,095 bytes with the extension
    };
    // clang-format on
    // The system's own names keep theirs, and only Windows separates at "\\"
    // and after a drive's colon.
    const bool windows = keepsItsName("NUL");
    // clang-format off
    const std::vector<std::pair<std::string, std::string>> systemCases =
        windows ? std::vector<std::pair<std::string, std::string>>{
                      {"NUL", "NUL"}, {"nul.txt", "nul.txt"}, {"COM3", "COM3"}, {"lpt1", "lpt1"},
                      {"\\\\.\\pipe\\p", "\\\\.\\pipe\\p"}, {"d.x\\pic", "d.x\\pic.QVF"},
                      {"C:pic", "C:pic.QVF"}, {"\\\\server\\share.d\\pic", "\\\\server\\share.d\\pic.QVF"}}
                : std::vector<std::pair<std::string, std::string>>{
                      {"/dev/null", "/dev/null"}, {"/proc/self/fd/1", "/proc/self/fd/1"},
                      {"d.x\\pic", "d.x\\pic"}, {"NUL", "NUL.QVF"}};
    // clang-format on
    std::vector<std::pair<std::string, std::string>> all(std::begin(cases), std::end(cases));
    // The system's cases join the common ones, so both go through the same checks. "d.x\pic" shows
    // the difference: with "\" as a separator the last component is "pic" and gets the extension;
    // without it the dot counts and the name stays.
    all.insert(all.end(), systemCases.begin(), systemCases.end());
    for (const auto& [name, extended] : all) {
        SCOPED_TRACE(name);
        // The name is extended in place, so the buffer has the full size of a name. memcpy brings
        // no closing zero; the zeros the buffer is filled with supply it.
        std::vector<char> buffer(kNameSize, 0);
        std::memcpy(buffer.data(), name.data(), name.size());
        // True means that the result fits, not that something was added: "pic.x" and "." must give
        // true as well and stay as they are.
        EXPECT_TRUE(addDefaultExtension(buffer.data()));
        EXPECT_EQ(std::string(buffer.data()), extended);
    }
    std::vector<char> buffer(kNameSize, 0);
    // 4,092 bytes and the four of ".QVF" make 4,096, one past the limit. Only the refusal is
    // checked here, not what the buffer holds after it.
    std::memset(buffer.data(), 'a', 4092);
    EXPECT_FALSE(addDefaultExtension(buffer.data())) << "4,096 bytes with the extension";
}

// The name is cut at the first dot of its last component, not at the last one: "a.b.c" gives
// "a.TMP". A dot in first place is passed over, so ".hidden.QVF" gives ".hidden.TMP", and a
// component with no other dot gets ".TMP" at its end.
TEST(CommandWords, TemporaryNameIsBesideTheFile) {
    const std::string a64(64, 'a');
    // clang-format off
    const std::pair<std::string, std::string> cases[] = {
        {"PIC.QVF", "PIC.TMP"},
        {"pics.d/a.qvf", "pics.d/a.TMP"},
        {"pics.d/a", "pics.d/a.TMP"},
        {"./PIC.QVF", "./PIC.TMP"},
        {"../x/PIC.QVF", "../x/PIC.TMP"},
        {"a.b.c", "a.TMP"},
        {".hidden", ".hidden.TMP"},
        {".hidden.QVF", ".hidden.TMP"},
        {"my pic.QVF", "my pic.TMP"},
        {a64, a64 + ".TMP"},
    };
    // clang-format on
    const bool windows = keepsItsName("NUL");
    std::vector<std::pair<std::string, std::string>> all(std::begin(cases), std::end(cases));
    // Where "\" is no separator, "pics.d\a.qvf" is a single component: its first dot is the one
    // after "pics", and all that follows is cut. On Windows the folder part stays and only "a.qvf"
    // changes.
    all.push_back(windows ? std::pair<std::string, std::string>{"pics.d\\a.qvf", "pics.d\\a.TMP"}
                          : std::pair<std::string, std::string>{"pics.d\\a.qvf", "pics.TMP"});
    for (const auto& [name, temporary] : all) {
        SCOPED_TRACE(name);
        std::vector<char> buffer(kNameSize, 0);
        makeTemporaryName(name.c_str(), buffer.data());
        EXPECT_EQ(std::string(buffer.data()), temporary);
    }
}

// Every test starts with a black and white PIC.QVF in the world. A test that calls
// installFakePlatform() again for each of its cases must put its input there again, as those below
// do.
class NameDialogue : public DialogueTest {
protected:
    void SetUp() override {
        DialogueTest::SetUp();
        putFile("PIC.QVF", blackAndWhitePicture());
    }
};

TEST_F(NameDialogue, NamesAsTypedAtTheInputQuestion) {
    const std::string a61(61, 'n');
    const std::string a62(62, 'n');
    // The loop adds two bytes at a time and stops at 3,994; "PIC" makes that 3,997, and the
    // extension 4,001, still below the limit of 4,095.
    std::string deep;  // 4,000 bytes through repeated "./"
    while (deep.size() < 3993) deep += "./";
    deep += "PIC";
    struct Case {
        const char* name;
        std::string typed;   // the answer to the input question
        std::string opened;  // the file that is converted
    };
    const Case cases[] = {
        {"default extension", "PIC", "PIC.QVF"},
        {"lower case stays", "pic", "pic.QVF"},
        {"the whole line", "my pic.QVF", "my pic.QVF"},
        {"blanks around", "   my pic  ", "my pic.QVF"},
        {"brackets", "[PIC]", "PIC.QVF"},
        {"a bracket inside", "PIC]X", "PIC]X.QVF"},
        {"a folder part with a dot", "pics.d/a", "pics.d/a.QVF"},
        {"dot first", ".pic", ".pic.QVF"},
        {"61 characters", a61, a61 + ".QVF"},
        {"62 characters", a62, a62 + ".QVF"},
        {"4,000 bytes", deep, deep + ".QVF"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new world for each case: an OUT.QVF left by the case before would bring the overwrite
        // question, which would take the keys meant for the option.
        installFakePlatform();
        putFile(c.opened, blackAndWhitePicture());
        RunResult r = runInMemory("", c.typed + "\rOUT\rR\r");
        EXPECT_EQ(r.status, 0) << r.screen;
        // The line is echoed as typed, with its blanks and brackets. The name cleaned of them and
        // given its extension appears only in the "Converting" line checked next.
        EXPECT_NE(r.screen.find(std::string(kInputQuestion) + c.typed + "\n"), std::string::npos);
        EXPECT_NE(r.screen.find("  Converting " + c.opened + " to OUT.QVF\n"), std::string::npos) << r.screen;
    }
}

TEST_F(NameDialogue, LongCommandLineNamesKeepTheirWholeExtension) {
    for (std::size_t length : {100u, 300u, 4000u}) {
        SCOPED_TRACE(length);
        installFakePlatform();
        // The folder part is four characters short, so that "/pic" brings the name to exactly the
        // length: 96 and 4 for 100. The output differs by one letter at the very end, so a name
        // cut anywhere would not give the file looked for.
        std::string name = std::string(length - 4, 'n') + "/pic";
        putFile(name + ".QVF", blackAndWhitePicture());
        RunResult r = runInMemory(std::vector<std::string>{name, name + "x", "R"}, "");
        EXPECT_EQ(r.status, 0) << r.screen.substr(0, 300);
        EXPECT_TRUE(hasFile(name + "x.QVF"));
    }
}

TEST_F(NameDialogue, NameTooLongWithItsExtensionIsAskedAgain) {
    const std::string tooLong(4092, 'n');  // 4,096 bytes with ".QVF"
    // The keys answer the input question twice, then the output and option questions. The refused
    // line is shown in full before the message and the repeated question.
    RunResult typed = runInMemory("", tooLong + "\rPIC\rOUT\rR\r");
    EXPECT_EQ(typed.status, 0);
    EXPECT_NE(typed.screen.find(tooLong + "\n" + kNameTooLong + kInputQuestion + "PIC\n"), std::string::npos);

    // This run goes on in the same world, where OUT.QVF now exists. The new answer is therefore
    // NEW, which needs no overwrite answer. The word itself, at 4,092 bytes, is short enough to be
    // an entry and is echoed; it fails only once its extension is counted.
    RunResult word = runInMemory(std::vector<std::string>{"PIC", tooLong, "R"}, "NEW\r");
    EXPECT_EQ(word.status, 0);
    EXPECT_NE(word.screen.find(tooLong + "\n" + kNameTooLong + kOutputQuestion + "NEW\n"), std::string::npos);
    EXPECT_TRUE(hasFile("OUT.QVF"));
}

TEST_F(NameDialogue, EmptyAndWordlessLinesAskAgain) {
    RunResult r = runInMemory("", "\r  \r[]\rPIC\rOUT\rR\r");
    EXPECT_EQ(r.status, 0);
    // After an empty line the next answer follows kEmptyName directly: the input question is not
    // shown a second time. Blanks alone and an empty pair of brackets count as empty, though they
    // are echoed as typed.
    std::string expected = std::string(kBanner) + kInputQuestion + "\n" + kEmptyName + "  \n" + kEmptyName + "[]\n" +
                           kEmptyName + "PIC\n" + kOutputQuestion;
    EXPECT_EQ(r.screen.substr(0, expected.size()), expected);
}

TEST_F(NameDialogue, FailedOpenAsksAgainFromTheKeyboard) {
    // Only the input name is asked again. OUT and R stay in force from the command line, so the
    // keys hold no answer for them. "?X" is tried as a name, because more than the question mark
    // stands on the line.
    RunResult r = runInMemory("NOPE OUT R", "?X\rPIC\r");
    EXPECT_EQ(r.status, 0) << r.screen;
    std::string expected = std::string(kBanner) + kInputQuestion + "NOPE\n" + kCannotOpen + kTryAnother +
                           kInputQuestion + "?X\n" + kCannotOpen + kTryAnother + kInputQuestion + "PIC\n" +
                           kOutputQuestion + "OUT\n";
    EXPECT_EQ(r.screen.substr(0, expected.size()), expected);
}

TEST_F(NameDialogue, QuestionMarkWithABlankIsAName) {
    RunResult r = runInMemory("", " ?\rPIC\rOUT\rR\r");
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.screen.find(std::string(kInputQuestion) + " ?\n" + kCannotOpen), std::string::npos);
    // A phrase of the help text: finding it nowhere shows that " ?" was not taken as a request for
    // help.
    EXPECT_EQ(occurrences(r.screen, "where dither can be"), 0);
}

TEST_F(NameDialogue, LongCommandWordsAreNotUsed) {
    // One byte more than an entry holds. As a name the word is dropped without being echoed, and
    // its question goes to the keyboard; as an option its first 4,095 bytes are shown and refused.
    const std::string a64(4096, 'n');
    struct Case {
        const char* name;
        std::string commandLine;
        std::string keys;
        std::string shown;  // the message, then the question it stands before
        int tooLong;        // times "  Name too long." is shown
    };
    // An option word longer than every option is an option word all the same:
    // shown whole and refused as any word that is no option.
    const Case cases[] = {
        {"input name", a64 + " OUT R", "PIC\r", std::string(kBanner) + kNameTooLong + kInputQuestion + "PIC\n", 1},
        {"output name", "PIC " + a64 + " R", "OUT\r", std::string(kNameTooLong) + kOutputQuestion + "OUT\n", 1},
        {"option", "PIC OUT RRRR", "R\r", std::string(kOptionQuestion) + "RRRR\n\n  PIC.QVF is a 2 color picture.\n",
         0},
        {"a long option", "PIC OUT " + a64, "R\r",
         std::string(kOptionQuestion) + a64.substr(0, 4095) + "\n\n  PIC.QVF is a 2 color picture.\n", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        installFakePlatform();
        putFile("PIC.QVF", blackAndWhitePicture());
        RunResult r = runInMemory(c.commandLine, c.keys);
        EXPECT_EQ(r.status, 0) << r.screen;
        EXPECT_EQ(occurrences(r.screen, kNameTooLong), c.tooLong);
        EXPECT_NE(r.screen.find(c.shown), std::string::npos) << r.screen;
        EXPECT_TRUE(hasFile("OUT.QVF"));
        // The first 60 characters are enough to find a file made under a shortened form of the
        // long word, not only under the whole of it.
        for (const auto& [name, bytes] : world->files) EXPECT_EQ(name.find(a64.substr(0, 60)), std::string::npos);
    }
}

TEST_F(NameDialogue, HelpDropsTheLongWordNoticeToo) {
    const std::string a64(4096, 'n');
    // After the help the words of the command line no longer count, so the keys must answer all
    // three questions and no notice about the long word may appear.
    RunResult r = runInMemory("? " + a64, "PIC\rOUT\rR\r");
    EXPECT_EQ(r.status, 0) << r.screen;
    EXPECT_EQ(occurrences(r.screen, kNameTooLong), 0) << r.screen;
}

TEST_F(NameDialogue, OverwriteQuestion) {
    struct Case {
        std::string answer;
        bool overwrite;
    };
    const Case cases[] = {
        {"Y", true},  {"y", true},  {"ny", true},  // the one-character line keeps the last key
        {"N", false}, {"n", false}, {"", false},  {"x", false}, {" ", false}, {"yn", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("answer \"" + c.answer + "\"");
        installFakePlatform();
        putFile("PIC.QVF", blackAndWhitePicture());
        // These bytes are no picture, so the checks can tell the two outcomes apart: a complete
        // picture means the file was replaced, "old" that it was left alone.
        putFile("OUT.QVF", bytesOf("old"));
        RunResult r = runInMemory("PIC OUT R", c.answer + "\rNEW\r");
        EXPECT_EQ(r.status, 0) << r.screen;
        // What the screen shows for the keys: a second key wipes the first with backspace, blank,
        // backspace, so "ny" appears as "n\b \by" and counts as "y". This form serves answers of
        // at most two keys.
        std::string echo = c.answer.empty()       ? ""
                           : c.answer.size() == 1 ? c.answer
                                                  : std::string(1, c.answer[0]) + "\b \b" + c.answer[1];
        std::string asked = std::string(kOutputQuestion) + "OUT\n" + kOverwriteQuestion + echo + "\n";
        EXPECT_NE(r.screen.find(asked), std::string::npos) << r.screen;
        if (c.overwrite) {
            EXPECT_TRUE(decodePicture(file("OUT.QVF")).complete);
            EXPECT_FALSE(hasFile("NEW.QVF"));
            // The answer's keys and its Enter, three for "ny". NEW must still be waiting unread
            // when the run ends.
            EXPECT_EQ(world->keysTaken, c.answer.size() + 1) << "the next question is not asked";
        } else {
            EXPECT_EQ(file("OUT.QVF"), bytesOf("old"));
            EXPECT_NE(r.screen.find(asked + kTryAnother + kOutputQuestion + "NEW\n"), std::string::npos);
            EXPECT_TRUE(decodePicture(file("NEW.QVF")).complete);
        }
    }
}

TEST_F(NameDialogue, SameNameGoesThroughTheTemporaryFile) {
    // Kept to show that the file really changed: the run must end with other bytes under the same
    // name and without the PIC.TMP they were first written to.
    Bytes original = file("PIC.QVF");
    RunResult r = runInMemory("PIC PIC R", "y\r");
    EXPECT_EQ(r.status, 0) << r.screen;
    EXPECT_NE(r.screen.find("  Converting PIC.QVF\n"), std::string::npos) << r.screen;
    EXPECT_FALSE(hasFile("PIC.TMP"));
    DecodedPicture replaced = decodePicture(file("PIC.QVF"));
    ASSERT_TRUE(replaced.complete);
    EXPECT_EQ(wordAt(replaced.header, 8), 111) << "the input now holds the widened picture";
    EXPECT_NE(file("PIC.QVF"), original);
    // One replacing rename: the picture is never deleted first.
    EXPECT_EQ(std::count(world->callLog.begin(), world->callLog.end(), "delete"), 0);
    EXPECT_EQ(std::count(world->callLog.begin(), world->callLog.end(), "replace"), 1);
}

TEST_F(NameDialogue, SameNameTypedDifferentlyIsTheSameName) {
    // "pic" and "PIC" are one name only on a disk that ignores case; here the
    // same typed name with and without its extension is.
    RunResult r = runInMemory("PIC.QVF PIC R", "y\r");
    EXPECT_EQ(r.status, 0);
    // The names are compared after the default extension is added: "PIC" has become "PIC.QVF" by
    // then, and the run asks before it replaces its own input.
    EXPECT_NE(r.screen.find(std::string(kOverwriteQuestion) + "y\n"), std::string::npos);
    EXPECT_NE(r.screen.find("  Converting PIC.QVF\n"), std::string::npos);
}

TEST_F(NameDialogue, ExistingTemporaryFileIsLeftAlone) {
    Bytes original = file("PIC.QVF");
    putFile("PIC.TMP", bytesOf("mine"));
    RunResult r = runInMemory("PIC PIC R", "y\r");
    EXPECT_EQ(r.status, 1);
    std::string tail = std::string(kOverwriteQuestion) +
                       "y\n  Temporary file PIC.TMP already exists.\n"
                       "  Remove it if no conversion of that picture is running.\n";
    // It has to stop the test here: with a screen shorter than the tail, the subtraction below
    // would wrap round and substr would throw.
    ASSERT_GE(r.screen.size(), tail.size());
    EXPECT_EQ(r.screen.substr(r.screen.size() - tail.size()), tail);
    EXPECT_EQ(file("PIC.TMP"), bytesOf("mine"));
    EXPECT_EQ(file("PIC.QVF"), original);
    // Neither kind of create call may be made: the file in the way is noticed before the run tries
    // to create anything, so nothing needs to be undone.
    EXPECT_EQ(std::count(world->callLog.begin(), world->callLog.end(), "create"), 0);
    EXPECT_EQ(std::count(world->callLog.begin(), world->callLog.end(), "create temporary"), 0);
}

TEST_F(NameDialogue, InputWhoseTemporaryNameIsItsOwnIsNotTouched) {
    putFile("PIC.TMP", blackAndWhitePicture());
    Bytes original = file("PIC.TMP");
    // PIC.TMP is the temporary name for both outputs, and here it is the input itself. Both
    // outputs exist already, PIC.QVF from SetUp, which is why each run needs the "y".
    for (const char* output : {"PIC.TMP", "PIC.QVF"}) {
        SCOPED_TRACE(output);
        RunResult r = runInMemory(std::string("PIC.TMP ") + output + " R", "y\r");
        EXPECT_EQ(r.status, 1);
        // The screen must end with this line. The advice to remove the file, given in the test
        // above, may not follow it: here it would have the user delete the input.
        EXPECT_TRUE(r.screen.ends_with("  Temporary file PIC.TMP already exists.\n")) << r.screen;
        EXPECT_EQ(file("PIC.TMP"), original);
        EXPECT_EQ(world->files.size(), 2u) << "nothing created";
    }
    // The same file as standard input: the open file counts, not its name.
    world->standardInputFile = "PIC.TMP";
    RunResult r = runInMemory("- PIC.QVF R", "y\r");
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(r.screen.ends_with("  Temporary file PIC.TMP already exists.\n")) << r.screen;
    EXPECT_EQ(file("PIC.TMP"), original);
    EXPECT_EQ(world->files.size(), 2u) << "nothing created";
}

// Standard input and a descriptor's name on the input's file: the open files
// are one, whatever their names, and nothing is created or written.
TEST_F(NameDialogue, AnOutputWhereItStandsThatIsTheOpenInputIsRefused) {
    const Bytes original = file("PIC.QVF");
    struct Case {
        const char* input;   // "-": standard input stands on PIC.QVF
        const char* output;  // the word
        // The name under which the fake system finds the output already open. For the word "-" it
        // is "/dev/stdout"; a descriptor's or device's name stands for itself.
        const char* openName;
    };
    // A name the system keeps as it is: a descriptor's on POSIX, a device's on Windows.
    const char* opened = keepsItsName("NUL") ? "COM5" : "/dev/fd/5";
    const Case cases[] = {
        {"-", "-", "/dev/stdout"},
        {"-", opened, opened},
        {"PIC", opened, opened},
    };
    for (const Case& c : cases) {
        const std::string words = std::string(c.input) + " " + c.output + " R";
        SCOPED_TRACE(words);
        world->standardInputFile = "PIC.QVF";
        world->openNames = {{c.openName, "PIC.QVF"}};
        // The cases share one world, so the calls of the run before must go, or the counts below
        // would include them.
        world->callLog.clear();
        RunResult r = runInMemory("--batch " + words, "");
        EXPECT_EQ(r.status, 1);
        EXPECT_TRUE(r.screen.ends_with("  Failure creating file.\n")) << r.screen;
        // The message names the output by the word given, so standard output appears as "-" and
        // not as "/dev/stdout".
        EXPECT_TRUE(world->errors.ends_with(std::string("kestrane: ") + c.output + ": Failure creating file.\n"))
            << world->errors;
        EXPECT_EQ(file("PIC.QVF"), original);
        EXPECT_EQ(world->files.size(), 1u);
        // The bytes of the input alone would not prove enough: the refusal has to come before any
        // call that creates or writes, whichever file it would reach.
        for (const char* call : {"create", "create temporary", "write"}) {
            EXPECT_EQ(std::count(world->callLog.begin(), world->callLog.end(), call), 0) << call;
        }
    }
}

TEST_F(NameDialogue, DeclinedSameNameAsksForAnotherName) {
    Bytes original = file("PIC.QVF");
    // Only the output is asked for again. The input stays open to use and R still comes from the
    // command line, so "n" and the new name are all the keys needed.
    RunResult r = runInMemory("PIC PIC R", "n\rOUT\r");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(file("PIC.QVF"), original);
    EXPECT_NE(r.screen.find("  Converting PIC.QVF to OUT.QVF\n"), std::string::npos);
}

}  // namespace
