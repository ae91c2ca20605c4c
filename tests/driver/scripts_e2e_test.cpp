// The program in scripts and pipelines: loops with --batch and -y or -n, every
// answer as a word, reasons on standard error, and the standard streams as
// input and output. Standard input is a file whose read position tells
// whether the program took anything from it.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <pty.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "driver/dialogue_fixture.h"
#include "support/e2e.h"
#include "support/other_user.h"
#include "support/pictures.h"

namespace {

namespace fs = std::filesystem;

// Stands for the lines a shell loop still has to read from the standard input it shares with the
// program. A program that took any of these 21 bytes would make the loop skip pictures.
constexpr const char* kLoopLines = "p2.QVF\np3.QVF\np4.QVF\n";

struct Outcome {
    ProgramResult result;
    off_t inputPosition;  // how far the program read its standard input
};

// The program with standard input a file of `input` whose read position is
// looked at after the run.
Outcome runReadingNothing(const std::string& dir, const std::vector<std::string>& args, const std::string& input,
                          const std::function<void()>& prepare = {}) {
    // The file lies under the folder's own path with .loop added and is unlinked before the
    // return, so a folderSnapshot taken after the run does not meet it.
    std::string inputFile = dir + ".loop";
    writeFileBytes(inputFile, Bytes(input.begin(), input.end()));
    // A descriptor copied with dup2 or inherited by a child shares one read position with the
    // original. What the program reads as descriptor 0 therefore moves held too; opening the file
    // a second time would give a separate position and always show 0.
    int held = open(inputFile.c_str(), O_RDONLY);
    ProgramResult r = runPreparedIn(dir, args, "", [&] {
        dup2(held, 0);
        // Calling an empty std::function throws, so the default argument has to be skipped.
        if (prepare) prepare();
    });
    off_t position = lseek(held, 0, SEEK_CUR);
    close(held);
    unlink(inputFile.c_str());
    return {r, position};
}

class Scripts : public ::testing::Test {
protected:
    // p3 is left out so that the loop meets a missing input. The REF run supplies the bytes the
    // tests expect from a conversion of this picture, and its file is removed so that the tests
    // start with the inputs alone.
    void SetUp() override {
        fs::create_directories(dir.file("in"));
        fs::create_directories(dir.file("bw"));
        for (const char* name : {"p1", "p2", "p4", "p5"}) {
            writeFileBytes(dir.file(std::string("in/") + name + ".QVF"), dialogue::blackAndWhitePicture());
        }
        ProgramResult r = runProgramIn(dir.path, {"in/p1", "REF", "R"}, "");
        ASSERT_EQ(r.status, 0);
        widened = readFileBytes(dir.file("REF.QVF"));
        fs::remove(dir.file("REF.QVF"));
    }

    // The loop of a script over five pictures, p3 missing, bw/p2 and bw/p4 there already.
    std::vector<Outcome> loop(const std::vector<std::string>& switches) {
        // Both targets are written anew on each call, because a run with -y has replaced them by
        // the time the next set of switches is tried. The four marker bytes show afterwards
        // whether a file was left alone.
        writeFileBytes(dir.file("bw/p2.QVF"), Bytes{'o', 'l', 'd', '2'});
        writeFileBytes(dir.file("bw/p4.QVF"), Bytes{'o', 'l', 'd', '4'});
        for (const char* name : {"bw/p1.QVF", "bw/p3.QVF", "bw/p5.QVF"}) fs::remove(dir.file(name));
        std::vector<Outcome> outcomes;
        for (const char* name : {"p1", "p2", "p3", "p4", "p5"}) {
            // The switches come first, then three words that answer every question of a plain run,
            // for example --batch -y in/p1.QVF bw/p1.QVF B.
            std::vector<std::string> args = switches;
            for (std::string word :
                 {std::string("in/") + name + ".QVF", std::string("bw/") + name + ".QVF", std::string("B")}) {
                args.push_back(word);
            }
            outcomes.push_back(runReadingNothing(dir.path, args, kLoopLines));
        }
        return outcomes;
    }

