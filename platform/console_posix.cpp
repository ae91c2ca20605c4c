// The console on a POSIX system. At a terminal the keys arrive raw while the
// questions are asked (no echo, no line buffering, no signal keys, so Ctrl-C
// comes as the character 3 and Ctrl-Z as 26); once the last one is answered
// the terminal is in its own mode again, so that Ctrl-C interrupts a long
// conversion. A stop (Ctrl-Z, which stops the whole job, or SIGTSTP,
// SIGTTIN, SIGTTOU from outside, which stop this program alone) hands the
// terminal back in its own mode; when the program continues in the
// foreground the keys are raw again and readKey says so. On a pipe or a file
// the answers come as lines.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <initializer_list>

#include "platform/answer_keys.h"
#include "platform/platform.h"
#include "platform/posix_internal.h"

namespace {

constexpr int kEscape = 27;
constexpr int kDelete = 127;
constexpr int kBackspaceKey = 8;
constexpr int kEscapeWaitMs = 40;  // a lone Escape key against the start of a key sequence
constexpr int kSwallowed = -3;     // a cursor or function key, thrown away whole

constexpr int kControlZ = 26;

// Where the keys come from: nowhere (every read is the end of the input), a
// terminal, or a pipe or a file of answers.
enum class KeySource : std::uint8_t { none, terminal, stream };

KeySource keySource = KeySource::stream;
int keyDescriptor = STDIN_FILENO;       // standard input, or the terminal opened by name
int consoleDescriptor = STDOUT_FILENO;  // where the dialogue goes
bool lastWasCarriageReturn = false;
bool standardOutputClosedAtStart = false;

// The terminal's own mode and the raw one of the questions. Read by the
// signal handlers: `wantRaw` while the questions are asked, `terminalRaw`
// while the terminal is in fact in the raw mode, `resumed` from a continue
// that made it raw again until readKey reports it.
struct termios savedTerminal {};
struct termios rawTerminal {};
volatile sig_atomic_t wantRaw = 0;
volatile sig_atomic_t terminalRaw = 0;
volatile sig_atomic_t resumed = 0;
// SIGTSTP was ignored when the program started: Ctrl-Z then stops nothing.
bool stopKeyIgnored = false;

// A change of mode is not lost to a signal that arrives during it.
void setTerminalMode(const struct termios& mode, int when) {
    while (tcsetattr(keyDescriptor, when, &mode) != 0 && errno == EINTR) {
    }
}

void restoreTerminal(int when) {
    if (terminalRaw == 0) return;
    setTerminalMode(savedTerminal, when);
    terminalRaw = 0;
}

// Whether this process's group is the one the terminal reads for: only then
// is its mode the program's to change.
bool inForeground() {
    return tcgetpgrp(keyDescriptor) == getpgrp();
}

// Removes the temporary files and puts the terminal back: the part of every
// end that a signal or a lack of memory may cut short.
void cleanUpAtOnce() {
    removeTemporaryFiles();
    // At once, not after the output drains: a terminal that has stopped
    // reading must not keep the program from ending.
    restoreTerminal(TCSANOW);
}

// The questions go on in the raw mode, when the terminal is this process's.
void takeTerminalBack() {
    if (wantRaw == 0 || terminalRaw != 0 || !inForeground()) return;
    setTerminalMode(rawTerminal, TCSANOW);
    terminalRaw = 1;
    resumed = 1;
}

// SIGTSTP, SIGTTIN, SIGTTOU: the terminal back in its own mode, then the stop
// itself, the signal's default action. The temporary files stay: the run goes
// on after the continue. Installed without SA_RESTART, so that a wait for a
// key returns to see `resumed`.
void onStop(int signalNumber) {
    int savedErrno = errno;
    if (terminalRaw != 0 && inForeground()) restoreTerminal(TCSANOW);
    struct sigaction handler {};
    sigaction(signalNumber, nullptr, &handler);
    signal(signalNumber, SIG_DFL);
    sigset_t stopping;
    sigemptyset(&stopping);
    sigaddset(&stopping, signalNumber);
    raise(signalNumber);
    sigprocmask(SIG_UNBLOCK, &stopping, nullptr);  // the stop happens here
    sigprocmask(SIG_BLOCK, &stopping, nullptr);
    sigaction(signalNumber, &handler, nullptr);
    // Continued: in the foreground the questions take the terminal back at
    // once; in the background, the continue that brings the program to the
    // foreground does it. (The system discards these signals in a process
    // group that no parent of its session watches: the program goes on here
    // at once.)
    takeTerminalBack();
    errno = savedErrno;
}

void onContinue(int) {
    int savedErrno = errno;
    takeTerminalBack();
    errno = savedErrno;
}

// Runs with every signal held back; the signal raised again is delivered
// with its default action once the handler returns, so the program ends by
// it (a core dump stays a core dump). A fault signal comes back the same way
// from the instruction that raised it.
void onSignal(int signalNumber) {
    cleanUpAtOnce();
    // The shell's prompt must not go on where the interrupted line stood.
    if (signalNumber == SIGINT) {
        ssize_t ignored = write(consoleDescriptor, "\n", 1);
        (void)ignored;
    }
    signal(signalNumber, SIG_DFL);
    raise(signalNumber);
}

// Whether a signal's default action ends the program (and so must clean up).
bool endsTheProgram(int signalNumber) {
    switch (signalNumber) {
        case SIGKILL:
        case SIGSTOP:  // cannot be caught
        case SIGCHLD:
        case SIGCONT:
        case SIGTSTP:
        case SIGTTIN:
        case SIGTTOU:
        case SIGURG:
        case SIGWINCH:  // ignored or stopping by default
            return false;
#if defined(__SANITIZE_ADDRESS__)
        case SIGSEGV:
        case SIGBUS:
        case SIGFPE:
        case SIGILL:
        case SIGABRT:
        case SIGTRAP:  // the sanitizer reports these itself
            return false;
#endif
        default:
            return true;
    }
}

void catchEndingSignals() {
    struct sigaction handler {};
    handler.sa_handler = onSignal;
    sigfillset(&handler.sa_mask);
    handler.sa_flags = SA_RESTART;
    for (int signalNumber = 1; signalNumber <= SIGRTMAX; ++signalNumber) {
        if (!endsTheProgram(signalNumber)) continue;
        struct sigaction current {};
        // Numbers the C library keeps for itself refuse to be looked at.
        if (sigaction(signalNumber, nullptr, &current) != 0) continue;
        // A signal the program was started to ignore (as behind nohup) stays ignored.
        if (current.sa_handler == SIG_IGN) continue;
        sigaction(signalNumber, &handler, nullptr);
    }
}

// The stop signals and the continue, while keys are read raw at a terminal:
// elsewhere their default actions already stop and continue the program as
// they should. A stop signal the program was started to ignore stays ignored.
void catchStopSignals() {
    stopKeyIgnored = false;
    for (int signalNumber : {SIGTSTP, SIGTTIN, SIGTTOU, SIGCONT}) {
        struct sigaction current {};
        if (sigaction(signalNumber, nullptr, &current) != 0) continue;
        if (current.sa_handler == SIG_IGN) {
            stopKeyIgnored = stopKeyIgnored || signalNumber == SIGTSTP;
            continue;
        }
        struct sigaction handler {};
        handler.sa_handler = signalNumber == SIGCONT ? onContinue : onStop;
        sigfillset(&handler.sa_mask);
        handler.sa_flags = 0;
        sigaction(signalNumber, &handler, nullptr);
    }
}

// A standard descriptor that the program was started without would be the
// number of the next file opened: the dialogue would be written into a
// picture, or the keys read from one.
void openClosedStandardDescriptors() {
    for (int descriptor = 0; descriptor <= 2; ++descriptor) {
        if (fcntl(descriptor, F_GETFD) != -1 || errno != EBADF) continue;
        if (descriptor == STDOUT_FILENO) standardOutputClosedAtStart = true;
        int opened = open("/dev/null", O_RDWR);
        if (opened != descriptor) _exit(1);  // no safe way to go on
    }
}

// One byte of the keys; waits up to `waitMs` (-1: for ever). kNoKey when
// nothing came in time, kInputEnded at the end of the input, kResumed when a
// continue made the terminal raw again meanwhile.
int readByte(int waitMs) {
    struct pollfd request = {keyDescriptor, POLLIN, 0};
    for (;;) {
        if (resumed != 0) return kResumed;
        int ready = poll(&request, 1, waitMs);
        if (ready < 0 && errno == EINTR) continue;
        if (ready < 0) return kInputEnded;
        if (ready == 0) return kNoKey;
        unsigned char byte;
        ssize_t got = read(keyDescriptor, &byte, 1);
        if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (got <= 0) return kInputEnded;
        return byte;
    }
}

// The rest of a cursor or function key's sequence, thrown away.
void swallowKeySequence() {
    int next = readByte(kEscapeWaitMs);
    if (next == '[') {
        for (;;) {
            int byte = readByte(kEscapeWaitMs);
            if (byte < 0 || (byte >= 0x40 && byte <= 0x7E)) return;
        }
    }
    if (next == 'O') readByte(kEscapeWaitMs);
}

// A key from the terminal: kSwallowed for a key that is never delivered.
int terminalKey(int waitMs) {
    int byte = readByte(waitMs);
    if (byte == kDelete) return kBackspaceKey;
    if (byte != kEscape) return byte;
    struct pollfd request = {keyDescriptor, POLLIN, 0};
    if (poll(&request, 1, kEscapeWaitMs) <= 0) return kEscape;
    swallowKeySequence();
    return kSwallowed;
}

// Ctrl-Z stops the whole job, as the terminal in its own mode would: the
// terminal's mode put back, then SIGTSTP to its foreground process group, so
// that a program the output is piped through (`kestrane | tee log`) stops
// too and the shell takes the terminal back. This process's own handler
// stops it, and takes the terminal again on the continue. Nothing happens
// when the program was started with SIGTSTP ignored; a process group that
// is not the terminal's is never signalled.
void stopAtTheKeyboard() {
    if (stopKeyIgnored) return;
    pid_t foreground = tcgetpgrp(keyDescriptor);
    if (foreground <= 0 || foreground != getpgrp()) {
        raise(SIGTSTP);
        return;
    }
    restoreTerminal(TCSANOW);
    if (killpg(foreground, SIGTSTP) != 0) raise(SIGTSTP);
}

int readKeyPosix() {
    if (keySource == KeySource::none) return kInputEnded;
    if (keySource == KeySource::terminal) {
        for (;;) {
            int key = terminalKey(-1);
            if (key == kResumed) {
                resumed = 0;
                return kResumed;
            }
            if (key == kControlZ) {
                stopAtTheKeyboard();
                continue;
            }
            if (key != kSwallowed) return key;
        }
    }
    return nextAnswerKey(lastWasCarriageReturn, [] { return readByte(-1); });
}

int pollKeyPosix() {
    // Answers from a pipe are never discarded.
    if (keySource != KeySource::terminal) return kNoKey;
    // A swallowed key is not the end of what waits: keys typed behind it are
    // looked at too. A continue during the flush leaves nothing to show again.
    int key;
    do {
        key = terminalKey(0);
        if (key == kResumed) {
            resumed = 0;
            key = kSwallowed;
        }
    } while (key == kSwallowed);
    return key == kInputEnded ? kNoKey : key;
}

void writeAll(int descriptor, const char* bytes, std::size_t count) {
    while (count > 0) {
        ssize_t put = write(descriptor, bytes, count);
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) return;
        bytes += put;
        count -= static_cast<std::size_t>(put);
    }
}

