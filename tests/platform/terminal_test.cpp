// The built program at a terminal: a pseudo-terminal plays the user's keys
// and shows the screen; the terminal's mode must come back on every way out.
// Every wait is bounded, so a fault fails the test instead of hanging it.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "console/console.h"
#include "driver/dialogue_fixture.h"
#include "platform/platform.h"
#include "support/e2e.h"
#include "support/fake_platform.h"
#include "support/pictures.h"

namespace {

constexpr int kWaitMs = 5000;

// The steps a forked child of these tests checks: the first that fails is
// the child's exit status, and the test names it.
enum class Step : int {
    passed,
    openPseudoTerminal,
    takeTheTerminal,
    makePipes,
    typeKeys,
    keysArrive,
    keysBehindACursorKeyFlushed,
    deleteIsBackspace,
    keyAfterACursorKeyRead,
    nothingLeftWaiting,
    terminalKeepsItsModeUnderBatch,
    noKeyReadUnderBatch,
    inputEndsUnderBatch,
    typedKeysLeftUnread,
    writePicture,
    terminalRawAtTheQuestions,
    keyReadFromTheTerminal,
    terminalModeRestored,
    pictureLeftUntouched,
    inputEndsWithoutATerminal,
    dialogueOnStandardError,
    nothingOnStandardOutput,
};

constexpr const char* kStepNames[] = {
    "passed",
    "open a pseudo-terminal",
    "take it as the controlling terminal",
    "make the pipes",
    "type the keys",
    "the keys arrive",
    "the keys behind a cursor key are flushed",
    "DEL is read as backspace",
    "the key after a cursor key is read",
    "nothing is left waiting",
    "the terminal keeps its mode under --batch",
    "no key is read under --batch",
    "the input ends under --batch",
    "the typed keys are left unread",
    "write the picture",
    "the terminal is raw at the questions",
    "the key is read from the terminal",
    "the terminal's mode is restored",
    "the picture on standard input is left untouched",
    "the input ends without a terminal",
    "the dialogue goes to standard error",
    "nothing goes to standard output",
};

static_assert(std::size(kStepNames) == static_cast<std::size_t>(Step::nothingOnStandardOutput) + 1);

constexpr int failed(Step step) {
    return static_cast<int>(step);
}

// The step a child's exit status names, for the test's message.
std::string stepOf(int status) {
    if (status >= 0 && static_cast<std::size_t>(status) < std::size(kStepNames)) return kStepNames[status];
    return status == -1 ? "the child did not end in time" : "exit status " + std::to_string(status);
}

// The program writes a line feed alone; the terminal's output processing
// shows it as carriage return and line feed.
std::string shown(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (c == '\n') out += "\r\n";
        else out += c;
    }
    return out;
}

// Where the program's standard output goes: the terminal itself, a pipe that
// nobody reads any more, or a pipe to `cat` writing to the terminal.
enum class Screen { terminal, closedPipe, throughCat };

// A job as a shell runs it: the program alone, or piped through `cat`; and
// whether it starts with SIGTSTP ignored.
struct JobShape {
    bool throughCat = false;
    bool stopIgnored = false;
};

class Terminal : public ::testing::Test {
protected:
    void SetUp() override {
        writeFileBytes(dir.file("PIC.QVF"), dialogue::blackAndWhitePicture());
        writeFileBytes(dir.file("NOPIC.QVF"), Bytes(200, 7));
    }

    void TearDown() override { stop(); }

    // Ends a program still running and closes its terminal.
    void stop() {
        if (job > 0) kill(job, SIGKILL);
        if (other > 0) kill(other, SIGKILL);
        if (child > 0) {
            kill(child, SIGKILL);
            waitpid(child, nullptr, 0);
        }
        if (master >= 0) close(master);
        if (slave >= 0) close(slave);
        if (reports >= 0) close(reports);
        child = master = slave = job = other = reports = -1;
        screen.clear();
    }

