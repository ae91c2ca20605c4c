// Replacing a picture on a file system without permission bits or owners,
// through the real file calls: the built program with a library preloaded
// that makes the calls that set a mode and an owner fail as such file
// systems make them fail, and on a FAT disk image through FUSE where the
// machine can mount one.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "support/e2e.h"
#include "support/pictures.h"

namespace {

constexpr const char* kPicture = "a-c16-100x60.QVF";
const Bytes kOldOutput = {'o', 'l', 'd'};

// The numbers statfs gives FAT, exFAT and every FUSE file system.
constexpr std::uint32_t kFat = 0x4d44;
constexpr std::uint32_t kExfat = 0x2011bab0;
constexpr std::uint32_t kFuse = 0x65735546;

// The picture the program writes from the test picture with option B, where
// nothing fails.
Bytes expectedOutput() {
    TempDir dir;
    copyFixture(dir, kPicture);
    ProgramResult result = runProgramIn(dir.path, {"--batch", "-q", kPicture, "OUT.QVF", "B"}, "");
    EXPECT_EQ(result.status, 0) << result.output << result.errors;
    return readFileBytes(dir.file("OUT.QVF"));
}

void setVariable(const char* name, long value) {
    if (value != 0) setenv(name, std::to_string(value).c_str(), 1);
}

// In the program's process, before it starts: the library preloaded (for
// the program alone, not for an emulator that runs it), and the calls'
// failures in its environment.
void preloadFailingCalls(int fchmodError, int fchownError, std::uint32_t fileSystem) {
#if defined(KESTRANE_EMULATOR)
    setenv("QEMU_SET_ENV", "LD_PRELOAD=" KESTRANE_FAILING_CALLS, 1);
#else
    setenv("LD_PRELOAD", KESTRANE_FAILING_CALLS, 1);
#endif
    // The sanitizers' library wants to be loaded first; here it comes second.
    const char* sanitizer = std::getenv("ASAN_OPTIONS");
    std::string options = sanitizer == nullptr ? "" : std::string(sanitizer) + ":";
    setenv("ASAN_OPTIONS", (options + "verify_asan_link_order=0").c_str(), 1);
    setVariable("KESTRANE_FAIL_FCHMOD", fchmodError);
    setVariable("KESTRANE_FAIL_FCHOWN", fchownError);
    setVariable("KESTRANE_FILE_SYSTEM", static_cast<long>(fileSystem));
}

// Where the file system has no permission bits or owners (ENOSYS and
// EOPNOTSUPP from the calls, or EPERM on FAT and exFAT) the replacement goes
// on, in place too; every other failure stops the run before anything is
// replaced, as on any disk.
TEST(PermissionBits, ReplacementGoesOnWhereTheFileSystemHasNone) {
    struct Case {
        const char* name;
        int fchmodError;
        int fchownError;
        std::uint32_t fileSystem;  // 0: the folder's own
        bool inPlace;
        const char* reason;  // nullptr: replaced
    };
    const Case cases[] = {
        {"fchmod: not implemented", ENOSYS, 0, 0, false, nullptr},
        {"fchmod: not supported", EOPNOTSUPP, 0, 0, false, nullptr},
        {"fchown: not implemented", 0, ENOSYS, 0, false, nullptr},
        {"fchown: not supported", 0, EOPNOTSUPP, 0, false, nullptr},
        {"both not implemented, in place", ENOSYS, ENOSYS, 0, true, nullptr},
        {"not permitted on FAT", EPERM, EPERM, kFat, false, nullptr},
        {"not permitted on exFAT, in place", EPERM, EPERM, kExfat, true, nullptr},
        {"not permitted on a FUSE disk that is no FAT", EPERM, 0, kFuse, false, "Operation not permitted"},
        {"not permitted on this disk", EPERM, 0, 0, false, "Operation not permitted"},
        {"not permitted on this disk, in place", EPERM, 0, 0, true, "Operation not permitted"},
        {"access refused on FAT", EACCES, 0, kFat, false, "Permission denied"},
        {"an input/output error", EIO, 0, 0, false, "Input/output error"},
    };
    const Bytes converted = expectedOutput();
    ASSERT_FALSE(converted.empty());
    const Bytes picture = readFileBytes(fixturePath(kPicture));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        writeFileBytes(dir.file("IN.QVF"), picture);
        if (!c.inPlace) writeFileBytes(dir.file("OUT.QVF"), kOldOutput);
        const char* output = c.inPlace ? "IN.QVF" : "OUT.QVF";
        const auto before = folderSnapshot(dir.path);
        ProgramResult result = runPreparedIn(dir.path, {"--batch", "-q", "-y", "IN.QVF", output, "B"}, "",
                                             [&c] { preloadFailingCalls(c.fchmodError, c.fchownError, c.fileSystem); });
        if (c.reason != nullptr) {
            EXPECT_EQ(result.status, 1);
            EXPECT_EQ(result.output, "  Failure creating file.\n");
            EXPECT_EQ(result.errors, std::string("kestrane: ") + output + ": " + c.reason + "\n");
            EXPECT_EQ(folderSnapshot(dir.path), before) << "nothing replaced, nothing left behind";
            continue;
        }
        EXPECT_EQ(result.status, 0) << result.output << result.errors;
        EXPECT_EQ(result.output, "");
        EXPECT_EQ(result.errors, "");
        auto expected = before;
        expected[output] = std::string(converted.begin(), converted.end());
        EXPECT_EQ(folderSnapshot(dir.path), expected) << "the output replaced, nothing left behind";
    }
}

