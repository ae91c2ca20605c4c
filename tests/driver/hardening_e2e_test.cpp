// The program as an attacker or a careless script would start it: as root
// over another user's file, with descriptor names for its output, with its
// standard descriptors closed, with control bytes in its words, ended by any
// signal, and with too little memory. Nothing may be given away, destroyed or
// left behind, and no run may end by a crash.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "driver/dialogue_fixture.h"
#include "support/e2e.h"
#include "support/other_user.h"
#include "support/pictures.h"

namespace {

namespace fs = std::filesystem;

struct ChildRun {
    int status;          // exit status, or 128 + signal
    std::string output;  // standard output, where the child kept it
};

// Starts the program in `dir` with `args`; `prepare` runs in the child before
// the program starts (descriptors, limits, user). Standard output goes to a
// file beside the folder unless `prepare` puts it elsewhere.
ChildRun runChild(const std::string& dir, const std::vector<std::string>& args, const std::function<void()>& prepare,
                  const std::string& input = "") {
    std::string inputFile = dir + ".stdin";
    std::string outputFile = dir + ".stdout";
    writeFileBytes(inputFile, Bytes(input.begin(), input.end()));
    writeFileBytes(outputFile, {});
    pid_t child = fork();
    if (child == 0) {
        if (chdir(dir.c_str()) != 0) _exit(127);
        int in = open(inputFile.c_str(), O_RDONLY);
        int out = open(outputFile.c_str(), O_WRONLY | O_TRUNC);
        dup2(in, 0);
        dup2(out, 1);
        close(in);
        close(out);
        prepare();
        execProgram(args);
    }
    int status = 0;
    waitpid(child, &status, 0);
    Bytes out = readFileBytes(outputFile);
    unlink(inputFile.c_str());
    unlink(outputFile.c_str());
    return {WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status), std::string(out.begin(), out.end())};
}

struct stat statusOf(const std::string& path) {
    struct stat s {};
    EXPECT_EQ(stat(path.c_str(), &s), 0) << path;
    return s;
}

class Hardening : public ::testing::Test {
protected:
    void SetUp() override {
        writeFileBytes(dir.file("PIC.QVF"), dialogue::blackAndWhitePicture());
        // The widened picture, as a plain run writes it.
        ProgramResult r = runProgramIn(dir.path, {"PIC", "REF", "R"}, "");
        ASSERT_EQ(r.status, 0) << r.output;
        widened = readFileBytes(dir.file("REF.QVF"));
        fs::remove(dir.file("REF.QVF"));
    }
    TempDir dir;
    Bytes widened;
};

// A replaced file's owner and group stay; its set-ID and sticky bits never
// pass to the new picture, which may hold any bytes a user chose.
TEST_F(Hardening, ReplacedFileKeepsItsOwnerButNoPrivilege) {
    if (geteuid() != 0) GTEST_SKIP() << "ReplacedFileKeepsItsOwnerButNoPrivilege needs root to give files away";
    struct Case {
        mode_t mode;
        mode_t expected;
    };
    for (const Case& c : {Case{06755, 0755}, Case{01777, 0777}, Case{04711, 0711}}) {
        SCOPED_TRACE(c.mode);
        writeFileBytes(dir.file("OUT.QVF"), Bytes{'o', 'l', 'd'});
        ASSERT_EQ(chown(dir.file("OUT.QVF").c_str(), kOtherUser, kOtherGroup), 0);
        ASSERT_EQ(chmod(dir.file("OUT.QVF").c_str(), c.mode), 0);
        ProgramResult r = runProgramIn(dir.path, {"PIC", "OUT", "U"}, "y\n");
        ASSERT_EQ(r.status, 0) << r.output;
        struct stat after = statusOf(dir.file("OUT.QVF"));
        EXPECT_EQ(after.st_uid, kOtherUser);
        EXPECT_EQ(after.st_gid, kOtherGroup);
        EXPECT_EQ(after.st_mode & 07777, c.expected);
    }
}

// An access control list: user::rwx user:1234:rwx group::r-x mask::rwx other::r-x.
Bytes accessListGivingAnotherUserEverything() {
    Bytes list{2, 0, 0, 0};  // the list's version
    auto entry = [&](std::uint16_t tag, std::uint16_t permissions, std::uint32_t id) {
        for (int shift : {0, 8}) list.push_back(static_cast<std::uint8_t>(tag >> shift));
        for (int shift : {0, 8}) list.push_back(static_cast<std::uint8_t>(permissions >> shift));
        for (int shift : {0, 8, 16, 24}) list.push_back(static_cast<std::uint8_t>(id >> shift));
    };
    entry(0x01, 7, 0xFFFFFFFF);
    entry(0x02, 7, 1234);
    entry(0x04, 5, 0xFFFFFFFF);
    entry(0x10, 7, 0xFFFFFFFF);
    entry(0x20, 5, 0xFFFFFFFF);
    return list;
}