    TempDir dir;
    Bytes widened;
};

TEST_F(Scripts, ALoopConvertsWhatItShouldAndNeverReadsItsOwnInput) {
    struct Case {
        std::vector<std::string> switches;
        int status[5];
        bool replaced;  // bw/p2 and bw/p4 get the new picture
    };
    // The third status is 1 throughout, since p3 is missing. The second and fourth depend on the
    // existing targets: 0 when -y replaces them, 1 when -n refuses, and 1 when --batch alone
    // leaves the overwrite question without an answer.
    const Case cases[] = {
        {{"--batch", "-y"}, {0, 0, 1, 0, 0}, true},
        {{"-n", "--batch"}, {0, 1, 1, 1, 0}, false},
        {{"--batch"}, {0, 1, 1, 1, 0}, false},
        {{"--batch", "--yes", "-q"}, {0, 0, 1, 0, 0}, true},
    };
    for (const Case& c : cases) {
        // The remainder keeps the index in range for a single switch: 1 % 1 is 0, so that trace
        // shows --batch twice.
        SCOPED_TRACE(c.switches[0] + " " + c.switches[1 % c.switches.size()]);
        std::vector<Outcome> outcomes = loop(c.switches);
        for (std::size_t i = 0; i < outcomes.size(); ++i) {
            SCOPED_TRACE(testing::Message() << "p" << i + 1);
            EXPECT_EQ(outcomes[i].result.status, c.status[i]) << outcomes[i].result.output;
            EXPECT_EQ(outcomes[i].inputPosition, 0) << "the loop's own lines are left to the loop";
        }
        // The loop converts with B while widened was made with R; for this black and white picture
        // both must give the same bytes.
        EXPECT_EQ(readFileBytes(dir.file("bw/p1.QVF")), widened);
        EXPECT_EQ(readFileBytes(dir.file("bw/p5.QVF")), widened);
        EXPECT_FALSE(fs::exists(dir.file("bw/p3.QVF")));
        EXPECT_NE(outcomes[2].result.errors.find("kestrane: in/p3.QVF: No such file or directory\n"), std::string::npos)
            << outcomes[2].result.errors;
        if (c.replaced) {
            EXPECT_EQ(readFileBytes(dir.file("bw/p2.QVF")), widened);
            EXPECT_EQ(readFileBytes(dir.file("bw/p4.QVF")), widened);
        } else {
            EXPECT_EQ(readFileBytes(dir.file("bw/p2.QVF")), (Bytes{'o', 'l', 'd', '2'}));
            EXPECT_EQ(readFileBytes(dir.file("bw/p4.QVF")), (Bytes{'o', 'l', 'd', '4'}));
        }
        // Only the case that lists -n first gets here, so the order of the switches in the table
        // matters.
        if (c.switches[0] == "-n") {
            EXPECT_TRUE(outcomes[1].result.output.ends_with("  Output file exists; not overwritten.\n"));
            EXPECT_EQ(outcomes[1].result.errors, "kestrane: bw/p2.QVF: Output file exists; not overwritten.\n");
        }
        // A default directory_iterator is the end, so the comparison is false as long as bw holds
        // at least one entry.
        EXPECT_EQ(fs::directory_iterator(dir.file("bw")) == fs::directory_iterator(), false);
    }
    // Under -q the run that converts shows nothing at all.
    std::vector<Outcome> quiet = loop({"--batch", "-y", "-q"});
    EXPECT_EQ(quiet[0].result.output, "");
}

// Whatever question comes up, --batch takes no byte of standard input: the
// question no word answers ends the run, and says which.
TEST_F(Scripts, BatchReadsNothingAtAnyQuestion) {
    writeFileBytes(dir.file("OUT.QVF"), Bytes{'o', 'l', 'd'});
    writeFileBytes(dir.file("RAW.DAT"), Bytes(64, 0x55));
    struct Case {
        std::vector<std::string> args;
        const char* prompt;
        const char* input;  // named once it is open
    };
    const Case cases[] = {
        {{}, "Enter name of file to convert (.QVF):", ""},
        {{"in/p1"}, "Enter name of output file (.QVF):", "in/p1.QVF: "},
        {{"in/p1", "OUT"}, "File already exists.  Overwrite(y/n)?", "in/p1.QVF: "},
        {{"in/p1", "NEW"}, "Enter dither pattern to use:", "in/p1.QVF: "},
        {{"in/p1", "NEW", "EB"}, "Enter a number > 1.00 and < 10:", "in/p1.QVF: "},
        {{"RAW.DAT", "NEW", "QVF", "1", "1"}, "Enter # pixels per scan line:", "RAW.DAT: "},
        {{"in/nothing", "NEW", "B"}, "Enter name of file to convert (.QVF):", ""},
    };
    auto before = folderSnapshot(dir.path);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.prompt);
        std::vector<std::string> args{"--batch"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        Outcome o = runReadingNothing(dir.path, args, "y\nin/p1\nOUT\nB\n2\n8\n");
        EXPECT_EQ(o.result.status, 1) << o.result.output;
        EXPECT_EQ(o.inputPosition, 0);
        EXPECT_TRUE(
            o.result.errors.ends_with(std::string("kestrane: ") + c.input + "no answer to \"" + c.prompt + "\"\n"))
            << o.result.errors;
        EXPECT_TRUE(o.result.output.ends_with(std::string("  ") + c.prompt + "  \n")) << o.result.output;
        EXPECT_EQ(folderSnapshot(dir.path), before);
    }
}