void writeConsolePosix(const char* bytes, std::size_t count) {
    writeAll(consoleDescriptor, bytes, count);
}

void writeErrorsPosix(const char* bytes, std::size_t count) {
    writeAll(STDERR_FILENO, bytes, count);
}

bool standardOutputUsablePosix() {
    return !standardOutputClosedAtStart && isatty(STDOUT_FILENO) == 0;
}

void endQuestionsPosix() {
    wantRaw = 0;
    restoreTerminal(TCSANOW);
}

// The terminal the keys come from when standard input carries the picture;
// -1 when the program has none.
int openTerminalByName() {
    int descriptor;
    do {
        descriptor = open("/dev/tty", O_RDWR | O_CLOEXEC | O_NOCTTY);
    } while (descriptor < 0 && errno == EINTR);
    if (descriptor >= 0 && isatty(descriptor) == 0) {
        close(descriptor);
        return -1;
    }
    return descriptor;
}

// Keys raw at the terminal `keyDescriptor`: no echo, no line buffering, no
// signal keys, and whatever was typed before the first question discarded.
void makeKeysRaw() {
    if (tcgetattr(keyDescriptor, &savedTerminal) != 0) return;
    rawTerminal = savedTerminal;
    rawTerminal.c_iflag &= ~static_cast<tcflag_t>(IXON | ICRNL | INLCR | IGNCR | ISTRIP | BRKINT);
    rawTerminal.c_lflag &= ~static_cast<tcflag_t>(ECHO | ICANON | ISIG | IEXTEN);
    // Output processing stays on: the terminal shows each line feed as a new
    // line, for this program and for a program it writes through (`| tee log`).
    rawTerminal.c_cc[VMIN] = 1;
    rawTerminal.c_cc[VTIME] = 0;
    // Caught before the change: a stop during it (a program started in the
    // background) gives the terminal back and takes it again on the continue.
    wantRaw = 1;
    catchStopSignals();
    setTerminalMode(rawTerminal, TCSAFLUSH);
    terminalRaw = 1;
    resumed = 0;  // nothing has been shown yet to show again
}

}  // namespace