// Under an access control list the group bits are its mask: carried over,
// they would open the new picture to the users the list named.
TEST_F(Hardening, ReplacedFileWithAnAccessListLosesGroupAndOtherBits) {
    writeFileBytes(dir.file("OUT.QVF"), Bytes{'o', 'l', 'd'});
    Bytes list = accessListGivingAnotherUserEverything();
    if (setxattr(dir.file("OUT.QVF").c_str(), "system.posix_acl_access", list.data(), list.size(), 0) != 0) {
        GTEST_SKIP() << "ReplacedFileWithAnAccessListLosesGroupAndOtherBits: no access lists here ("
                     << std::strerror(errno) << ")";
    }
    ASSERT_EQ(statusOf(dir.file("OUT.QVF")).st_mode & 0777, 0775u);
    ProgramResult r = runProgramIn(dir.path, {"PIC", "OUT", "R"}, "y\n");
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_EQ(statusOf(dir.file("OUT.QVF")).st_mode & 0777, 0700u);
    EXPECT_EQ(readFileBytes(dir.file("OUT.QVF")), widened);
}

// A user who cannot give files away: the picture is theirs, the group too
// when the replaced file's is not one of theirs, and no special bit passes.
TEST_F(Hardening, AUserReplacingAnotherUsersFileGetsTheModeWithoutSpecialBits) {
    if (geteuid() != 0) GTEST_SKIP() << "AUserReplacingAnotherUsersFile... needs root to become another user";
    OtherUserPlace place;
    if (place.work.empty())
        GTEST_SKIP() << "AUserReplacingAnotherUsersFile...: no folder here that another user reaches";
    const std::string out = place.work + "/OUT.QVF";
    fs::copy_file(dir.file("PIC.QVF"), place.work + "/PIC.QVF");
    writeFileBytes(out, Bytes{'o', 'l', 'd'});
    ASSERT_EQ(chmod(out.c_str(), 06775), 0);
    ProgramResult r =
        runPreparedAt(place.program, place.work, {"PIC", "OUT", "R"}, "y\n", [&] { becomeOtherUser(place.program); });
    ASSERT_NE(r.status, 126) << "the other user cannot start " << place.program;
    ASSERT_EQ(r.status, 0) << r.output << r.errors;
    struct stat after = statusOf(out);
    EXPECT_EQ(after.st_uid, kOtherUser);
    EXPECT_EQ(after.st_gid, kOtherGroup) << "root's group cannot be given: the caller's";
    EXPECT_EQ(after.st_mode & 07777, 0775u);
    EXPECT_EQ(readFileBytes(out), widened);
}

// A name that stands for an open descriptor of the input would, opened for
// writing, empty the picture before it is read.
TEST_F(Hardening, DescriptorNamesOfTheInputAreRefusedBeforeAnythingIsOpened) {
    const Bytes input = readFileBytes(dir.file("PIC.QVF"));
    for (const char* name : {"/proc/self/fd/3", "/dev/fd/3"}) {
        SCOPED_TRACE(name);
        ChildRun r = runChild(
            dir.path, {"PIC.QVF", name, "B"},
            [&] {
                int held = open("PIC.QVF", O_RDONLY);
                if (held != 3 && (dup2(held, 3) != 3 || close(held) != 0)) _exit(125);
            },
            "y\n");
        EXPECT_EQ(r.status, 1) << r.output;
        EXPECT_TRUE(r.output.ends_with(std::string(dialogue::kOutputQuestion) + name + "\n  Failure creating file.\n"))
            << r.output;
        EXPECT_EQ(r.output.find(dialogue::kOverwriteQuestion), std::string::npos);
        EXPECT_EQ(readFileBytes(dir.file("PIC.QVF")), input);
    }
    // Standard output appended to the input: the picture stays as it was, and
    // the dialogue, which goes to standard error, never reaches it.
    ChildRun r = runChild(dir.path, {"PIC.QVF", "/dev/stdout", "B"}, [] {
        int appended = open("PIC.QVF", O_WRONLY | O_APPEND);
        dup2(appended, 1);
        close(appended);
    });
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(readFileBytes(dir.file("PIC.QVF")), input);
    EXPECT_EQ(folderSnapshot(dir.path).size(), 1u) << "no temporary file";
}