TEST_F(Scripts, BadSwitchesAreRefusedBeforeTheBanner) {
    struct Case {
        std::vector<std::string> args;
        const char* error;
    };
    // The switches are looked at wherever they stand: -Q is refused between two names, and -n
    // clashes with a -y given before the input name.
    const Case cases[] = {
        {{"in/p1", "-Q", "OUT", "B"}, "kestrane: -Q: unknown switch (see kestrane --help)\n"},
        {{"--bogus"}, "kestrane: --bogus: unknown switch (see kestrane --help)\n"},
        {{"-y", "in/p1", "-n"}, "kestrane: -y and -n cannot be given together\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.error);
        Outcome o = runReadingNothing(dir.path, c.args, "in/p1\n");
        EXPECT_EQ(o.result.status, 1);
        // Empty output shows that the refusal comes before the banner, and the position checked
        // below shows that it comes before any question.
        EXPECT_EQ(o.result.output, "");
        EXPECT_EQ(o.result.errors, c.error);
        EXPECT_EQ(o.inputPosition, 0);
    }
    // A name that starts with "-" comes after "--", and "-" alone is a stream.
    fs::copy_file(dir.file("in/p1.QVF"), dir.file("-dash.QVF"));
    // After "--" both names are taken as names, and .QVF is added to them as usual: -dash reads
    // -dash.QVF and -dash-out becomes -dash-out.QVF.
    ProgramResult r = runProgramIn(dir.path, {"--batch", "--", "-dash", "-dash-out", "R"}, "");
    EXPECT_EQ(r.status, 0) << r.output << r.errors;
    EXPECT_EQ(readFileBytes(dir.file("-dash-out.QVF")), widened);
    // --help wins even after a file name and ends with status 0.
    ProgramResult help = runProgramIn(dir.path, {"in/p1", "--help"}, "");
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.output.find("--no-clobber"), std::string::npos);
    EXPECT_NE(help.output.find("Exit status"), std::string::npos);
}

// The factor and the five raster numbers as words give what typed answers
// give; a refused word is shown with its refusal, then the keyboard answers,
// and the later words still answer their own questions.
TEST_F(Scripts, LaterAnswersAsWords) {
    // The same factor is given once at the keyboard and once as a word. The two pictures must
    // agree byte for byte, and so must the dialogues, because a word is shown after its question
    // as if it had been typed.
    ProgramResult typed = runProgramIn(dir.path, {"in/p1", "T1", "EB"}, "2.5\n");
    ProgramResult word = runProgramIn(dir.path, {"--batch", "in/p1", "W1", "EB", "2.5"}, "");
    ASSERT_EQ(typed.status, 0);
    EXPECT_EQ(word.status, 0) << word.output;
    EXPECT_EQ(readFileBytes(dir.file("W1.QVF")), readFileBytes(dir.file("T1.QVF")));
    std::string expected = typed.output;
    // The output names are the one difference allowed between the dialogues. Both have two
    // characters, and the search goes on from the replaced spot, which no longer matches, so the
    // loop ends.
    for (std::size_t at = expected.find("T1"); at != std::string::npos; at = expected.find("T1", at)) {
        expected.replace(at, 2, "W1");
    }
    EXPECT_EQ(word.output, expected);

    TestPicture picture = makePicture(1, 1, 64, 4, 8, dialogue::patternFill);
    Bytes raw;
    // The lines are joined without any header, so the program has to ask for the shape. The five
    // numbers given to makePicture are the five answers.
    for (const Bytes& line : picture.lines) raw.insert(raw.end(), line.begin(), line.end());
    writeFileBytes(dir.file("RAW.DAT"), raw);
    ProgramResult typedImport = runProgramIn(dir.path, {"RAW.DAT", "T2", "QVF"}, "1\n1\n64\n4\n8\n");
    ProgramResult wordImport = runProgramIn(dir.path, {"RAW.DAT", "W2", "QVF", "1", "1", "64", "4", "8"}, "");
    ASSERT_EQ(typedImport.status, 0);
    EXPECT_EQ(wordImport.status, 0);
    EXPECT_EQ(readFileBytes(dir.file("W2.QVF")), readFileBytes(dir.file("T2.QVF")));

    // The word x is refused at the second question and the typed 1 takes its place; 64, 4 and 8
    // must not move up to fill the gap.
    ProgramResult refused = runProgramIn(dir.path, {"RAW.DAT", "W3", "QVF", "1", "x", "64", "4", "8"}, "1\n");
    EXPECT_EQ(refused.status, 0) << refused.output;
    EXPECT_EQ(readFileBytes(dir.file("W3.QVF")), readFileBytes(dir.file("T2.QVF")));
    EXPECT_NE(refused.output.find("  Enter # planes per scan line:  x\n  Non-numeric input.\n"
                                  "  Enter # planes per scan line:  1\n  Enter # pixels per scan line:  64\n"),
              std::string::npos)
        << refused.output;
    // Under -q the refused word is shown with its question all the same.
    ProgramResult quiet = runProgramIn(dir.path, {"-q", "in/p1", "W4", "EB", "12", "2.5"}, "3\n");
    EXPECT_EQ(quiet.status, 0);
    // The whole output is compared, so the banner and the progress lines must be absent under -q.
    EXPECT_EQ(quiet.output,
              "  Enter a number > 1.00 and < 10:  12\n  Input greater than 9.99.\n"
              "  You may quit by entering Ctrl-C.\n\n  Enter a number > 1.00 and < 10:  3\n");
}

