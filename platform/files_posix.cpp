// Files and memory on a POSIX system.
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "platform/platform.h"

namespace {

FileHandle openForReadingPosix(const char* name) {
    int handle;
    do {
        handle = ::open(name, O_RDONLY | O_CLOEXEC);
    } while (handle < 0 && errno == EINTR);
    if (handle < 0) return kNoFile;
    // A folder opens for reading here but is no file: it cannot be converted.
    struct stat status {};
    if (::fstat(handle, &status) != 0 || S_ISDIR(status.st_mode)) {
        ::close(handle);
        return kNoFile;
    }
    return handle;
}

FileHandle createFilePosix(const char* name) {
    int handle;
    do {
        handle = ::open(name, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    } while (handle < 0 && errno == EINTR);
    return handle < 0 ? kNoFile : handle;
}

// Reads until the count is met or the file ends, so that a short count
// always means the end of the file.
std::int64_t readFilePosix(FileHandle handle, void* into, std::size_t count) {
    auto* bytes = static_cast<char*>(into);
    std::size_t done = 0;
    while (done < count) {
        ssize_t got = ::read(handle, bytes + done, count - done);
        if (got < 0) {
            if (errno == EINTR) continue;
            return -1;
        }
        if (got == 0) break;
        done += static_cast<std::size_t>(got);
    }
    return static_cast<std::int64_t>(done);
}

std::int64_t writeFilePosix(FileHandle handle, const void* from, std::size_t count) {
    const auto* bytes = static_cast<const char*>(from);
    std::size_t done = 0;
    while (done < count) {
        ssize_t put = ::write(handle, bytes + done, count - done);
        if (put < 0) {
            if (errno == EINTR) continue;
            return done == 0 ? -1 : static_cast<std::int64_t>(done);
        }
        if (put == 0) break;
        done += static_cast<std::size_t>(put);
    }
    return static_cast<std::int64_t>(done);
}

std::int64_t seekFilePosix(FileHandle handle, std::int64_t offset, SeekOrigin origin) {
    int whence = origin == SeekOrigin::start ? SEEK_SET : origin == SeekOrigin::end ? SEEK_END : SEEK_CUR;
    off_t position = ::lseek(handle, static_cast<off_t>(offset), whence);
    return position < 0 ? -1 : static_cast<std::int64_t>(position);
}

bool closeFilePosix(FileHandle handle) {
    return ::close(handle) == 0;
}

bool deleteFilePosix(const char* name) {
    return ::unlink(name) == 0;
}

bool renameFilePosix(const char* from, const char* to) {
    if (::renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0) return true;
    if (errno != EINVAL && errno != ENOSYS) return false;
    // A file system without the no-replace rename: a hard link fails just the same
    // when the new name exists.
    if (::link(from, to) != 0) return false;
    if (::unlink(from) != 0) {
        ::unlink(to);
        return false;
    }
    return true;
}

bool replaceFilePosix(const char* from, const char* to) {
    return ::rename(from, to) == 0;
}

bool sameExistingFilePosix(const char* first, const char* second) {
    struct stat a {};
    struct stat b {};
    if (::stat(first, &a) != 0 || ::stat(second, &b) != 0) return false;
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

bool fileExistsPosix(const char* name) {
    struct stat status {};
    return ::lstat(name, &status) == 0;
}

void* allocateBlockPosix(std::size_t size) {
    return std::malloc(size);
}

void releaseBlockPosix(void* block) {
    std::free(block);
}

}  // namespace

// The console half of the table lives in console_posix.cpp.
void fillPosixConsole(Platform& table);

Platform posixPlatform() {
    Platform table{};
    table.openForReading = openForReadingPosix;
    table.createFile = createFilePosix;
    table.readFile = readFilePosix;
    table.writeFile = writeFilePosix;
    table.seekFile = seekFilePosix;
    table.closeFile = closeFilePosix;
    table.deleteFile = deleteFilePosix;
    table.renameFile = renameFilePosix;
    table.replaceFile = replaceFilePosix;
    table.sameExistingFile = sameExistingFilePosix;
    table.fileExists = fileExistsPosix;
    table.allocateBlock = allocateBlockPosix;
    table.releaseBlock = releaseBlockPosix;
    fillPosixConsole(table);
    return table;
}

Platform platform = posixPlatform();
