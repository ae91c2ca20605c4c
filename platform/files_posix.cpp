// Files and memory on a POSIX system. Reads and writes reach the disk in
// pieces of 128 KB: the header and the small reads above hand over a few
// bytes, and a system call for each would cost more than the conversion
// itself; the streams' blocks, as large, go to and from the file directly. Each call that
// fails keeps the system's reason, for the line on standard error.
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>
#ifdef __linux__
#include <sys/sysmacros.h>
#include <sys/vfs.h>
#include <sys/xattr.h>
#endif

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "platform/platform.h"
#include "platform/posix_internal.h"

// Pictures and their offsets pass 4 GB; a 32-bit system must be built with
// 64-bit file offsets.
static_assert(sizeof(off_t) == 8, "build with _FILE_OFFSET_BITS=64");

namespace {

constexpr std::size_t kDiskPiece = std::size_t{1} << 17;

// A run has its input and its output open, rarely more; a handle beyond
// these goes to the disk unbuffered.
constexpr std::size_t kBufferedHandles = 4;

// The read-ahead of a handle opened for reading, or the write-behind of one
// created for writing. Held in static storage: a run allocates nothing here.
struct FileBuffer {
    FileHandle handle = kNoFile;  // kNoFile: the slot is free
    bool writing = false;
    bool failed = false;    // a write-behind failed: every later write and the close fail
    int failure = 0;        // and why
    std::size_t start = 0;  // reading: the next byte to hand out
    std::size_t end = 0;    // bytes held
    std::uint8_t bytes[kDiskPiece];
};

std::array<FileBuffer, kBufferedHandles> buffers;

// The reason of the last call that failed, 0 once it has been looked at.
int lastFailureNumber = 0;

void recordFailure(int number) {
    lastFailureNumber = number;
}

// The system's reason for the call that has just failed.
void recordFailure() {
    recordFailure(errno);
}

// The temporary files this run has made and not yet deleted or renamed, for
// the signal handler: fixed room, written before the file exists and cleared
// after it is gone, so that a signal never finds half a name.
constexpr std::size_t kTemporarySlots = 2;
char temporaryNames[kTemporarySlots][kPathRoom];
volatile sig_atomic_t temporaryInUse[kTemporarySlots];

int claimTemporarySlot(const char* name) {
    for (std::size_t i = 0; i < kTemporarySlots; ++i) {
        if (temporaryInUse[i] != 0) continue;
        std::strncpy(temporaryNames[i], name, kPathRoom - 1);
        temporaryNames[i][kPathRoom - 1] = 0;
        temporaryInUse[i] = 1;
        return static_cast<int>(i);
    }
    return -1;
}

// Holds back every signal while a temporary file and its record change
// together, so that the handler never meets a file it does not know of, nor
// removes a name no longer this run's.
struct TemporaryChange {
    sigset_t saved;
    TemporaryChange() {
        sigset_t blocked;
        sigfillset(&blocked);
        sigprocmask(SIG_BLOCK, &blocked, &saved);
    }
    ~TemporaryChange() { sigprocmask(SIG_SETMASK, &saved, nullptr); }
    TemporaryChange(const TemporaryChange&) = delete;
    TemporaryChange& operator=(const TemporaryChange&) = delete;
};

void forgetTemporary(const char* name) {
    for (std::size_t i = 0; i < kTemporarySlots; ++i) {
        if (temporaryInUse[i] != 0 && std::strcmp(temporaryNames[i], name) == 0) temporaryInUse[i] = 0;
    }
}

FileBuffer* slotOf(FileHandle handle) {
    for (FileBuffer& b : buffers) {
        if (b.handle == handle) return &b;
    }
    return nullptr;
}

FileBuffer* bufferOf(FileHandle handle) {
    return handle == kNoFile ? nullptr : slotOf(handle);
}

// A handle number the system has just handed out is new, whatever a slot
// may still say of it.
void attachBuffer(FileHandle handle, bool writing) {
    FileBuffer* b = slotOf(handle);
    if (b == nullptr) b = slotOf(kNoFile);
    if (b == nullptr) return;
    b->handle = handle;
    b->writing = writing;
    b->failed = false;
    b->failure = 0;
    b->start = b->end = 0;
}

// Reads until the count is met or the file ends, so that a short count
// always means the end of the file.
std::int64_t readDirect(FileHandle handle, void* into, std::size_t count) {
    auto* bytes = static_cast<char*>(into);
    std::size_t done = 0;
    while (done < count) {
        ssize_t got = ::read(handle, bytes + done, count - done);
        if (got < 0) {
            if (errno == EINTR) continue;
            recordFailure();
            return -1;
        }
        if (got == 0) break;
        done += static_cast<std::size_t>(got);
    }
    return static_cast<std::int64_t>(done);
}

std::int64_t writeDirect(FileHandle handle, const void* from, std::size_t count) {
    const auto* bytes = static_cast<const char*>(from);
    std::size_t done = 0;
    while (done < count) {
        ssize_t put = ::write(handle, bytes + done, count - done);
        if (put < 0) {
            if (errno == EINTR) continue;
            recordFailure();
            return done == 0 ? -1 : static_cast<std::int64_t>(done);
        }
        if (put == 0) {
            recordFailure(ENOSPC);
            break;
        }
        done += static_cast<std::size_t>(put);
    }
    return static_cast<std::int64_t>(done);
}

// Writes what the write-behind holds; false when any of it did not reach the
// file, now or before.
bool flushBuffer(FileBuffer& b) {
    if (b.end != 0 && !b.failed) {
        b.failed = writeDirect(b.handle, b.bytes, b.end) != static_cast<std::int64_t>(b.end);
        if (b.failed) b.failure = lastFailureNumber;
    }
    b.end = 0;
    if (b.failed) recordFailure(b.failure);
    return !b.failed;
}

// A write-behind that has written all it held becomes a read-ahead, empty:
// a file written, sought to its start and read back reads buffered.
bool startReading(FileBuffer& b) {
    if (!flushBuffer(b)) return false;
    b.writing = false;
    b.start = b.end = 0;
    return true;
}

// A read-ahead gives back the bytes it holds (the system's position is
// ahead of the reader's by them) and becomes an empty write-behind; false
// for a handle that may not be written.
bool startWriting(FileBuffer& b) {
    int flags = ::fcntl(b.handle, F_GETFL);
    if (flags < 0 || (flags & O_ACCMODE) == O_RDONLY) {
        recordFailure(flags < 0 ? errno : EBADF);
        return false;
    }
    std::size_t held = b.end - b.start;
    if (held != 0 && ::lseek(b.handle, -static_cast<off_t>(held), SEEK_CUR) < 0) {
        recordFailure();
        return false;
    }
    b.writing = true;
    b.failed = false;
    b.start = b.end = 0;
    return true;
}

// One read, of what the system hands out at once (a terminal or a pipe
// fewer bytes than asked); -1 on a read error, 0 at the end of the file.
std::int64_t readOnce(FileHandle handle, void* into, std::size_t count) {
    ssize_t got;
    do {
        got = ::read(handle, into, count);
    } while (got < 0 && errno == EINTR);
    if (got < 0) recordFailure();
    return got;
}

// One read of the next piece.
std::int64_t fillBuffer(FileBuffer& b) {
    std::int64_t got = readOnce(b.handle, b.bytes, kDiskPiece);
    b.start = 0;
    b.end = got > 0 ? static_cast<std::size_t>(got) : 0;
    return got;
}

FileHandle openForReadingPosix(const char* name) {
    int handle;
    do {
        handle = ::open(name, O_RDONLY | O_CLOEXEC);
    } while (handle < 0 && errno == EINTR);
    if (handle < 0) {
        recordFailure();
        return kNoFile;
    }
    // A folder opens for reading here but is no file: it cannot be converted.
    struct stat status {};
    if (::fstat(handle, &status) != 0 || S_ISDIR(status.st_mode)) {
        recordFailure(S_ISDIR(status.st_mode) ? EISDIR : errno);
        ::close(handle);
        return kNoFile;
    }
    attachBuffer(handle, false);
    return handle;
}

// Whether `path` names an entry of a descriptor folder (/proc/PID/fd,
// /proc/PID/task/TID/fd, and so /dev/fd): a name that stands for an open
// descriptor, not for a place in a folder.
bool isDescriptorName(const char* path) {
    const char* slash = std::strrchr(path, '/');
    if (slash == nullptr) return false;
    char folder[kPathRoom];
    std::size_t length = static_cast<std::size_t>(slash - path);
    std::memcpy(folder, path, length);
    folder[length] = 0;
    char real[PATH_MAX];
    if (::realpath(length == 0 ? "/" : folder, real) == nullptr) return false;
    std::size_t realLength = std::strlen(real);
    if (std::strncmp(real, "/proc/", 6) != 0 || realLength < 9 || std::strcmp(real + realLength - 3, "/fd") != 0) {
        return false;
    }
    // /proc/X/fd or /proc/X/task/Y/fd: one or three components between.
    int slashes = 0;
    for (std::size_t i = 6; i < realLength - 3; ++i) slashes += real[i] == '/';
    return slashes == 0 || (slashes == 2 && std::strstr(real + 6, "/task/") != nullptr);
}

// Replaces the link `path` by what it points to; false when that cannot be
// read or does not fit, with errno saying which.
bool nextHop(char* path) {
    char target[kPathRoom];
    ssize_t length = ::readlink(path, target, sizeof target);
    if (length < 0) return false;
    if (length == 0 || static_cast<std::size_t>(length) >= sizeof target) {
        errno = ENAMETOOLONG;
        return false;
    }
    target[length] = 0;
    if (target[0] == '/') {
        std::strcpy(path, target);
        return true;
    }
    // A relative link is read from the folder of the link itself.
    char* slash = std::strrchr(path, '/');
    std::size_t folder = slash == nullptr ? 0 : static_cast<std::size_t>(slash - path) + 1;
    if (folder + static_cast<std::size_t>(length) > kLongestPath) {
        errno = ENAMETOOLONG;
        return false;
    }
    std::memcpy(path + folder, target, static_cast<std::size_t>(length) + 1);
    return true;
}

// Follows `name` through its links, stopping at a name that stands for an
// open descriptor; false when none is met. `path` gets that name.
bool followToDescriptor(const char* name, char* path) {
    if (std::strlen(name) > kLongestPath) return false;
    std::strcpy(path, name);
    for (int hop = 0; hop < 40; ++hop) {
        if (isDescriptorName(path)) return true;
        struct stat status {};
        if (::lstat(path, &status) != 0 || !S_ISLNK(status.st_mode)) return false;
        if (!nextHop(path)) return false;
    }
    return false;
}

// The descriptor number of a name that stands for one of this process's own
// open descriptors (/dev/stdout, /dev/fd/3, /proc/self/fd/1), or -1.
int ownDescriptorOf(const char* name) {
    char path[kPathRoom];
    if (!followToDescriptor(name, path)) return -1;
    const char* slash = std::strrchr(path, '/');
    char folder[kPathRoom];
    std::size_t length = static_cast<std::size_t>(slash - path);
    std::memcpy(folder, path, length);
    folder[length] = 0;
    char real[PATH_MAX];
    char own[64];
    std::snprintf(own, sizeof own, "/proc/%ld/fd", static_cast<long>(::getpid()));
    if (::realpath(folder, real) == nullptr || std::strcmp(real, own) != 0) return -1;
    char* end = nullptr;
    long number = std::strtol(slash + 1, &end, 10);
    if (end == slash + 1 || *end != 0 || number < 0 || number > INT_MAX) return -1;
    return static_cast<int>(number);
}

FileHandle createFilePosix(const char* name) {
    int handle;
    // One of the program's own descriptors is written where it stands: opened
    // anew, a file that the shell opened for appending would be emptied.
    int own = ownDescriptorOf(name);
    if (own >= 0) {
        handle = ::fcntl(own, F_DUPFD_CLOEXEC, 3);
        if (handle < 0) {
            recordFailure();
            return kNoFile;
        }
        attachBuffer(handle, true);
        return handle;
    }
    do {
        handle = ::open(name, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    } while (handle < 0 && errno == EINTR);
    if (handle < 0) {
        recordFailure();
        return kNoFile;
    }
    attachBuffer(handle, true);
    return handle;
}

// The permission bits a picture takes from the file it replaces: never the
// set-user-ID, set-group-ID or sticky bits, for a picture is not a program.
// Under an access control list the group bits hold the list's mask, which
// would open the file to whoever the list names; they are cleared with the
// others' bits.
mode_t replacementMode(const char* replaced, const struct stat& model) {
    mode_t mode = model.st_mode & 0777;
#ifdef __linux__
    if (::getxattr(replaced, "system.posix_acl_access", nullptr, 0) > 0) mode &= 0700;
#else
    (void)replaced;
#endif
    return mode;
}

#ifdef __linux__
// The file systems that keep no permission bits and no owners, by the number
// statfs gives them: FAT (msdos and vfat alike) and exFAT as the kernel
// mounts them, and FUSE, which gives every FUSE file system one number.
constexpr std::uint32_t kFatMagic = 0x4d44;
constexpr std::uint32_t kExfatMagic = 0x2011bab0;
constexpr std::uint32_t kFuseMagic = 0x65735546;

// The FUSE programs that give FAT and exFAT: their subtype, which the mount's
// type carries ("fuse.fusefat", "fuseblk.exfat").
constexpr const char* kFatFuseSubtypes[] = {"fusefat", "exfat", "exfat-fuse"};

bool isFatFuseType(const char* type, std::size_t length) {
    for (const char* prefix : {"fuse.", "fuseblk."}) {
        std::size_t prefixLength = std::strlen(prefix);
        if (length <= prefixLength || std::strncmp(type, prefix, prefixLength) != 0) continue;
        for (const char* subtype : kFatFuseSubtypes) {
            if (length - prefixLength == std::strlen(subtype) &&
                std::strncmp(type + prefixLength, subtype, length - prefixLength) == 0) {
                return true;
            }
        }
    }
    return false;
}

// One line of /proc/self/mountinfo: "ID PARENT MAJOR:MINOR ROOT MOUNT
// OPTIONS [TAGS] - TYPE SOURCE OPTIONS". Whether it is the mount of `device`
// and of a FAT type through FUSE.
bool isFatFuseMount(const char* line, const char* device) {
    const char* field = line;
    for (int skipped = 0; skipped < 2; ++skipped) {
        field = std::strchr(field, ' ');
        if (field == nullptr) return false;
        ++field;
    }
    std::size_t deviceLength = std::strlen(device);
    if (std::strncmp(field, device, deviceLength) != 0 || field[deviceLength] != ' ') return false;
    // Names in the line hold no blank (the system writes it as \040), so
    // the separator is the first " - ".
    const char* type = std::strstr(field, " - ");
    if (type == nullptr) return false;
    type += 3;
    const char* typeEnd = std::strchr(type, ' ');
    return isFatFuseType(type, typeEnd == nullptr ? std::strlen(type) : static_cast<std::size_t>(typeEnd - type));
}

// Whether the FUSE file system of `device` is a FAT or exFAT one: the mount's
// type tells, as statfs cannot. Read line by line in fixed room; a line longer
// than the room is passed over.
bool isFatThroughFuse(dev_t device) {
    char wanted[32];
    std::snprintf(wanted, sizeof wanted, "%u:%u", major(device), minor(device));
    int list;
    do {
        list = ::open("/proc/self/mountinfo", O_RDONLY | O_CLOEXEC);
    } while (list < 0 && errno == EINTR);
    if (list < 0) return false;
    char line[4096];
    std::size_t held = 0;
    bool passingOver = false;
    bool found = false;
    while (!found) {
        ssize_t got = ::read(list, line + held, sizeof line - 1 - held);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        held += static_cast<std::size_t>(got);
        char* start = line;
        char* end;
        while (!found && (end = static_cast<char*>(std::memchr(start, '\n', held))) != nullptr) {
            *end = 0;
            found = !passingOver && isFatFuseMount(start, wanted);
            passingOver = false;
            held -= static_cast<std::size_t>(end + 1 - start);
            start = end + 1;
        }
        std::memmove(line, start, held);
        if (held == sizeof line - 1) {
            passingOver = true;
            held = 0;
        }
    }
    ::close(list);
    return found;
}
#endif

// Whether a change of mode or owner that failed with `error` failed because
// the file system has no permission bits or owners to change: ENOSYS or
// EOPNOTSUPP (ENOTSUP) anywhere, as FUSE file systems answer; EPERM on FAT
// and exFAT, as the kernel's answer.
bool keepsNoPermissions(int handle, int error) {
    if (error == ENOSYS || error == EOPNOTSUPP) return true;
    if (error != EPERM) return false;
#ifdef __linux__
    struct statfs system {};
    if (::fstatfs(handle, &system) != 0) return false;
    auto type = static_cast<std::uint32_t>(system.f_type);
    if (type == kFatMagic || type == kExfatMagic) return true;
    struct stat status {};
    return type == kFuseMagic && ::fstat(handle, &status) == 0 && isFatThroughFuse(status.st_dev);
#else
    (void)handle;
    return false;
#endif
}

// Sets the mode of an open file; true too where the file system has no mode
// to set: the file then has what the file system gives. errno says why not.
bool changeMode(int handle, mode_t mode) {
    if (::fchmod(handle, mode) == 0) return true;
    int error = errno;
    bool none = keepsNoPermissions(handle, error);
    errno = error;
    return none;
}

FileHandle createTemporaryPosix(const char* name, const char* modeOf) {
    struct stat model {};
    bool copyMode = ::stat(modeOf, &model) == 0 && S_ISREG(model.st_mode);
    TemporaryChange change;
    int slot = claimTemporarySlot(name);
    if (slot < 0) {
        recordFailure(EMFILE);
        return kNoFile;
    }
    int handle;
    do {
        handle = ::open(name, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    } while (handle < 0 && errno == EINTR);
    if (handle < 0) {
        recordFailure();
        temporaryInUse[slot] = 0;
        return kNoFile;
    }
    // Like the file it is to replace; the umask does not apply to an explicit change.
    if (copyMode && !changeMode(handle, replacementMode(modeOf, model))) {
        recordFailure();
        ::close(handle);
        ::unlink(name);
        temporaryInUse[slot] = 0;
        return kNoFile;
    }
    attachBuffer(handle, true);
    return handle;
}

// The finished picture takes the owner and group of the file it replaces,
// where this process may give them (root may; a user may give a group of
// theirs), else the group alone, else it stays the caller's (and on a file
// system without owners, what it gives). The mode is set again after: a
// change of owner may clear bits.
bool sealTemporaryPosix(FileHandle handle, const char* replaced) {
    struct stat model {};
    if (::stat(replaced, &model) != 0 || !S_ISREG(model.st_mode)) return true;  // a new output
    if (::fchown(handle, model.st_uid, model.st_gid) != 0) {
        int ignored = ::fchown(handle, static_cast<uid_t>(-1), model.st_gid);
        (void)ignored;
    }
    if (changeMode(handle, replacementMode(replaced, model))) return true;
    recordFailure();
    return false;
}

std::int64_t readFilePosix(FileHandle handle, void* into, std::size_t count) {
    FileBuffer* b = bufferOf(handle);
    if (b == nullptr) return readDirect(handle, into, count);
    if (b->writing && !startReading(*b)) return -1;
    auto* bytes = static_cast<std::uint8_t*>(into);
    std::size_t done = 0;
    while (done < count) {
        if (b->start == b->end) {
            // A request of a whole piece or more needs no copy through the
            // buffer: one read, as the piece would have been.
            if (count - done >= kDiskPiece) {
                std::int64_t got = readOnce(handle, bytes + done, count - done);
                return got < 0 ? -1 : static_cast<std::int64_t>(done) + got;
            }
            std::int64_t got = fillBuffer(*b);
            if (got == 0) break;
            if (got < 0) {
                // The piece failed, perhaps beyond what was asked: ask for
                // exactly that, as an unbuffered read would have.
                std::int64_t direct = readDirect(handle, bytes + done, count - done);
                return direct < 0 ? -1 : static_cast<std::int64_t>(done) + direct;
            }
        }
        std::size_t take = std::min(count - done, b->end - b->start);
        std::memcpy(bytes + done, b->bytes + b->start, take);
        b->start += take;
        done += take;
    }
    return static_cast<std::int64_t>(done);
}

std::int64_t writeFilePosix(FileHandle handle, const void* from, std::size_t count) {
    FileBuffer* b = bufferOf(handle);
    if (b == nullptr) return writeDirect(handle, from, count);
    if (!b->writing && !startWriting(*b)) return -1;
    if (b->failed) {
        recordFailure(b->failure);
        return -1;
    }
    const auto* bytes = static_cast<const std::uint8_t*>(from);
    std::size_t done = 0;
    while (done < count) {
        // A whole piece or more, with nothing held, goes to the file from
        // where it is: the streams' blocks are as large.
        if (b->end == 0 && count - done >= kDiskPiece) {
            b->failed = writeDirect(handle, bytes + done, count - done) != static_cast<std::int64_t>(count - done);
            if (b->failed) {
                b->failure = lastFailureNumber;
                return -1;
            }
            return static_cast<std::int64_t>(count);
        }
        std::size_t take = std::min(count - done, kDiskPiece - b->end);
        std::memcpy(b->bytes + b->end, bytes + done, take);
        b->end += take;
        done += take;
        if (b->end == kDiskPiece && !flushBuffer(*b)) return -1;
    }
    return static_cast<std::int64_t>(done);
}

std::int64_t seekFilePosix(FileHandle handle, std::int64_t offset, SeekOrigin origin) {
    int whence = origin == SeekOrigin::start ? SEEK_SET : origin == SeekOrigin::end ? SEEK_END : SEEK_CUR;
    FileBuffer* b = bufferOf(handle);
    if (b != nullptr && b->writing && !flushBuffer(*b)) return -1;
    // Reading, the system's position is ahead of the reader's by what the
    // buffer holds.
    std::int64_t held = b != nullptr && !b->writing ? static_cast<std::int64_t>(b->end - b->start) : 0;
    if (origin == SeekOrigin::current && offset == 0) {
        off_t position = ::lseek(handle, 0, SEEK_CUR);
        if (position < 0) recordFailure();
        return position < 0 ? -1 : static_cast<std::int64_t>(position) - held;
    }
    if (origin == SeekOrigin::current) offset -= held;
    off_t position = ::lseek(handle, static_cast<off_t>(offset), whence);
    if (position < 0) {
        recordFailure();
        return -1;
    }
    if (held != 0) b->start = b->end = 0;
    return static_cast<std::int64_t>(position);
}

// A close of the output reports a write-behind that failed, now or before.
bool closeFilePosix(FileHandle handle) {
    bool flushed = true;
    int bufferFailure = 0;
    if (FileBuffer* b = bufferOf(handle)) {
        if (b->writing) flushed = flushBuffer(*b);
        bufferFailure = b->failure;
        b->handle = kNoFile;
    }
    bool closed = ::close(handle) == 0;
    if (!closed) recordFailure();
    // The reason of a write-behind that failed stands over that of the close.
    if (!flushed) recordFailure(bufferFailure);
    return flushed && closed;
}

bool deleteFilePosix(const char* name) {
    TemporaryChange change;
    if (::unlink(name) != 0) {
        recordFailure();
        return false;
    }
    forgetTemporary(name);
    return true;
}

bool replaceFilePosix(const char* from, const char* to) {
    TemporaryChange change;
    if (::rename(from, to) != 0) {
        recordFailure();
        return false;
    }
    forgetTemporary(from);
    return true;
}

bool sameExistingFilePosix(const char* first, const char* second) {
    struct stat a {};
    struct stat b {};
    if (::stat(first, &a) != 0 || ::stat(second, &b) != 0) return false;
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// The input's descriptor against the output's: a name of one of the
// program's own descriptors is that descriptor's file (a shell's `1<>in.QVF`
// or `>> in.QVF`), any other name the file it reaches.
bool reachesOpenFilePosix(const char* name, FileHandle handle) {
    struct stat open {};
    struct stat reached {};
    if (::fstat(handle, &open) != 0) return false;
    int own = ownDescriptorOf(name);
    bool looked = own >= 0 ? ::fstat(own, &reached) == 0 : ::stat(name, &reached) == 0;
    return looked && open.st_dev == reached.st_dev && open.st_ino == reached.st_ino;
}

bool fileExistsPosix(const char* name) {
    struct stat status {};
    return ::lstat(name, &status) == 0;
}

OutputKind resolveOutputPosix(const char* name, char* finalPath) {
    if (std::strlen(name) > kLongestPath) {
        recordFailure(ENAMETOOLONG);
        return OutputKind::unresolved;
    }
    std::strcpy(finalPath, name);
    for (int hop = 0; hop < 40; ++hop) {
        if (isDescriptorName(finalPath)) return OutputKind::descriptor;
        struct stat status {};
        if (::lstat(finalPath, &status) != 0) {
            if (errno == ENOENT) return OutputKind::absent;
            recordFailure();
            return OutputKind::unresolved;
        }
        if (S_ISREG(status.st_mode)) return OutputKind::regular;
        if (!S_ISLNK(status.st_mode)) return OutputKind::direct;
        if (!nextHop(finalPath)) {
            recordFailure();
            return OutputKind::unresolved;
        }
    }
    recordFailure(ELOOP);
    return OutputKind::unresolved;
}

// Standard input when it carries a picture: a descriptor of its own, so that
// closing the picture leaves descriptor 0 as it was.
FileHandle openStandardInputPosix() {
    if (::isatty(STDIN_FILENO) == 1) return kNoFile;
    int handle = ::fcntl(STDIN_FILENO, F_DUPFD_CLOEXEC, 3);
    if (handle < 0) {
        recordFailure();
        return kNoFile;
    }
    attachBuffer(handle, false);
    return handle;
}

bool isStreamPosix(FileHandle handle) {
    struct stat status {};
    if (::fstat(handle, &status) != 0) return false;
    return S_ISFIFO(status.st_mode) || S_ISSOCK(status.st_mode);
}

// A file in TMPDIR (else /tmp) that no name reaches: made unnamed where the
// system can (O_TMPFILE), else created under a name of its own that is
// removed before anything is written, with every signal held back meanwhile,
// so that no way out of the run can leave it behind.
int openUnnamedFile() {
    const char* folder = std::getenv("TMPDIR");
    if (folder == nullptr || *folder == 0) folder = "/tmp";
    int handle;
#ifdef O_TMPFILE
    do {
        handle = ::open(folder, O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    } while (handle < 0 && errno == EINTR);
    if (handle >= 0) return handle;
    // Kept to this system's answer when the file system cannot make one.
    if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) {
        recordFailure();
        return -1;
    }
#endif
    char name[kPathRoom];
    int length = std::snprintf(name, sizeof name, "%s/kestrane-XXXXXX", folder);
    if (length < 0 || static_cast<std::size_t>(length) >= sizeof name) {
        recordFailure(ENAMETOOLONG);
        return -1;
    }
    TemporaryChange change;
    handle = ::mkostemp(name, O_CLOEXEC);  // mode 0600, never over an existing file
    if (handle < 0) {
        recordFailure();
        return -1;
    }
    ::unlink(name);
    return handle;
}

FileHandle createUnnamedTemporaryPosix() {
    int handle = openUnnamedFile();
    if (handle < 0) return kNoFile;
    attachBuffer(handle, true);
    return handle;
}

// Room for the copy of a stream that has no read-ahead of its own.
std::uint8_t spoolPiece[1 << 16];

FileHandle spoolStreamPosix(FileHandle stream) {
    int copy = openUnnamedFile();
    if (copy < 0) {
        closeFilePosix(stream);
        return kNoFile;
    }
    // What the read-ahead already holds goes first; then the rest of the
    // stream, a piece at a time through the same buffer.
    FileBuffer* b = bufferOf(stream);
    if (b != nullptr && b->writing) b = nullptr;
    std::uint8_t* piece = b != nullptr ? b->bytes : spoolPiece;
    std::size_t pieceSize = b != nullptr ? kDiskPiece : sizeof spoolPiece;
    std::size_t held = b != nullptr ? b->end - b->start : 0;
    bool copied = held == 0 || writeDirect(copy, b->bytes + b->start, held) == static_cast<std::int64_t>(held);
    while (copied) {
        std::int64_t got = readDirect(stream, piece, pieceSize);
        if (got <= 0) {
            copied = got == 0;
            break;
        }
        copied = writeDirect(copy, piece, static_cast<std::size_t>(got)) == got;
    }
    if (b != nullptr) b->start = b->end = 0;
    int reason = lastFailureNumber;
    closeFilePosix(stream);
    if (copied && ::lseek(copy, 0, SEEK_SET) != 0) {
        reason = errno;
        copied = false;
    }
    if (!copied) {
        ::close(copy);
        recordFailure(reason);
        return kNoFile;
    }
    attachBuffer(copy, false);
    return copy;
}

// A call that failed leaves its reason for one look.
const char* lastFailurePosix() {
    if (lastFailureNumber == 0) return nullptr;
    const char* reason = std::strerror(lastFailureNumber);
    lastFailureNumber = 0;
    return reason;
}

void* allocateBlockPosix(std::size_t size) {
    void* block = std::malloc(size);
    if (block == nullptr) recordFailure(ENOMEM);
    return block;
}

void releaseBlockPosix(void* block) {
    std::free(block);
}

}  // namespace

void removeTemporaryFiles() {
    for (std::size_t i = 0; i < kTemporarySlots; ++i) {
        if (temporaryInUse[i] != 0) ::unlink(temporaryNames[i]);
        temporaryInUse[i] = 0;
    }
}

void fillPosixFiles(Platform& table) {
    table.openForReading = openForReadingPosix;
    table.createFile = createFilePosix;
    table.createTemporary = createTemporaryPosix;
    table.sealTemporary = sealTemporaryPosix;
    table.readFile = readFilePosix;
    table.writeFile = writeFilePosix;
    table.seekFile = seekFilePosix;
    table.closeFile = closeFilePosix;
    table.deleteFile = deleteFilePosix;
    table.replaceFile = replaceFilePosix;
    table.sameExistingFile = sameExistingFilePosix;
    table.reachesOpenFile = reachesOpenFilePosix;
    table.fileExists = fileExistsPosix;
    table.resolveOutput = resolveOutputPosix;
    table.openStandardInput = openStandardInputPosix;
    table.isStream = isStreamPosix;
    table.spoolStream = spoolStreamPosix;
    table.createUnnamedTemporary = createUnnamedTemporaryPosix;
    table.lastFailure = lastFailurePosix;
    table.allocateBlock = allocateBlockPosix;
    table.releaseBlock = releaseBlockPosix;
}
