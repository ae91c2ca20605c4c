/*
 * Runs a program as a child process in a given folder and hands back its exit status and what it
 * printed. The run functions narrow down to one that forks, redirects the three standard streams
 * to files and then replaces the child through the exec helper. Statuses follow the shell: the
 * exit code, 128 plus the signal number for a killed child, and 127 when the child could not be
 * set up or started. Around this stand self-deleting temporary folders, a pseudo-terminal for
 * input that arrives piecemeal, and reads and waits with a deadline.
 */
#include "support/e2e.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

extern char** environ;

// An empty TMPDIR counts as unset; otherwise the pattern built from it would start at the root
// folder.
std::string temporaryFolder() {
    const char* base = std::getenv("TMPDIR");
    return base != nullptr && *base != 0 ? base : "/tmp";
}

TempDir::TempDir() : TempDir(temporaryFolder()) {}

TempDir::TempDir(const std::string& base) {
    std::string pattern = base + "/kestrane-test-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) {
        std::fprintf(stderr, "cannot make a temporary folder from %s: %s\n", pattern.c_str(), std::strerror(errno));
        std::abort();
    }
    // mkdtemp has replaced the X's in place, so only now does the pattern hold the real name.
    path = pattern;
}

TempDir::~TempDir() {
    // With an error code remove_all reports a failed deletion there instead of throwing, which in
    // a destructor would end the test program.
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
}

// Polls every 5 ms. A child ended by signal 9 on its own gives 128 + 9 = 137, while one that
// outlives the deadline is killed, reaped so that no zombie stays, and reported as -1.
int waitBounded(int child, int milliseconds) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    while (std::chrono::steady_clock::now() < deadline) {
        int status = 0;
        if (waitpid(child, &status, WNOHANG) == child) {
            return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        }
        usleep(5000);
    }
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    return -1;
}

// The emulator's command line when the tests are built for another processor
// than the one they run on; nothing otherwise.
#ifndef KESTRANE_EMULATOR
#define KESTRANE_EMULATOR
#endif

void execProgram(const std::vector<std::string>& args) {
    execProgramAt(KESTRANE_BINARY, args);
}

// Never returns, so it belongs in a forked child. _exit leaves out the exit handlers and stdio
// buffers copied from the parent, which would otherwise run or be written twice.
void execProgramAt(const std::string& program, const std::vector<std::string>& args) {
    std::vector<std::string> words{KESTRANE_EMULATOR};
    words.push_back(program);
    words.insert(words.end(), args.begin(), args.end());
    // These pointers lead into the strings of words, which must not grow or change from here on.
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    execvp(argv[0], argv.data());
    _exit(127);
}

std::string programCommandLine() {
    std::vector<std::string> words{KESTRANE_EMULATOR};
    words.push_back(KESTRANE_BINARY);
    std::string line;
    for (const std::string& word : words) {
        std::string quoted = "'";
        // A quote cannot be escaped inside single quotes, so it closes them, adds an escaped one
        // and reopens: it's becomes 'it'\''s'.
        for (char c : word) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
        line += (line.empty() ? "" : " ") + quoted + "'";
    }
    return line;
}

namespace {

std::string readWhole(const std::string& path) {
    std::string text;
    if (FILE* f = fopen(path.c_str(), "rb")) {
        char buffer[4096];
        std::size_t got;
        while ((got = fread(buffer, 1, sizeof buffer, f)) > 0) text.append(buffer, got);
        fclose(f);
    }
    return text;
}

}  // namespace

ProgramResult runPreparedIn(const std::string& dir, const std::vector<std::string>& args, const std::string& input,
                            const std::function<void()>& prepare) {
    return runPreparedAt(KESTRANE_BINARY, dir, args, input, prepare);
}

