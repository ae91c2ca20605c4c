// The console on Windows. At a console the keys arrive as key records
// (ReadConsoleInputW) while the questions are asked, with the console's own
// line editing, echo and Ctrl-C handling off, so that Ctrl-C comes as the
// character 3; once the last one is answered the console is in its own mode
// again, so that Ctrl-C interrupts a long conversion through the control
// handler. Ctrl-Z on an empty answer ends the input, as the system's own
// programs take it; Ctrl-D is an ordinary key. On a pipe or a file the
// answers come as lines. Text reaches a console as UTF-16 and a pipe or a
// file as UTF-8, every line ended by carriage return and line feed.
#include <windows.h>
#include <fcntl.h>
#include <io.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "platform/answer_keys.h"
#include "platform/platform.h"
#include "platform/windows_internal.h"

namespace {

constexpr int kBackspaceKey = 8;
constexpr int kControlC = 3;
constexpr int kControlD = 4;  // what the line editor takes as the end of the input
constexpr int kControlZ = 26;
constexpr int kSwallowed = -3;  // a cursor or function key, thrown away whole

// What Windows reports for a console program ended by Ctrl-C or Ctrl-Break.
constexpr UINT kInterruptedStatus = 0xC000013A;  // STATUS_CONTROL_C_EXIT

enum class KeySource : std::uint8_t { none, console, stream };

KeySource keySource = KeySource::stream;
HANDLE keyHandle = nullptr;  // standard input, or CONIN$ opened by name
bool lastWasCarriageReturn = false;
bool standardOutputClosedAtStart = false;

// The console's input mode as found, and whether it is changed now. Read by
// the control handler, which runs on a thread of its own.
DWORD savedInputMode = 0;
volatile LONG inputModeChanged = 0;

// The UTF-8 bytes of a key not yet handed out, and a high surrogate waiting
// for its pair.
unsigned char pendingBytes[4];
int pendingCount = 0;
int pendingNext = 0;
wchar_t highSurrogate = 0;

// The handles as the program found them: nullptr for one it was started without.
HANDLE startHandles[3] = {nullptr, nullptr, nullptr};

bool isConsole(HANDLE h) {
    DWORD mode = 0;
    return h != nullptr && GetConsoleMode(h, &mode) != 0;
}

void restoreConsole() {
    if (InterlockedExchange(&inputModeChanged, 0) != 0) SetConsoleMode(keyHandle, savedInputMode);
}

// Writes all of `bytes` to a console as UTF-16 (a character cut between two
// calls waits for its rest) or elsewhere as they are, each line feed after a
// carriage return.
struct TextOut {
    HANDLE handle = nullptr;
    bool console = false;
    unsigned char carry[4] = {};
    int carried = 0;
    bool known = false;  // false until the handle is looked up
};

TextOut dialogueOut;
TextOut errorsOut;

void writeRaw(HANDLE h, const char* bytes, std::size_t count) {
    while (count > 0) {
        DWORD put = 0;
        if (!WriteFile(h, bytes, static_cast<DWORD>(count), &put, nullptr) || put == 0) return;
        bytes += put;
        count -= put;
    }
}

// The length of the UTF-8 sequence that starts with `lead`, 1 for a stray byte.
int sequenceLength(unsigned char lead) {
    if (lead >= 0xF0 && lead < 0xF8) return 4;
    if (lead >= 0xE0) return lead < 0xF0 ? 3 : 1;
    if (lead >= 0xC0) return 2;
    return 1;
}

void writeToConsole(TextOut& out, const char* bytes, std::size_t count) {
    std::string text(reinterpret_cast<const char*>(out.carry), static_cast<std::size_t>(out.carried));
    text.append(bytes, count);
    out.carried = 0;
    // The tail of a character whose rest comes with the next call.
    std::size_t cut = text.size();
    for (std::size_t back = 1; back <= 3 && back <= text.size(); ++back) {
        auto lead = static_cast<unsigned char>(text[text.size() - back]);
        if ((lead & 0xC0) == 0x80) continue;
        if (sequenceLength(lead) > static_cast<int>(back)) cut = text.size() - back;
        break;
    }
    for (std::size_t i = cut; i < text.size(); ++i) out.carry[out.carried++] = static_cast<unsigned char>(text[i]);
    text.resize(cut);
    std::wstring wide;
    wide.reserve(text.size() + 8);
    int length = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    if (length > 0) {
        std::wstring converted(static_cast<std::size_t>(length), L'\0');
        MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), converted.data(), length);
        for (wchar_t c : converted) {
            if (c == L'\n') wide.push_back(L'\r');
            wide.push_back(c);
        }
    }
    const wchar_t* at = wide.data();
    std::size_t left = wide.size();
    while (left > 0) {
        DWORD put = 0;
        if (!WriteConsoleW(out.handle, at, static_cast<DWORD>(left), &put, nullptr) || put == 0) return;
        at += put;
        left -= put;
    }
}

