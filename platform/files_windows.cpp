// Files and memory on Windows. Names are UTF-8 inside the program and
// UTF-16 at every call of the system; a full path longer than the old limit
// of 260 characters is handed over in its \\?\ form. The reserved device
// names (CON, NUL, COM1, ... with or without an extension) and \\.\ names are
// devices, opened as \\.\NAME and written directly. A handle of the program
// is a small number that indexes a table of the system's handles; reads and
// writes reach the disk in pieces of 128 KB, as on POSIX.
#include <windows.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <initializer_list>
#include <string>

#include "platform/platform.h"
#include "platform/windows_internal.h"

namespace {

constexpr std::size_t kDiskPiece = std::size_t{1} << 17;

// The first number the program sees: 0, 1 and 2 look like the standard
// streams' numbers elsewhere and are never handed out.
constexpr FileHandle kFirstHandle = 3;
constexpr std::size_t kHandleSlots = 16;
// A run has its input and its output open, rarely more; a handle beyond
// these goes to the disk unbuffered.
constexpr std::size_t kBufferedHandles = 4;

struct FileBuffer {
    std::uint8_t bytes[kDiskPiece];
};

struct OpenHandle {
    HANDLE system = INVALID_HANDLE_VALUE;  // INVALID_HANDLE_VALUE: the slot is free
    bool mayWrite = false;
    FileBuffer* buffer = nullptr;  // nullptr: unbuffered
    bool writing = false;
    bool failed = false;    // a write-behind failed: every later write and the close fail
    DWORD failure = 0;      // and why
    std::size_t start = 0;  // reading: the next byte to hand out
    std::size_t end = 0;    // bytes held
};

std::array<OpenHandle, kHandleSlots> handles;
std::array<FileBuffer, kBufferedHandles> buffers;
std::array<bool, kBufferedHandles> bufferTaken;

// The reason of the last call that failed, 0 once it has been looked at.
DWORD lastFailureCode = 0;

void recordFailure(DWORD code) {
    lastFailureCode = code;
}

void recordFailure() {
    recordFailure(GetLastError());
}

OpenHandle* slotOf(FileHandle handle) {
    if (handle < kFirstHandle || handle >= kFirstHandle + static_cast<FileHandle>(kHandleSlots)) return nullptr;
    OpenHandle& h = handles[static_cast<std::size_t>(handle - kFirstHandle)];
    return h.system == INVALID_HANDLE_VALUE ? nullptr : &h;
}

// A system handle into a free slot; kNoFile (and the handle closed) when
// every slot is taken.
FileHandle attachHandle(HANDLE system, bool mayWrite, bool writing) {
    for (std::size_t i = 0; i < kHandleSlots; ++i) {
        OpenHandle& h = handles[i];
        if (h.system != INVALID_HANDLE_VALUE) continue;
        h = OpenHandle{};
        h.system = system;
        h.mayWrite = mayWrite;
        h.writing = writing;
        for (std::size_t b = 0; b < kBufferedHandles; ++b) {
            if (bufferTaken[b]) continue;
            bufferTaken[b] = true;
            h.buffer = &buffers[b];
            break;
        }
        return kFirstHandle + static_cast<FileHandle>(i);
    }
    CloseHandle(system);
    recordFailure(ERROR_TOO_MANY_OPEN_FILES);
    return kNoFile;
}

void detachHandle(OpenHandle& h) {
    for (std::size_t b = 0; b < kBufferedHandles; ++b) {
        if (h.buffer == &buffers[b]) bufferTaken[b] = false;
    }
    h = OpenHandle{};
}

// ----- Names

bool equalsIgnoringCase(const char* a, const char* b, std::size_t length) {
    for (std::size_t i = 0; i < length; ++i) {
        char x = a[i] >= 'a' && a[i] <= 'z' ? static_cast<char>(a[i] - 32) : a[i];
        if (x != b[i]) return false;
    }
    return true;
}

// Where the last component of a name starts: after its last \ or /, or after
// the colon of a drive ("C:pic").
std::size_t lastComponent(const char* name) {
    std::size_t component = 0;
    for (std::size_t i = 0; name[i] != 0; ++i) {
        if (name[i] == '\\' || name[i] == '/' || (i == 1 && name[i] == ':')) component = i + 1;
    }
    return component;
}

// The device a reserved name stands for ("nul.qvf" -> "NUL", "COM3:" ->
// "COM3"), in `device`; false for every other name. The system takes the
// name in any folder, with any extension, and with blanks or a colon after it.
bool reservedDevice(const char* name, char* device) {
    static constexpr const char* kDevices[] = {"CON", "PRN", "AUX", "NUL"};
    static constexpr const char* kNumbered[] = {"COM", "LPT"};
    const char* base = name + lastComponent(name);
    std::size_t length = 0;
    while (base[length] != 0 && base[length] != '.' && base[length] != ':') ++length;
    while (length > 0 && base[length - 1] == ' ') --length;
    bool reserved = false;
    if (length == 3) {
        for (const char* d : kDevices) reserved = reserved || equalsIgnoringCase(base, d, 3);
    } else if (length == 4 && base[3] >= '1' && base[3] <= '9') {
        for (const char* d : kNumbered) reserved = reserved || equalsIgnoringCase(base, d, 3);
    }
    if (!reserved) return false;
    for (std::size_t i = 0; i < length; ++i) {
        device[i] = base[i] >= 'a' && base[i] <= 'z' ? static_cast<char>(base[i] - 32) : base[i];
    }
    device[length] = 0;
    return true;
}

bool isDeviceNamespace(const char* name) {
    return (name[0] == '\\' || name[0] == '/') && (name[1] == '\\' || name[1] == '/') && name[2] == '.' &&
           (name[3] == '\\' || name[3] == '/');
}

// The standard stream a POSIX-style name of one stands for, or 0.
DWORD standardStreamNamed(const char* name) {
    if (std::strcmp(name, "/dev/stdout") == 0) return STD_OUTPUT_HANDLE;
    if (std::strcmp(name, "/dev/stdin") == 0) return STD_INPUT_HANDLE;
    if (std::strcmp(name, "/dev/stderr") == 0) return STD_ERROR_HANDLE;
    return 0;
}

// The UTF-16 path the system is given for `name`: a device as \\.\NAME; a
// full path past the old limit as \\?\C:\... or \\?\UNC\server\share\...,
// where / is no separator any more and so is turned into \ first.
bool systemPath(const char* name, std::wstring& path) {
    char device[8];
    if (!isDeviceNamespace(name) && reservedDevice(name, device)) {
        path = L"\\\\.\\";
        path.append(device, device + std::strlen(device));
        return true;
    }
    std::wstring wide;
    if (!toWide(name, std::strlen(name), wide) || wide.empty()) {
        recordFailure(ERROR_INVALID_NAME);
        return false;
    }
    if (isDeviceNamespace(name) || wide.rfind(L"\\\\?\\", 0) == 0) {
        path = wide;
        return true;
    }
    DWORD needed = GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
    if (needed == 0) {
        recordFailure();
        return false;
    }
    std::wstring full(needed, L'\0');
    DWORD got = GetFullPathNameW(wide.c_str(), needed, full.data(), nullptr);
    if (got == 0 || got >= needed) {
        recordFailure();
        return false;
    }
    full.resize(got);
    // 248: the longest folder name the old calls take, with room for a file's 12.
    if (full.size() < 248) {
        path = full;
        return true;
    }
    if (full.rfind(L"\\\\", 0) == 0) {
        path = L"\\\\?\\UNC\\" + full.substr(2);
    } else {
        path = L"\\\\?\\" + full;
    }
    return true;
}

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

HANDLE openSystem(const char* name, DWORD access, DWORD disposition, DWORD flags) {
    std::wstring path;
    if (!systemPath(name, path)) return INVALID_HANDLE_VALUE;
    HANDLE h = CreateFileW(path.c_str(), access, kShareAll, nullptr, disposition, flags, nullptr);
    if (h == INVALID_HANDLE_VALUE) recordFailure();
    return h;
}

// A duplicate of a standard handle, so that closing it leaves the stream as it was.
HANDLE duplicateStandard(DWORD which) {
    HANDLE original = standardHandle(which);
    if (original == nullptr) {
        recordFailure(ERROR_INVALID_HANDLE);
        return INVALID_HANDLE_VALUE;
    }
    HANDLE copy = INVALID_HANDLE_VALUE;
    if (!DuplicateHandle(GetCurrentProcess(), original, GetCurrentProcess(), &copy, 0, FALSE, DUPLICATE_SAME_ACCESS)) {
        recordFailure();
        return INVALID_HANDLE_VALUE;
    }
    return copy;
}

// ----- Reading and writing

// Reads until the count is met or the file ends, so that a short count
// always means the end of the file. A pipe whose writer has gone has ended.
std::int64_t readDirect(HANDLE h, void* into, std::size_t count) {
    auto* bytes = static_cast<char*>(into);
    std::size_t done = 0;
    while (done < count) {
        DWORD piece = static_cast<DWORD>(std::min<std::size_t>(count - done, 1u << 30));
        DWORD got = 0;
        if (!ReadFile(h, bytes + done, piece, &got, nullptr)) {
            DWORD error = GetLastError();
            if (error == ERROR_BROKEN_PIPE || error == ERROR_HANDLE_EOF) break;
            recordFailure(error);
            return -1;
        }
        if (got == 0) break;
        done += got;
    }
    return static_cast<std::int64_t>(done);
}

std::int64_t writeDirect(HANDLE h, const void* from, std::size_t count) {
    const auto* bytes = static_cast<const char*>(from);
    std::size_t done = 0;
    while (done < count) {
        DWORD piece = static_cast<DWORD>(std::min<std::size_t>(count - done, 1u << 30));
        DWORD put = 0;
        if (!WriteFile(h, bytes + done, piece, &put, nullptr)) {
            recordFailure();
            return done == 0 ? -1 : static_cast<std::int64_t>(done);
        }
        if (put == 0) {
            recordFailure(ERROR_DISK_FULL);
            break;
        }
        done += put;
    }
    return static_cast<std::int64_t>(done);
}

bool flushBuffer(OpenHandle& h) {
    if (h.end != 0 && !h.failed) {
        h.failed = writeDirect(h.system, h.buffer->bytes, h.end) != static_cast<std::int64_t>(h.end);
        if (h.failed) h.failure = lastFailureCode;
    }
    h.end = 0;
    if (h.failed) recordFailure(h.failure);
    return !h.failed;
}

bool startReading(OpenHandle& h) {
    if (!flushBuffer(h)) return false;
    h.writing = false;
    h.start = h.end = 0;
    return true;
}

bool moveBy(HANDLE h, std::int64_t offset, DWORD origin, std::int64_t* position) {
    LARGE_INTEGER distance;
    distance.QuadPart = offset;
    LARGE_INTEGER now;
    if (!SetFilePointerEx(h, distance, &now, origin)) {
        recordFailure();
        return false;
    }
    if (position != nullptr) *position = now.QuadPart;
    return true;
}

// A read-ahead gives back the bytes it holds and becomes an empty write-behind.
bool startWriting(OpenHandle& h) {
    if (!h.mayWrite) {
        recordFailure(ERROR_ACCESS_DENIED);
        return false;
    }
    std::size_t held = h.end - h.start;
    if (held != 0 && !moveBy(h.system, -static_cast<std::int64_t>(held), FILE_CURRENT, nullptr)) return false;
    h.writing = true;
    h.failed = false;
    h.start = h.end = 0;
    return true;
}

FileHandle openForReadingWindows(const char* name) {
    HANDLE h;
    if (DWORD stream = standardStreamNamed(name)) {
        h = duplicateStandard(stream);
    } else {
        h = openSystem(name, GENERIC_READ, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL);
    }
    if (h == INVALID_HANDLE_VALUE) return kNoFile;
    return attachHandle(h, false, false);
}

FileHandle createFileWindows(const char* name) {
    HANDLE h;
    if (DWORD stream = standardStreamNamed(name)) {
        h = duplicateStandard(stream);
    } else if (namesDevice(name)) {
        h = openSystem(name, GENERIC_WRITE, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL);
    } else {
        h = openSystem(name, GENERIC_WRITE, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL);
    }
    if (h == INVALID_HANDLE_VALUE) return kNoFile;
    return attachHandle(h, true, true);
}

// ----- Temporary files

// The temporary files this run has made and not yet deleted or renamed, for
// the control handler: fixed room, its system path written before the file
// exists and cleared after it is gone. The handler runs on a thread of its
// own; the lock keeps it from meeting half a record.
constexpr std::size_t kTemporarySlots = 2;
constexpr std::size_t kWideRoom = 32768;
struct TemporaryRecord {
    char name[kPathRoom];
    wchar_t path[kWideRoom];
    bool inUse;
};
TemporaryRecord temporaries[kTemporarySlots];
SRWLOCK temporaryLock = SRWLOCK_INIT;

struct TemporaryChange {
    TemporaryChange() { AcquireSRWLockExclusive(&temporaryLock); }
    ~TemporaryChange() { ReleaseSRWLockExclusive(&temporaryLock); }
    TemporaryChange(const TemporaryChange&) = delete;
    TemporaryChange& operator=(const TemporaryChange&) = delete;
};

void forgetTemporary(const char* name) {
    for (TemporaryRecord& t : temporaries) {
        if (t.inUse && std::strcmp(t.name, name) == 0) t.inUse = false;
    }
}

bool readOnly(const char* name) {
    std::wstring path;
    if (namesDevice(name) || !systemPath(name, path)) return false;
    DWORD attributes = GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) != 0 &&
           (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

// Created exclusively beside the final path. A read-only file is refused
// here, before anything is written: Windows would refuse the move over it
// only at the end (and some systems would not refuse it at all).
FileHandle createTemporaryWindows(const char* name, const char* modeOf) {
    if (readOnly(modeOf)) {
        recordFailure(ERROR_ACCESS_DENIED);
        return kNoFile;
    }
    std::wstring path;
    if (!systemPath(name, path)) return kNoFile;
    if (path.size() >= kWideRoom) {
        recordFailure(ERROR_FILENAME_EXCED_RANGE);
        return kNoFile;
    }
    TemporaryChange change;
    TemporaryRecord* record = nullptr;
    for (TemporaryRecord& t : temporaries) {
        if (!t.inUse) {
            record = &t;
            break;
        }
    }
    if (record == nullptr) {
        recordFailure(ERROR_TOO_MANY_OPEN_FILES);
        return kNoFile;
    }
    std::strncpy(record->name, name, kPathRoom - 1);
    record->name[kPathRoom - 1] = 0;
    std::wmemcpy(record->path, path.c_str(), path.size() + 1);
    record->inUse = true;
    // Shared for deleting: the control handler removes it while it is open.
    HANDLE h = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, kShareAll, nullptr, CREATE_NEW,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        recordFailure();
        record->inUse = false;
        return kNoFile;
    }
    FileHandle handle = attachHandle(h, true, true);
    if (handle == kNoFile) {
        DeleteFileW(path.c_str());
        record->inUse = false;
    }
    return handle;
}

// Access lists and the like stay with the folder's defaults: nothing to seal.
bool sealTemporaryWindows(FileHandle, const char*) {
    return true;
}

std::int64_t readFileWindows(FileHandle handle, void* into, std::size_t count) {
    OpenHandle* h = slotOf(handle);
    if (h == nullptr) {
        recordFailure(ERROR_INVALID_HANDLE);
        return -1;
    }
    if (h->buffer == nullptr) return readDirect(h->system, into, count);
    if (h->writing && !startReading(*h)) return -1;
    auto* bytes = static_cast<std::uint8_t*>(into);
    std::size_t done = 0;
    while (done < count) {
        if (h->start == h->end) {
            // A request of a whole piece or more goes straight into the
            // caller's bytes, one read as the piece would have been; else one
            // read of the next piece, as the system hands it out.
            const bool whole = count - done >= kDiskPiece;
            void* to = whole ? static_cast<void*>(bytes + done) : h->buffer->bytes;
            const std::size_t asked = whole ? std::min<std::size_t>(count - done, 1u << 30) : kDiskPiece;
            DWORD got = 0;
            if (!ReadFile(h->system, to, static_cast<DWORD>(asked), &got, nullptr)) {
                DWORD error = GetLastError();
                if (error != ERROR_BROKEN_PIPE && error != ERROR_HANDLE_EOF) {
                    recordFailure(error);
                    return -1;
                }
                got = 0;
            }
            if (whole) return static_cast<std::int64_t>(done + got);
            h->start = 0;
            h->end = got;
            if (got == 0) break;
        }
        std::size_t take = std::min(count - done, h->end - h->start);
        std::memcpy(bytes + done, h->buffer->bytes + h->start, take);
        h->start += take;
        done += take;
    }
    return static_cast<std::int64_t>(done);
}

std::int64_t writeFileWindows(FileHandle handle, const void* from, std::size_t count) {
    OpenHandle* h = slotOf(handle);
    if (h == nullptr) {
        recordFailure(ERROR_INVALID_HANDLE);
        return -1;
    }
    if (h->buffer == nullptr) return writeDirect(h->system, from, count);
    if (!h->writing && !startWriting(*h)) return -1;
    if (h->failed) {
        recordFailure(h->failure);
        return -1;
    }
    const auto* bytes = static_cast<const std::uint8_t*>(from);
    std::size_t done = 0;
    while (done < count) {
        // A whole piece or more, with nothing held, goes to the file from
        // where it is: the streams' blocks are as large.
        if (h->end == 0 && count - done >= kDiskPiece) {
            h->failed = writeDirect(h->system, bytes + done, count - done) != static_cast<std::int64_t>(count - done);
            if (h->failed) {
                h->failure = lastFailureCode;
                return -1;
            }
            return static_cast<std::int64_t>(count);
        }
        std::size_t take = std::min(count - done, kDiskPiece - h->end);
        std::memcpy(h->buffer->bytes + h->end, bytes + done, take);
        h->end += take;
        done += take;
        if (h->end == kDiskPiece && !flushBuffer(*h)) return -1;
    }
    return static_cast<std::int64_t>(done);
}

std::int64_t seekFileWindows(FileHandle handle, std::int64_t offset, SeekOrigin origin) {
    OpenHandle* h = slotOf(handle);
    if (h == nullptr) {
        recordFailure(ERROR_INVALID_HANDLE);
        return -1;
    }
    if (h->buffer != nullptr && h->writing && !flushBuffer(*h)) return -1;
    // Reading, the system's position is ahead of the reader's by what the buffer holds.
    std::int64_t held = h->buffer != nullptr && !h->writing ? static_cast<std::int64_t>(h->end - h->start) : 0;
    DWORD method = origin == SeekOrigin::start ? FILE_BEGIN : origin == SeekOrigin::end ? FILE_END : FILE_CURRENT;
    if (origin == SeekOrigin::current) offset -= held;
    // A pipe has no position: the system would answer anyway.
    if (GetFileType(h->system) != FILE_TYPE_DISK) {
        recordFailure(ERROR_SEEK_ON_DEVICE);
        return -1;
    }
    std::int64_t position = 0;
    if (!moveBy(h->system, offset, method, &position)) return -1;
    h->start = h->end = 0;
    return position;
}

bool closeFileWindows(FileHandle handle) {
    OpenHandle* h = slotOf(handle);
    if (h == nullptr) {
        recordFailure(ERROR_INVALID_HANDLE);
        return false;
    }
    bool flushed = true;
    if (h->buffer != nullptr && h->writing) flushed = flushBuffer(*h);
    DWORD bufferFailure = h->failure;
    bool closed = CloseHandle(h->system) != 0;
    if (!closed) recordFailure();
    if (!flushed) recordFailure(bufferFailure);
    detachHandle(*h);
    return flushed && closed;
}

bool deleteFileWindows(const char* name) {
    std::wstring path;
    if (!systemPath(name, path)) return false;
    TemporaryChange change;
    if (!DeleteFileW(path.c_str())) {
        recordFailure();
        return false;
    }
    forgetTemporary(name);
    return true;
}

// One step: the new picture takes the final name, written through to the disk.
bool replaceFileWindows(const char* from, const char* to) {
    std::wstring fromPath;
    std::wstring toPath;
    if (!systemPath(from, fromPath) || !systemPath(to, toPath)) return false;
    TemporaryChange change;
    if (!MoveFileExW(fromPath.c_str(), toPath.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        recordFailure();
        return false;
    }
    forgetTemporary(from);
    return true;
}

// A handle on what a name reaches, followed through its links, to ask about
// the file, not to read it.
HANDLE lookAt(const char* name) {
    if (DWORD stream = standardStreamNamed(name)) return duplicateStandard(stream);
    return openSystem(name, 0, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS);
}

// The second way of telling two files apart, for a handle that cannot give
// its volume: the handles Wine makes from the descriptors a POSIX shell hands
// over (`1<>in.QVF`, `>> in.QVF`) know no name, so every question about their
// volume or their final path fails, while the file's identifier (there the
// inode) and its size are known; neither needs a right to read the file's
// attributes, which a handle opened only to write may lack. The volumes are
// compared where both are known; two files on two volumes whose identifiers
// meet by chance would also need the same size.
bool sameIdentifierAndSize(HANDLE first, HANDLE second) {
    FILE_ID_INFO ids[2]{};
    LARGE_INTEGER sizes[2]{};
    HANDLE both[2] = {first, second};
    for (int i = 0; i < 2; ++i) {
        if (!GetFileInformationByHandleEx(both[i], FileIdInfo, &ids[i], sizeof ids[i]) ||
            !GetFileSizeEx(both[i], &sizes[i])) {
            return false;
        }
    }
    bool volumesKnown = ids[0].VolumeSerialNumber != 0 && ids[1].VolumeSerialNumber != 0;
    return std::memcmp(&ids[0].FileId, &ids[1].FileId, sizeof ids[0].FileId) == 0 &&
           (!volumesKnown || ids[0].VolumeSerialNumber == ids[1].VolumeSerialNumber) &&
           sizes[0].QuadPart == sizes[1].QuadPart;
}

// Two handles of one file on a disk: the same volume serial number and file
// index, or, where a handle cannot give them, the second way above.
bool sameFile(HANDLE first, HANDLE second) {
    if (GetFileType(first) != FILE_TYPE_DISK || GetFileType(second) != FILE_TYPE_DISK) return false;
    BY_HANDLE_FILE_INFORMATION a{};
    BY_HANDLE_FILE_INFORMATION b{};
    if (GetFileInformationByHandle(first, &a) && GetFileInformationByHandle(second, &b)) {
        return a.dwVolumeSerialNumber == b.dwVolumeSerialNumber && a.nFileIndexHigh == b.nFileIndexHigh &&
               a.nFileIndexLow == b.nFileIndexLow;
    }
    return sameIdentifierAndSize(first, second);
}

bool sameExistingFileWindows(const char* first, const char* second) {
    DWORD saved = lastFailureCode;
    HANDLE a = lookAt(first);
    HANDLE b = a == INVALID_HANDLE_VALUE ? INVALID_HANDLE_VALUE : lookAt(second);
    bool same = b != INVALID_HANDLE_VALUE && sameFile(a, b);
    for (HANDLE h : {a, b}) {
        if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
    }
    lastFailureCode = saved;  // a "no" is no failure
    return same;
}

bool reachesOpenFileWindows(const char* name, FileHandle handle) {
    OpenHandle* open = slotOf(handle);
    if (open == nullptr) return false;
    DWORD saved = lastFailureCode;
    HANDLE reached = lookAt(name);
    bool same = reached != INVALID_HANDLE_VALUE && sameFile(reached, open->system);
    if (reached != INVALID_HANDLE_VALUE) CloseHandle(reached);
    lastFailureCode = saved;
    return same;
}

bool fileExistsWindows(const char* name) {
    if (namesDevice(name) || standardStreamNamed(name) != 0) return true;
    DWORD saved = lastFailureCode;
    std::wstring path;
    bool exists = systemPath(name, path) && GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
    lastFailureCode = saved;
    return exists;
}

// A final path as the system gives it, without the \\?\ prefix where the
// name fits the old calls.
bool finalPathOf(HANDLE h, char* finalPath) {
    std::wstring path(kWideRoom, L'\0');
    DWORD got = GetFinalPathNameByHandleW(h, path.data(), static_cast<DWORD>(path.size()), FILE_NAME_NORMALIZED);
    if (got == 0 || got >= path.size()) return false;
    path.resize(got);
    if (path.rfind(L"\\\\?\\UNC\\", 0) == 0) {
        path = L"\\\\" + path.substr(8);
    } else if (path.rfind(L"\\\\?\\", 0) == 0) {
        path = path.substr(4);
    }
    std::string narrow;
    if (!toUtf8(path.c_str(), path.size(), narrow) || narrow.size() > kLongestPath) return false;
    std::memcpy(finalPath, narrow.c_str(), narrow.size() + 1);
    return true;
}

OutputKind resolveOutputWindows(const char* name, char* finalPath) {
    if (std::strlen(name) > kLongestPath) {
        recordFailure(ERROR_FILENAME_EXCED_RANGE);
        return OutputKind::unresolved;
    }
    std::strcpy(finalPath, name);
    if (standardStreamNamed(name) != 0) return OutputKind::descriptor;
    if (namesDevice(name)) return OutputKind::direct;
    std::wstring path;
    if (!systemPath(name, path)) return OutputKind::unresolved;
    DWORD attributes = GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        DWORD error = GetLastError();
        if (error == ERROR_FILE_NOT_FOUND) return OutputKind::absent;
        recordFailure(error);
        return OutputKind::unresolved;
    }
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return OutputKind::direct;
    if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) return OutputKind::regular;
    // A link or a junction: the picture replaces what it leads to.
    HANDLE h = CreateFileW(path.c_str(), 0, kShareAll, nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        DWORD error = GetLastError();
        if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) return OutputKind::absent;
        recordFailure(error);
        return OutputKind::unresolved;
    }
    bool found = finalPathOf(h, finalPath);
    DWORD type = GetFileType(h);
    CloseHandle(h);
    if (!found) {
        recordFailure(ERROR_FILENAME_EXCED_RANGE);
        return OutputKind::unresolved;
    }
    return type == FILE_TYPE_DISK ? OutputKind::regular : OutputKind::direct;
}