    // Starts the program on a fresh pseudo-terminal in its usual cooked mode.
    void start(const std::vector<std::string>& args, Screen screenKind = Screen::terminal) {
        struct winsize size = {24, 80, 0, 0};
        ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, &size), 0);
        ASSERT_EQ(tcgetattr(slave, &before), 0);
        ASSERT_NE(before.c_lflag & ECHO, 0u) << "a new terminal echoes";
        int screenPipe[2] = {-1, -1};
        if (screenKind != Screen::terminal) {
            ASSERT_EQ(pipe(screenPipe), 0);
        }
        if (screenKind == Screen::closedPipe) close(screenPipe[0]);
        child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            setsid();
            ioctl(slave, TIOCSCTTY, 0);
            // A signal that dumps core must leave no file in the folders compared.
            rlimit noCore{0, 0};
            setrlimit(RLIMIT_CORE, &noCore);
            if (screenKind == Screen::throughCat && fork() == 0) {
                // As a shell's pipeline would, cat outlives the program that
                // leads the terminal's session and shows its last line.
                signal(SIGHUP, SIG_IGN);
                dup2(screenPipe[0], 0);
                dup2(slave, 1);
                close(screenPipe[0]);
                close(screenPipe[1]);
                close(master);
                close(slave);
                execlp("cat", "cat", static_cast<char*>(nullptr));
                _exit(127);
            }
            if (screenKind == Screen::throughCat) close(screenPipe[0]);
            dup2(slave, 0);
            dup2(screenKind == Screen::terminal ? slave : screenPipe[1], 1);
            dup2(slave, 2);
            close(master);
            close(slave);
            if (chdir(dir.path.c_str()) != 0) _exit(127);
            execProgram(args);
        }
        if (screenKind != Screen::terminal) close(screenPipe[1]);
        if (screenKind == Screen::throughCat) close(screenPipe[0]);
    }

    // As a shell with job control runs a program: in a process group of its
    // own that the terminal reads for, under a parent in the same session (in
    // a group without one the stop signals would be discarded). `child` is
    // that parent, which ends with the program's status once every process of
    // the job has ended; `job` the program. With `shape.throughCat` the job is
    // a pipeline of two in one group, as a shell runs `kestrane | cat`: the
    // program's output piped to `cat` (`other`), which writes to the
    // terminal. The parent reports on `reports` the two numbers (-1 for no
    // `cat`), then 'S' and 'C' for each stop and continue of the program, 's'
    // and 'c' for those of `cat`. With `shape.stopIgnored` the program starts
    // with SIGTSTP ignored.
    void startJob(const std::vector<std::string>& args, JobShape shape = {}) {
        struct winsize size = {24, 80, 0, 0};
        ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, &size), 0);
        ASSERT_EQ(tcgetattr(slave, &before), 0);
        int report[2];
        ASSERT_EQ(pipe(report), 0);
        child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            close(report[0]);
            close(master);
            setsid();
            ioctl(slave, TIOCSCTTY, 0);
            rlimit noCore{0, 0};
            setrlimit(RLIMIT_CORE, &noCore);
            int screenPipe[2] = {-1, -1};
            if (shape.throughCat && pipe(screenPipe) != 0) _exit(124);
            pid_t program = fork();
            if (program == 0) {
                // The terminal reads for the new group; SIGTTOU held back
                // while it is given, as a shell does.
                setpgid(0, 0);
                sigset_t ttou;
                sigset_t saved;
                sigemptyset(&ttou);
                sigaddset(&ttou, SIGTTOU);
                sigprocmask(SIG_BLOCK, &ttou, &saved);
                tcsetpgrp(slave, getpid());
                sigprocmask(SIG_SETMASK, &saved, nullptr);
                if (shape.stopIgnored) signal(SIGTSTP, SIG_IGN);
                close(report[1]);
                dup2(slave, 0);
                dup2(shape.throughCat ? screenPipe[1] : slave, 1);
                dup2(slave, 2);
                close(slave);
                if (shape.throughCat) {
                    close(screenPipe[0]);
                    close(screenPipe[1]);
                }
                if (chdir(dir.path.c_str()) != 0) _exit(127);
                execProgram(args);
            }
            setpgid(program, program);
            pid_t cat = shape.throughCat ? fork() : -1;
            if (cat == 0) {
                setpgid(0, program);
                close(report[1]);
                dup2(screenPipe[0], 0);
                dup2(slave, 1);
                close(slave);
                close(screenPipe[0]);
                close(screenPipe[1]);
                execlp("cat", "cat", static_cast<char*>(nullptr));
                _exit(127);
            }
            if (shape.throughCat) {
                setpgid(cat, program);
                close(screenPipe[0]);
                close(screenPipe[1]);
            }
            pid_t numbers[2] = {program, cat};
            if (write(report[1], numbers, sizeof numbers) != sizeof numbers) _exit(126);
            int programStatus = 125;
            for (int running = shape.throughCat ? 2 : 1; running > 0;) {
                int status = 0;
                pid_t which = waitpid(-program, &status, WUNTRACED | WCONTINUED);
                if (which < 0) {
                    if (errno == EINTR) continue;
                    _exit(125);
                }
                char event = WIFSTOPPED(status) ? 'S' : WIFCONTINUED(status) ? 'C' : 0;
                if (event == 0) {
                    --running;
                    if (which == program) {
                        programStatus = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
                    }
                    continue;
                }
                if (which == cat) event = static_cast<char>(event - 'A' + 'a');
                if (write(report[1], &event, 1) != 1) _exit(126);
            }
            _exit(programStatus);
        }
        close(report[1]);
        reports = report[0];
        struct pollfd request = {reports, POLLIN, 0};
        ASSERT_EQ(poll(&request, 1, kWaitMs), 1);
        pid_t numbers[2] = {-1, -1};
        ASSERT_EQ(read(reports, numbers, sizeof numbers), static_cast<ssize_t>(sizeof numbers));
        job = numbers[0];
        other = numbers[1];
    }

    // The next `count` reports, sorted (those that come within kWaitMs);
    // with `count` 0, those that come within a short while.
    std::string nextReports(std::size_t count) {
        std::string events;
        struct pollfd request = {reports, POLLIN, 0};
        char event = 0;
        const int waitMs = count == 0 ? 300 : kWaitMs;
        while ((count == 0 || events.size() < count) && poll(&request, 1, waitMs) == 1 &&
               read(reports, &event, 1) == 1) {
            events += event;
        }
        std::sort(events.begin(), events.end());
        return events;
    }

    // The next report of the job's parent: 'S' stopped, 'C' continued; 0
    // when none comes in time.
    char nextReport() {
        const std::string event = nextReports(1);
        return event.empty() ? 0 : event[0];
    }

    // Reads what the program writes until `text` stands on the screen behind
    // `from`; false after kWaitMs.
    bool waitFor(const std::string& text, std::size_t from = 0) {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kWaitMs);
        while (screen.find(text, from) == std::string::npos) {
            auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0 || !readSome(static_cast<int>(left.count()))) return false;
        }
        return true;
    }

    bool readSome(int waitMs) {
        struct pollfd request = {master, POLLIN, 0};
        if (poll(&request, 1, waitMs) <= 0) return false;
        char buffer[1024];
        ssize_t got = read(master, buffer, sizeof buffer);
        if (got <= 0) return false;
        screen.append(buffer, static_cast<std::size_t>(got));
        return true;
    }

    void type(const std::string& keys) {
        ASSERT_EQ(write(master, keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
    }

    // The exit status (128 + signal for a signal), reading the screen meanwhile;
    // -1 when the program does not end in time.
    int waitForExit(bool readScreen = true) {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kWaitMs);
        while (std::chrono::steady_clock::now() < deadline) {
            int status = 0;
            pid_t done = waitpid(child, &status, WNOHANG);
            if (done == child) {
                child = -1;
                while (readSome(0)) {
                }
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            }
            if (readScreen) {
                readSome(20);
            } else {
                usleep(20000);
            }
        }
        return -1;
    }

    bool isRaw() {
        struct termios now {};
        tcgetattr(slave, &now);
        return (now.c_lflag & (ECHO | ICANON | ISIG)) == 0;
    }

    bool processesOutput() {
        struct termios now {};
        tcgetattr(slave, &now);
        return (now.c_oflag & OPOST) != 0;
    }

    void expectModeRestored() {
        struct termios after {};
        ASSERT_EQ(tcgetattr(slave, &after), 0);
        EXPECT_EQ(after.c_iflag, before.c_iflag);
        EXPECT_EQ(after.c_oflag, before.c_oflag);
        EXPECT_EQ(after.c_lflag, before.c_lflag);
        EXPECT_EQ(after.c_cflag, before.c_cflag);
        EXPECT_EQ(after.c_cc[VMIN], before.c_cc[VMIN]);
        EXPECT_EQ(after.c_cc[VTIME], before.c_cc[VTIME]);
    }

    TempDir dir;
    int master = -1;
    int slave = -1;
    pid_t child = -1;
    pid_t job = -1;    // the program, when run as a job
    pid_t other = -1;  // the other process of a pipeline job
    int reports = -1;  // the job's stops and continues
    struct termios before {};
    std::string screen;
};