// A command-line word that its question refuses, when no keyboard answer can
// follow (--batch, or the end of standard input), ends the run with one line
// naming the picture, the word and why; a question that nothing answers names
// the picture too. Nothing is written.
TEST_F(Scripts, ARefusedWordIsNamedWithThePicture) {
    writeFileBytes(dir.file("c.QVF"), dialogue::sixteenColorPicture());
    writeFileBytes(dir.file("RAW.DAT"), Bytes(64, 0x55));
    constexpr const char* kOption = "  Enter dither pattern to use:  ";
    constexpr const char* kFactor = "  Enter a number > 1.00 and < 10:  ";
    struct Case {
        std::vector<std::string> args;
        std::string input;   // standard input
        std::string error;   // standard error, whole
        std::string output;  // the end of standard output
    };
    const Case cases[] = {
        {{"--batch", "-y", "-q", "c.QVF", "c.QVF", "EB", "2.5"},
         "",
         "kestrane: c.QVF: EB: Input file not black and white.\n",
         std::string(kOption) + "EB\n  Input file not black and white.\n" + kOption + "\n"},
        {{"--batch", "in/p1", "OUT", "EB", "12"},
         "",
         "kestrane: in/p1.QVF: 12: Input greater than 9.99.\n",
         std::string(kFactor) + "12\n  Input greater than 9.99.\n  You may quit by entering Ctrl-C.\n\n" + kFactor +
             "\n"},
        {{"in/p1", "OUT", "EB", "1.04"},
         "",
         "kestrane: in/p1.QVF: 1.04: Input equals or rounds to 1.  No resize requested.\n",
         std::string(kFactor) + "\n"},
        {{"--batch", "RAW.DAT", "OUT", "QVF", "1", "[ x ]"},
         "",
         "kestrane: RAW.DAT: [ x ]: Non-numeric input.\n",
         "  Enter # planes per scan line:  x\n  Non-numeric input.\n  Enter # planes per scan line:  \n"},
        {{"--batch", "in/p1", "OUT", "Q\tQ"},
         "",
         "kestrane: in/p1.QVF: Q?Q: not an option (see kestrane --help)\n",
         std::string(kOption) + "\n"},
        {{"--batch", "in/p1", "OUT", "BUGS"},
         "",
         "kestrane: in/p1.QVF: BUGS: not an option (see kestrane --help)\n",
         std::string(kOption) + "BUGS\n\n  in/p1.QVF is a 2 color picture."},
        // Typed answers are no words: the question is named.
        {{"in/p1", "OUT"},
         "QQ\n",
         "kestrane: in/p1.QVF: no answer to \"Enter dither pattern to use:\"\n",
         std::string(kOption) + "\n"},
        // A word refused, then a typed answer refused: the question is named.
        {{"in/p1", "OUT", "EB", "12"},
         "0\n",
         "kestrane: in/p1.QVF: no answer to \"Enter a number > 1.00 and < 10:\"\n",
         std::string(kFactor) + "\n"},
    };
    auto before = folderSnapshot(dir.path);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.error);
        Outcome o = runReadingNothing(dir.path, c.args, c.input);
        EXPECT_EQ(o.result.status, 1);
        EXPECT_EQ(o.result.errors, c.error);
        if (c.output.back() == '\n') {
            EXPECT_TRUE(o.result.output.ends_with(c.output)) << o.result.output;
        } else {
            EXPECT_NE(o.result.output.find(c.output), std::string::npos) << o.result.output;
        }
        EXPECT_EQ(folderSnapshot(dir.path), before) << "nothing written";
    }
    // The answers' stream still answers a refused word's question.
    ProgramResult typed = runProgramIn(dir.path, {"in/p1", "OUT", "EB", "12"}, "2.5\n");
    EXPECT_EQ(typed.status, 0) << typed.output;
    EXPECT_EQ(typed.errors, "");
    EXPECT_TRUE(fs::exists(dir.file("OUT.QVF")));
}