// Standard output as the output name is descriptor 1 as it stands: a file
// the shell opened for appending keeps what it held, a pipe gets the picture.
TEST_F(Hardening, StandardOutputIsWrittenWhereItStands) {
    for (bool appended : {false, true}) {
        SCOPED_TRACE(appended ? "appended" : "emptied by the shell");
        writeFileBytes(dir.file("LOG"), Bytes{'k', 'e', 'p', 't'});
        ChildRun r = runChild(dir.path, {"PIC", "/dev/stdout", "R"}, [&] {
            int out = open("LOG", O_WRONLY | (appended ? O_APPEND : O_TRUNC));
            dup2(out, 1);
            close(out);
        });
        EXPECT_EQ(r.status, 0);
        Bytes expected = appended ? Bytes{'k', 'e', 'p', 't'} : Bytes{};
        expected.insert(expected.end(), widened.begin(), widened.end());
        EXPECT_EQ(readFileBytes(dir.file("LOG")), expected);
    }
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    pid_t child = fork();
    if (child == 0) {
        close(ends[0]);
        if (chdir(dir.path.c_str()) != 0) _exit(127);
        dup2(ends[1], 1);
        int none = open("/dev/null", O_RDONLY);
        dup2(none, 0);
        execProgram({"PIC", "/proc/self/fd/1", "R"});
    }
    close(ends[1]);
    std::string piped;
    char buffer[4096];
    ssize_t got;
    while ((got = read(ends[0], buffer, sizeof buffer)) > 0) piped.append(buffer, static_cast<std::size_t>(got));
    close(ends[0]);
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(piped, std::string(widened.begin(), widened.end()));
}

// A plain file is replaced by a rename wherever it lives, under /dev too.
TEST_F(Hardening, AFileUnderDevIsReplacedLikeAnyFile) {
    std::string pattern = "/dev/shm/kestrane-test-XXXXXX";
    if (!fs::is_directory("/dev/shm") || mkdtemp(pattern.data()) == nullptr) {
        GTEST_SKIP() << "AFileUnderDevIsReplacedLikeAnyFile: no writable /dev/shm here";
    }
    const std::string folder = pattern;
    const std::string name = folder + "/x.QVF";
    fs::copy_file(dir.file("PIC.QVF"), name);
    ino_t before = statusOf(name).st_ino;
    ProgramResult r = runProgramIn(folder, {name, name, "R"}, "y\n");
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_EQ(readFileBytes(name), widened);
    EXPECT_NE(statusOf(name).st_ino, before) << "renamed into place, not written over";
    EXPECT_EQ(folderSnapshot(folder).size(), 1u) << "no temporary file";
    fs::remove_all(folder);
}

// However the program is started, no file of the run takes the number of a
// standard descriptor: the dialogue never lands in a picture, and keys are
// never read from one.
TEST_F(Hardening, ClosedStandardDescriptorsAreNeverTakenByAFile) {
    for (int closed = 0; closed < 8; ++closed) {
        SCOPED_TRACE(closed);
        fs::remove(dir.file("OUT.QVF"));
        ChildRun r = runChild(dir.path, {"PIC", "OUT", "R"}, [&] {
            for (int descriptor = 0; descriptor < 3; ++descriptor) {
                if ((closed & (1 << descriptor)) != 0) close(descriptor);
            }
        });
        EXPECT_EQ(r.status, 0) << r.output;
        EXPECT_EQ(readFileBytes(dir.file("OUT.QVF")), widened);
        EXPECT_EQ(folderSnapshot(dir.path).size(), 2u) << "no temporary file";
    }
    // A picture that holds "y" and a line feed just past its first 128 KB:
    // as standard input it would answer the overwrite question.
    Bytes big = encodePicture(makePicture(1, 1, 100, 30000, 13, dialogue::patternFill));
    ASSERT_GT(big.size(), 131074u);
    big[131072] = 'y';
    big[131073] = '\n';
    writeFileBytes(dir.file("BIG.QVF"), big);
    writeFileBytes(dir.file("OUT.QVF"), Bytes{'o', 'l', 'd'});
    auto before = folderSnapshot(dir.path);
    ChildRun r = runChild(dir.path, {"BIG", "OUT", "R"}, [] { close(0); });
    EXPECT_EQ(r.status, 1) << "the question meets the end of the input" << r.output;
    EXPECT_EQ(folderSnapshot(dir.path), before);
}

