// The scripts' installs through apt while another apt or dpkg holds the
// package manager's locks: they wait for them instead of failing at once.
// apt is pointed at package lists of the test's own (APT_CONFIG), so that
// nothing is fetched and the system's lists stay as they are; dpkg's lock is
// the system's own, held for a few seconds.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>

#include "support/e2e.h"

namespace {

namespace fs = std::filesystem;

constexpr const char* kDpkgFrontendLock = "/var/lib/dpkg/lock-frontend";

// A lock as apt and dpkg take it (fcntl, not flock), held by this process
// until the record goes.
struct HeldLock {
    explicit HeldLock(const std::string& path) {
        descriptor = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0640);
        struct flock whole {};
        whole.l_type = F_WRLCK;
        whole.l_whence = SEEK_SET;
        held = descriptor >= 0 && fcntl(descriptor, F_SETLK, &whole) == 0;
    }
    ~HeldLock() { release(); }
    void release() {
        if (descriptor >= 0) close(descriptor);
        descriptor = -1;
    }
    int descriptor = -1;
    bool held = false;
};

std::string readWholeFile(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

}  // namespace

// The package lists' lock is let go after one second, dpkg's after three:
// the script waits for both and installs (here: keeps) a package already there.
TEST(InstallPackages, WaitsForTheLocksOfAptAndDpkg) {
    if (geteuid() != 0) GTEST_SKIP() << "InstallPackages.WaitsForTheLocksOfAptAndDpkg needs root to take dpkg's lock";
    if (access("/usr/bin/apt-get", X_OK) != 0 || access(kDpkgFrontendLock, F_OK) != 0) {
        GTEST_SKIP() << "InstallPackages.WaitsForTheLocksOfAptAndDpkg: no apt here";
    }
    TempDir dir;
    for (const char* folder : {"lists/partial", "cache/archives/partial", "sources.d"}) {
        fs::create_directories(dir.file(folder));
    }
    {
        std::ofstream config(dir.file("apt.conf"));
        config << "Dir::State::Lists \"" << dir.file("lists/") << "\";\n"
               << "Dir::Cache \"" << dir.file("cache/") << "\";\n"
               << "Dir::Etc::SourceList \"/dev/null\";\n"
               << "Dir::Etc::SourceParts \"" << dir.file("sources.d/") << "\";\n";
    }
    HeldLock lists(dir.file("lists/lock"));
    HeldLock dpkg(kDpkgFrontendLock);
    ASSERT_TRUE(lists.held);
    if (!dpkg.held) GTEST_SKIP() << "InstallPackages.WaitsForTheLocksOfAptAndDpkg: another apt or dpkg runs now";

    const std::string errors = dir.file("errors");
    const auto start = std::chrono::steady_clock::now();
    pid_t child = fork();
    if (child == 0) {
        setenv("APT_CONFIG", dir.file("apt.conf").c_str(), 1);
        int err = open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        int none = open("/dev/null", O_RDWR);
        dup2(none, 0);
        dup2(none, 1);
        dup2(err, 2);
        const std::string script = std::string(KESTRANE_SOURCE_DIR) + "/scripts/install-packages";
        execl("/bin/bash", "bash", script.c_str(), "coreutils", static_cast<char*>(nullptr));
        _exit(127);
    }
    sleep(1);
    lists.release();
    sleep(2);
    dpkg.release();
    const int status = waitBounded(child, 120000);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const std::string said = readWholeFile(errors);
    EXPECT_EQ(status, 0) << said;
    EXPECT_GE(seconds, 3.0) << "the install waited for dpkg's lock";
    EXPECT_EQ(said.find("Could not get lock"), std::string::npos) << said;
}