// A picture that needs no change ("File OK") is written nowhere and says so
// on standard error too, under -q as well; --write-unchanged writes it as it
// is, through the temporary file like every output; standard output, or any
// stream, takes its bytes always, lest its reader wait for a picture.
TEST_F(Scripts, APictureThatNeedsNoChangeSaysSoOrIsWrittenAsItIs) {
    const Bytes full = dialogue::blackAndWhitePicture(640, 80);
    const std::string fullText(full.begin(), full.end());
    writeFileBytes(dir.file("in/b.QVF"), full);
    const std::string ok = "  File OK.  No output.\n";
    const std::string okLine = "kestrane: in/b.QVF: File OK.  No output.\n";
    for (bool quiet : {true, false}) {
        SCOPED_TRACE(quiet ? "-q" : "shown");
        std::vector<std::string> args{"--batch", "-n", "in/b.QVF", "bw/b.QVF", "B"};
        if (quiet) args.insert(args.begin(), "-q");
        auto before = folderSnapshot(dir.path);
        ProgramResult r = runProgramIn(dir.path, args, "");
        EXPECT_EQ(r.status, 0);
        EXPECT_TRUE(quiet ? r.output == ok : r.output.ends_with(ok)) << r.output;
        EXPECT_EQ(r.errors, okLine);
        EXPECT_EQ(folderSnapshot(dir.path), before) << "nothing written";
    }
    writeFileBytes(dir.file("bw/old.QVF"), Bytes{'o', 'l', 'd'});
    for (const char* output : {"bw/b.QVF", "bw/old.QVF"}) {
        SCOPED_TRACE(output);
        ProgramResult r =
            runProgramIn(dir.path, {"--batch", "-y", "-q", "--write-unchanged", "in/b.QVF", output, "R"}, "");
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.output, ok);
        EXPECT_EQ(r.errors, "");
        EXPECT_EQ(readFileBytes(dir.file(output)), full);
    }
    std::vector<std::string> left;
    for (const auto& entry : fs::directory_iterator(dir.file("bw"))) left.push_back(entry.path().filename());
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{"b.QVF", "old.QVF"})) << "no temporary file left";
    // The output that is the input itself is left as it is.
    auto before = folderSnapshot(dir.path);
    ProgramResult same =
        runProgramIn(dir.path, {"--batch", "-y", "-q", "--write-unchanged", "in/b.QVF", "in/b.QVF", "B"}, "");
    EXPECT_EQ(same.status, 0);
    EXPECT_EQ(same.output, ok);
    EXPECT_EQ(same.errors, okLine);
    EXPECT_EQ(folderSnapshot(dir.path), before);
    // Standard output takes the bytes, read from standard input or a file,
    // captured or redirected to a file as a shell does.
    ProgramResult piped = runProgramIn(dir.path, {"--batch", "-", "-", "B"}, fullText);
    EXPECT_EQ(piped.status, 0);
    EXPECT_EQ(piped.output, fullText);
    EXPECT_TRUE(piped.errors.ends_with(ok)) << "the dialogue on standard error";
    EXPECT_EQ(piped.errors.find("kestrane:"), std::string::npos);
    ProgramResult redirected = runPreparedIn(dir.path, {"--batch", "-q", "in/b.QVF", "-", "B"}, "", [] {
        int out = open("scan-bw.QVF", O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(out, 1);
        close(out);
    });
    EXPECT_EQ(redirected.status, 0);
    EXPECT_EQ(redirected.errors, ok);
    EXPECT_EQ(readFileBytes(dir.file("scan-bw.QVF")), full);
    // So does a FIFO whose reader waits for a picture.
    const std::string fifo = dir.file("bw/b.fifo");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    Bytes received;
    std::thread reader([&] { received = readFileBytes(fifo); });
    ProgramResult toFifo = runProgramIn(dir.path, {"--batch", "-q", "in/b.QVF", "bw/b.fifo", "B"}, "");
    // A writer of our own ends the reader's wait had the program opened nothing.
    int unblock = open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
    if (unblock >= 0) close(unblock);
    reader.join();
    EXPECT_EQ(toFifo.status, 0);
    EXPECT_EQ(toFifo.output, ok);
    EXPECT_EQ(toFifo.errors, "");
    EXPECT_EQ(received, full);
}

// The texts mended: a word spelt right, the factor's example in two lines
// broken where its blanks were, and an option word longer than every option
// refused whole, as a word that is no option is, then asked again.
TEST_F(Scripts, TextsThatReadRight) {
    writeFileBytes(dir.file("RAW.DAT"), Bytes(64, 0x55));
    ProgramResult raster = runProgramIn(dir.path, {"RAW.DAT", "OUT", "QVF", "1", "1", "70000"}, "64\n4\n8\n");
    EXPECT_EQ(raster.status, 0) << raster.output;
    EXPECT_NE(raster.output.find("  Enter # pixels per scan line:  70000\n  Input exceeds 65,535 (64k) which is "
                                 "inappropriate.\n  Enter # pixels per scan line:  64\n"),
              std::string::npos)
        << raster.output;
    fs::remove(dir.file("OUT.QVF"));
    ProgramResult factor = runProgramIn(dir.path, {"in/p1", "OUT", "EB"}, "2.5\n");
    EXPECT_EQ(factor.status, 0);
    EXPECT_NE(factor.output.find("\n  Enter the expansion factor.  Decimal fractions are supported.\n"
                                 "  Example:  Output resolution of 300 for laser printer is divided by input\n"
                                 "  resolution of screen at 75 dpi giving an expansion factor of 4.\n\n"
                                 "  Enter a number > 1.00 and < 10:  2.5\n"),
              std::string::npos)
        << factor.output;
    fs::remove(dir.file("OUT.QVF"));
    ProgramResult option = runProgramIn(dir.path, {"in/p1", "OUT", "BUGS"}, "R\n");
    EXPECT_EQ(option.status, 0);
    EXPECT_EQ(option.errors, "");
    EXPECT_NE(option.output.find("  Enter name of output file (.QVF):  OUT\n\n  in/p1.QVF is a 2 color picture."),
              std::string::npos)
        << "no \"  Name too long.\" before the question: " << option.output;
    EXPECT_NE(option.output.find("  Enter dither pattern to use:  BUGS\n\n  in/p1.QVF is a 2 color picture."),
              std::string::npos)
        << option.output;
    EXPECT_NE(option.output.find("  Enter dither pattern to use:  R\n  Converting in/p1.QVF to OUT.QVF\n"),
              std::string::npos);
    EXPECT_EQ(readFileBytes(dir.file("OUT.QVF")), widened);
}