// Where the text goes: looked up at the first write when the console is not
// set up yet (--help and --version need no set-up).
void lookUp(TextOut& out, HANDLE h) {
    out.handle = h;
    out.console = isConsole(h);
    out.known = true;
}

void writeText(TextOut& out, const char* bytes, std::size_t count) {
    if (!out.known) lookUp(out, standardHandle(&out == &errorsOut ? STD_ERROR_HANDLE : STD_OUTPUT_HANDLE));
    if (out.handle == nullptr) return;
    if (out.console) {
        writeToConsole(out, bytes, count);
        return;
    }
    const char* start = bytes;
    for (std::size_t i = 0; i < count; ++i) {
        if (bytes[i] != '\n') continue;
        writeRaw(out.handle, start, static_cast<std::size_t>(bytes + i - start));
        writeRaw(out.handle, "\r\n", 2);
        start = bytes + i + 1;
    }
    writeRaw(out.handle, start, static_cast<std::size_t>(bytes + count - start));
}

void writeConsoleWindows(const char* bytes, std::size_t count) {
    writeText(dialogueOut, bytes, count);
}

void writeErrorsWindows(const char* bytes, std::size_t count) {
    writeText(errorsOut, bytes, count);
}

// Ctrl-C or Ctrl-Break during a conversion, the console window closed, the
// user logging off: the temporary files go and the console's mode comes
// back, then the program ends as Windows ends an interrupted console program.
// Ctrl-C while the keys are raw is the Ctrl-C key however it comes: a
// console on a terminal that keeps its interrupt key (Wine's) sends it as an
// event, and it ends the run as the key does at a question.
BOOL WINAPI onControl(DWORD event) {
    bool atQuestion = inputModeChanged != 0;
    removeTemporaryFiles();
    restoreConsole();
    if (event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT) writeText(dialogueOut, "\n", 1);
    TerminateProcess(GetCurrentProcess(), event == CTRL_C_EVENT && atQuestion ? 0 : kInterruptedStatus);
    return TRUE;
}

// The UTF-8 bytes of one UTF-16 character (a pair of surrogates joined).
void queueCharacter(std::uint32_t c) {
    pendingNext = 0;
    if (c < 0x80) {
        pendingBytes[0] = static_cast<unsigned char>(c);
        pendingCount = 1;
    } else if (c < 0x800) {
        pendingBytes[0] = static_cast<unsigned char>(0xC0 | (c >> 6));
        pendingBytes[1] = static_cast<unsigned char>(0x80 | (c & 0x3F));
        pendingCount = 2;
    } else if (c < 0x10000) {
        pendingBytes[0] = static_cast<unsigned char>(0xE0 | (c >> 12));
        pendingBytes[1] = static_cast<unsigned char>(0x80 | ((c >> 6) & 0x3F));
        pendingBytes[2] = static_cast<unsigned char>(0x80 | (c & 0x3F));
        pendingCount = 3;
    } else {
        pendingBytes[0] = static_cast<unsigned char>(0xF0 | (c >> 18));
        pendingBytes[1] = static_cast<unsigned char>(0x80 | ((c >> 12) & 0x3F));
        pendingBytes[2] = static_cast<unsigned char>(0x80 | ((c >> 6) & 0x3F));
        pendingBytes[3] = static_cast<unsigned char>(0x80 | (c & 0x3F));
        pendingCount = 4;
    }
}

// One key record as the program's key: a character, kSwallowed for a key
// that gives none (cursor and function keys, Shift alone, a key let go).
int keyOfRecord(const KEY_EVENT_RECORD& key) {
    wchar_t c = key.uChar.UnicodeChar;
    // A character typed on the number pad with Alt arrives as Alt is let go.
    bool altTyped = !key.bKeyDown && key.wVirtualKeyCode == VK_MENU && c != 0;
    if ((!key.bKeyDown && !altTyped) || c == 0) return kSwallowed;
    if (c >= 0xD800 && c < 0xDC00) {
        highSurrogate = c;
        return kSwallowed;
    }
    if (c >= 0xDC00 && c < 0xE000) {
        if (highSurrogate == 0) return kSwallowed;
        std::uint32_t joined = 0x10000 + ((static_cast<std::uint32_t>(highSurrogate) - 0xD800) << 10) +
                               (static_cast<std::uint32_t>(c) - 0xDC00);
        highSurrogate = 0;
        queueCharacter(joined);
        return pendingBytes[pendingNext++];
    }
    highSurrogate = 0;
    if (c == kControlZ) return kControlD;
    if (c == kControlD) return kSwallowed;
    if (c == 127) return kBackspaceKey;
    queueCharacter(c);
    return pendingBytes[pendingNext++];
}