void fillPosixConsole(Platform& table) {
    table.writeConsole = writeConsolePosix;
    table.writeErrors = writeErrorsPosix;
    table.standardOutputUsable = standardOutputUsablePosix;
    table.readKey = readKeyPosix;
    table.pollKey = pollKeyPosix;
    table.endQuestions = endQuestionsPosix;
}

void startConsole(const ConsoleSetup& setup) {
    openClosedStandardDescriptors();
    consoleDescriptor = setup.dialogueToErrors ? STDERR_FILENO : STDOUT_FILENO;
    // SIGPIPE too: a closed pipe on the screen side must not leave the terminal
    // raw; SIGXFSZ: a file size limit must not leave a temporary file behind.
    catchEndingSignals();
    keyDescriptor = STDIN_FILENO;
    lastWasCarriageReturn = false;
    if (setup.batch) {
        keySource = KeySource::none;
        return;
    }
    if (setup.pictureOnStandardInput) {
        int terminal = openTerminalByName();
        if (terminal < 0) {
            keySource = KeySource::none;
            return;
        }
        keyDescriptor = terminal;
        keySource = KeySource::terminal;
    } else {
        keySource = isatty(STDIN_FILENO) == 1 ? KeySource::terminal : KeySource::stream;
    }
    if (keySource == KeySource::terminal) makeKeysRaw();
}

void endAtOnce(int status) {
    cleanUpAtOnce();
    _exit(status);
}

void stopConsole() {
    wantRaw = 0;
    restoreTerminal(TCSAFLUSH);
}