// Every control byte, at the start, inside and at the end of a word, names
// the file with exactly that byte; the screen shows "?" for it.
TEST_F(Hardening, CommandLineWordsKeepEveryControlByte) {
    std::vector<char> bytes;
    for (char b = 1; b < 32; ++b) bytes.push_back(b);
    bytes.push_back(127);
    for (char b : bytes) {
        for (const char* place : {"start", "middle", "end"}) {
            SCOPED_TRACE(std::to_string(static_cast<int>(b)) + " at the " + place);
            auto named = [&](std::string stem) {
                std::string at(1, b);
                if (std::strcmp(place, "start") == 0) return at + stem + ".QVF";
                if (std::strcmp(place, "middle") == 0) return stem.substr(0, 1) + at + stem.substr(1) + ".QVF";
                return stem + ".QV" + at;
            };
            const std::string input = named("in");
            const std::string output = named("out");
            fs::copy_file(dir.file("PIC.QVF"), dir.file(input));
            ProgramResult r = runProgramIn(dir.path, {input, output, "R"}, "");
            EXPECT_EQ(r.status, 0) << r.output;
            EXPECT_EQ(readFileBytes(dir.file(output)), widened);
            std::string shownInput = input;
            std::replace(shownInput.begin(), shownInput.end(), b, '?');
            EXPECT_NE(r.output.find(std::string(dialogue::kInputQuestion) + shownInput + "\n"), std::string::npos)
                << r.output;
            if (b != '\n') {
                EXPECT_EQ(r.output.find(b), std::string::npos) << "the byte never reaches the screen";
            }
            fs::remove(dir.file(input));
            fs::remove(dir.file(output));
        }
    }
}

// Whether a text holds what a terminal takes for a C1 control character
// (U+0080 to U+009F, which an 8-bit terminal reads from their second byte
// alone): such a character, or a byte 0x80 to 0x9F outside a valid one.
bool holdsC1Control(const std::string& text) {
    static const std::uint32_t leastOfLength[] = {0, 0, 0x80, 0x800, 0x10000};
    for (std::size_t i = 0; i < text.size();) {
        const auto lead = static_cast<unsigned char>(text[i]);
        const std::size_t length = (lead >> 5) == 6 ? 2 : (lead >> 4) == 14 ? 3 : (lead >> 3) == 30 ? 4 : 0;
        std::uint32_t point = lead & (0x7F >> length);
        bool valid = length != 0 && i + length <= text.size();
        for (std::size_t k = 1; valid && k < length; ++k) {
            const auto next = static_cast<unsigned char>(text[i + k]);
            valid = (next & 0xC0) == 0x80;
            point = point << 6 | (next & 0x3F);
        }
        valid = valid && point >= leastOfLength[length] && point <= 0x10FFFF && (point < 0xD800 || point > 0xDFFF);
        if (valid && point <= 0x9F) return true;
        if (!valid && lead >= 0x80 && lead <= 0x9F) return true;
        i += valid ? length : 1;
    }
    return false;
}

// A name that holds a C1 control character, or a byte 0x80 to 0x9F outside
// a valid character, names the file with exactly those bytes; the screen and
// standard error show one "?" for each. Valid characters are shown whole.
TEST_F(Hardening, C1ControlCharactersInWordsAreShownAsQuestionMarks) {
    std::string everyC1;
    for (int second = 0x80; second <= 0x9F; ++second) everyC1 += std::string("\xc2") + static_cast<char>(second);
    struct Case {
        const char* name;
        std::string word;
        std::string shown;
    };
    // clang-format off
    const Case cases[] = {
        {"an escape of eight bits", "AB\xc2\x9b" "31mRED", "AB?31mRED"},
        {"every C1 character", "a" + everyC1 + "z", "a" + std::string(32, '?') + "z"},
        {"stray bytes", "A\x9b" "B\x80", "A?B?"},
        {"a character holding 0x9B", "\xc5\x9b" "w", "\xc5\x9b" "w"},
        {"a longer form of U+009B", "\xe0\x82\x9b", "\xe0??"},
        {"a C1 character after a lead byte cut short", "\xe2\xc2\x9b", "\xe2?"},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string input = c.word + ".QVF";
        fs::copy_file(dir.file("PIC.QVF"), dir.file(input));
        ProgramResult r = runProgramIn(dir.path, {c.word, "OUT", "R"}, "");
        EXPECT_EQ(r.status, 0) << r.output;
        EXPECT_EQ(readFileBytes(dir.file("OUT.QVF")), widened);
        EXPECT_NE(r.output.find(std::string(dialogue::kInputQuestion) + c.shown + "\n"), std::string::npos) << r.output;
        EXPECT_NE(r.output.find("  Converting " + c.shown + ".QVF to OUT.QVF\n"), std::string::npos) << r.output;
        EXPECT_FALSE(holdsC1Control(r.output)) << r.output;
        fs::remove(dir.file(input));
        fs::remove(dir.file("OUT.QVF"));

        r = runProgramIn(dir.path, {"--batch", c.word, "OUT", "R"}, "");
        EXPECT_EQ(r.status, 1);
        EXPECT_TRUE(r.errors.starts_with("kestrane: " + c.shown + ".QVF: No such file or directory\n")) << r.errors;
        EXPECT_FALSE(holdsC1Control(r.output + r.errors));
    }
    EXPECT_EQ(folderSnapshot(dir.path).size(), 1u) << "PIC.QVF alone: no stray file";
}