TEST_F(Terminal, KeysAreEditedAsTypedAndCtrlCEndsTheRun) {
    start({});
    const std::string inputQuestion = dialogue::kInputQuestion;
    ASSERT_TRUE(waitFor(inputQuestion)) << screen;
    EXPECT_EQ(screen, shown(dialogue::kBanner) + inputQuestion) << "bytes as the terminal shows them";
    EXPECT_TRUE(isRaw()) << "no echo, no line buffering, no signal keys";
    std::size_t answer = screen.size();

    // clang-format off
    type("\x7f" "PIX");  // Backspace on the empty line does nothing
    ASSERT_TRUE(waitFor("PIX", answer)) << screen;
    type("\x7f");  // Backspace arrives as DEL
    ASSERT_TRUE(waitFor("PIX\b \b", answer)) << screen;
    type("\x1b[A" "\x1bOP" "\x1b[15~" "C");  // cursor up, F1 and F5 are swallowed whole
    ASSERT_TRUE(waitFor("C", answer + 6)) << screen;
    EXPECT_EQ(screen.substr(answer), "PIX\b \bC");
    type("\r");
    const std::string outputQuestion = dialogue::kOutputQuestion;
    ASSERT_TRUE(waitFor("\r\n" + outputQuestion, answer)) << screen;

    answer = screen.size();
    type("\x1b");  // a lone Escape key is a control character: ignored
    usleep(200 * 1000);
    type("\xc3\xaf");
    ASSERT_TRUE(waitFor("\xc3\xaf", answer)) << screen;
    type("\x7f" "OUT\r");  // Backspace takes the whole two-byte character
    // clang-format on
    ASSERT_TRUE(waitFor(dialogue::kOptionQuestion, answer)) << screen;
    EXPECT_EQ(screen.substr(answer, 10), "\xc3\xaf\b \bOUT\r\n");

    type("B\x03");
    EXPECT_EQ(waitForExit(), 0) << screen;
    EXPECT_TRUE(screen.ends_with("B\r\n")) << "the shell prompt starts on a line of its own";
    EXPECT_FALSE(std::filesystem::exists(dir.file("OUT.QVF"))) << "no output after Ctrl-C";
    EXPECT_FALSE(std::filesystem::exists(dir.file("OUT.TMP")));
    expectModeRestored();
}

TEST_F(Terminal, ModeIsRestoredOnEveryWayOut) {
    struct Case {
        const char* name;
        std::vector<std::string> args;
        const char* keys;  // typed at the option question
        int signal;        // or sent there
        int status;
    };
    const Case cases[] = {
        {"normal end", {"PIC", "OUT", "R"}, nullptr, 0, 0},
        {"fatal error", {"NOPIC", "OUT", "U"}, nullptr, 0, 1},
        {"Ctrl-C", {"PIC", "OUT"}, "\x03", 0, 0},
        {"an answer, then the end", {"PIC", "OUT"}, "r\r", 0, 0},
        {"SIGTERM", {"PIC", "OUT"}, nullptr, SIGTERM, 128 + SIGTERM},
        {"SIGHUP", {"PIC", "OUT"}, nullptr, SIGHUP, 128 + SIGHUP},
        {"SIGINT", {"PIC", "OUT"}, nullptr, SIGINT, 128 + SIGINT},
        {"SIGXCPU", {"PIC", "OUT"}, nullptr, SIGXCPU, 128 + SIGXCPU},
        {"SIGUSR1", {"PIC", "OUT"}, nullptr, SIGUSR1, 128 + SIGUSR1},
        {"SIGUSR2", {"PIC", "OUT"}, nullptr, SIGUSR2, 128 + SIGUSR2},
        {"SIGALRM", {"PIC", "OUT"}, nullptr, SIGALRM, 128 + SIGALRM},
        {"SIGVTALRM", {"PIC", "OUT"}, nullptr, SIGVTALRM, 128 + SIGVTALRM},
        {"SIGPROF", {"PIC", "OUT"}, nullptr, SIGPROF, 128 + SIGPROF},
        {"SIGIO", {"PIC", "OUT"}, nullptr, SIGIO, 128 + SIGIO},
        {"SIGSYS", {"PIC", "OUT"}, nullptr, SIGSYS, 128 + SIGSYS},
#if !defined(__SANITIZE_ADDRESS__)
        // Under the sanitizers these are the sanitizer's to report.
        {"SIGSEGV", {"PIC", "OUT"}, nullptr, SIGSEGV, 128 + SIGSEGV},
        {"SIGBUS", {"PIC", "OUT"}, nullptr, SIGBUS, 128 + SIGBUS},
        {"SIGFPE", {"PIC", "OUT"}, nullptr, SIGFPE, 128 + SIGFPE},
        {"SIGILL", {"PIC", "OUT"}, nullptr, SIGILL, 128 + SIGILL},
        {"SIGABRT", {"PIC", "OUT"}, nullptr, SIGABRT, 128 + SIGABRT},
        {"SIGTRAP", {"PIC", "OUT"}, nullptr, SIGTRAP, 128 + SIGTRAP},
#endif
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(dir.file("OUT.QVF"));
        start(c.args);
        if (c.args.size() == 2) {
            ASSERT_TRUE(waitFor(dialogue::kOptionQuestion)) << screen;
            EXPECT_TRUE(isRaw());
            if (c.keys != nullptr) type(c.keys);
            if (c.signal != 0) kill(child, c.signal);
        }
        EXPECT_EQ(waitForExit(), c.status) << screen;
        expectModeRestored();
        EXPECT_FALSE(std::filesystem::exists(dir.file("OUT.TMP"))) << "the temporary file is removed";
        stop();
    }
}

