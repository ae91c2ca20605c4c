// The web build's files and memory: every file a buffer in memory, named as
// the caller or the program named it; no folder, link, device or stream.
// Handles index the open files; a temporary file is an ordinary buffer until
// it is renamed over the final name.
#include <emscripten.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>

#include "platform/platform.h"
#include "platform/web_internal.h"
#include "platform/web_world.h"

namespace {

// A plain record with no destructor: copying one copies the pointer, not the bytes. One copy at a
// time may count as the owner, and erasing a map entry frees nothing, so release comes first
// unless the bytes have moved elsewhere.
struct WebFile {
    std::uint8_t* bytes = nullptr;  // from std::malloc
    std::size_t size = 0;
    std::size_t capacity = 0;
    // Set by putWebFile alone and cleared by release, so a file created anew under the same name
    // no longer counts as the caller's. It travels with the bytes through a rename.
    bool fromCaller = false;
};

// A named file is held by name, not by pointer, and looked up again at each call. If the name is
// deleted or renamed away while the handle is open, reads, writes and seeks fail with EBADF until
// a file has that name again.
struct OpenFile {
    std::string name;  // empty for an unnamed temporary file, whose bytes are `own`
    WebFile own;
    std::int64_t position = 0;
    bool writable = false;
};

std::map<std::string, WebFile> files;
std::map<FileHandle, OpenFile> handles;
// Only ever counts up, even across resetWebWorld, so a handle kept too long is not found instead
// of reaching a newer file.
FileHandle nextHandle = 3;
int failure = 0;  // the reason lastFailure gives next, 0 for none

// Back to the defaults after the free, so that releasing twice does no harm and the same entry can
// be filled again.
void release(WebFile& file) {
    std::free(file.bytes);
    file = WebFile{};
}

bool fail(int reason) {
    failure = reason;
    return false;
}

FileHandle failHandle(int reason) {
    failure = reason;
    return kNoFile;
}

std::int64_t failCount(int reason) {
    failure = reason;
    return -1;
}

OpenFile* openFile(FileHandle handle) {
    auto found = handles.find(handle);
    return found == handles.end() ? nullptr : &found->second;
}

// An empty name is the mark of an unnamed file, which is why the two functions that create named
// files refuse one.
WebFile* bytesOf(OpenFile& open) {
    if (open.name.empty()) return &open.own;
    auto found = files.find(open.name);
    return found == files.end() ? nullptr : &found->second;
}

FileHandle openHandle(OpenFile open) {
    handles[nextHandle] = std::move(open);
    return nextHandle++;
}

FileHandle openNamed(const char* name, bool writable) {
    OpenFile open;
    open.name = name;
    open.writable = writable;
    return openHandle(std::move(open));
}

// Room for `size` bytes, growing by half again at least, as a file written
// block by block grows.
bool makeRoom(WebFile& file, std::size_t size) {
    if (size <= file.capacity) return true;
    // With 4096 bytes of room, a request for 4097 gives 6144, and one for 10000 gives exactly
    // 10000.
    std::size_t capacity = file.capacity + file.capacity / 2;
    if (capacity < size) capacity = size;
    if (capacity < 4096) capacity = 4096;
    void* grown = std::realloc(file.bytes, capacity);
    // A realloc that fails leaves the old block in place; the file keeps its bytes and its
    // capacity.
    if (grown == nullptr) return false;
    file.bytes = static_cast<std::uint8_t*>(grown);
    file.capacity = capacity;
    return true;
}

FileHandle openForReadingWeb(const char* name) {
    if (files.count(name) == 0) return failHandle(ENOENT);
    return openNamed(name, false);
}

FileHandle createFileWeb(const char* name) {
    if (name[0] == 0) return failHandle(ENOENT);
    // Finds the entry or makes an empty one; releasing it is the truncation. Other handles open on
    // this name see the emptied file too.
    WebFile& file = files[name];
    release(file);
    return openNamed(name, true);
}

FileHandle createTemporaryWeb(const char* name, const char*) {
    if (name[0] == 0) return failHandle(ENOENT);
    if (files.count(name) != 0) return failHandle(EEXIST);
    // The subscript alone inserts the empty file; without it bytesOf would find nothing for the
    // new handle.
    files[name];
    return openNamed(name, true);
}

// There is no mode or owner to carry over, so only the handle is checked.
bool sealTemporaryWeb(FileHandle handle, const char*) {
    return openFile(handle) != nullptr || fail(EBADF);
}

std::int64_t readFileWeb(FileHandle handle, void* into, std::size_t count) {
    OpenFile* open = openFile(handle);
    WebFile* file = open == nullptr ? nullptr : bytesOf(*open);
    if (file == nullptr) return failCount(EBADF);
    const auto size = static_cast<std::int64_t>(file->size);
    // A position at or past the end reads 0 bytes. With size 10 and position 8, a request for 5
    // gives 2.
    std::int64_t got = size > open->position ? size - open->position : 0;
    if (got > static_cast<std::int64_t>(count)) got = static_cast<std::int64_t>(count);
    if (got > 0) std::memcpy(into, file->bytes + open->position, static_cast<std::size_t>(got));
    open->position += got;
    return got;
}

std::int64_t writeFileWeb(FileHandle handle, const void* from, std::size_t count) {
    OpenFile* open = openFile(handle);
    // A handle opened for reading fails here just as an unknown one does.
    WebFile* file = open == nullptr || !open->writable ? nullptr : bytesOf(*open);
    if (file == nullptr) return failCount(EBADF);
    const std::size_t position = static_cast<std::size_t>(open->position);
    if (!makeRoom(*file, position + count)) return failCount(ENOSPC);
    // A seek may have left the position past the end, and realloc does not clear what it adds:
    // with size 10 and position 16, bytes 10 to 15 become zeros.
    if (position > file->size) std::memset(file->bytes + file->size, 0, position - file->size);
    std::memcpy(file->bytes + position, from, count);
    // Writing inside the file leaves its size, and what follows the written bytes, as they were.
    if (position + count > file->size) file->size = position + count;
    open->position += static_cast<std::int64_t>(count);
    return static_cast<std::int64_t>(count);
}

std::int64_t seekFileWeb(FileHandle handle, std::int64_t offset, SeekOrigin origin) {
    OpenFile* open = openFile(handle);
    WebFile* file = open == nullptr ? nullptr : bytesOf(*open);
    if (file == nullptr) return failCount(EBADF);
    std::int64_t base = 0;
    if (origin == SeekOrigin::current) base = open->position;
    if (origin == SeekOrigin::end) base = static_cast<std::int64_t>(file->size);
    // Checked before the position changes, so a refused seek moves nothing. Past the end is
    // allowed, and the file grows only at the next write.
    if (base + offset < 0) return failCount(EINVAL);
    open->position = base + offset;
    return open->position;
}

bool closeFileWeb(FileHandle handle) {
    auto found = handles.find(handle);
    if (found == handles.end()) return fail(EBADF);
    // Frees an unnamed file for good. For a named one `own` is empty, and its bytes stay in
    // `files` after the close.
    release(found->second.own);
    handles.erase(found);
    return true;
}

bool deleteFileWeb(const char* name) {
    auto found = files.find(name);
    if (found == files.end()) return fail(ENOENT);
    release(found->second);
    files.erase(found);
    return true;
}

bool replaceFileWeb(const char* from, const char* to) {
    auto found = files.find(from);
    if (found == files.end()) return fail(ENOENT);
    // The copy takes over the block, so the old entry is erased without a release.
    WebFile moved = found->second;
    files.erase(found);
    // Looked up only after `from` is gone: when both names are the same, nothing is found here and
    // the moved bytes are not freed.
    auto replaced = files.find(to);
    if (replaced != files.end()) release(replaced->second);
    files[to] = moved;
    return true;
}

bool sameExistingFileWeb(const char* first, const char* second) {
    return std::strcmp(first, second) == 0 && files.count(first) != 0;
}

// A handle's file is reached only by its own name: there are no links,
// descriptors or devices here.
bool reachesOpenFileWeb(const char* name, FileHandle handle) {
    const OpenFile* open = openFile(handle);
    return open != nullptr && !open->name.empty() && open->name == name && files.count(name) != 0;
}

bool fileExistsWeb(const char* name) {
    return files.count(name) != 0;
}

// No links, no devices: a name is a file or nothing yet.
OutputKind resolveOutputWeb(const char* name, char* finalPath) {
    std::strcpy(finalPath, name);
    return files.count(name) != 0 ? OutputKind::regular : OutputKind::absent;
}

// No standard input to read a picture from: the caller's files have names.
FileHandle openStandardInputWeb() {
    return failHandle(EBADF);
}

bool isStreamWeb(FileHandle) {
    return false;
}

FileHandle spoolStreamWeb(FileHandle handle) {
    // The handle is given up even though the call fails, as the POSIX spoolStream does. The reason
    // is set after the close.
    closeFileWeb(handle);
    return failHandle(EBADF);
}

// The name stays empty, so the bytes live in the handle itself. Reading does not ask whether a
// handle is writable, so the same one can write, seek back and read.
FileHandle createUnnamedTemporaryWeb() {
    OpenFile open;
    open.writable = true;
    return openHandle(std::move(open));
}

bool standardOutputUsableWeb() {
    return false;
}

const char* lastFailureWeb() {
    if (failure == 0) return nullptr;
    const char* reason = std::strerror(failure);
    failure = 0;
    return reason;
}

void* allocateBlockWeb(std::size_t size) {
    void* block = std::malloc(size);
    if (block == nullptr) failure = ENOMEM;
    return block;
}

void releaseBlockWeb(void* block) {
    std::free(block);
}

// clang-format off
EM_JS(void, askForPixels, (double first, double count, std::uint8_t* into), {
    Module["onImportLines"](first, count, into);
});
// clang-format on

}  // namespace

