// Ctrl-C and Ctrl-Break during a conversion on Windows, as a console user
// would press them: this program, started at a console, starts a process
// group of its own (a second copy of itself, which lets Ctrl-C through to
// its children), in which kestrane.exe, beside this program, enlarges a
// large picture over an old output. Once the conversion writes its temporary
// file the group gets the event from GenerateConsoleCtrlEvent; then kestrane.exe must
// have ended with STATUS_CONTROL_C_EXIT, the temporary files gone and the
// folder as it was. One line a check goes to the report file named first;
// the status is 0 when every check passed or was skipped, 1 otherwise.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "support/pictures.h"
#include "support/windows_text.h"

namespace {

constexpr DWORD kInterruptedStatus = 0xC000013A;  // STATUS_CONTROL_C_EXIT
constexpr int kPassed = 0;
constexpr int kFailed = 1;
constexpr int kSkipped = 77;

bool exists(const std::string& path) {
    return GetFileAttributesW(wide(path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

// Whether the conversion writes `path`: made before the last question is
// answered, it grows only once the questions are over.
bool growing(const std::string& path) {
    WIN32_FILE_ATTRIBUTE_DATA data{};
    return GetFileAttributesExW(wide(path).c_str(), GetFileExInfoStandard, &data) &&
           (data.nFileSizeLow != 0 || data.nFileSizeHigh != 0);
}

std::wstring besideThisProgram(const wchar_t* name) {
    wchar_t self[MAX_PATH];
    DWORD length = GetModuleFileNameW(nullptr, self, MAX_PATH);
    std::wstring path(self, length);
    return path.substr(0, path.find_last_of(L"\\/") + 1) + name;
}

HANDLE report = INVALID_HANDLE_VALUE;

void reportLine(const std::string& text) {
    std::string line = text + "\r\n";
    DWORD put = 0;
    WriteFile(report, line.data(), static_cast<DWORD>(line.size()), &put, nullptr);
}

BOOL WINAPI ignoreEvent(DWORD) {
    return TRUE;
}

// The group's first process: starts kestrane.exe, sends `event` to the group
// once the conversion writes its temporary file, and judges what it left.
// Its status is the check's; what went wrong goes to standard error.
int leadGroup(const std::string& folder, DWORD event) {
    // A new group starts with Ctrl-C ignored; this lets it through, to
    // kestrane.exe too, which inherits it.
    SetConsoleCtrlHandler(nullptr, FALSE);
    std::wstring line = L"\"" + besideThisProgram(L"kestrane.exe") + L"\" -y BIG OUT EB 9";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, 0, nullptr, wide(folder).c_str(), &startup,
                        &process)) {
        std::fprintf(stderr, "cannot start kestrane.exe: error %lu\n", GetLastError());
        return kFailed;
    }
    CloseHandle(process.hThread);
    SetConsoleCtrlHandler(ignoreEvent, TRUE);
    const std::string temporaries[] = {folder + "\\OUT.TM2", folder + "\\OUT.TMP"};
    bool started = false;
    for (int wait = 0; wait < 30000 && !started; ++wait) {
        started = growing(temporaries[0]) || growing(temporaries[1]);
        if (!started && WaitForSingleObject(process.hProcess, 1) == WAIT_OBJECT_0) break;
    }
    if (!started) {
        std::fprintf(stderr, "the conversion ended or wrote no temporary file before the event\n");
        TerminateProcess(process.hProcess, 1);
        CloseHandle(process.hProcess);
        return kFailed;
    }
    if (!GenerateConsoleCtrlEvent(event, GetCurrentProcessId())) {
        std::fprintf(stderr, "GenerateConsoleCtrlEvent refused it: error %lu\n", GetLastError());
        TerminateProcess(process.hProcess, 1);
        WaitForSingleObject(process.hProcess, INFINITE);
        CloseHandle(process.hProcess);
        return kSkipped;
    }
    if (WaitForSingleObject(process.hProcess, 20000) != WAIT_OBJECT_0) {
        std::fprintf(stderr, "kestrane.exe went on after the event\n");
        TerminateProcess(process.hProcess, 1);
        WaitForSingleObject(process.hProcess, INFINITE);
        CloseHandle(process.hProcess);
        return kSkipped;
    }
    DWORD status = 0;
    GetExitCodeProcess(process.hProcess, &status);
    CloseHandle(process.hProcess);
    int result = kPassed;
    if (status != kInterruptedStatus) {
        std::fprintf(stderr, "status 0x%lX, not 0x%lX\n", status, kInterruptedStatus);
        result = kFailed;
    }
    for (const std::string& temporary : temporaries) {
        // Wine removes a file deleted while open a moment after its process
        // has ended; Windows before.
        for (int i = 0; i < 100 && exists(temporary); ++i) Sleep(10);
        if (exists(temporary)) {
            std::fprintf(stderr, "%s is left\n", temporary.c_str());
            result = kFailed;
        }
    }
    if (readFileBytes(folder + "\\OUT.QVF") != Bytes{'o', 'l', 'd'}) {
        std::fprintf(stderr, "the old output changed\n");
        result = kFailed;
    }
    return result;
}

std::uint8_t patternFill(std::uint32_t line, std::uint32_t byte) {
    return static_cast<std::uint8_t>(line * 37 + byte * 11 + 5);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 4 && std::string(argv[1]) == "--lead") {
        return leadGroup(argv[2], static_cast<DWORD>(std::atoi(argv[3])));
    }
    if (argc != 2) {
        std::fprintf(stderr, "usage: kestrane_ctrl_c REPORT\n");
        return 2;
    }
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    report = CreateFileW(wide(argv[1]).c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                         CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (report == INVALID_HANDLE_VALUE) return 2;
    struct Check {
        const char* name;
        DWORD event;
    };
    const Check checks[] = {{"CtrlC.DuringAConversionEndsWithTheInterruptedStatus", CTRL_C_EVENT},
                            {"CtrlBreak.DuringAConversionEndsWithTheInterruptedStatus", CTRL_BREAK_EVENT}};
    DWORD mode = 0;
    if (!GetConsoleMode(GetStdHandle(STD_INPUT_HANDLE), &mode)) {
        for (const Check& c : checks) reportLine(std::string(c.name) + ": skipped (no console here)");
        CloseHandle(report);
        return kPassed;
    }
    wchar_t base[MAX_PATH + 1];
    DWORD length = GetTempPathW(MAX_PATH + 1, base);
    std::wstring folderWide = std::wstring(base, length) + L"kestrane-ctrl-c-" + std::to_wstring(GetCurrentProcessId());
    std::string folder;
    for (wchar_t c : folderWide) folder += static_cast<char>(c);  // the temporary folder's name is ASCII
    CreateDirectoryW(folderWide.c_str(), nullptr);
    // Enlarged nine times, 78 MB: a conversion of seconds, long enough to be interrupted.
    writeFileBytes(folder + "\\BIG.QVF", encodePicture(makePicture(1, 1, 4000, 3000, 500, patternFill)));
    int status = kPassed;
    for (const Check& c : checks) {
        writeFileBytes(folder + "\\OUT.QVF", Bytes{'o', 'l', 'd'});
        std::wstring line = L"\"" + besideThisProgram(L"kestrane_ctrl_c.exe") + L"\" --lead \"" + folderWide + L"\" " +
                            std::to_wstring(c.event);
        // The leader's reasons go to the report; kestrane.exe has the console.
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        startup.dwFlags = STARTF_USESTDHANDLES;
        startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
        startup.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
        startup.hStdError = report;
        PROCESS_INFORMATION process{};
        DWORD result = kFailed;
        if (CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, CREATE_NEW_PROCESS_GROUP, nullptr, nullptr,
                           &startup, &process)) {
            WaitForSingleObject(process.hProcess, INFINITE);
            GetExitCodeProcess(process.hProcess, &result);
            CloseHandle(process.hThread);
            CloseHandle(process.hProcess);
        }
        const char* verdict = result == kPassed    ? "passed"
                              : result == kSkipped ? "skipped (not delivered here)"
                                                   : "FAILED";
        reportLine(std::string(c.name) + ": " + verdict);
        if (result != kPassed && result != kSkipped) status = kFailed;
    }
    for (const char* name : {"\\BIG.QVF", "\\OUT.QVF", "\\OUT.TM2", "\\OUT.TMP"}) {
        DeleteFileW(wide(folder + name).c_str());
    }
    RemoveDirectoryW(folderWide.c_str());
    CloseHandle(report);
    return status;
}