// At a terminal a command-line word that its question refuses changes
// nothing of the dialogue: the refusal is shown, the same question reads the
// keyboard, and no line goes to standard error (the terminal here).
TEST_F(Terminal, ARefusedWordLeavesItsQuestionToTheKeyboard) {
    const std::string optionQuestion = dialogue::kOptionQuestion;
    const std::string factorQuestion = "  Enter a number > 1.00 and < 10:  ";
    struct Case {
        const char* name;
        std::vector<std::string> args;
        std::string refused;   // the word's echo and its refusal
        std::string question;  // asked again after it
        const char* keys;
    };
    const Case cases[] = {
        {"no option, and longer than every option",
         {"PIC", "OUT", "BUGS"},
         shown(optionQuestion + "BUGS\n\n  PIC.QVF is a 2 color picture.\n"),
         optionQuestion,
         "r\r"},
        {"a factor above the limit",
         {"PIC", "OUT", "EB", "12"},
         shown(factorQuestion + "12\n  Input greater than 9.99.\n  You may quit by entering Ctrl-C.\n\n"),
         factorQuestion,
         "2\r"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(dir.file("OUT.QVF"));
        start(c.args);
        ASSERT_TRUE(waitFor(c.refused)) << screen;
        ASSERT_TRUE(waitFor(c.question, screen.find(c.refused) + c.refused.size())) << screen;
        EXPECT_TRUE(isRaw()) << "the question reads a key";
        type(c.keys);
        EXPECT_EQ(waitForExit(), 0) << screen;
        EXPECT_EQ(screen.find("kestrane:"), std::string::npos) << screen;
        EXPECT_TRUE(std::filesystem::exists(dir.file("OUT.QVF")));
        expectModeRestored();
        stop();
    }
}

// The emulator keeps the real-time signals for its own use: tested natively only.
TEST_F(Terminal, ModeIsRestoredAfterARealTimeSignalAtAQuestion) {
#if defined(KESTRANE_EMULATOR)
    GTEST_SKIP() << "ModeIsRestoredAfterARealTimeSignalAtAQuestion: the emulator keeps the real-time signals";
#endif
    for (int signalNumber : {SIGRTMIN, SIGRTMAX}) {
        SCOPED_TRACE(signalNumber);
        std::filesystem::remove(dir.file("OUT.QVF"));
        start({"PIC", "OUT"});
        ASSERT_TRUE(waitFor(dialogue::kOptionQuestion)) << screen;
        EXPECT_TRUE(isRaw());
        kill(child, signalNumber);
        EXPECT_EQ(waitForExit(), 128 + signalNumber) << screen;
        expectModeRestored();
        EXPECT_FALSE(std::filesystem::exists(dir.file("OUT.TMP"))) << "the temporary file is removed";
        stop();
    }
}

// While the questions are asked the keys are raw but the output is processed:
// each line feed shows as a new line, whether the program writes to the
// terminal or through a pipe to a program that does (`kestrane | cat`).
TEST_F(Terminal, LineFeedsShowAsNewLinesWhileKeysAreRaw) {
    for (Screen screenKind : {Screen::terminal, Screen::throughCat}) {
        SCOPED_TRACE(screenKind == Screen::terminal ? "at the terminal" : "through cat");
        start({}, screenKind);
        const std::string inputQuestion = dialogue::kInputQuestion;
        ASSERT_TRUE(waitFor(inputQuestion)) << screen;
        EXPECT_TRUE(isRaw());
        EXPECT_TRUE(processesOutput());
        type("?\r");
        std::string expected =
            shown(dialogue::kBanner) + inputQuestion + "?\r\n" + shown(dialogue::helpText()) + inputQuestion;
        ASSERT_TRUE(waitFor(expected)) << screen;
        EXPECT_EQ(screen, expected);
        EXPECT_TRUE(isRaw());
        type("\x03");
        EXPECT_EQ(waitForExit(), 0) << screen;
        ASSERT_TRUE(waitFor(expected + "\r\n")) << "the last line break too";
        EXPECT_EQ(screen.find("\n\r"), std::string::npos) << "no line starts with a carriage return";
        expectModeRestored();
        stop();
    }
}

// The input reaches the program only as fast as the test writes it: the
// conversion waits for lines that never come, as a long one would, until
// Ctrl-C interrupts it.
TEST_F(Terminal, CtrlCDuringAConversionInterruptsIt) {
    writeFileBytes(dir.file("OUT.QVF"), Bytes{'o', 'l', 'd'});
    SlowInput slow;
    ASSERT_FALSE(slow.path.empty());
    start({slow.path, "OUT.QVF", "R"});
    Bytes picture = encodePicture(makePicture(1, 1, 100, 2000, 13, dialogue::patternFill));
    ASSERT_GT(picture.size(), 4000u);
    ASSERT_TRUE(slow.write(picture.data(), 2000));  // the header and some lines
    ASSERT_TRUE(waitFor(dialogue::kOverwriteQuestion)) << screen;
    type("y\r");
    ASSERT_TRUE(waitFor("  Converting " + slow.path + " to OUT.QVF")) << screen;
    usleep(100 * 1000);
    EXPECT_FALSE(isRaw()) << "the terminal is in its own mode during the conversion";
    type("\x03");
    EXPECT_EQ(waitForExit(), 128 + SIGINT) << screen;
    expectModeRestored();
    EXPECT_FALSE(std::filesystem::exists(dir.file("OUT.TMP")));
    EXPECT_EQ(readFileBytes(dir.file("OUT.QVF")), (Bytes{'o', 'l', 'd'}));
}

// The console calls themselves, in a child process whose standard input is a
// pseudo-terminal: what waits behind a cursor key is flushed too, DEL is
// backspace, a swallowed key delivers nothing.
TEST(TerminalKeys, FlushAndKeysAtATerminal) {
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        int master = -1;
        int slave = -1;
        if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) _exit(failed(Step::openPseudoTerminal));
        dup2(slave, STDIN_FILENO);
        startConsole(ConsoleSetup{});
        auto typeAndWait = [&](const char* keys) {
            if (write(master, keys, strlen(keys)) < 0) _exit(failed(Step::typeKeys));
            struct pollfd request = {STDIN_FILENO, POLLIN, 0};
            if (poll(&request, 1, kWaitMs) != 1) _exit(failed(Step::keysArrive));
        };
        // clang-format off
        typeAndWait("\x1b[A" "XY");
        flushKeyboard();
        struct pollfd request = {STDIN_FILENO, POLLIN, 0};
        if (poll(&request, 1, 100) != 0) _exit(failed(Step::keysBehindACursorKeyFlushed));
        typeAndWait("\x7f");
        if (platform.readKey() != 8) _exit(failed(Step::deleteIsBackspace));
        typeAndWait("\x1b[B" "Q");
        // clang-format on
        if (platform.readKey() != 'Q') _exit(failed(Step::keyAfterACursorKeyRead));
        if (platform.pollKey() != kNoKey) _exit(failed(Step::nothingLeftWaiting));
        stopConsole();
        _exit(failed(Step::passed));
    }
    EXPECT_EQ(stepOf(waitBounded(child, kWaitMs)), "passed");
}