// "kestrane: NAME: REASON" on standard error, the system's reason where a
// call failed; standard output keeps the dialogue's own text.
TEST_F(Scripts, ErrorsSayWhyOnStandardError) {
    Bytes cut = encodePicture(makePicture(1, 1, 100, 300, 13, dialogue::patternFill));
    cut.resize(cut.size() / 2);
    writeFileBytes(dir.file("CUT.QVF"), cut);
    fs::create_directories(dir.file("folder.QVF"));
    struct Case {
        std::vector<std::string> args;
        const char* error;
        const char* shown;  // the message on standard output
    };
    const Case cases[] = {
        {{"missing", "OUT", "B"},
         "kestrane: missing.QVF: No such file or directory\n",
         "  Cannot open that filename.\n"},
        {{"folder", "OUT", "B"}, "kestrane: folder.QVF: Is a directory\n", "  Cannot open that filename.\n"},
        {{"in/p1", "/dev/full", "R"}, "kestrane: /dev/full: No space left on device\n", "  Failure writing to disk.\n"},
        {{"CUT", "OUT", "R"}, "kestrane: CUT.QVF: Failure reading file.\n", "  Failure reading file.\n"},
        {{"in/p1", "OUT", "QQ"},
         "kestrane: in/p1.QVF: QQ: not an option (see kestrane --help)\n",
         "  Enter dither pattern to use:  \n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.error);
        fs::remove(dir.file("OUT.QVF"));
        ProgramResult r = runProgramIn(dir.path, c.args, "");
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.errors.find(c.error), std::string::npos) << r.errors;
        EXPECT_NE(r.output.find(c.shown), std::string::npos) << r.output;
        EXPECT_EQ(r.output.find("kestrane:"), std::string::npos) << "standard output keeps its own texts";
    }
}

TEST_F(Scripts, ReasonsForFilesAUserMayNotTouch) {
    if (geteuid() != 0) GTEST_SKIP() << "ReasonsForFilesAUserMayNotTouch needs root to become another user";
    OtherUserPlace place;
    if (place.work.empty()) GTEST_SKIP() << "ReasonsForFilesAUserMayNotTouch: no folder here that another user reaches";
    const std::string work = place.work;
    fs::copy(dir.file("in"), work + "/in", fs::copy_options::recursive);
    fs::create_directories(work + "/locked");
    ASSERT_EQ(chmod((work + "/locked").c_str(), 0555), 0);
    ASSERT_EQ(chmod((work + "/in/p2.QVF").c_str(), 0600), 0);
    ASSERT_EQ(chmod((work + "/in").c_str(), 0755), 0);
    auto asOther = [&] { becomeOtherUser(place.program); };
    ProgramResult unreadable = runPreparedAt(place.program, work, {"in/p2", "OUT", "R"}, "", asOther);
    ASSERT_NE(unreadable.status, 126) << "the other user cannot start " << place.program;
    EXPECT_EQ(unreadable.status, 1);
    EXPECT_NE(unreadable.errors.find("kestrane: in/p2.QVF: Permission denied\n"), std::string::npos)
        << unreadable.errors;
    ProgramResult unwritable = runPreparedAt(place.program, work, {"in/p1", "locked/OUT", "R"}, "", asOther);
    EXPECT_EQ(unwritable.status, 1);
    EXPECT_EQ(unwritable.errors, "kestrane: locked/OUT.QVF: Permission denied\n");
}