// Standard input when it carries a picture: a handle of its own; kNoFile at a console.
FileHandle openStandardInputWindows() {
    HANDLE in = standardHandle(STD_INPUT_HANDLE);
    DWORD mode = 0;
    if (in == nullptr || GetConsoleMode(in, &mode)) return kNoFile;
    HANDLE copy = duplicateStandard(STD_INPUT_HANDLE);
    if (copy == INVALID_HANDLE_VALUE) return kNoFile;
    return attachHandle(copy, false, false);
}

bool isStreamWindows(FileHandle handle) {
    OpenHandle* h = slotOf(handle);
    return h != nullptr && GetFileType(h->system) == FILE_TYPE_PIPE;
}

// A file in the temporary folder that is gone when its handle closes, on
// every way out of the run: the system deletes it.
HANDLE openUnnamedFile() {
    wchar_t folder[MAX_PATH + 2];
    DWORD length = GetTempPathW(MAX_PATH + 1, folder);
    if (length == 0 || length > MAX_PATH) {
        recordFailure(length == 0 ? GetLastError() : ERROR_FILENAME_EXCED_RANGE);
        return INVALID_HANDLE_VALUE;
    }
    static unsigned counter = 0;
    for (int attempt = 0; attempt < 1000; ++attempt) {
        wchar_t name[MAX_PATH + 64];
        std::swprintf(name, sizeof name / sizeof name[0], L"%lskestrane-%lu-%u.tmp", folder,
                      static_cast<unsigned long>(GetCurrentProcessId()), ++counter);
        HANDLE h = CreateFileW(name, GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                               FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
        if (h != INVALID_HANDLE_VALUE) return h;
        if (GetLastError() != ERROR_FILE_EXISTS) break;
    }
    recordFailure();
    return INVALID_HANDLE_VALUE;
}

FileHandle createUnnamedTemporaryWindows() {
    HANDLE h = openUnnamedFile();
    if (h == INVALID_HANDLE_VALUE) return kNoFile;
    return attachHandle(h, true, true);
}

std::uint8_t spoolPiece[1 << 16];

FileHandle spoolStreamWindows(FileHandle stream) {
    OpenHandle* s = slotOf(stream);
    if (s == nullptr) {
        recordFailure(ERROR_INVALID_HANDLE);
        return kNoFile;
    }
    HANDLE copy = openUnnamedFile();
    if (copy == INVALID_HANDLE_VALUE) {
        closeFileWindows(stream);
        return kNoFile;
    }
    // What the read-ahead already holds goes first; then the rest of the stream.
    std::size_t held = s->buffer != nullptr && !s->writing ? s->end - s->start : 0;
    bool copied = held == 0 || writeDirect(copy, s->buffer->bytes + s->start, held) == static_cast<std::int64_t>(held);
    while (copied) {
        std::int64_t got = readDirect(s->system, spoolPiece, sizeof spoolPiece);
        if (got <= 0) {
            copied = got == 0;
            break;
        }
        copied = writeDirect(copy, spoolPiece, static_cast<std::size_t>(got)) == got;
    }
    DWORD reason = lastFailureCode;
    closeFileWindows(stream);
    if (copied && !moveBy(copy, 0, FILE_BEGIN, nullptr)) {
        reason = lastFailureCode;
        copied = false;
    }
    if (!copied) {
        CloseHandle(copy);
        recordFailure(reason);
        return kNoFile;
    }
    return attachHandle(copy, true, false);
}

// The system's text for the call that failed, without its line break and
// full stop: the line on standard error adds its own.
const char* lastFailureWindows() {
    if (lastFailureCode == 0) return nullptr;
    static char text[512];
    wchar_t wide[256];
    DWORD length =
        FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, lastFailureCode,
                       MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT), wide, sizeof wide / sizeof wide[0], nullptr);
    std::string narrow;
    if (length == 0 || !toUtf8(wide, length, narrow) || narrow.size() >= sizeof text) {
        std::snprintf(text, sizeof text, "Windows error %lu", static_cast<unsigned long>(lastFailureCode));
    } else {
        while (!narrow.empty() &&
               (narrow.back() == '\r' || narrow.back() == '\n' || narrow.back() == ' ' || narrow.back() == '.')) {
            narrow.pop_back();
        }
        std::memcpy(text, narrow.c_str(), narrow.size() + 1);
    }
    lastFailureCode = 0;
    return text;
}

