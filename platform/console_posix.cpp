// The console on a POSIX system. At a terminal the keys arrive raw while the
// questions are asked (no echo, no line buffering, no signal keys, so Ctrl-C
// comes as the character 3); once the last one is answered the terminal is in
// its own mode again, so that Ctrl-C interrupts a long conversion. On a pipe
// or a file the answers come as lines.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>

#include "platform/platform.h"
#include "platform/posix_internal.h"

namespace {

constexpr int kEscape = 27;
constexpr int kDelete = 127;
constexpr int kBackspaceKey = 8;
constexpr int kEscapeWaitMs = 40;  // a lone Escape key against the start of a key sequence
constexpr int kSwallowed = -3;      // a cursor or function key, thrown away whole

bool consoleIsTerminal = false;
bool terminalSaved = false;
struct termios savedTerminal {};
bool lastWasCarriageReturn = false;

void restoreTerminal() {
    if (terminalSaved) tcsetattr(STDIN_FILENO, TCSAFLUSH, &savedTerminal);
}

// Removes the temporary files and puts the terminal back: the part of every
// end that a signal or a lack of memory may cut short.
void cleanUpAtOnce() {
    removeTemporaryFiles();
    // At once, not after the output drains: a terminal that has stopped
    // reading must not keep the program from ending.
    if (terminalSaved) tcsetattr(STDIN_FILENO, TCSANOW, &savedTerminal);
}

// Runs with every signal held back; the signal raised again is delivered
// with its default action once the handler returns, so the program ends by
// it (a core dump stays a core dump). A fault signal comes back the same way
// from the instruction that raised it.
void onSignal(int signalNumber) {
    cleanUpAtOnce();
    // The shell's prompt must not go on where the interrupted line stood.
    if (signalNumber == SIGINT) {
        ssize_t ignored = write(STDOUT_FILENO, "\n", 1);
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

// A standard descriptor that the program was started without would be the
// number of the next file opened: the dialogue would be written into a
// picture, or the keys read from one.
void openClosedStandardDescriptors() {
    for (int descriptor = 0; descriptor <= 2; ++descriptor) {
        if (fcntl(descriptor, F_GETFD) != -1 || errno != EBADF) continue;
        int opened = open("/dev/null", O_RDWR);
        if (opened != descriptor) _exit(1);  // no safe way to go on
    }
}

// One byte from standard input; waits up to `waitMs` (-1: for ever).
// kNoKey when nothing came in time, kInputEnded at the end of the input.
int readByte(int waitMs) {
    struct pollfd request {STDIN_FILENO, POLLIN, 0};
    for (;;) {
        int ready = poll(&request, 1, waitMs);
        if (ready < 0 && errno == EINTR) continue;
        if (ready < 0) return kInputEnded;
        if (ready == 0) return kNoKey;
        unsigned char byte;
        ssize_t got = read(STDIN_FILENO, &byte, 1);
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
    struct pollfd request {STDIN_FILENO, POLLIN, 0};
    if (poll(&request, 1, kEscapeWaitMs) <= 0) return kEscape;
    swallowKeySequence();
    return kSwallowed;
}

int readKeyPosix() {
    if (consoleIsTerminal) {
        for (;;) {
            int key = terminalKey(-1);
            if (key != kSwallowed) return key;
        }
    }
    for (;;) {
        int byte = readByte(-1);
        if (byte == kInputEnded) return kInputEnded;
        bool afterCarriageReturn = lastWasCarriageReturn;
        lastWasCarriageReturn = byte == '\r';
        if (byte == '\n') {
            if (afterCarriageReturn) continue;
            return '\r';
        }
        return byte;
    }
}

int pollKeyPosix() {
    if (!consoleIsTerminal) return kNoKey;  // answers from a pipe are never discarded
    // A swallowed key is not the end of what waits: keys typed behind it are looked at too.
    int key;
    do {
        key = terminalKey(0);
    } while (key == kSwallowed);
    return key == kInputEnded ? kNoKey : key;
}

void writeConsolePosix(const char* bytes, std::size_t count) {
    while (count > 0) {
        ssize_t put = write(STDOUT_FILENO, bytes, count);
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) return;
        bytes += put;
        count -= static_cast<std::size_t>(put);
    }
}

void endQuestionsPosix() {
    if (terminalSaved) tcsetattr(STDIN_FILENO, TCSANOW, &savedTerminal);
}

}  // namespace

void fillPosixConsole(Platform& table) {
    table.writeConsole = writeConsolePosix;
    table.readKey = readKeyPosix;
    table.pollKey = pollKeyPosix;
    table.endQuestions = endQuestionsPosix;
}

void startConsole() {
    openClosedStandardDescriptors();
    // SIGPIPE too: a closed pipe on the screen side must not leave the terminal
    // raw; SIGXFSZ: a file size limit must not leave a temporary file behind.
    catchEndingSignals();
    consoleIsTerminal = isatty(STDIN_FILENO) == 1;
    if (!consoleIsTerminal || tcgetattr(STDIN_FILENO, &savedTerminal) != 0) return;
    terminalSaved = true;
    struct termios raw = savedTerminal;
    raw.c_iflag &= ~static_cast<tcflag_t>(IXON | ICRNL | INLCR | IGNCR | ISTRIP | BRKINT);
    raw.c_lflag &= ~static_cast<tcflag_t>(ECHO | ICANON | ISIG | IEXTEN);
    // Output processing stays on: the terminal shows each line feed as a new
    // line, for this program and for a program it writes through (`| tee log`).
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    tcsetattr(STDIN_FILENO, TCSAFLUSH, &raw);
}

void endAtOnce(int status) {
    cleanUpAtOnce();
    _exit(status);
}

void stopConsole() {
    restoreTerminal();
    terminalSaved = false;
}
