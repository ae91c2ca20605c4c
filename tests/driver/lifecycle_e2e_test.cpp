// The files of a run, through the built program in a real folder: whole paths,
// names with blanks, links, devices, and every way out. After each run the
// folder must hold exactly what it should: the input and an old output byte
// for byte, or the new picture in the output's place, and no temporary file.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "driver/dialogue_fixture.h"
#include "support/e2e.h"
#include "support/pictures.h"

namespace {

namespace fs = std::filesystem;

using dialogue::kNameTooLong;

// The snapshots hold a file's bytes as a string while readFileBytes gives Bytes. This copies by
// range, not as a C string, so zero bytes within a picture are kept.
std::string asText(const Bytes& bytes) {
    return std::string(bytes.begin(), bytes.end());
}

// googletest builds a fresh fixture for each test, so a test starts with its own folder holding
// just the pictures from SetUp, and what one run writes can't reach the next test.
class Lifecycle : public ::testing::Test {
protected:
    void SetUp() override { dialogue::writeRunPictures(dir.path); }
    TempDir dir;
};

TEST_F(Lifecycle, AFullDiskLeavesTheOldOutputAndNoTemporaryFile) {
    writeFileBytes(dir.file("BIG.QVF"), encodePicture(makePicture(1, 1, 100, 3000, 13, dialogue::patternFill)));
    writeFileBytes(dir.file("OUT.QVF"), Bytes{'o', 'l', 'd'});
    // Taken once OUT.QVF holds its old bytes, so one comparison covers the input, the old output
    // and stray files.
    auto before = folderSnapshot(dir.path);
    struct Case {
        bool ignored;
        int status;
    };
    // Left at its default, SIGXFSZ kills the process that writes past the limit, which the helper
    // is expected to report as 128 plus the signal number. Where the signal is ignored the write
    // fails with an error instead, so the program lives to print its message and exit with 1.
    for (const Case& c : {Case{false, 128 + SIGXFSZ}, Case{true, 1}}) {
        SCOPED_TRACE(c.ignored ? "the limit signal ignored" : "the limit signal");
        FileSizeLimit limit{4096, c.ignored};
        ProgramResult r = runProgramIn(dir.path, {"BIG", "OUT", "R"}, "y\n", &limit);
        EXPECT_EQ(r.status, c.status) << r.output;
        if (c.ignored) {
            EXPECT_TRUE(r.output.ends_with("  Failure writing to disk.\n")) << r.output;
        }
        EXPECT_EQ(folderSnapshot(dir.path), before);
    }
}

// A colour picture kept in colour meets the limit within a block and at a
// block's end; without the limit the same run converts.
TEST_F(Lifecycle, AFileSizeLimitDuringAColourCopyIsAFullDisk) {
    TestPicture picture = makePicture(8, 1, 99, 200, 99, dialogue::patternFill);
    picture.trailing = {12};  // a gray ramp up to white, so that the pad stays all ones
    // The integer division writes each gray level three times: i = 0, 1, 2 give 0, i = 3 gives 1,
    // and i = 765 to 767 give 255, so 256 equal triples follow the 12.
    for (int i = 0; i < 768; ++i) picture.trailing.push_back(static_cast<std::uint8_t>(i / 3));
    writeFileBytes(dir.file("IN.QVF"), encodePicture(picture));
    auto before = folderSnapshot(dir.path);
    // A write that crosses the limit is first cut short to the bytes that still fit, and only a
    // write starting at the limit fails. The two sizes thus reach the error by different ways, and
    // both must end in the same message.
    for (unsigned long long size : {3000ull, 4096ull}) {
        SCOPED_TRACE("limit " + std::to_string(size));
        FileSizeLimit limit{size, true};
        ProgramResult r = runProgramIn(dir.path, {"IN.QVF", "OUT.QVF", "C"}, "", &limit);
        EXPECT_EQ(r.status, 1);
        EXPECT_TRUE(r.output.ends_with("  Failure writing to disk.\n")) << r.output;
        EXPECT_EQ(folderSnapshot(dir.path), before);
    }
    // The control run differs from the failing ones only in the limit. Its output being larger
    // than 4096 bytes proves that both limits above really lay inside the file.
    FileSizeLimit none{RLIM_INFINITY, true};
    ProgramResult r = runProgramIn(dir.path, {"IN.QVF", "OUT.QVF", "C"}, "", &none);
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_GT(readFileBytes(dir.file("OUT.QVF")).size(), 4096u);
}

// The input reaches the program only as fast as the test writes it: the
// conversion waits for lines, as a long one would, until SIGTERM ends it.
TEST_F(Lifecycle, SigtermDuringAConversionRemovesTheTemporaryFile) {
    writeFileBytes(dir.file("OUT.QVF"), Bytes{'o', 'l', 'd'});
    SlowInput slow;
    ASSERT_FALSE(slow.path.empty());
    auto before = folderSnapshot(dir.path);
    int ends[2];
    int answers[2];
    ASSERT_EQ(pipe(ends), 0);
    ASSERT_EQ(pipe(answers), 0);
    // Two bytes fit in the pipe's buffer, so this can't block although nobody reads yet. The write
    // end is closed before the fork, so the child inherits no copy of it and meets the end of its
    // input after the answer.
    ASSERT_EQ(write(answers[1], "y\n", 2), 2);  // to the overwrite question
    close(answers[1]);
    pid_t child = fork();
    if (child == 0) {
        close(ends[0]);
        // The word OUT is relative, so the child must be in the test folder before the program
        // starts. It leaves by _exit on failure so as not to run the test process's own cleanup.
        if (chdir(dir.path.c_str()) != 0) _exit(127);
        dup2(answers[0], 0);
        dup2(ends[1], 1);
        execProgram({slow.path, "OUT", "R"});
    }
    // As long as the parent held this write end, reading the screen could never meet the end of
    // the file, even after the child had died.
    close(ends[1]);
    close(answers[0]);
    Bytes picture = encodePicture(makePicture(1, 1, 100, 2000, 13, dialogue::patternFill));
    // Only the first 2000 bytes are handed over, which lets the conversion begin but gives it no
    // end of the picture to reach.
    ASSERT_TRUE(slow.write(picture.data(), 2000));
    // Waiting for this text before the signal makes sure that the conversion is under way. A
    // signal sent earlier could end the program before there was anything to remove.
    std::string screen = readUntil(ends[0], "  Converting", 5);
    // Without this check the last comparison would prove little: the folder would also be
    // unchanged had no temporary file been made.
    EXPECT_TRUE(fs::exists(dir.file("OUT.TMP"))) << screen;
    kill(child, SIGTERM);
    int status = 0;
    waitpid(child, &status, 0);
    close(ends[0]);
    // The parent must see a death by SIGTERM itself, not an ordinary exit, even though the program
    // cleaned up first.
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << screen;
    EXPECT_EQ(folderSnapshot(dir.path), before) << screen;
}

// A nested path of `length` bytes naming `pic` in folders made for it.
std::string nestedPath(const TempDir& dir, std::size_t length) {
    // Each folder takes 50 bytes with its slash. For 100 the loop runs once, as 50 + 60 is not
    // below 100, and the name gets 100 - 50 - 4 = 46 letters; the 4 bytes left over are for
    // ".QVF".
    std::string path;
    while (path.size() + 60 < length) path += std::string(49, 'd') + "/";
    // The loop leaves 11 to 60 bytes for these lengths, so the last name stays far below the usual
    // limit of 255 for a single name. A length under 4 would wrap the unsigned subtraction.
    path += std::string(length - path.size() - 4, 'p');
    fs::create_directories(dir.file(fs::path(path).parent_path().string()));
    return path;
}

TEST_F(Lifecycle, WholePathsTypedAndAsWords) {
    for (std::size_t length : {100u, 300u, 4000u}) {
        SCOPED_TRACE(length);
        std::string path = nestedPath(dir, length);
        fs::copy_file(dir.file("PIC.QVF"), dir.file(path + ".QVF"), fs::copy_options::overwrite_existing);
        // The words carry no extension. The program adds ".QVF" to both, which is why the files
        // are copied and read back with it.
        ProgramResult words = runProgramIn(dir.path, {path, path + "-w", "R"}, "");
        EXPECT_EQ(words.status, 0) << words.output.substr(0, 200);
        EXPECT_TRUE(dialogue::isWidenedPicture(asText(readFileBytes(dir.file(path + "-w.QVF")))));
        ProgramResult typed = runProgramIn(dir.path, {}, path + "\n" + path + "-t\nR\n");
        EXPECT_EQ(typed.status, 0) << typed.output.substr(0, 200);
        EXPECT_TRUE(dialogue::isWidenedPicture(asText(readFileBytes(dir.file(path + "-t.QVF")))));
    }
    // Linux's limit of 4096 bytes for a path counts the closing zero, so this name is too long
    // even before an extension. Only the input is asked for again; OUT and R still hold as words.
    const std::string tooLong(4096, 'n');
    ProgramResult word = runProgramIn(dir.path, {tooLong, "OUT", "R"}, "PIC\n");
    EXPECT_EQ(word.status, 0);
    EXPECT_NE(word.output.find(std::string(kNameTooLong) + dialogue::kInputQuestion + "PIC\n"), std::string::npos);
    // Here 4092 letters and ".QVF" make 4096 bytes, so the name is too long only through its
    // extension. OUT2 is used because OUT.QVF now exists from the run above and would bring an
    // overwrite question.
    ProgramResult typed = runProgramIn(dir.path, {}, std::string(4092, 'n') + "\nPIC\nOUT2\nR\n");
    EXPECT_EQ(typed.status, 0);
    EXPECT_NE(typed.output.find(std::string(kNameTooLong) + dialogue::kInputQuestion + "PIC\n"), std::string::npos);
}

TEST_F(Lifecycle, NamesWithBlanksAndDots) {
    fs::create_directories(dir.file("d.x"));
    fs::create_directories(dir.file("sub"));
    for (const char* name : {"my pic.QVF", "land.QVF", "d.x/pic.QVF", ".hidden.QVF"}) {
        fs::copy_file(dir.file("PIC.QVF"), dir.file(name));
    }
    struct Case {
        const char* name;
        std::string folder;
        std::vector<std::string> args;
        std::string keys;
        std::string written;  // below the test folder
    };
    // Blanks and brackets around a typed name are dropped while blanks inside it stay. A dot in a
    // folder's name or at the start of a file's name isn't taken for an extension, so ".hidden"
    // still becomes ".hidden.QVF".
    const Case cases[] = {
        {"blanks as words", "", {"my pic.QVF", "out file", "R"}, "", "out file.QVF"},
        {"blanks typed", "", {}, "  my pic.QVF  \n[ typed out ]\nR\n", "typed out.QVF"},
        {"a parent folder", "sub", {"../land", "../land-out", "R"}, "", "land-out.QVF"},
        {"a folder with a dot", "", {"d.x/pic", "d.x/out", "R"}, "", "d.x/out.QVF"},
        {"a hidden name", "", {".hidden", ".out", "R"}, "", ".out.QVF"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ProgramResult r = runProgramIn(c.folder.empty() ? dir.path : dir.file(c.folder), c.args, c.keys);
        EXPECT_EQ(r.status, 0) << r.output;
        // The result is looked up from the test folder, not from where the program ran:
        // "../land-out" typed in "sub" is "land-out.QVF" here.
        EXPECT_TRUE(dialogue::isWidenedPicture(asText(readFileBytes(dir.file(c.written)))));
    }
}

TEST_F(Lifecycle, LinksAreFollowedAndStayLinks) {
    fs::create_directories(dir.file("other"));
    writeFileBytes(dir.file("other/T.QVF"), Bytes{'o', 'l', 'd'});
    // Link targets are relative to the link's own folder, and the snapshot shows them in just this
    // form after "-> ".
    fs::create_symlink("PIC.QVF", dir.file("SL.QVF"));
    fs::create_symlink("other/T.QVF", dir.file("OL.QVF"));
    const Bytes original = readFileBytes(dir.file("PIC.QVF"));
    struct Case {
        const char* name;
        std::vector<std::string> args;
        const char* replaced;  // the file that holds the new picture
    };
    const Case cases[] = {
        {"a link as input, its target as output", {"SL", "PIC", "R"}, "PIC.QVF"},
        {"the target as input, a link as output", {"PIC", "SL", "R"}, "PIC.QVF"},
        {"a link into another folder as output", {"PIC", "OL", "R"}, "other/T.QVF"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The first two cases put the new picture in PIC.QVF itself, so the input has to be
        // restored before each run.
        writeFileBytes(dir.file("PIC.QVF"), original);
        ProgramResult r = runProgramIn(dir.path, c.args, "y\n");
        EXPECT_EQ(r.status, 0) << r.output;
        auto after = folderSnapshot(dir.path);
        // Had the new picture been renamed over the link instead of its target, the entry would
        // hold picture bytes rather than the arrow.
        EXPECT_EQ(after["SL.QVF"], "-> PIC.QVF");
        EXPECT_EQ(after["OL.QVF"], "-> other/T.QVF");
        EXPECT_TRUE(dialogue::isWidenedPicture(after[c.replaced]));
        // The snapshot reaches into subfolders, so a temporary file left beside the target in
        // "other" would be found too.
        for (const auto& [name, bytes] : after) EXPECT_FALSE(name.ends_with(".TMP")) << name;
    }
}

TEST_F(Lifecycle, AHardLinkAsOutputGetsThePictureUnderThatNameOnly) {
    const Bytes original = readFileBytes(dir.file("PIC.QVF"));
    fs::create_hard_link(dir.file("PIC.QVF"), dir.file("HL.QVF"));
    ProgramResult r = runProgramIn(dir.path, {"PIC", "HL", "R"}, "y\n");
    EXPECT_EQ(r.status, 0) << r.output;
    // The line lacks the " to ..." part that a run with a different output shows, because both
    // names lead to one file.
    EXPECT_NE(r.output.find("  Converting PIC.QVF\n"), std::string::npos) << "the same file";
    EXPECT_TRUE(dialogue::isWidenedPicture(asText(readFileBytes(dir.file("HL.QVF")))));
    // The new picture replaces the name HL.QVF alone. Writing into the shared file would have
    // changed PIC.QVF as well.
    EXPECT_EQ(readFileBytes(dir.file("PIC.QVF")), original);
}

TEST_F(Lifecycle, DevicesAreWrittenAsNamed) {
    struct Case {
        const char* name;
        std::vector<std::string> args;
        std::string keys;
        int status;
        const char* ending;
    };
    const Case cases[] = {
        // A device is never asked about as an existing file.
        {"a conversion", {"PIC", "/dev/null", "R"}, "", 0, "  Converting PIC.QVF to /dev/null\n"},
        {"File OK", {"FULL", "/dev/null", "R"}, "", 0, "  File OK.  No output.\n"},
        // Its first pass goes to an unnamed file, the second to the device.
        {"an expansion", {"PIC", "/dev/null", "EB"}, "2\n", 0, "  Enter a number > 1.00 and < 10:  2\n"},
    };
    auto before = folderSnapshot(dir.path);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ProgramResult r = runProgramIn(dir.path, c.args, c.keys);
        EXPECT_EQ(r.status, c.status);
        EXPECT_TRUE(r.output.ends_with(c.ending)) << r.output;
        // Checked after each run, since a finished temporary file moved over the device would
        // leave a regular file under its name.
        struct stat status {};
        ASSERT_EQ(stat("/dev/null", &status), 0);
        EXPECT_TRUE(S_ISCHR(status.st_mode)) << "never renamed over";
        EXPECT_EQ(folderSnapshot(dir.path), before);
    }
}

TEST_F(Lifecycle, ATemporaryNameThatIsTheInputOrTheOutputStopsTheRun) {
    fs::copy_file(dir.file("PIC.QVF"), dir.file("PIC.TMP"));
    auto before = folderSnapshot(dir.path);
    struct Case {
        std::vector<std::string> args;
        const char* name;
    };
    // The temporary name comes from the output's name: PIC.QVF gives PIC.TMP, which is the input
    // of the first run. The EB run also needs a ".TM2" name, and there it is the output itself;
    // the clash of names is enough, as x.TM2 doesn't exist in the folder.
    for (const Case& c : {Case{{"PIC.TMP", "PIC.QVF", "R"}, "PIC.TMP"}, Case{{"PIC", "x.TM2", "EB"}, "x.TM2"}}) {
        SCOPED_TRACE(c.name);
        ProgramResult r = runProgramIn(dir.path, c.args, "y\n");
        EXPECT_EQ(r.status, 1);
        EXPECT_TRUE(r.output.ends_with(std::string("  Temporary file ") + c.name + " already exists.\n")) << r.output;
        EXPECT_EQ(folderSnapshot(dir.path), before) << "nothing created";
    }
}

TEST_F(Lifecycle, TheNewPictureKeepsTheModeOfTheOutputItReplaces) {
    writeFileBytes(dir.file("OUT.QVF"), Bytes{'o', 'l', 'd'});
    // An unusual mode on purpose: a new file under a common umask such as 022 gets 0644, so
    // finding 0604 afterwards shows that the mode was carried over.
    ASSERT_EQ(chmod(dir.file("OUT.QVF").c_str(), 0604), 0);
    ASSERT_EQ(runProgramIn(dir.path, {"PIC", "OUT", "R"}, "y\n").status, 0);
    struct stat status {};
    ASSERT_EQ(stat(dir.file("OUT.QVF").c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0604u);
    EXPECT_TRUE(dialogue::isWidenedPicture(asText(readFileBytes(dir.file("OUT.QVF")))));

    // The child inherits the umask, and 0666 without the bits of 027 is 0640. The old mask is put
    // back before the next ASSERT, which could leave the test early and let the changed mask reach
    // later tests.
    mode_t mask = umask(027);
    ProgramResult r = runProgramIn(dir.path, {"PIC", "NEW", "R"}, "");
    umask(mask);
    ASSERT_EQ(r.status, 0);
    ASSERT_EQ(stat(dir.file("NEW.QVF").c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0640u) << "a new output: the usual mode under the umask";
}

// A descriptor of the program as a shell's redirection sets it: `0<in`,
// `1<>in`, `>> in`, `5<>in`.
struct Redirection {
    int descriptor;
    const char* file;
    int flags;
};

// The list is captured by value, so the returned function stays valid after the caller's list is
// gone. The redirections are applied in order, as a shell does from left to right.
std::function<void()> redirecting(std::vector<Redirection> redirections) {
    return [redirections] {
        for (const Redirection& r : redirections) {
            int opened = open(r.file, r.flags);
            // The flags never include O_CREAT, so a missing file ends the process here with 125, a
            // status the tests don't expect from the program.
            if (opened < 0 || dup2(opened, r.descriptor) != r.descriptor) _exit(125);
            // If open already returned the wanted number, dup2 changed nothing and closing it
            // would undo the redirection.
            if (opened != r.descriptor) close(opened);
        }
    };
}

// None of the three modes truncates. With O_TRUNC the redirection itself would empty the input
// before the program could refuse it.
constexpr int kReading = O_RDONLY;
constexpr int kReadWrite = O_RDWR;
constexpr int kAppending = O_WRONLY | O_APPEND;

// An output written where it stands (standard output, a descriptor's name)
// that is the open input, by whatever names the two were opened: the run
// ends before anything is written, the input whole, standard input as the
// input too.
TEST_F(Lifecycle, AnOutputWhereItStandsThatIsTheInputIsRefused) {
    writeFileBytes(dir.file("C16.QVF"), dialogue::sixteenColorPicture());
    const auto before = folderSnapshot(dir.path);
    struct Case {
        std::vector<std::string> words;  // after --batch -q
        // The one on the output comes last, as the trace text below reads its descriptor from
        // back().
        std::vector<Redirection> redirections;
    };
    const Case cases[] = {
        {{"-", "-", "G"}, {{0, "PIC.QVF", kReading}, {1, "PIC.QVF", kReadWrite}}},
        {{"-", "-", "B"}, {{0, "C16.QVF", kReading}, {1, "C16.QVF", kAppending}}},
        {{"-", "/dev/stdout", "G"}, {{0, "PIC.QVF", kReading}, {1, "PIC.QVF", kReadWrite}}},
        {{"-", "/dev/fd/1", "B"}, {{0, "C16.QVF", kReading}, {1, "C16.QVF", kAppending}}},
        {{"-", "/proc/self/fd/1", "R"}, {{0, "PIC.QVF", kReading}, {1, "PIC.QVF", kAppending}}},
        {{"-", "/dev/fd/5", "G"}, {{0, "PIC.QVF", kReading}, {5, "PIC.QVF", kReadWrite}}},
        {{"-", "/dev/fd/0", "G"}, {{0, "PIC.QVF", kReadWrite}}},
        {{"PIC.QVF", "-", "G"}, {{1, "PIC.QVF", kReadWrite}}},
        {{"C16.QVF", "-", "B"}, {{1, "C16.QVF", kAppending}}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args{"--batch", "-q"};
        args.insert(args.end(), c.words.begin(), c.words.end());
        const std::string& output = c.words[1];
        SCOPED_TRACE(c.words[0] + " " + output + " " + c.words[2] + " with descriptor " +
                     std::to_string(c.redirections.back().descriptor) + " on the input");
        ProgramResult r = runPreparedIn(dir.path, args, "", redirecting(c.redirections));
        EXPECT_EQ(r.status, 1) << r.errors;
        // The two streams are joined because the message may come on either of them; the line that
        // names the output must be on standard error.
        EXPECT_NE((r.output + r.errors).find("  Failure creating file.\n"), std::string::npos) << r.errors;
        EXPECT_TRUE(r.errors.ends_with("kestrane: " + output + ": Failure creating file.\n")) << r.errors;
        EXPECT_EQ(folderSnapshot(dir.path), before);
    }
}

// The same streams on another file are written as they stand; a file named
// "-" is never taken for the input, even where it is the output's file.
TEST_F(Lifecycle, StandardStreamsOnOtherFilesAreWrittenWhereTheyStand) {
    writeFileBytes(dir.file("LOG"), Bytes{'k', 'e', 'p', 't'});
    // Both names lead to one file, so standard output stands on a file called "-". Were the word
    // "-" for the input looked up as a name, input and output would seem the same and the run
    // would be refused.
    fs::create_hard_link(dir.file("LOG"), dir.file("-"));
    const Bytes input = readFileBytes(dir.file("PIC.QVF"));
    for (const char* output : {"-", "/dev/fd/5"}) {
        SCOPED_TRACE(output);
        ProgramResult r =
            runPreparedIn(dir.path, {"--batch", "-q", "-", output, "R"}, "",
                          redirecting({{0, "PIC.QVF", kReading}, {1, "LOG", kAppending}, {5, "LOG", kAppending}}));
        EXPECT_EQ(r.status, 0) << r.errors;
        const std::string log = asText(readFileBytes(dir.file("LOG")));
        EXPECT_TRUE(log.starts_with("kept")) << "appended";
        // The picture starts at offset 4, right behind "kept", which shows that the file was
        // neither emptied nor replaced.
        EXPECT_TRUE(dialogue::isWidenedPicture(log.substr(4)));
        // Puts the four bytes back, so that the second round also finds its picture at offset 4.
        writeFileBytes(dir.file("LOG"), Bytes{'k', 'e', 'p', 't'});
    }
    EXPECT_EQ(readFileBytes(dir.file("PIC.QVF")), input);
    EXPECT_EQ(folderSnapshot(dir.path).size(), 5u) << "PIC, FULL, NOPIC, LOG and -; no temporary file";
}

TEST_F(Lifecycle, APictureCutShortIsNeverFileOk) {
    Bytes full = readFileBytes(dir.file("FULL.QVF"));
    // Whole, FULL.QVF needs no change and ends in File OK. Cut to 300 bytes it must end in a read
    // error, so the verdict can't rest on the start of the file alone.
    full.resize(300);
    writeFileBytes(dir.file("CUT.QVF"), full);
    auto before = folderSnapshot(dir.path);
    ProgramResult r = runProgramIn(dir.path, {"CUT", "OUT", "R"}, "");
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(r.output.ends_with("  Failure reading file.\n")) << r.output;
    EXPECT_EQ(folderSnapshot(dir.path), before);
}

TEST_F(Lifecycle, HelpAndVersionAskNothing) {
    auto before = folderSnapshot(dir.path);
    for (const char* word : {"-h", "--help"}) {
        SCOPED_TRACE(word);
        ProgramResult r = runProgramIn(dir.path, {word, "PIC", "OUT"}, "");
        EXPECT_EQ(r.status, 0);
        // Every option, QVF too; the banner's hint at "?" would mean nothing here.
        std::string banner = dialogue::kBanner;
        // Keeps the banner up to the hint. Should the hint's wording change, find gives npos and
        // resize throws, so the test fails rather than comparing the wrong text.
        banner.resize(banner.find("  Enter a ?"));
        EXPECT_TRUE(r.output.starts_with(banner + dialogue::helpText() + dialogue::kRasterLine +
                                         "  Switches, anywhere before --:\n"))
            << r.output;
        EXPECT_EQ(r.output.find("Enter a ?"), std::string::npos);
        EXPECT_NE(
            r.output.find("\n          --write-unchanged write a picture that needs no change (File OK) as it is\n"),
            std::string::npos);
    }
    ProgramResult r = runProgramIn(dir.path, {"--version"}, "");
    EXPECT_EQ(r.status, 0);
    // The whole output is compared, so a banner or a question would fail here. The literals are
    // joined when compiling, which needs KESTRANE_VERSION to be a string literal.
    EXPECT_EQ(r.output, "Kestrane " KESTRANE_VERSION "\n");
    EXPECT_EQ(folderSnapshot(dir.path), before);
}

}  // namespace