TEST_F(Terminal, ClosedScreenPipeLeavesTheModeAsItWas) {
    start({}, Screen::closedPipe);
    EXPECT_EQ(waitForExit(), 128 + SIGPIPE);
    expectModeRestored();
}

TEST_F(Terminal, SignalEndsTheRunEvenWhenTheScreenIsBlocked) {
    start({});
    ASSERT_TRUE(waitFor(dialogue::kInputQuestion)) << screen;
    // Help after help, never read: the program's writes fill the terminal and block.
    std::string keys;
    for (int i = 0; i < 200; ++i) keys += "?\r";
    type(keys);
    usleep(300000);
    kill(child, SIGTERM);
    EXPECT_EQ(waitForExit(false), 128 + SIGTERM);
    expectModeRestored();
}

// Ctrl-D ends the input where a terminal in its own mode would end it: on
// an empty line. Elsewhere it is a control character like the others.
TEST_F(Terminal, CtrlDOnAnEmptyAnswerEndsTheInput) {
    start({});
    ASSERT_TRUE(waitFor(dialogue::kInputQuestion)) << screen;
    std::size_t answer = screen.size();
    // clang-format off
    type("PI\x04" "C");
    ASSERT_TRUE(waitFor("PIC", answer)) << "ignored after typed characters: " << screen;
    type("\x7f\x7f\x7f" "\x04");  // the line erased is empty again
    // clang-format on
    EXPECT_EQ(waitForExit(), 1) << screen;
    const std::string erased = "PIC\b \b\b \b\b \b";
    EXPECT_EQ(screen.substr(answer, erased.size() + 2), erased + "\r\n") << "a line break after the question";
    expectModeRestored();
}

// Ctrl-Z and the stop signals at a question: stopped, the terminal is in its
// own mode; continued, the keys are raw again and the question stands again
// on a new line with what was typed, and the answer goes on.
TEST_F(Terminal, StopAtAQuestionGivesTheTerminalBackUntilTheContinue) {
    struct Case {
        const char* name;
        const char* key;  // typed to stop
        int signal;       // or sent
    };
    const Case cases[] = {
        {"Ctrl-Z", "\x1a", 0},
        {"SIGTSTP", nullptr, SIGTSTP},
        {"SIGTTIN", nullptr, SIGTTIN},
        {"SIGTTOU", nullptr, SIGTTOU},
    };
    const std::string inputQuestion = dialogue::kInputQuestion;
    const std::string outputQuestion = dialogue::kOutputQuestion;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        startJob({});
        ASSERT_TRUE(waitFor(inputQuestion)) << screen;
        ASSERT_TRUE(isRaw());
        type("PI");
        ASSERT_TRUE(waitFor(inputQuestion + "PI")) << screen;
        if (c.key != nullptr) type(c.key);
        if (c.signal != 0) kill(job, c.signal);
        ASSERT_EQ(nextReport(), 'S') << "stopped";
        expectModeRestored();
        std::size_t stoppedAt = screen.size();
        kill(job, SIGCONT);
        ASSERT_EQ(nextReport(), 'C') << "continued";
        ASSERT_TRUE(waitFor("\r\n" + inputQuestion + "PI", stoppedAt)) << screen;
        EXPECT_EQ(screen.substr(stoppedAt), "\r\n" + inputQuestion + "PI") << "shown once again, nothing more";
        EXPECT_TRUE(isRaw());
        type("C\r");
        ASSERT_TRUE(waitFor("PIC\r\n" + outputQuestion, stoppedAt)) << screen;
        type("\x03");
        EXPECT_EQ(waitForExit(), 0) << screen;
        expectModeRestored();
        stop();
    }
}

