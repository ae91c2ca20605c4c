// Running the built program on Windows as a user would: CreateProcessW in a
// temporary folder, standard input from a file of answers, standard output
// and standard error into files read back byte for byte. What needs a POSIX
// child (a function run before the program starts, a file size limit, a
// pseudo-terminal) fails the test that asks for it.
#include "support/e2e_windows.h"
#include "support/e2e.h"
#include "support/windows_text.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

// A path the build wrote down on the machine that built the tests: under
// Wine a POSIX path, which the Z: drive reaches.
std::string hostPath(const std::string& path) {
    if (path.empty() || path[0] != '/') return path;
    std::string windows = "Z:" + path;
    for (char& c : windows) {
        if (c == '/') c = '\\';
    }
    return windows;
}

// One word of a command line as CommandLineToArgvW takes it back.
void appendQuoted(std::wstring& line, const std::wstring& word) {
    if (!word.empty() && word.find_first_of(L" \t\"") == std::wstring::npos) {
        line += word;
        return;
    }
    line += L'"';
    std::size_t backslashes = 0;
    for (wchar_t c : word) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        if (c == L'"') line.append(backslashes * 2 + 1, L'\\');
        else line.append(backslashes, L'\\');
        backslashes = 0;
        line += c;
    }
    line.append(backslashes * 2, L'\\');
    line += L'"';
}

std::string readWhole(const std::string& path) {
    std::ifstream file(std::filesystem::path(wide(path)), std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

// The program's text with each carriage return and line feed as the line
// feed the tests compare with; a line feed without its carriage return fails
// the test: on Windows every line of every stream ends with both.
std::string lineFeedsOf(const std::string& text, const char* stream) {
    std::string lines;
    lines.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
        if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r')) {
            ADD_FAILURE() << "a line feed without a carriage return on " << stream << " at byte " << i;
        }
        lines += text[i];
    }
    return lines;
}

HANDLE inheritable(const std::string& path, DWORD access, DWORD disposition) {
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    return CreateFileW(wide(path).c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, disposition,
                       FILE_ATTRIBUTE_NORMAL, nullptr);
}

}  // namespace

TempDir::TempDir() {
    wchar_t base[MAX_PATH + 1];
    DWORD length = GetTempPathW(MAX_PATH + 1, base);
    static unsigned counter = 0;
    for (int attempt = 0; attempt < 1000; ++attempt) {
        std::wstring folder = std::wstring(base, length) + L"kestrane-test-" + std::to_wstring(GetCurrentProcessId()) +
                              L"-" + std::to_wstring(++counter);
        if (CreateDirectoryW(folder.c_str(), nullptr)) {
            path = narrow(folder);
            while (!path.empty() && path.back() == '\\') path.pop_back();
            return;
        }
    }
    std::fprintf(stderr, "cannot make a temporary folder in %s\n", narrow(base).c_str());
    std::abort();
}

TempDir::~TempDir() {
    std::error_code ignored;
    std::filesystem::remove_all(std::filesystem::path(wide(path)), ignored);
}

namespace {

// Starts the program in `dir` on the given standard handles and waits for
// it; its exit status, or 127 when it cannot start.
int runOnHandles(const std::string& dir, const std::vector<std::string>& args, HANDLE in, HANDLE out, HANDLE err) {
    std::wstring line;
    appendQuoted(line, wide(hostPath(KESTRANE_BINARY)));
    for (const std::string& arg : args) {
        line += L' ';
        appendQuoted(line, wide(arg));
    }
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = in;
    startup.hStdOutput = out;
    startup.hStdError = err;
    PROCESS_INFORMATION process{};
    std::wstring folder = wide(dir);
    // Under Wine on a loaded machine a start now and then fails for a moment:
    // a few tries, a tenth of a second apart, before the test sees 127.
    bool started = false;
    DWORD startError = 0;
    for (int attempt = 0; attempt < 10 && !started; ++attempt) {
        started = CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, 0, nullptr, folder.c_str(), &startup,
                                 &process) != 0;
        if (!started) {
            startError = GetLastError();
            Sleep(100);
        }
    }
    if (!started) {
        std::fprintf(stderr, "CreateProcessW failed: error %lu\n", static_cast<unsigned long>(startError));
        return 127;
    }
    WaitForSingleObject(process.hProcess, INFINITE);
    DWORD code = 0;
    GetExitCodeProcess(process.hProcess, &code);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return static_cast<int>(code);
}

// A standard file as a shell's redirection opens it; `>>` may only append,
// with no right to read the file or its attributes.
HANDLE redirected(const StandardFile& file) {
    switch (file.how) {
        case Redirected::reading:
            return inheritable(file.path, GENERIC_READ, OPEN_EXISTING);
        case Redirected::readWrite:
            return inheritable(file.path, GENERIC_READ | GENERIC_WRITE, OPEN_EXISTING);
        case Redirected::appending:
            return inheritable(file.path, FILE_APPEND_DATA | SYNCHRONIZE, OPEN_EXISTING);
    }
    return INVALID_HANDLE_VALUE;
}

}  // namespace

ProgramResult runPreparedIn(const std::string& dir, const std::vector<std::string>& args, const std::string& input,
                            const std::function<void()>& prepare) {
    if (prepare) ADD_FAILURE() << "a child prepared before the program starts needs POSIX";
    return runOnStandardFilesIn(dir, args, input, {}, {});
}

ProgramResult runOnStandardFilesIn(const std::string& dir, const std::vector<std::string>& args,
                                   const std::string& answers, const StandardFile& input, const StandardFile& output) {
    std::string inputFile = dir + ".stdin";  // beside the folder, never in it
    std::string outputFile = dir + ".stdout";
    std::string errorFile = dir + ".stderr";
    {
        std::ofstream file(std::filesystem::path(wide(inputFile)), std::ios::binary);
        file.write(answers.data(), static_cast<std::streamsize>(answers.size()));
    }
    HANDLE in = input.path.empty() ? inheritable(inputFile, GENERIC_READ, OPEN_EXISTING) : redirected(input);
    HANDLE out = output.path.empty() ? inheritable(outputFile, GENERIC_WRITE, CREATE_ALWAYS) : redirected(output);
    HANDLE err = inheritable(errorFile, GENERIC_WRITE, CREATE_ALWAYS);
    ProgramResult result{runOnHandles(dir, args, in, out, err), {}, {}};
    for (HANDLE h : {in, out, err}) CloseHandle(h);
    result.output = lineFeedsOf(readWhole(outputFile), "standard output");
    result.errors = lineFeedsOf(readWhole(errorFile), "standard error");
    for (const std::string& file : {inputFile, outputFile, errorFile}) DeleteFileW(wide(file).c_str());
    return result;
}

ProgramResult runProgramIn(const std::string& dir, const std::vector<std::string>& args, const std::string& input,
                           const FileSizeLimit* limit) {
    if (limit != nullptr) ADD_FAILURE() << "a file size limit needs POSIX";
    return runPreparedIn(dir, args, input, nullptr);
}

SlowInput::SlowInput() = default;
SlowInput::~SlowInput() = default;

bool SlowInput::write(const void*, std::size_t) {
    return false;
}

std::string fixturePath(const std::string& name) {
    return hostPath(KESTRANE_FIXTURES) + "\\" + name;
}

std::string copyFixture(const TempDir& dir, const std::string& name) {
    std::filesystem::copy_file(std::filesystem::path(wide(fixturePath(name))),
                               std::filesystem::path(wide(dir.file(name))),
                               std::filesystem::copy_options::overwrite_existing);
    return name;
}