void* allocateBlockWindows(std::size_t size) {
    void* block = std::malloc(size);
    if (block == nullptr) recordFailure(ERROR_NOT_ENOUGH_MEMORY);
    return block;
}

void releaseBlockWindows(void* block) {
    std::free(block);
}

}  // namespace

void removeTemporaryFiles() {
    AcquireSRWLockExclusive(&temporaryLock);
    for (TemporaryRecord& t : temporaries) {
        if (t.inUse) DeleteFileW(t.path);
        t.inUse = false;
    }
    ReleaseSRWLockExclusive(&temporaryLock);
}

bool toWide(const char* text, std::size_t length, std::wstring& wide) {
    wide.clear();
    if (length == 0) return true;
    int count = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text, static_cast<int>(length), nullptr, 0);
    if (count <= 0) return false;
    wide.resize(static_cast<std::size_t>(count));
    return MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text, static_cast<int>(length), wide.data(), count) ==
           count;
}

bool toUtf8(const wchar_t* text, std::size_t length, std::string& narrow) {
    narrow.clear();
    if (length == 0) return true;
    int count = WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, text, static_cast<int>(length), nullptr, 0, nullptr,
                                    nullptr);
    if (count <= 0) return false;
    narrow.resize(static_cast<std::size_t>(count));
    return WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, text, static_cast<int>(length), narrow.data(), count,
                               nullptr, nullptr) == count;
}

// Whether a name is a device: a reserved name or a \\.\ name.
bool namesDevice(const char* name) {
    char device[8];
    return isDeviceNamespace(name) || reservedDevice(name, device);
}

void fillWindowsFiles(Platform& table) {
    table.openForReading = openForReadingWindows;
    table.createFile = createFileWindows;
    table.createTemporary = createTemporaryWindows;
    table.sealTemporary = sealTemporaryWindows;
    table.readFile = readFileWindows;
    table.writeFile = writeFileWindows;
    table.seekFile = seekFileWindows;
    table.closeFile = closeFileWindows;
    table.deleteFile = deleteFileWindows;
    table.replaceFile = replaceFileWindows;
    table.sameExistingFile = sameExistingFileWindows;
    table.reachesOpenFile = reachesOpenFileWindows;
    table.fileExists = fileExistsWindows;
    table.resolveOutput = resolveOutputWindows;
    table.openStandardInput = openStandardInputWindows;
    table.isStream = isStreamWindows;
    table.spoolStream = spoolStreamWindows;
    table.createUnnamedTemporary = createUnnamedTemporaryWindows;
    table.lastFailure = lastFailureWindows;
    table.allocateBlock = allocateBlockWindows;
    table.releaseBlock = releaseBlockWindows;
}