// Ctrl-Z at a question stops the whole job, as the terminal in its own mode
// would: the program and the program its output is piped through (`kestrane
// | cat`, one process group), so that the shell sees the job stopped and
// takes the terminal back; continued, as by `fg`, the question stands again.
// SIGTSTP from outside stops the program alone; with SIGTSTP ignored at
// start, Ctrl-Z stops nothing.
TEST_F(Terminal, CtrlZStopsTheWholeJob) {
    struct Case {
        const char* name;
        bool stopIgnored;
        const char* key;    // typed to stop
        int signal;         // or sent to the program
        std::string stops;  // the reports: 'S' the program, 's' cat
    };
    const Case cases[] = {
        {"Ctrl-Z", false, "\x1a", 0, "Ss"},
        {"SIGTSTP from outside", false, nullptr, SIGTSTP, "S"},
        {"Ctrl-Z with SIGTSTP ignored", true, "\x1a", 0, ""},
    };
    const std::string inputQuestion = dialogue::kInputQuestion;
    const std::string outputQuestion = dialogue::kOutputQuestion;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        startJob({}, {true, c.stopIgnored});
        ASSERT_TRUE(waitFor(inputQuestion)) << screen;
        ASSERT_TRUE(isRaw());
        type("PI");
        ASSERT_TRUE(waitFor(inputQuestion + "PI")) << screen;
        std::size_t stoppedAt = screen.size();
        if (c.key != nullptr) type(c.key);
        if (c.signal != 0) kill(job, c.signal);
        EXPECT_EQ(nextReports(c.stops.size()), c.stops) << "stopped";
        EXPECT_EQ(nextReports(0), "") << "nothing else stops";
        if (c.stops.empty()) {
            EXPECT_TRUE(isRaw()) << "the keys stay raw";
        } else {
            expectModeRestored();
            std::string continues = c.stops;
            std::replace(continues.begin(), continues.end(), 'S', 'C');
            std::replace(continues.begin(), continues.end(), 's', 'c');
            killpg(job, SIGCONT);
            EXPECT_EQ(nextReports(continues.size()), continues) << "continued";
            ASSERT_TRUE(waitFor("\r\n" + inputQuestion + "PI", stoppedAt)) << screen;
        }
        readSome(100);
        EXPECT_EQ(screen.substr(stoppedAt), c.stops.empty() ? "" : "\r\n" + inputQuestion + "PI")
            << "shown once again after a stop, else nothing";
        EXPECT_TRUE(isRaw());
        type("C\r");
        ASSERT_TRUE(waitFor("C\r\n" + outputQuestion, stoppedAt)) << screen;
        type("\x03");
        EXPECT_EQ(waitForExit(), 0) << screen;
        expectModeRestored();
        stop();
    }
}

// The states of the processes of a process group ('T' stopped), from /proc.
std::string statesOfGroup(pid_t group) {
    std::string states;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        // A process of another test may end meanwhile: its file is then gone.
        FILE* file = std::fopen((entry.path().string() + "/stat").c_str(), "r");
        if (file == nullptr) continue;
        char line[1024] = {};
        bool read = std::fgets(line, sizeof line, file) != nullptr;
        std::fclose(file);
        if (!read) continue;
        const std::string text = line;
        // "PID (NAME) STATE PARENT GROUP ...": the name may hold anything.
        std::size_t afterName = text.rfind(')');
        if (afterName == std::string::npos || afterName + 2 >= text.size()) continue;
        char state = text[afterName + 2];
        int parent = 0;
        int itsGroup = 0;
        if (std::sscanf(text.c_str() + afterName + 3, " %d %d", &parent, &itsGroup) != 2) continue;
        if (itsGroup == group) states += state;
    }
    return states;
}