// The next key at the console; waits when `wait`, else kNoKey when none is there.
int consoleKey(bool wait) {
    if (pendingNext < pendingCount) return pendingBytes[pendingNext++];
    for (;;) {
        if (!wait) {
            DWORD waiting = 0;
            if (!GetNumberOfConsoleInputEvents(keyHandle, &waiting) || waiting == 0) return kNoKey;
        }
        INPUT_RECORD record;
        DWORD got = 0;
        if (!ReadConsoleInputW(keyHandle, &record, 1, &got)) return kInputEnded;
        if (got == 0 || record.EventType != KEY_EVENT) continue;
        int key = keyOfRecord(record.Event.KeyEvent);
        if (key != kSwallowed) return key;
    }
}

int streamByte() {
    unsigned char byte;
    DWORD got = 0;
    if (!ReadFile(keyHandle, &byte, 1, &got, nullptr) || got == 0) return kInputEnded;
    return byte;
}

int readKeyWindows() {
    if (keySource == KeySource::none) return kInputEnded;
    if (keySource == KeySource::console) return consoleKey(true);
    return nextAnswerKey(lastWasCarriageReturn, streamByte);
}

int pollKeyWindows() {
    // Answers from a pipe are never discarded.
    if (keySource != KeySource::console) return kNoKey;
    return consoleKey(false);
}

bool standardOutputUsableWindows() {
    return !standardOutputClosedAtStart && !isConsole(startHandles[1]);
}

void endQuestionsWindows() {
    restoreConsole();
}

// Keys raw at the console `keyHandle`: no line editing, no echo, Ctrl-C a
// key, and whatever was typed before the first question discarded.
void makeKeysRaw() {
    if (!GetConsoleMode(keyHandle, &savedInputMode)) return;
    DWORD raw = savedInputMode & ~static_cast<DWORD>(ENABLE_PROCESSED_INPUT | ENABLE_LINE_INPUT | ENABLE_ECHO_INPUT |
                                                     ENABLE_WINDOW_INPUT | ENABLE_MOUSE_INPUT);
    if (!SetConsoleMode(keyHandle, raw)) return;
    InterlockedExchange(&inputModeChanged, 1);
    FlushConsoleInputBuffer(keyHandle);
}

// A handle the program was started without is put on the null device, so
// that a write to it goes nowhere and a read ends at once.
void openClosedStandardHandles() {
    static constexpr DWORD kWhich[3] = {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE, STD_ERROR_HANDLE};
    for (int i = 0; i < 3; ++i) {
        HANDLE h = GetStdHandle(kWhich[i]);
        if (h != nullptr && h != INVALID_HANDLE_VALUE) {
            startHandles[i] = h;
            continue;
        }
        if (i == 1) standardOutputClosedAtStart = true;
        HANDLE null = CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                  OPEN_EXISTING, 0, nullptr);
        if (null == INVALID_HANDLE_VALUE) ExitProcess(1);  // no safe way to go on
        SetStdHandle(kWhich[i], null);
    }
}

}  // namespace

HANDLE standardHandle(DWORD which) {
    HANDLE h = GetStdHandle(which);
    return h == INVALID_HANDLE_VALUE ? nullptr : h;
}

void fillWindowsConsole(Platform& table) {
    table.writeConsole = writeConsoleWindows;
    table.writeErrors = writeErrorsWindows;
    table.standardOutputUsable = standardOutputUsableWindows;
    table.readKey = readKeyWindows;
    table.pollKey = pollKeyWindows;
    table.endQuestions = endQuestionsWindows;
}

void startConsole(const ConsoleSetup& setup) {
    openClosedStandardHandles();
    // The pictures on the standard streams are bytes, never text.
    for (int descriptor = 0; descriptor <= 2; ++descriptor) _setmode(descriptor, _O_BINARY);
    lookUp(errorsOut, standardHandle(STD_ERROR_HANDLE));
    lookUp(dialogueOut, setup.dialogueToErrors ? errorsOut.handle : standardHandle(STD_OUTPUT_HANDLE));
    SetConsoleCtrlHandler(onControl, TRUE);
    keyHandle = standardHandle(STD_INPUT_HANDLE);
    lastWasCarriageReturn = false;
    pendingCount = pendingNext = 0;
    if (setup.batch) {
        keySource = KeySource::none;
        return;
    }
    if (setup.pictureOnStandardInput) {
        HANDLE console = CreateFileW(L"CONIN$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                     nullptr, OPEN_EXISTING, 0, nullptr);
        if (console == INVALID_HANDLE_VALUE || !isConsole(console)) {
            if (console != INVALID_HANDLE_VALUE) CloseHandle(console);
            keySource = KeySource::none;
            return;
        }
        keyHandle = console;
        keySource = KeySource::console;
    } else {
        keySource = isConsole(keyHandle) ? KeySource::console : KeySource::stream;
    }
    if (keySource == KeySource::console) makeKeysRaw();
}

void endAtOnce(int status) {
    removeTemporaryFiles();
    restoreConsole();
    TerminateProcess(GetCurrentProcess(), static_cast<UINT>(status));
    ExitProcess(static_cast<UINT>(status));
}

void stopConsole() {
    restoreConsole();
}
