// The built program run as a user runs it: in a temporary folder, answers on
// standard input, the console bytes, the files and the exit status checked.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "driver/dialogue_fixture.h"
#include "support/e2e.h"
#include "support/pictures.h"

namespace {

using dialogue::kBanner;
using dialogue::occurrences;

class FrameEndToEnd : public ::testing::Test {
protected:
    // Each test gets its own folder with a fresh 100-pixel PIC.QVF, which R can widen.
    void SetUp() override { writeFileBytes(dir.file("PIC.QVF"), dialogue::blackAndWhitePicture()); }
    bool exists(const std::string& name) const { return std::filesystem::exists(dir.file(name)); }
    TempDir dir;
};

// Runs the program in `dir` with pipes for standard input and output; the
// console bytes it wrote.
std::string runThroughPipes(const std::string& dir, const std::vector<std::string>& args, const std::string& input) {
    int in[2];
    int out[2];
    // This text has no line feed at its end, so the caller's check of the last line fails on it.
    if (pipe(in) != 0 || pipe(out) != 0) return "no pipe";
    pid_t child = fork();
    if (child == 0) {
        if (chdir(dir.c_str()) != 0) _exit(127);
        dup2(in[0], 0);
        dup2(out[1], 1);
        // The child must drop its copies of the pipe ends too: while in[1] stayed open here, the
        // program would never see the end of its own input.
        close(in[0]);
        close(in[1]);
        close(out[0]);
        close(out[1]);
        execProgram(args);
    }
    // The same holds for the parent: with out[1] still open, the read loop below would wait for
    // ever instead of getting 0.
    close(in[0]);
    close(out[1]);
    ssize_t ignored = write(in[1], input.data(), input.size());  // fits in the pipe
    (void)ignored;
    close(in[1]);
    std::string text;
    char buffer[4096];
    for (ssize_t got; (got = read(out[0], buffer, sizeof buffer)) > 0;)
        text.append(buffer, static_cast<std::size_t>(got));
    close(out[0]);
    // Waiting comes after the pipe is drained, since a program blocked on a full pipe would never
    // exit; it also collects the ended child.
    waitpid(child, nullptr, 0);
    return text;
}

// 100 pixels take 13 bytes, which R rounds up to the word boundary at 14 bytes, or 112 pixels. The
// word at 8 holds the index of the last pixel, hence 111.
bool isWidenedCopy(const Bytes& file) {
    DecodedPicture d = decodePicture(file);
    return d.complete && wordAt(d.header, 8) == 111 && wordAt(d.header, 66) == 14 && d.lines.size() == 3;
}

TEST_F(FrameEndToEnd, ThreeWordsAnswerEveryQuestion) {
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"PIC", "OUT", "R"}, std::vector<std::string>{"[PIC]", "[OUT]", "[r]"}}) {
        SCOPED_TRACE(args[0]);
        // The input is empty here, so an OUT.QVF left by the first turn would raise the overwrite
        // question with no answer to give.
        std::filesystem::remove(dir.file("OUT.QVF"));
        ProgramResult r = runProgramIn(dir.path, args, "");
        EXPECT_EQ(r.status, 0);
        std::string expectedStart = std::string(kBanner) + "  Enter name of file to convert (.QVF):  PIC\n";
        EXPECT_EQ(r.output.substr(0, expectedStart.size()), expectedStart);
        std::string end = "  Converting PIC.QVF to OUT.QVF\n";
        EXPECT_EQ(r.output.substr(r.output.size() - end.size()), end);
        EXPECT_TRUE(isWidenedCopy(readFileBytes(dir.file("OUT.QVF"))));
    }
}

TEST_F(FrameEndToEnd, AnswersEndWithAnyLineBreak) {
    for (const char* input : {"PIC\r\nOUT\r\nR\r\n", "PIC\nOUT\nR\n", "PIC\rOUT\rR\r", "PIC\r\nOUT\nR\r"}) {
        SCOPED_TRACE(testing::PrintToString(std::string(input)));
        std::filesystem::remove(dir.file("OUT.QVF"));
        ProgramResult r = runProgramIn(dir.path, {}, input);
        EXPECT_EQ(r.status, 0) << r.output;
        EXPECT_NE(r.output.find("  Enter name of file to convert (.QVF):  PIC\n"
                                "  Enter name of output file (.QVF):  OUT\n"),
                  std::string::npos);
        // Were CR LF taken as two breaks, the line feed would answer the output question with an
        // empty name and bring up this text.
        EXPECT_EQ(occurrences(r.output, "else a filename"), 0) << "a CR LF pair is one line break";
        EXPECT_TRUE(isWidenedCopy(readFileBytes(dir.file("OUT.QVF"))));
    }
}