// Typed answers keep no C1 control character, as they keep no other control
// character: typed or in a picture piped in by mistake as the answers
// (`cat bw.QVF | kestrane`), nothing of it reaches the screen or standard error.
TEST_F(Hardening, C1ControlCharactersInTypedAnswersAreNotKept) {
    fs::copy_file(dir.file("PIC.QVF"), dir.file("AB31mRED.QVF"));
    fs::copy_file(dir.file("PIC.QVF"), dir.file("\xc5\x9b.QVF"));
    struct Case {
        const char* name;
        std::string keys;
        std::string echo;
        const char* output;
    };
    // clang-format off
    const Case cases[] = {
        {"a C1 character", "AB\xc2\x9b" "31mRED\nOUT\nR\n", "AB31mRED", "OUT.QVF"},
        {"stray bytes", "AB\x9b" "31m\x80RED\nOUT2\nR\n", "AB31mRED", "OUT2.QVF"},
        {"a character holding 0x9B", "\xc5\x9b\nOUT3\nR\n", "\xc5\x9b", "OUT3.QVF"},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ProgramResult r = runProgramIn(dir.path, {}, c.keys);
        EXPECT_EQ(r.status, 0) << r.output;
        EXPECT_NE(r.output.find(std::string(dialogue::kInputQuestion) + c.echo + "\n"), std::string::npos) << r.output;
        EXPECT_EQ(readFileBytes(dir.file(c.output)), widened);
        EXPECT_FALSE(holdsC1Control(r.output)) << r.output;
    }

    const Bytes picture = readFileBytes(fixturePath("a-bw-100x60.QVF"));
    const std::string piped(picture.begin(), picture.end());
    ASSERT_TRUE(holdsC1Control(piped)) << "the picture holds what the answers must not";
    const auto before = folderSnapshot(dir.path);
    ProgramResult r = runProgramIn(dir.path, {}, piped);
    EXPECT_EQ(r.status, 1) << "no name opens; the input ends";
    EXPECT_NE(r.output.find("  Cannot open that filename."), std::string::npos);
    EXPECT_FALSE(holdsC1Control(r.output)) << r.output;
    EXPECT_FALSE(holdsC1Control(r.errors)) << r.errors;
    EXPECT_EQ(folderSnapshot(dir.path), before);
}

// The input reaches the program only as fast as the test writes it: the
// conversion waits for lines, as a long one would, until the signal ends it.
void expectSignalsCleanUpDuringAConversion(const TempDir& dir, const std::vector<int>& signals) {
    writeFileBytes(dir.file("OUT.QVF"), Bytes{'o', 'l', 'd'});
    auto before = folderSnapshot(dir.path);
    const Bytes picture = encodePicture(makePicture(1, 1, 100, 2000, 13, dialogue::patternFill));
    for (int signalNumber : signals) {
        SCOPED_TRACE(strsignal(signalNumber));
        SlowInput slow;
        ASSERT_FALSE(slow.path.empty());
        int ends[2];
        ASSERT_EQ(pipe(ends), 0);
        pid_t child = fork();
        if (child == 0) {
            close(ends[0]);
            if (chdir(dir.path.c_str()) != 0) _exit(127);
            int answers = open("/dev/null", O_RDONLY);
            dup2(answers, 0);
            dup2(ends[1], 1);
            rlimit noCore{0, 0};
            setrlimit(RLIMIT_CORE, &noCore);
            execProgram({slow.path, "NEW", "R"});
        }
        close(ends[1]);
        ASSERT_TRUE(slow.write(picture.data(), 2000));
        std::string screen = readUntil(ends[0], "  Converting", 10);
        EXPECT_TRUE(fs::exists(dir.file("NEW.TMP"))) << screen;
        kill(child, signalNumber);
        int status = waitBounded(child, 10000);
        close(ends[0]);
        EXPECT_EQ(status, 128 + signalNumber) << screen;
        EXPECT_EQ(folderSnapshot(dir.path), before) << screen;
    }
}

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
#if defined(KESTRANE_EMULATOR)
constexpr bool kEmulated = true;
#else
constexpr bool kEmulated = false;
#endif