// The child opens the stream files after its chdir, so dir must be an absolute path, without a
// trailing slash. Files instead of pipes mean that long output cannot block the child while the
// parent waits, a wait without a deadline.
ProgramResult runPreparedAt(const std::string& program, const std::string& dir, const std::vector<std::string>& args,
                            const std::string& input, const std::function<void()>& prepare) {
    std::string inputFile = dir + ".stdin";  // beside the folder, never in it
    std::string outputFile = dir + ".stdout";
    std::string errorFile = dir + ".stderr";
    {
        int fd = open(inputFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (write(fd, input.data(), input.size()) < 0) {
        }
        close(fd);
    }
    pid_t child = fork();
    if (child == 0) {
        if (chdir(dir.c_str()) != 0) _exit(127);
        int in = open(inputFile.c_str(), O_RDONLY);
        int out = open(outputFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        int err = open(errorFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(in, 0);
        dup2(out, 1);
        dup2(err, 2);
        for (int fd : {in, out, err}) {
            // A descriptor that is itself 0, 1 or 2 is a redirected stream and must stay open.
            if (fd > 2) close(fd);
        }
        if (prepare) prepare();
        execProgramAt(program, args);
    }
    int status = 0;
    waitpid(child, &status, 0);
    ProgramResult result;
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    result.output = readWhole(outputFile);
    result.errors = readWhole(errorFile);
    unlink(inputFile.c_str());
    unlink(outputFile.c_str());
    unlink(errorFile.c_str());
    return result;
}

// Both the size limit and an ignored signal survive exec. With SIGXFSZ ignored, a write beyond the
// limit fails with EFBIG; otherwise the signal's default action ends the program. The limit also
// covers the captured output, which goes to files.
ProgramResult runProgramIn(const std::string& dir, const std::vector<std::string>& args, const std::string& input,
                           const FileSizeLimit* limit) {
    return runPreparedIn(dir, args, input, [limit] {
        if (limit == nullptr) return;
        if (limit->signalIgnored) signal(SIGXFSZ, SIG_IGN);
        rlimit size{limit->bytes, limit->bytes};
        if (setrlimit(RLIMIT_FSIZE, &size) != 0) _exit(127);
    });
}

SlowInput::SlowInput() {
    if (openpty(&writer, &reader, nullptr, nullptr, nullptr) != 0) return;
    struct termios raw {};
    tcgetattr(reader, &raw);
    // Raw mode passes each byte on at once and unchanged: no waiting for a line end, no echo, no
    // turning of CR into LF or of Ctrl-C into a signal.
    cfmakeraw(&raw);
    tcsetattr(reader, TCSANOW, &raw);
    path = ttyname(reader);
}

SlowInput::~SlowInput() {
    if (writer >= 0) close(writer);
    if (reader >= 0) close(reader);
}

bool SlowInput::write(const void* bytes, std::size_t count) {
    return ::write(writer, bytes, count) == static_cast<ssize_t>(count);
}

// Searches all the text so far, so a match split over two reads is found. On timeout, end of input
// or a read error it returns what has arrived, so the caller must check for the text itself.
std::string readUntil(int descriptor, const std::string& text, int seconds) {
    std::string screen;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (screen.find(text) == std::string::npos && std::chrono::steady_clock::now() < deadline) {
        struct pollfd request = {descriptor, POLLIN, 0};
        if (poll(&request, 1, 100) <= 0) continue;
        char buffer[1024];
        ssize_t got = read(descriptor, buffer, sizeof buffer);
        if (got <= 0) break;
        screen.append(buffer, static_cast<std::size_t>(got));
    }
    return screen;
}

std::string fixturePath(const std::string& name) {
    return std::string(KESTRANE_FIXTURES) + "/" + name;
}

// Returns the bare name, which suits a program started inside the folder.
std::string copyFixture(const TempDir& dir, const std::string& name) {
    std::filesystem::copy_file(fixturePath(name), dir.file(name), std::filesystem::copy_options::overwrite_existing);
    return name;
}