// The shell's view of Ctrl-Z in `kestrane | tee log`: an interactive shell
// with job control reports the job stopped and shows its prompt, both of the
// job's processes are stopped, `jobs` lists them, and `fg` brings the
// question back; the run then ends as usual, with status 0.
TEST_F(Terminal, ShellSeesTheWholeJobStoppedByCtrlZ) {
    if (!std::filesystem::exists("/bin/bash")) {
        GTEST_SKIP() << "ShellSeesTheWholeJobStoppedByCtrlZ: no /bin/bash to run the job";
    }
    struct winsize size = {24, 200, 0, 0};
    ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, &size), 0);
    child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        setsid();
        ioctl(slave, TIOCSCTTY, 0);
        dup2(slave, 0);
        dup2(slave, 1);
        dup2(slave, 2);
        close(master);
        close(slave);
        if (chdir(dir.path.c_str()) != 0) _exit(127);
        setenv("PS1", "$ ", 1);
        setenv("TERM", "dumb", 1);
        setenv("INPUTRC", "/dev/null", 1);
        setenv("HISTFILE", "/dev/null", 1);
        unsetenv("PROMPT_COMMAND");
        execl("/bin/bash", "bash", "--norc", "--noprofile", "-i", static_cast<char*>(nullptr));
        _exit(127);
    }
    ASSERT_TRUE(waitFor("$ ")) << screen;
    const std::string inputQuestion = dialogue::kInputQuestion;
    type(programCommandLine() + " | tee log\r");
    ASSERT_TRUE(waitFor(inputQuestion)) << screen;
    const pid_t group = tcgetpgrp(master);
    ASSERT_GT(group, 0);
    ASSERT_EQ(statesOfGroup(group).size(), 2u) << "the program and tee in one group";
    type("PI");
    ASSERT_TRUE(waitFor(inputQuestion + "PI")) << screen;

    std::size_t stoppedAt = screen.size();
    type("\x1a");
    ASSERT_TRUE(waitFor("Stopped", stoppedAt)) << screen;
    ASSERT_TRUE(waitFor("\r\n$ ", screen.find("Stopped", stoppedAt))) << "the shell's prompt: " << screen;
    EXPECT_EQ(statesOfGroup(group), "TT") << "both processes stopped";
    EXPECT_NE(tcgetpgrp(master), group) << "the shell has the terminal back";
    std::size_t listedAt = screen.size();
    type("jobs -l\r");
    ASSERT_TRUE(waitFor("| tee log\r\n$ ", listedAt)) << screen;
    EXPECT_NE(screen.find("Stopped", listedAt), std::string::npos) << screen;

    std::size_t continuedAt = screen.size();
    type("fg\r");
    ASSERT_TRUE(waitFor("\r\n" + inputQuestion + "PI", continuedAt)) << "the question again: " << screen;
    EXPECT_EQ(tcgetpgrp(master), group);
    std::string states = statesOfGroup(group);
    EXPECT_EQ(states.find('T'), std::string::npos) << states;
    type("\x03");
    std::size_t endedAt = screen.size();
    ASSERT_TRUE(waitFor("\r\n$ ", endedAt)) << screen;
    type("echo \"status $?\"\r");
    EXPECT_TRUE(waitFor("status 0\r\n", endedAt)) << screen;
    type("exit\r");
    EXPECT_EQ(waitForExit(), 0) << screen;
}

// A stop during a conversion just stops it: the terminal is in its own mode
// already, nothing is shown again, and the temporary file stays. The input is
// a second terminal, raw, that the test feeds: read as it stands, never
// copied first, it keeps the conversion waiting for bytes as a long one would.
TEST_F(Terminal, StopDuringAConversionOnlyPausesIt) {
    int feed = -1;
    int feedEnd = -1;
    ASSERT_EQ(openpty(&feed, &feedEnd, nullptr, nullptr, nullptr), 0);
    fcntl(feed, F_SETFD, FD_CLOEXEC);
    fcntl(feedEnd, F_SETFD, FD_CLOEXEC);
    struct termios raw {};
    tcgetattr(feedEnd, &raw);
    cfmakeraw(&raw);
    tcsetattr(feedEnd, TCSANOW, &raw);
    startJob({ttyname(feedEnd), "OUT.QVF", "R"});
    Bytes picture = encodePicture(makePicture(1, 1, 100, 2000, 13, dialogue::patternFill));
    ASSERT_EQ(write(feed, picture.data(), 2000), 2000);
    ASSERT_TRUE(waitFor("  Converting ")) << screen;
    ASSERT_TRUE(waitFor("OUT.QVF\r\n", screen.find("  Converting "))) << screen;
    usleep(100 * 1000);
    ASSERT_FALSE(isRaw());
    std::size_t stoppedAt = screen.size();
    for (int signal : {SIGTSTP, SIGTTOU}) {
        SCOPED_TRACE(signal);
        kill(job, signal);
        ASSERT_EQ(nextReport(), 'S');
        expectModeRestored();
        EXPECT_TRUE(std::filesystem::exists(dir.file("OUT.TMP"))) << "a stop removes no file";
        kill(job, SIGCONT);
        ASSERT_EQ(nextReport(), 'C');
        usleep(100 * 1000);
        EXPECT_FALSE(isRaw());
        EXPECT_TRUE(std::filesystem::exists(dir.file("OUT.TMP")));
    }
    ASSERT_EQ(write(feed, picture.data() + 2000, 1000), 1000);  // it still reads
    type("\x03");
    EXPECT_EQ(waitForExit(), 128 + SIGINT) << screen;
    // Nothing shown again: after the stops only the terminal's own echo of
    // Ctrl-C and the program's line break.
    std::string after = screen.substr(stoppedAt);
    if (after.starts_with("^C")) after.erase(0, 2);
    EXPECT_EQ(after, "\r\n");
    expectModeRestored();
    EXPECT_FALSE(std::filesystem::exists(dir.file("OUT.TMP")));
    EXPECT_FALSE(std::filesystem::exists(dir.file("OUT.QVF")));
    close(feed);
    close(feedEnd);
}

// Runs `body` in a child process on a fresh pseudo-terminal; its exit status
// (a Step, or 128 + signal), or -1 when it does not end in time. With `controlling`, the terminal is the
// child's own (/dev/tty); standard input, output and error are the body's to set.
int onTerminal(bool controlling, const std::function<int(int master, int slave)>& body) {
    pid_t child = fork();
    if (child == 0) {
        int master = -1;
        int slave = -1;
        if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) _exit(failed(Step::openPseudoTerminal));
        setsid();
        if (controlling && ioctl(slave, TIOCSCTTY, 0) != 0) _exit(failed(Step::takeTheTerminal));
        _exit(body(master, slave));
    }
    return waitBounded(child, kWaitMs);
}

bool rawAt(int descriptor) {
    struct termios now {};
    tcgetattr(descriptor, &now);
    return (now.c_lflag & (ECHO | ICANON | ISIG)) == 0;
}