TEST_F(Hardening, EveryEndingSignalDuringAConversionRemovesTheTemporaryFile) {
    std::vector<int> signals{SIGXCPU, SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF, SIGIO, SIGSYS};
    // Under the sanitizers these are the sanitizer's to report.
    if (!kSanitized) {
        for (int fault : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGTRAP}) signals.push_back(fault);
    }
    expectSignalsCleanUpDuringAConversion(dir, signals);
}

TEST_F(Hardening, EveryRealTimeSignalDuringAConversionRemovesTheTemporaryFile) {
    if (kEmulated) {
        GTEST_SKIP() << "EveryRealTimeSignalDuringAConversion...: the emulator keeps the real-time signals for itself";
    }
    expectSignalsCleanUpDuringAConversion(dir, {SIGRTMIN, SIGRTMIN + 1, SIGRTMAX - 1, SIGRTMAX});
}

// Too little memory, at every point from before the program writes anything
// to enough for the whole conversion: each run converts or says it lacks
// memory, and none ends by a signal.
TEST_F(Hardening, TooLittleMemoryAnywhereIsTheMemoryMessage) {
    if (kSanitized)
        GTEST_SKIP() << "TooLittleMemoryAnywhereIsTheMemoryMessage: the sanitizers reserve their own memory";
    if (kEmulated) {
        GTEST_SKIP() << "TooLittleMemoryAnywhereIsTheMemoryMessage: the emulator needs memory of its own";
    }
    writeFileBytes(dir.file("C16.QVF"), dialogue::sixteenColorPicture());
    auto runWith = [&](rlim_t kilobytes) {
        fs::remove(dir.file("OUT.QVF"));
        return runChild(dir.path, {"C16", "OUT", "B"}, [&] {
            rlimit space{kilobytes * 1024, kilobytes * 1024};
            setrlimit(RLIMIT_AS, &space);
        });
    };
    // The lowest limit at which the program writes anything, and the lowest
    // at which it converts, each between bounds found by halving.
    auto lowest = [&](const std::function<bool(const ChildRun&)>& reached) {
        rlim_t low = 256;
        rlim_t high = 1 << 20;
        while (high - low > 8) {
            rlim_t middle = (low + high) / 2;
            if (reached(runWith(middle))) {
                high = middle;
            } else {
                low = middle;
            }
        }
        return high;
    };
    rlim_t writes = lowest([](const ChildRun& r) { return !r.output.empty(); });
    rlim_t converts = lowest([](const ChildRun& r) { return r.status == 0; });
    ASSERT_LT(writes, converts + 1);
    int converted = 0;
    int refused = 0;
    for (rlim_t limit = writes > 512 ? writes - 512 : 0; limit <= converts + 64; limit += 8) {
        SCOPED_TRACE(std::to_string(limit) + " KB");
        ChildRun r = runWith(limit);
        if (r.status == 127 && r.output.empty()) continue;  // the system's loader refused to start it
        ASSERT_LT(r.status, 128) << "ended by a signal: " << r.output;
        if (r.status == 0) {
            ++converted;
            EXPECT_TRUE(fs::exists(dir.file("OUT.QVF")));
        } else {
            ++refused;
            EXPECT_EQ(r.status, 1);
            EXPECT_TRUE(r.output.ends_with("  Not enough memory.\n")) << r.output;
            EXPECT_FALSE(fs::exists(dir.file("OUT.QVF")));
        }
        EXPECT_FALSE(fs::exists(dir.file("OUT.TMP")));
    }
    EXPECT_GT(converted, 0);
    EXPECT_GT(refused, 0);
}

}  // namespace