// "-" and /dev/stdout write the picture to standard output as it stands, and
// the dialogue goes to standard error: the bytes are the file output's.
TEST_F(Scripts, StandardOutputTakesThePictureAlone) {
    writeFileBytes(dir.file("C16.QVF"), dialogue::sixteenColorPicture());
    struct Case {
        const char* option;
        const char* later;
    };
    // The options differ in the kind of picture they are tried on: G and EB get the black and
    // white one, the rest the sixteen-colour one. EB also needs its factor as a further word.
    for (const Case& c : {Case{"B", nullptr}, Case{"C", nullptr}, Case{"U", nullptr}, Case{"OFF", nullptr},
                          Case{"G", nullptr}, Case{"EB", "2.5"}, Case{"CG", nullptr}}) {
        const bool blackAndWhite = std::string(c.option) == "G" || std::string(c.option) == "EB";
        const std::string input = blackAndWhite ? "in/p1" : "C16";
        std::vector<std::string> fileArgs{input, "FILE", c.option};
        if (c.later != nullptr) fileArgs.push_back(c.later);
        // The run to an ordinary file gives the bytes that standard output must receive.
        ASSERT_EQ(runProgramIn(dir.path, fileArgs, "").status, 0) << c.option;
        Bytes expected = readFileBytes(dir.file(std::string(c.option) == "U" ? "FILE.QVF" : "FILE.QVF"));
        for (const char* name : {"-", "/dev/stdout"}) {
            // With O_APPEND every write lands at the end of the file, whatever the position. A
            // program that went back to fill in the header later would put it behind the picture,
            // and one that emptied the file would lose "kept".
            for (bool appended : {false, true}) {
                SCOPED_TRACE(std::string(c.option) + " to " + name + (appended ? " appended" : ""));
                writeFileBytes(dir.file("LOG"), Bytes{'k', 'e', 'p', 't'});
                std::vector<std::string> args{input, name, c.option};
                if (c.later != nullptr) args.push_back(c.later);
                ProgramResult r = runPreparedIn(dir.path, args, "", [&] {
                    // LOG is a relative name, so this counts on the child being in dir.path
                    // already when the lambda runs.
                    int out = open("LOG", O_WRONLY | (appended ? O_APPEND : O_TRUNC));
                    dup2(out, 1);
                    close(out);
                });
                EXPECT_EQ(r.status, 0) << r.errors;
                Bytes log = readFileBytes(dir.file("LOG"));
                // An appended log must hold the four old bytes and then the picture; a truncated
                // one holds the picture alone. Any line of the dialogue among them would break the
                // match.
                Bytes want = appended ? Bytes{'k', 'e', 'p', 't'} : Bytes{};
                want.insert(want.end(), expected.begin(), expected.end());
                EXPECT_EQ(log, want);
                EXPECT_NE(r.errors.find(dialogue::kBanner), std::string::npos) << "the dialogue on standard error";
            }
        }
        // The next option writes FILE.QVF again, with no input to answer an overwrite question.
        fs::remove(dir.file("FILE.QVF"));
    }
    // At a terminal, and typed at the question, it is refused.
    int master = -1;
    int slave = -1;
    // The slave end of a pseudo-terminal counts as a terminal, so the refusal can be tested
    // without a real one.
    ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    ProgramResult atTerminal = runPreparedIn(dir.path, {"in/p1", "-", "R"}, "", [&] { dup2(slave, 1); });
    close(master);
    close(slave);
    EXPECT_EQ(atTerminal.status, 1);
    // The stream name is accepted as a word on the command line but not as a typed answer, where
    // it ends in a failure to create the file.
    ProgramResult typed = runProgramIn(dir.path, {"in/p1"}, "/dev/stdout\nR\n");
    EXPECT_EQ(typed.status, 1);
    EXPECT_TRUE(typed.output.ends_with("  Failure creating file.\n")) << typed.output;
}