void fillWebFiles(Platform& table) {
    table.openForReading = openForReadingWeb;
    table.createFile = createFileWeb;
    table.createTemporary = createTemporaryWeb;
    table.sealTemporary = sealTemporaryWeb;
    table.readFile = readFileWeb;
    table.writeFile = writeFileWeb;
    table.seekFile = seekFileWeb;
    table.closeFile = closeFileWeb;
    table.deleteFile = deleteFileWeb;
    table.replaceFile = replaceFileWeb;
    table.sameExistingFile = sameExistingFileWeb;
    table.reachesOpenFile = reachesOpenFileWeb;
    table.fileExists = fileExistsWeb;
    table.resolveOutput = resolveOutputWeb;
    table.openStandardInput = openStandardInputWeb;
    table.isStream = isStreamWeb;
    table.spoolStream = spoolStreamWeb;
    table.createUnnamedTemporary = createUnnamedTemporaryWeb;
    table.standardOutputUsable = standardOutputUsableWeb;
    table.lastFailure = lastFailureWeb;
    table.allocateBlock = allocateBlockWeb;
    table.releaseBlock = releaseBlockWeb;
}

void resetWebWorld() {
    // Clearing the maps would not free the blocks, so each is released first. Pointers handed out
    // by findWebFile end here.
    for (auto& [handle, open] : handles) release(open.own);
    handles.clear();
    for (auto& [name, file] : files) release(file);
    files.clear();
    failure = 0;
    clearWebConsole();
}

// Takes ownership of `bytes`, which must come from std::malloc, since they are later freed or
// grown with realloc. A file already under this name is dropped.
void putWebFile(const char* name, std::uint8_t* bytes, std::size_t size) {
    WebFile& file = files[name];
    release(file);
    file.bytes = bytes;
    // A null pointer makes an empty file, whatever `size` says.
    file.size = file.capacity = bytes == nullptr ? 0 : size;
    file.fromCaller = true;
}

// Lends the file's own block, good until the file is written, replaced or deleted; the caller must
// not free it. When the name is unknown the three results are left untouched.
bool findWebFile(const char* name, const std::uint8_t*& bytes, std::size_t& size, bool& fromCaller) {
    auto found = files.find(name);
    if (found == files.end()) return false;
    bytes = found->second.bytes;
    size = found->second.size;
    fromCaller = found->second.fromCaller;
    return true;
}

void readWebPixels(std::uint32_t first, std::uint32_t count, std::uint8_t* into) {
    // The numbers cross as doubles, which hold every 32-bit value exactly; as a plain 32-bit
    // integer, 3000000000 would reach JavaScript as -1294967296.
    askForPixels(first, count, into);
}