// A log of the console reads as plain lines: every line ends with a line feed
// alone, on a pipe as in a file, whatever ended the typed answers.
TEST_F(FrameEndToEnd, LinesEndWithALineFeedAlone) {
    writeFileBytes(dir.file("OUT.QVF"), Bytes{'o', 'l', 'd'});
    struct Case {
        const char* name;
        std::vector<std::string> args;
        std::string input;
    };
    // The first row walks through help, a missing file, an empty name, a declined and then an
    // accepted overwrite, an unknown option and an expansion, with CR and CR LF mixed.
    const Case cases[] = {
        {"help, refusals and an expansion", {}, "?\rNOPE\r\r\nPIC\r\nOUT\rn\rOUT\ry\rXX\rEB\r1\r2.5\r"},
        {"a fatal error", {"PIC", "NEW", "G"}, ""},
        {"--help", {"--help"}, ""},
        {"--version", {"--version"}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(dir.file("NEW.QVF"));
        std::string onPipe = runThroughPipes(dir.path, c.args, c.input);
        EXPECT_EQ(onPipe.find('\r'), std::string::npos) << onPipe;
        ASSERT_TRUE(onPipe.ends_with("\n")) << onPipe;
        // The run through pipes may have replaced OUT.QVF or made NEW.QVF. Both are put back to
        // their starting state so that the second run meets the same questions and the outputs can
        // be compared byte for byte.
        writeFileBytes(dir.file("OUT.QVF"), Bytes{'o', 'l', 'd'});
        std::filesystem::remove(dir.file("NEW.QVF"));
        EXPECT_EQ(runProgramIn(dir.path, c.args, c.input).output, onPipe) << "a file gets the same bytes";
    }
}

// Running out of input counts as failure, status 1, while a Ctrl-C character ends the run with 0
// even in the middle of a name. The last literal is split because \x03C would be read as one hex
// escape.
TEST_F(FrameEndToEnd, EndOfInputAndCtrlC) {
    struct Case {
        const char* name;
        std::string input;
        int status;
    };
    // clang-format off
    const Case cases[] = {
        {"no input at all", "", 1},
        {"input ends at the option question", "PIC\nOUT\n", 1},
        {"input ends inside an answer", "PIC\nOU", 1},
        {"Ctrl-C at the option question", "PIC\nOUT\n\x03", 0},
        {"Ctrl-C inside a name", "PI\x03" "C\n", 0},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ProgramResult r = runProgramIn(dir.path, {}, c.input);
        EXPECT_EQ(r.status, c.status) << r.output;
    }
}

TEST_F(FrameEndToEnd, FatalErrorsEndWithStatusOne) {
    std::filesystem::create_directory(dir.file("pics.d"));
    writeFileBytes(dir.file("NOPIC.QVF"), Bytes(200, 7));
    // 8 bits in 4 planes: a layout the program does not take.
    auto flat = [](std::uint32_t, std::uint32_t) -> std::uint8_t { return 9; };
    // 10 bytes hold 10 pixels of 8 bits, so the sizes agree and the number of planes is what gets
    // the picture refused.
    writeFileBytes(dir.file("FOUR.QVF"), encodePicture(makePicture(8, 4, 10, 2, 10, flat)));
    struct Case {
        const char* name;
        std::vector<std::string> args;
        std::string input;
        std::string ending;
    };
    // The folder row ends on the input question: the name is refused, the question comes again and
    // the empty input stops the run.
    const Case cases[] = {
        {"not a picture", {"NOPIC", "OUT1", "U"}, "", "  Invalid format header.\n"},
        {"unsupported layout", {"FOUR", "OUT2", "C"}, "", "  Invalid format header.\n"},
        {"output in a missing folder", {"PIC", "no/OUT"}, "", "  Failure creating file.\n"},
        {"a folder is no input", {"pics.d"}, "", "  Enter name of file to convert (.QVF):  \n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ProgramResult r = runProgramIn(dir.path, c.args, c.input);
        EXPECT_EQ(r.status, 1);
        std::string ending = c.ending;
        ASSERT_GE(r.output.size(), ending.size());
        EXPECT_EQ(r.output.substr(r.output.size() - ending.size()), ending) << r.output;
    }
    // The table compares endings alone, and the refusal of the folder stands before the repeated
    // question, so it is looked for in a run of its own.
    ProgramResult r = runProgramIn(dir.path, {"pics.d"}, "");
    EXPECT_NE(r.output.find("  Cannot open that filename.\n"), std::string::npos);
    for (const char* output : {"OUT1.QVF", "OUT2.QVF", "OUT1.TMP", "OUT2.TMP"}) {
        EXPECT_FALSE(exists(output)) << "a refused header leaves no output behind";
    }
}

TEST_F(FrameEndToEnd, ColourPictureKeptAndWidened) {
    ProgramResult r = runProgramIn(dir.path, {copyFixture(dir, "a-c16-100x60.QVF"), "OUT", "C"}, "");
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_NE(r.output.find(" is a 16 color picture."), std::string::npos);
    DecodedPicture out = decodePicture(readFileBytes(dir.file("OUT.QVF")));
    ASSERT_TRUE(out.complete);
    // Widened as in black and white, from 100 pixels to 112, but per plane: 14 bytes in each of
    // the 4 planes.
    EXPECT_EQ(wordAt(out.header, 8), 111);
    EXPECT_EQ(wordAt(out.header, 66), 14);
    EXPECT_EQ(out.header[65], 4);
    EXPECT_EQ(out.lines.size(), 60u);
}

TEST_F(FrameEndToEnd, FullLinesNeedNoOutputUnlessUncompressed) {
    std::string input = copyFixture(dir, "b-bw-640x80.QVF");
    ProgramResult r = runProgramIn(dir.path, {input, "OUT", "R"}, "");
    // 640 pixels fill their 80 bytes exactly, so R has nothing to widen. Since this run leaves no
    // OUT.QVF, the next one is not asked about overwriting.
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(r.output.ends_with("  File OK.  No output.\n")) << r.output;
    EXPECT_FALSE(exists("OUT.QVF"));

    r = runProgramIn(dir.path, {input, "OUT", "U"}, "");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(std::filesystem::file_size(dir.file("OUT.QVF")), 80u * 80u) << "raw lines, no header";
}

TEST_F(FrameEndToEnd, SameFileUnderAnotherSpelling) {
    std::filesystem::create_symlink("PIC.QVF", dir.file("LINK.QVF"));
    for (const char* output : {"PIC", "./PIC.QVF", "LINK.QVF"}) {
        SCOPED_TRACE(output);
        // The turn before left PIC.QVF widened, so the 100-pixel picture is written again.
        writeFileBytes(dir.file("PIC.QVF"), dialogue::blackAndWhitePicture());
        ProgramResult r = runProgramIn(dir.path, {"PIC.QVF", output, "R"}, "y\n");
        EXPECT_EQ(r.status, 0) << r.output;
        EXPECT_NE(r.output.find("  File already exists.  Overwrite(y/n)?  y\n"), std::string::npos);
        // The message names one file and no target, which shows that the other spelling was
        // recognised as the input itself.
        EXPECT_NE(r.output.find("  Converting PIC.QVF\n"), std::string::npos) << "the same-name case";
        EXPECT_TRUE(isWidenedCopy(readFileBytes(dir.file("PIC.QVF"))));
        EXPECT_FALSE(exists("PIC.TMP"));
        // The result must land in PIC.QVF behind the link, not in a new file that takes the link's
        // place.
        EXPECT_TRUE(std::filesystem::is_symlink(dir.file("LINK.QVF")));
    }
}

TEST_F(FrameEndToEnd, TemporaryFileStaysInTheFolderOfTheInput) {
    std::filesystem::create_directory(dir.file("pics.d"));
    writeFileBytes(dir.file("pics.d/a.qvf"), dialogue::blackAndWhitePicture());
    ProgramResult r = runProgramIn(dir.path, {"pics.d/a.qvf", "pics.d/a.qvf", "R"}, "Y\n");
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_TRUE(isWidenedCopy(readFileBytes(dir.file("pics.d/a.qvf"))));
    std::size_t entries = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(dir.path)) {
        (void)entry;
        ++entries;
    }
    // The walk is recursive and counts the folder itself, so one leftover in either folder would
    // make four.
    EXPECT_EQ(entries, 3u) << "PIC.QVF, pics.d and pics.d/a.qvf; no temporary file anywhere";
}

TEST_F(FrameEndToEnd, ExistingTemporaryFileIsNeverEmptied) {
    Bytes original = readFileBytes(dir.file("PIC.QVF"));
    writeFileBytes(dir.file("PIC.TMP"), Bytes{'m', 'i', 'n', 'e'});
    ProgramResult r = runProgramIn(dir.path, {"PIC", "PIC", "R"}, "y\n");
    // Agreeing to the overwrite covers PIC.QVF alone; the temporary file in the way still stops
    // the run before either file is changed.
    EXPECT_EQ(r.status, 1);
    std::string ending =
        "  Temporary file PIC.TMP already exists.\n"
        "  Remove it if no conversion of that picture is running.\n";
    EXPECT_EQ(r.output.substr(r.output.size() - ending.size()), ending);
    EXPECT_EQ(readFileBytes(dir.file("PIC.TMP")), (Bytes{'m', 'i', 'n', 'e'}));
    EXPECT_EQ(readFileBytes(dir.file("PIC.QVF")), original);
}

}  // namespace