// A picture piped in is first copied whole: a palette at the end of the file,
// true colour and the raster import's size work as for a file, and nothing
// is left in TMPDIR.
TEST_F(Scripts, APipedPictureConvertsAsTheFileDoes) {
    // A folder used for TMPDIR alone, so that anything found in it after a run must come from the
    // program.
    TempDir spool;
    struct Case {
        const char* fixture;
        std::vector<std::string> answers;
    };
    const Case cases[] = {
        {"c-c256-333x41.QVF", {"B"}},
        {"b-rgb-100x60.QVF", {"S"}},
        {"b-bw-100x60.QVF", {"QVF", "1", "1", "64", "10", "8"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fixture);
        std::string name = copyFixture(dir, c.fixture);
        std::vector<std::string> fileArgs{name, "FROMFILE"};
        fileArgs.insert(fileArgs.end(), c.answers.begin(), c.answers.end());
        ASSERT_EQ(runProgramIn(dir.path, fileArgs, "").status, 0);
        for (const char* inputName : {"-", "/dev/stdin"}) {
            SCOPED_TRACE(inputName);
            // Under --batch an old PIPED.QVF would end the run at the overwrite question.
            fs::remove(dir.file("PIPED.QVF"));
            std::vector<std::string> args{"--batch", inputName, "PIPED"};
            args.insert(args.end(), c.answers.begin(), c.answers.end());
            int ends[2];
            ASSERT_EQ(pipe(ends), 0);
            // A separate process feeds the pipe because the picture may be larger than the pipe
            // holds. A single process would then block in write before it could start the program
            // that reads.
            pid_t feeder = fork();
            if (feeder == 0) {
                // With its own read end closed, the feeder is stopped by SIGPIPE when the program
                // quits early, instead of waiting for a reader that is itself.
                close(ends[0]);
                Bytes bytes = readFileBytes(dir.file(name));
                std::size_t done = 0;
                while (done < bytes.size()) {
                    ssize_t put = write(ends[1], bytes.data() + done, bytes.size() - done);
                    if (put <= 0) _exit(1);
                    // A write to a pipe may take fewer bytes than offered, so the rest is sent
                    // from where it stopped.
                    done += static_cast<std::size_t>(put);
                }
                // The feeder is a copy of the test process and must not return into the test or
                // run its exit handlers.
                _exit(0);
            }
            // The reader sees the end of the input only when no write end is open any more, so
            // this one must go before the program starts, or it would wait for ever.
            close(ends[1]);
            ProgramResult r = runPreparedIn(dir.path, args, "", [&] {
                dup2(ends[0], 0);
                close(ends[0]);
                // Set in the child, the variable does not reach the test process or the later
                // runs.
                setenv("TMPDIR", spool.path.c_str(), 1);
            });
            // This comes before waitpid: a feeder still writing when the program has ended is
            // released only once the last read end is closed.
            close(ends[0]);
            waitpid(feeder, nullptr, 0);
            EXPECT_EQ(r.status, 0) << r.output << r.errors;
            EXPECT_EQ(readFileBytes(dir.file("PIPED.QVF")), readFileBytes(dir.file("FROMFILE.QVF")));
            EXPECT_TRUE(fs::is_empty(spool.path)) << "no file left in TMPDIR";
        }
        fs::remove(dir.file("FROMFILE.QVF"));
    }
    // A copy that cannot be made says why.
    Bytes bytes = encodePicture(makePicture(1, 1, 100, 3000, 13, dialogue::patternFill));
    // The size has to exceed the limit of 4096 set below, so that the copy breaks off partway, yet
    // fit into the pipe, since it is written here in one go with no reader and no feeder.
    ASSERT_GT(bytes.size(), 8192u);
    ASSERT_LT(bytes.size(), 60000u) << "it fits in the pipe";
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    ASSERT_EQ(write(ends[1], bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    close(ends[1]);
    ProgramResult full = runPreparedIn(dir.path, {"--batch", "-", "PIPED", "B"}, "", [&] {
        dup2(ends[0], 0);
        close(ends[0]);
        setenv("TMPDIR", spool.path.c_str(), 1);
        // By default SIGXFSZ would kill the program at the limit. An ignored signal stays ignored
        // across exec, so the write fails with "File too large" instead and the program can report
        // it.
        signal(SIGXFSZ, SIG_IGN);
        rlimit size{4096, 4096};
        setrlimit(RLIMIT_FSIZE, &size);
    });
    close(ends[0]);
    EXPECT_EQ(full.status, 1);
    EXPECT_TRUE(full.output.ends_with("  Failure reading file.\n")) << full.output;
    // The reason is given under the name as it was typed, "-", and not under that of the temporary
    // copy.
    EXPECT_EQ(full.errors, "kestrane: -: File too large\n");
    // The part already copied must be removed on this way out as well.
    EXPECT_TRUE(fs::is_empty(spool.path));
}

// Raw data on standard input, a file that a command before the program has
// read into: the import takes the input from where it stands, for its lines
// and for the size check alike, as the picture options do.
TEST(RasterImportOnStandardInput, StartsWhereStandardInputStands) {
    struct Case {
        const char* name;
        off_t skip;  // bytes read before the program starts
        std::uint16_t lines;
        int status;
    };
    const Case cases[] = {
        {"the lines that are left", 100, 100, 0},
        {"one line more than is left", 100, 101, 1},
        {"the lines of the whole file", 100, 110, 1},
        {"at its first byte: the whole file", 0, 110, 0},
        {"past its end", 2000, 1, 1},
    };
    Bytes raw(1100);
    for (std::size_t i = 0; i < raw.size(); ++i) raw[i] = static_cast<std::uint8_t>(i * 7 + i / 256);
    const std::string rawText(raw.begin(), raw.end());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const std::vector<std::string> args = {
            "--batch", "-q", "-", "-", "QVF", "1", "1", "80", std::to_string(c.lines), "10"};
        ProgramResult result = runPreparedIn(dir.path, args, rawText, [&c] {
            if (lseek(0, c.skip, SEEK_SET) != c.skip) _exit(126);
        });
        EXPECT_EQ(result.status, c.status) << result.errors;
        EXPECT_TRUE(std::filesystem::is_empty(dir.path)) << "no file in the folder";
        if (c.status != 0) {
            EXPECT_EQ(result.output, "");
            EXPECT_EQ(result.errors,
                      "  Input parameters exceed file size.\n"
                      "kestrane: -: Input parameters exceed file size.\n");
            continue;
        }
        TestPicture picture = makePicture(1, 1, 80, c.lines, 10, dialogue::patternFill);
        picture.version = 3;
        picture.paletteInfo = 0;
        for (std::size_t line = 0; line < c.lines; ++line) {
            auto first = raw.begin() + c.skip + static_cast<std::ptrdiff_t>(line * 10);
            picture.lines[line] = Bytes(first, first + 10);
        }
        EXPECT_EQ(Bytes(result.output.begin(), result.output.end()), encodePicture(picture));
    }
}

}  // namespace
