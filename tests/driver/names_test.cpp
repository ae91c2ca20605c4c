// File names: the command-line words, the default extension, the name
// questions with their retries, the overwrite question and the same-name case.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "driver/dialogue_fixture.h"
#include "driver/files.h"

namespace {

using namespace dialogue;

std::string wordOf(const CountedWord& word) {
    return std::string(word.text, word.count);
}

TEST(CommandWords, ScanWordSkipsBlanksAndBrackets) {
    struct Case {
        std::string text;
        std::string word;
        std::size_t rest;
    };
    const Case cases[] = {
        {"PIC", "PIC", 3},
        {"  PIC OUT", "PIC", 5},
        {"[PIC]", "PIC", 4},
        {"PIC]X", "PIC", 3},
        {"P[IC", "P[IC", 4},
        {"\t\x01[A\x02", "A", 4},
        {"[[ ]]", "", 5},
        {"", "", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        char word[65];
        std::size_t rest = 99;
        std::size_t length = scanWord(c.text.data(), c.text.size(), word, sizeof word, rest);
        EXPECT_EQ(length, c.word.size());
        EXPECT_EQ(std::string(word), c.word);
        if (length != 0) {
            EXPECT_EQ(rest, c.rest);
        }
    }
}

TEST(CommandWords, FillsUpToThreeEntries) {
    const std::string name63(63, 'A');
    const std::string name64(64, 'A');
    struct Case {
        const char* name;
        std::string tail;
        std::string entry[3];
        bool tooLong[3];
    };
    const Case cases[] = {
        {"three words", "PIC OUT BG", {"PIC\r", "OUT\r", "BG\r"}, {}},
        {"bracketed", "[PIC] [OUT] [BG]", {"PIC\r", "OUT\r", "BG\r"}, {}},
        {"brackets without blanks", "[PIC][OUT][BG]", {"PIC\r", "OUT\r", "BG\r"}, {}},
        {"one word", "PIC", {"PIC\r", "", ""}, {}},
        {"none", "", {"", "", ""}, {}},
        {"blanks only", "   ", {"", "", ""}, {}},
        {"a fourth word is ignored", "A B C D", {"A\r", "B\r", "C\r"}, {}},
        {"63 characters fit", name63 + " OUT", {name63 + "\r", "OUT\r", ""}, {}},
        {"64 characters do not", name64 + " OUT", {"", "OUT\r", ""}, {true, false, false}},
        {"a long output name", "PIC " + name64 + " R", {"PIC\r", "", "R\r"}, {false, true, false}},
        {"an option of four letters", "PIC OUT BUGS", {"PIC\r", "OUT\r", ""}, {false, false, true}},
        {"an option of three", "PIC OUT BUG", {"PIC\r", "OUT\r", "BUG\r"}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CommandTokens tokens;
        readCommandTokens(tokens, c.tail.data(), c.tail.size());
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(wordOf(tokens.entry[i]), c.entry[i]) << "entry " << i;
            EXPECT_EQ(tokens.tooLong[i], c.tooLong[i]) << "entry " << i;
        }
    }
}

TEST(CommandWords, DefaultExtension) {
    const std::string a60(60, 'a');
    const std::string a61(61, 'a');
    const std::string a62(62, 'a');
    const std::string a64(64, 'a');
    const std::pair<std::string, std::string> cases[] = {
        {"PIC", "PIC.QVF"},
        {"pic.", "pic."},
        {"pic.x", "pic.x"},
        {".pic", ".pic.QVF"},          // a "." in first place does not count
        {"./pic", "./pic.QVF"},        // nor does the one of "./"
        {"pics.d/a", "pics.d/a"},      // a "." in a folder part counts
        {"../pic", "../pic"},
        {a60, a60 + ".QVF"},           // 64 characters with the whole extension
        {a61, a61 + ".QV"},            // cut to 64 characters
        {a62, a62},
        {a64, a64},
    };
    for (const auto& [name, extended] : cases) {
        SCOPED_TRACE(name);
        char buffer[kNameSize] = {};
        std::memcpy(buffer, name.data(), name.size());
        addDefaultExtension(buffer);
        EXPECT_EQ(std::string(buffer), extended);
    }
}

TEST(CommandWords, TemporaryNameIsBesideTheFile) {
    const std::string a64(64, 'a');
    const std::pair<std::string, std::string> cases[] = {
        {"PIC.QVF", "PIC.TMP"},
        {"pics.d/a.qvf", "pics.d/a.TMP"},
        {"pics.d/a", "pics.d/a.TMP"},
        {"./PIC.QVF", "./PIC.TMP"},
        {"../x/PIC.QVF", "../x/PIC.TMP"},
        {"a.b.c", "a.TMP"},
        {a64, a64 + ".TMP"},
    };
    for (const auto& [name, temporary] : cases) {
        SCOPED_TRACE(name);
        char buffer[kNameSize];
        makeTemporaryName(name.c_str(), buffer);
        EXPECT_EQ(std::string(buffer), temporary);
    }
}

class NameDialogue : public DialogueTest {
protected:
    void SetUp() override {
        DialogueTest::SetUp();
        putFile("PIC.QVF", blackAndWhitePicture());
    }
};

TEST_F(NameDialogue, NamesAsTypedAtTheInputQuestion) {
    const std::string a60(60, 'n');
    const std::string a61(61, 'n');
    const std::string a62(62, 'n');
    const std::string a63(63, 'n');
    struct Case {
        const char* name;
        std::string typed;   // the answer to the input question
        std::string opened;  // the file that is converted
    };
    const Case cases[] = {
        {"default extension", "PIC", "PIC.QVF"},
        {"lower case stays", "pic", "pic.QVF"},
        {"first word only", "PIC OTHER.QVF", "PIC.QVF"},
        {"leading blanks", "   PIC", "PIC.QVF"},
        {"brackets", "[PIC]", "PIC.QVF"},
        {"a word stops at ]", "PIC]X", "PIC.QVF"},
        {"a folder part with a dot", "pics.d/a", "pics.d/a"},
        {"dot first", ".pic", ".pic.QVF"},
        {"60 characters", a60, a60 + ".QVF"},
        {"61 characters", a61, a61 + ".QV"},
        {"62 characters", a62, a62},
        {"63 characters", a63, a63},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        installFakePlatform();
        putFile(c.opened, blackAndWhitePicture());
        RunResult r = runInMemory("", c.typed + "\rOUT\rR\r");
        EXPECT_EQ(r.status, 0) << r.screen;
        EXPECT_NE(r.screen.find(std::string(kInputQuestion) + c.typed + "\n\r"), std::string::npos);
        EXPECT_NE(r.screen.find("  Converting " + c.opened + " to OUT.QVF\n\r"), std::string::npos)
            << r.screen;
    }
}

TEST_F(NameDialogue, CommandLineNamesWithoutExtension) {
    const std::string a61(61, 'n');
    installFakePlatform();
    putFile(a61 + ".QV", blackAndWhitePicture());
    RunResult r = runInMemory(a61 + " " + a61 + "x R", "");
    EXPECT_EQ(r.status, 0) << r.screen;
    EXPECT_TRUE(hasFile(a61 + "x")) << "62 characters get no extension";
}

TEST_F(NameDialogue, EmptyAndWordlessLinesAskAgain) {
    RunResult r = runInMemory("", "\r  \r[]\rPIC\rOUT\rR\r");
    EXPECT_EQ(r.status, 0);
    std::string expected = std::string(kBanner) + kInputQuestion + "\n\r" + kEmptyName + "  \n\r" +
                           kEmptyName + "[]\n\r" + kEmptyName + "PIC\n\r" + kOutputQuestion;
    EXPECT_EQ(r.screen.substr(0, expected.size()), expected);
}

TEST_F(NameDialogue, FailedOpenAsksAgainFromTheKeyboard) {
    RunResult r = runInMemory("NOPE OUT R", "?X\rPIC\r");
    EXPECT_EQ(r.status, 0) << r.screen;
    std::string expected = std::string(kBanner) + kInputQuestion + "NOPE\n\r" + kCannotOpen +
                           kTryAnother + kInputQuestion + "?X\n\r" + kCannotOpen + kTryAnother +
                           kInputQuestion + "PIC\n\r" + kOutputQuestion + "OUT\n\r";
    EXPECT_EQ(r.screen.substr(0, expected.size()), expected);
}

TEST_F(NameDialogue, QuestionMarkWithABlankIsAName) {
    RunResult r = runInMemory("", " ?\rPIC\rOUT\rR\r");
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.screen.find(std::string(kInputQuestion) + " ?\n\r" + kCannotOpen), std::string::npos);
    EXPECT_EQ(occurrences(r.screen, "where dither can be"), 0);
}

TEST_F(NameDialogue, LongCommandWordsAreNotUsed) {
    const std::string a64(64, 'n');
    struct Case {
        const char* name;
        std::string commandLine;
        std::string keys;
        std::string shown;  // the message, then the question it stands before
    };
    const Case cases[] = {
        {"input name", a64 + " OUT R", "PIC\r", std::string(kBanner) + kNameTooLong + kInputQuestion + "PIC\n\r"},
        {"output name", "PIC " + a64 + " R", "OUT\r", std::string(kNameTooLong) + kOutputQuestion + "OUT\n\r"},
        {"option", "PIC OUT RRRR", "R\r", std::string(kNameTooLong) + kOptionQuestion + "R\n\r"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        installFakePlatform();
        putFile("PIC.QVF", blackAndWhitePicture());
        RunResult r = runInMemory(c.commandLine, c.keys);
        EXPECT_EQ(r.status, 0) << r.screen;
        EXPECT_EQ(occurrences(r.screen, kNameTooLong), 1);
        EXPECT_NE(r.screen.find(c.shown), std::string::npos) << r.screen;
        EXPECT_TRUE(hasFile("OUT.QVF"));
        for (const auto& [name, bytes] : world->files) EXPECT_EQ(name.find(a64.substr(0, 60)), std::string::npos);
    }
}

TEST_F(NameDialogue, HelpDropsTheLongWordNoticeToo) {
    const std::string a64(64, 'n');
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
        {"Y", true}, {"y", true}, {"ny", true},  // the one-character line keeps the last key
        {"N", false}, {"n", false}, {"", false}, {"x", false}, {" ", false}, {"yn", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("answer \"" + c.answer + "\"");
        installFakePlatform();
        putFile("PIC.QVF", blackAndWhitePicture());
        putFile("OUT.QVF", bytesOf("old"));
        RunResult r = runInMemory("PIC OUT R", c.answer + "\rNEW\r");
        EXPECT_EQ(r.status, 0) << r.screen;
        std::string echo = c.answer.empty() ? "" : c.answer.size() == 1 ? c.answer
                                                     : std::string(1, c.answer[0]) + "\b \b" + c.answer[1];
        std::string asked = std::string(kOutputQuestion) + "OUT\n\r" + kOverwriteQuestion + echo + "\n\r";
        EXPECT_NE(r.screen.find(asked), std::string::npos) << r.screen;
        if (c.overwrite) {
            EXPECT_TRUE(decodePicture(file("OUT.QVF")).complete);
            EXPECT_FALSE(hasFile("NEW.QVF"));
            EXPECT_EQ(world->keysTaken, c.answer.size() + 1) << "the next question is not asked";
        } else {
            EXPECT_EQ(file("OUT.QVF"), bytesOf("old"));
            EXPECT_NE(r.screen.find(asked + kTryAnother + kOutputQuestion + "NEW\n\r"), std::string::npos);
            EXPECT_TRUE(decodePicture(file("NEW.QVF")).complete);
        }
    }
}

TEST_F(NameDialogue, SameNameGoesThroughTheTemporaryFile) {
    Bytes original = file("PIC.QVF");
    RunResult r = runInMemory("PIC PIC R", "y\r");
    EXPECT_EQ(r.status, 0) << r.screen;
    EXPECT_NE(r.screen.find("  Converting PIC.QVF\n\r"), std::string::npos) << r.screen;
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
    EXPECT_NE(r.screen.find(std::string(kOverwriteQuestion) + "y\n\r"), std::string::npos);
    EXPECT_NE(r.screen.find("  Converting PIC.QVF\n\r"), std::string::npos);
}

TEST_F(NameDialogue, ExistingTemporaryFileIsLeftAlone) {
    Bytes original = file("PIC.QVF");
    putFile("PIC.TMP", bytesOf("mine"));
    RunResult r = runInMemory("PIC PIC R", "y\r");
    EXPECT_EQ(r.status, 1);
    std::string tail = std::string(kOverwriteQuestion) + "y\n\r  Temporary file PIC.TMP already exists.\n\r";
    ASSERT_GE(r.screen.size(), tail.size());
    EXPECT_EQ(r.screen.substr(r.screen.size() - tail.size()), tail);
    EXPECT_EQ(file("PIC.TMP"), bytesOf("mine"));
    EXPECT_EQ(file("PIC.QVF"), original);
    EXPECT_EQ(std::count(world->callLog.begin(), world->callLog.end(), "create"), 0);
}

TEST_F(NameDialogue, InputWhoseTemporaryNameIsItsOwnIsNotTouched) {
    putFile("PIC.TMP", blackAndWhitePicture());
    Bytes original = file("PIC.TMP");
    RunResult r = runInMemory("PIC.TMP PIC.TMP R", "y\r");
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.screen.find("  Temporary file PIC.TMP already exists.\n\r"), std::string::npos);
    EXPECT_EQ(file("PIC.TMP"), original);
}

TEST_F(NameDialogue, DeclinedSameNameAsksForAnotherName) {
    Bytes original = file("PIC.QVF");
    RunResult r = runInMemory("PIC PIC R", "n\rOUT\r");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(file("PIC.QVF"), original);
    EXPECT_NE(r.screen.find("  Converting PIC.QVF to OUT.QVF\n\r"), std::string::npos);
}

}  // namespace
