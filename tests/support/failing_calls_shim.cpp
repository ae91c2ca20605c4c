// A library that the tests preload into the built program (LD_PRELOAD): it
// makes the calls that set a file's mode and owner fail as a file system
// without permission bits makes them fail, and makes fstatfs name another
// file system, as the environment says:
//   KESTRANE_FAIL_FCHMOD=N, KESTRANE_FAIL_FCHOWN=N  the errno each call fails with
//   KESTRANE_FILE_SYSTEM=N                          the f_type every fstatfs gives
// Unset, a call does what the system does.
#undef _FILE_OFFSET_BITS  // both forms of fstatfs are defined here, by their own names
#include <dlfcn.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace {

long fromEnvironment(const char* variable) {
    const char* value = std::getenv(variable);
    return value == nullptr ? 0 : std::strtol(value, nullptr, 0);
}

template <typename Call>
Call systemCall(const char* name) {
    return reinterpret_cast<Call>(dlsym(RTLD_NEXT, name));
}

int failWith(long error) {
    errno = static_cast<int>(error);
    return -1;
}

}  // namespace

extern "C" int fchmod(int handle, mode_t mode) noexcept {
    if (long error = fromEnvironment("KESTRANE_FAIL_FCHMOD")) return failWith(error);
    return systemCall<int (*)(int, mode_t)>("fchmod")(handle, mode);
}

extern "C" int fchown(int handle, uid_t owner, gid_t group) noexcept {
    if (long error = fromEnvironment("KESTRANE_FAIL_FCHOWN")) return failWith(error);
    return systemCall<int (*)(int, uid_t, gid_t)>("fchown")(handle, owner, group);
}

extern "C" int fstatfs(int handle, struct statfs* into) noexcept {
    int result = systemCall<int (*)(int, struct statfs*)>("fstatfs")(handle, into);
    if (long type = fromEnvironment("KESTRANE_FILE_SYSTEM"); result == 0 && type != 0) into->f_type = type;
    return result;
}

extern "C" int fstatfs64(int handle, struct statfs64* into) noexcept {
    int result = systemCall<int (*)(int, struct statfs64*)>("fstatfs64")(handle, into);
    if (long type = fromEnvironment("KESTRANE_FILE_SYSTEM"); result == 0 && type != 0) into->f_type = type;
    return result;
}