// Where the keys come from and the dialogue goes, as the console is set up.
TEST(ConsoleSetups, KeysAndDialogueGoWhereTheSetupSays) {
    // Batch: no key is read and the terminal keeps its mode.
    // clang-format off
    EXPECT_EQ(stepOf(onTerminal(true, [](int master, int slave) {
        dup2(slave, STDIN_FILENO);
        ConsoleSetup setup;
        setup.batch = true;
        startConsole(setup);
        if (rawAt(slave)) return failed(Step::terminalKeepsItsModeUnderBatch);
        if (write(master, "k\n", 2) != 2) return failed(Step::typeKeys);
        if (platform.pollKey() != kNoKey) return failed(Step::noKeyReadUnderBatch);
        if (platform.readKey() != kInputEnded) return failed(Step::inputEndsUnderBatch);
        stopConsole();
        char waiting = 0;
        if (read(slave, &waiting, 1) != 1 || waiting != 'k') return failed(Step::typedKeysLeftUnread);
        return failed(Step::passed);
    })), "passed") << "batch";

    // The picture on standard input: the keys from the terminal by its name,
    // raw, and its mode back at the end.
    EXPECT_EQ(stepOf(onTerminal(true, [](int master, int slave) {
        int feed[2];
        if (pipe(feed) != 0) return failed(Step::makePipes);
        dup2(feed[0], STDIN_FILENO);
        if (write(feed[1], "picture", 7) != 7) return failed(Step::writePicture);
        ConsoleSetup setup;
        setup.pictureOnStandardInput = true;
        startConsole(setup);
        if (!rawAt(slave)) return failed(Step::terminalRawAtTheQuestions);
        if (write(master, "q", 1) != 1) return failed(Step::typeKeys);
        if (platform.readKey() != 'q') return failed(Step::keyReadFromTheTerminal);
        stopConsole();
        if (rawAt(slave)) return failed(Step::terminalModeRestored);
        char first = 0;
        if (read(STDIN_FILENO, &first, 1) != 1 || first != 'p') return failed(Step::pictureLeftUntouched);
        return failed(Step::passed);
    })), "passed") << "picture on standard input, at a terminal";

    // ... and without a terminal every key is the end of the input.
    EXPECT_EQ(stepOf(onTerminal(false, [](int, int) {
        int feed[2];
        if (pipe(feed) != 0) return failed(Step::makePipes);
        dup2(feed[0], STDIN_FILENO);
        if (write(feed[1], "picture", 7) != 7) return failed(Step::writePicture);
        ConsoleSetup setup;
        setup.pictureOnStandardInput = true;
        startConsole(setup);
        if (platform.readKey() != kInputEnded) return failed(Step::inputEndsWithoutATerminal);
        if (platform.pollKey() != kNoKey) return failed(Step::nothingLeftWaiting);
        stopConsole();
        return failed(Step::passed);
    })), "passed") << "picture on standard input, no terminal";

    // The dialogue on standard error, from its first byte.
    EXPECT_EQ(stepOf(onTerminal(false, [](int, int) {
        int out[2];
        int err[2];
        if (pipe(out) != 0 || pipe(err) != 0) return failed(Step::makePipes);
        dup2(out[1], STDOUT_FILENO);
        dup2(err[1], STDERR_FILENO);
        ConsoleSetup setup;
        setup.dialogueToErrors = true;
        startConsole(setup);
        platform.writeConsole("ask", 3);
        platform.writeErrors("why", 3);
        stopConsole();
        close(STDOUT_FILENO);
        close(STDERR_FILENO);
        close(out[1]);
        close(err[1]);
        char bytes[16] = {};
        if (read(err[0], bytes, sizeof bytes) != 6 || std::strcmp(bytes, "askwhy") != 0) {
            return failed(Step::dialogueOnStandardError);
        }
        if (read(out[0], bytes, sizeof bytes) != 0) return failed(Step::nothingOnStandardOutput);
        return failed(Step::passed);
    })), "passed") << "dialogue to standard error";
    // clang-format on
}

// The line editor's side of the two keys, against the in-memory console:
// what a continue shows again, and where Ctrl-D ends the input.
TEST(StopAndEndKeys, LineEditorShowsTheLineAgainAndEndsAtCtrlD) {
    struct Case {
        const char* name;
        const char* prompt;
        std::string keys;
        std::vector<std::size_t> resumes;  // after this many keys
        int status;                        // -1: the line is read
        std::string stored;
        std::string screen;
    };
    // clang-format off
    const Case cases[] = {
        {"continued with a prompt", "  Name:  ", "AB\bC\r", {3, 4}, -1, "AC", "AB\b \b\n  Name:  A" "C\n  Name:  AC"},
        {"continued without one", nullptr, "xy\r", {2}, -1, "xy", "xy\nxy"},
        {"continued before any key", "  Q:  ", "z\r", {0}, -1, "z", "\n  Q:  z"},
        {"Ctrl-D on an empty line", nullptr, "\x04" "A\r", {}, kExitFailure, "", "\n"},
        {"Ctrl-D inside a line is ignored", nullptr, "A\x04" "B\r", {}, -1, "AB", "AB"},
        {"Ctrl-D once the line is erased", nullptr, "A\b\x04", {}, kExitFailure, "", "A\b \b\n"},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeWorld& world = installFakePlatform();
        world.keys = c.keys;
        world.resumes = c.resumes;
        Console console;
        console.prompt = c.prompt;
        int status = -1;
        try {
            readLine(console, 64);
        } catch (const ProgramExit& exit) {
            status = exit.status;
        }
        EXPECT_EQ(status, c.status);
        if (c.status == -1) {
            EXPECT_EQ(std::string(console.typed.typedText, console.typed.typedCount), c.stored);
        }
        EXPECT_EQ(world.screen, c.screen);
    }
    restorePlatform();
}

}  // namespace
