#include "support/other_user.h"

#include <grp.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <filesystem>

namespace {

namespace fs = std::filesystem;

// Whether another user passes through every folder down to `path`.
bool othersPass(const fs::path& path) {
    for (fs::path at = path;; at = at.parent_path()) {
        struct stat s {};
        if (stat(at.c_str(), &s) != 0 || (s.st_mode & S_IXOTH) == 0) return false;
        if (at == at.parent_path()) return true;
    }
}

bool runsPrograms(const std::string& folder) {
    struct statvfs s {};
    return statvfs(folder.c_str(), &s) == 0 && (s.f_flag & ST_NOEXEC) == 0;
}

// Whether another user passes down to `folder` and may run a program there.
bool reachable(const std::string& folder) {
    std::error_code failed;
    const fs::path absolute = fs::absolute(folder, failed);
    return !failed && othersPass(absolute) && runsPrograms(folder);
}

// The first folder that fits, else TMPDIR (or /tmp), where no place is made.
std::string placeBase() {
    const std::string fallback = temporaryFolder();
    for (const std::string& candidate :
         {fallback, std::string("/tmp"), std::string("/var/tmp"), std::string("/dev/shm")}) {
        if (access(candidate.c_str(), W_OK) == 0 && reachable(candidate)) return candidate;
    }
    return fallback;
}

}  // namespace

OtherUserPlace::OtherUserPlace() : root(placeBase()) {
    if (chmod(root.path.c_str(), 0755) != 0 || !reachable(root.path)) return;
    std::error_code failed;
    const std::string copy = root.file("kestrane");
    fs::copy_file(KESTRANE_BINARY, copy, failed);
    if (failed || chmod(copy.c_str(), 0755) != 0) return;
    const std::string folder = root.file("work");
    if (!fs::create_directory(folder, failed) || chmod(folder.c_str(), 0777) != 0) return;
    program = copy;
    work = folder;
}

void becomeOtherUser(const std::string& program) {
    if (setgroups(0, nullptr) != 0 || setgid(kOtherGroup) != 0 || setuid(kOtherUser) != 0) _exit(126);
    if (access(program.c_str(), X_OK) != 0) _exit(126);
}