// Runs a command of the system with its output thrown away; its exit status,
// or -1 when it cannot start or does not end in time.
int runQuietly(const std::vector<std::string>& words) {
    pid_t child = fork();
    if (child == 0) {
        int nothing = open("/dev/null", O_RDWR);
        dup2(nothing, 0);
        dup2(nothing, 1);
        dup2(nothing, 2);
        std::vector<char*> argv;
        for (const std::string& word : words) argv.push_back(const_cast<char*>(word.c_str()));
        argv.push_back(nullptr);
        execvp(argv[0], argv.data());
        _exit(127);
    }
    return child < 0 ? -1 : waitBounded(child, 20000);
}

// A FAT disk image mounted through FUSE for as long as it lives.
struct FatThroughFuse {
    explicit FatThroughFuse(const TempDir& dir) : image(dir.file("fat.img")), folder(dir.file("disk")) {
        std::filesystem::create_directory(folder);
        if (runQuietly({"mkfs.fat", "-C", image, "2048"}) != 0) return;
        mounted = runQuietly({"fusefat", "-o", "rw+", image, folder}) == 0;
    }
    ~FatThroughFuse() {
        if (mounted && runQuietly({"fusermount", "-u", folder}) != 0) runQuietly({"fusermount3", "-u", folder});
    }
    std::string image;
    std::string folder;
    bool mounted = false;
};

// A real FAT disk through FUSE, whose file system answers every change of
// mode and owner with ENOSYS: a replaced output and an in-place run; and
// EPERM in its place, as a FUSE FAT may answer, which the mount's type lets
// pass.
TEST(PermissionBits, FatDiskThroughFuse) {
    TempDir dir;
    FatThroughFuse disk(dir);
    if (!disk.mounted) {
        GTEST_SKIP() << "FatDiskThroughFuse: no FAT disk image can be mounted through FUSE here "
                        "(mkfs.fat, fusefat or /dev/fuse missing)";
    }
    struct Case {
        const char* output;
        int fchmodError;  // besides the file system's own answer
    };
    const Case cases[] = {{"OUT.QVF", 0}, {"IN.QVF", 0}, {"OUT.QVF", EPERM}};
    const Bytes converted = expectedOutput();
    const Bytes picture = readFileBytes(fixturePath(kPicture));
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.output) + (c.fchmodError != 0 ? ", not permitted" : ""));
        // Made anew: this file system does not empty a file opened over it.
        for (const char* name : {"IN.QVF", "OUT.QVF"}) std::filesystem::remove(disk.folder + "/" + name);
        writeFileBytes(disk.folder + "/IN.QVF", picture);
        writeFileBytes(disk.folder + "/OUT.QVF", kOldOutput);
        auto expected = folderSnapshot(disk.folder);
        ProgramResult result = runPreparedIn(disk.folder, {"--batch", "-q", "-y", "IN.QVF", c.output, "B"}, "", [&c] {
            if (c.fchmodError != 0) preloadFailingCalls(c.fchmodError, 0, 0);
        });
        EXPECT_EQ(result.status, 0) << result.output << result.errors;
        EXPECT_EQ(result.output, "");
        EXPECT_EQ(result.errors, "");
        expected[c.output] = std::string(converted.begin(), converted.end());
        EXPECT_EQ(folderSnapshot(disk.folder), expected) << "the output replaced, nothing left behind";
    }
}

}  // namespace
