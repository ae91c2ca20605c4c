// Where the tests' C library comes from. The loader and the C library have to
// be of one build: a pair of two builds can hang at random, such as a child
// spinning between fork and exec. Under the emulator both have to come from
// its library folder (its -L), whatever other libraries of the guest's
// processor the host has installed; natively the C library lies beside the
// loader. A program linked statically maps neither.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

namespace fs = std::filesystem;

// The emulator's command line when the tests are built for another processor
// than the one they run on; nothing otherwise.
#ifndef KESTRANE_EMULATOR
#define KESTRANE_EMULATOR
#endif

namespace {

const std::vector<std::string> kEmulator{KESTRANE_EMULATOR};
constexpr const char* kThisProcessCheck = "CLibrary.OfThisProcessIsTheLoadersOwn";

// The files mapped into this process, each once, in the order of their addresses.
std::vector<fs::path> mappedFiles() {
    std::ifstream maps("/proc/self/maps");
    std::vector<fs::path> files;
    std::string line;
    while (std::getline(maps, line)) {
        std::size_t slash = line.find('/');  // the name is the only field with one
        if (slash == std::string::npos) continue;
        fs::path file = line.substr(slash);
        if (std::find(files.begin(), files.end(), file) == files.end()) files.push_back(file);
    }
    return files;
}

// The names the GNU C library gives its loader and its parts, on every processor.
bool isLoader(const fs::path& file) {
    static const std::regex name(R"(ld-linux[-\w]*\.so\.\d+|ld-[\d.]+\.so)");
    return std::regex_match(file.filename().string(), name);
}
bool isCLibraryPart(const fs::path& file) {
    static const std::regex name(R"(lib(c|m|pthread|dl|rt|util|resolv)(\.so\.\d+|-[\d.]+\.so))");
    return std::regex_match(file.filename().string(), name);
}

// The folder the emulator takes the guest's loader from; empty natively.
fs::path emulatorLibraryRoot() {
    for (std::size_t i = 0; i + 1 < kEmulator.size(); ++i) {
        if (kEmulator[i] == "-L") return fs::weakly_canonical(kEmulator[i + 1]);
    }
    return {};
}

bool isUnder(const fs::path& file, const fs::path& root) {
    std::string folder = root.string();
    if (!folder.ends_with('/')) folder += '/';
    return file.string().starts_with(folder);
}

std::string listed(const std::vector<fs::path>& files) {
    std::string text;
    for (const fs::path& file : files) text += "\n  " + file.string();
    return text;
}

TEST(CLibrary, OfThisProcessIsTheLoadersOwn) {
    if (!fs::exists("/proc/self/maps")) GTEST_SKIP() << "no /proc/self/maps to read the mapped files from";
    const std::vector<fs::path> files = mappedFiles();
    const auto loader = std::find_if(files.begin(), files.end(), isLoader);
    if (loader == files.end()) {
        for (const fs::path& file : files) EXPECT_FALSE(isCLibraryPart(file)) << "a C library without a loader";
        return;
    }
    const fs::path root = emulatorLibraryRoot();
    if (!root.empty()) {
        EXPECT_TRUE(isUnder(*loader, root)) << "the loader is not under " << root << listed(files);
    }
    int parts = 0;
    for (const fs::path& file : files) {
        if (!isCLibraryPart(file)) continue;
        ++parts;
        EXPECT_EQ(file.parent_path(), loader->parent_path()) << "not beside the loader:" << listed(files);
    }
    EXPECT_GT(parts, 0) << "a loader, but no C library:" << listed(files);
}

// The tests start the program as a child, through the emulator's words: such
// a child, this test program running the check above alone, gets the same.
TEST(CLibrary, OfAProgramStartedAsTheTestsStartItIsTheLoadersOwn) {
    if (!fs::exists("/proc/self/exe")) GTEST_SKIP() << "no /proc/self/exe to start this program again";
    std::vector<std::string> words = kEmulator;
    words.push_back(fs::read_symlink("/proc/self/exe").string());
    words.push_back(std::string("--gtest_filter=") + kThisProcessCheck);
    int screen[2];
    ASSERT_EQ(pipe(screen), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        dup2(screen[1], 1);
        close(screen[0]);
        close(screen[1]);
        std::vector<char*> argv;
        for (std::string& word : words) argv.push_back(word.data());
        argv.push_back(nullptr);
        execvp(argv[0], argv.data());
        _exit(127);
    }
    close(screen[1]);
    std::string output;
    char buffer[4096];
    for (ssize_t got; (got = read(screen[0], buffer, sizeof buffer)) > 0;) output.append(buffer, got);
    close(screen[0]);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << output;
    EXPECT_NE(output.find(std::string("[       OK ] ") + kThisProcessCheck), std::string::npos) << output;
}

}  // namespace
