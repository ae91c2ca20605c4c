#include "support/fake_platform.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "driver/run.h"

namespace {

struct OpenFile {
    std::string name;
    std::int64_t position = 0;
    bool writable = false;
};

FakeWorld world;
std::map<int, OpenFile> handles;
int nextHandle = 3;

// True when this call is the one to fail.
bool injectFault(const char* kind) {
    ++world.calls;
    world.callLog.emplace_back(kind);
    return world.calls == world.failCall;
}

FileHandle fakeOpen(const char* name) {
    if (injectFault("open")) return kNoFile;
    if (world.files.find(name) == world.files.end()) return kNoFile;
    handles[nextHandle] = OpenFile{name, 0, false};
    ++world.openHandles;
    return nextHandle++;
}

FileHandle fakeCreate(const char* name) {
    if (injectFault("create")) return kNoFile;
    if (name[0] == 0) return kNoFile;
    world.files[name].clear();
    handles[nextHandle] = OpenFile{name, 0, true};
    ++world.openHandles;
    return nextHandle++;
}

FileHandle fakeCreateTemporary(const char* name, const char*) {
    if (injectFault("create temporary")) return kNoFile;
    if (name[0] == 0 || world.files.count(name) != 0) return kNoFile;
    world.files[name];
    handles[nextHandle] = OpenFile{name, 0, true};
    ++world.openHandles;
    return nextHandle++;
}

std::int64_t fakeRead(FileHandle handle, void* into, std::size_t count) {
    bool fault = injectFault("read");
    auto found = handles.find(handle);
    if (found == handles.end()) return -1;
    if (fault && !world.failShort) return -1;
    OpenFile& file = found->second;
    const auto& bytes = world.files[file.name];
    std::int64_t available = std::max<std::int64_t>(0, static_cast<std::int64_t>(bytes.size()) - file.position);
    std::int64_t got = std::min<std::int64_t>(available, static_cast<std::int64_t>(count));
    if (fault) got /= 2;
    if (got > 0) std::memcpy(into, bytes.data() + file.position, static_cast<std::size_t>(got));
    file.position += got;
    return got;
}

std::int64_t fakeWrite(FileHandle handle, const void* from, std::size_t count) {
    bool fault = injectFault("write");
    auto found = handles.find(handle);
    if (found == handles.end() || !found->second.writable) return -1;
    if (fault && !world.failShort) return -1;
    OpenFile& file = found->second;
    auto& bytes = world.files[file.name];
    std::int64_t put = static_cast<std::int64_t>(count);
    if (fault) put /= 2;
    if (world.writeLimit >= 0) put = std::min<std::int64_t>(put, std::max<std::int64_t>(0, world.writeLimit - file.position));
    if (put == 0 && count != 0) return -1;
    if (static_cast<std::int64_t>(bytes.size()) < file.position + put) bytes.resize(static_cast<std::size_t>(file.position + put));
    std::memcpy(bytes.data() + file.position, from, static_cast<std::size_t>(put));
    file.position += put;
    return put;
}

std::int64_t fakeSeek(FileHandle handle, std::int64_t offset, SeekOrigin origin) {
    bool fault = injectFault("seek");
    auto found = handles.find(handle);
    if (fault || found == handles.end()) return -1;
    OpenFile& file = found->second;
    std::int64_t base = origin == SeekOrigin::start ? 0
                        : origin == SeekOrigin::current ? file.position
                                                        : static_cast<std::int64_t>(world.files[file.name].size());
    if (base + offset < 0) return -1;
    file.position = base + offset;
    return file.position;
}

bool fakeClose(FileHandle handle) {
    bool fault = injectFault("close");
    if (handles.erase(handle) == 0) return false;
    --world.openHandles;
    return !fault;
}

bool fakeDelete(const char* name) {
    if (injectFault("delete")) return false;
    return world.files.erase(name) == 1;
}

bool fakeReplace(const char* from, const char* to) {
    if (injectFault("replace")) return false;
    auto found = world.files.find(from);
    if (found == world.files.end()) return false;
    auto bytes = std::move(found->second);
    world.files.erase(found);
    world.files[to] = std::move(bytes);
    return true;
}

bool fakeSealTemporary(FileHandle handle, const char*) {
    return handles.count(handle) != 0 && !injectFault("seal");
}

bool fakeSameFile(const char* first, const char* second) {
    return std::strcmp(first, second) == 0 && world.files.count(first) != 0;
}

bool fakeFileExists(const char* name) {
    return world.files.count(name) != 0;
}

// No links in memory; names in /dev stand for devices.
OutputKind fakeResolveOutput(const char* name, char* finalPath) {
    if (injectFault("resolve")) return OutputKind::unresolved;
    std::strcpy(finalPath, name);
    if (std::strncmp(name, "/dev/", 5) == 0) return OutputKind::direct;
    return world.files.count(name) != 0 ? OutputKind::regular : OutputKind::absent;
}

void* fakeAllocate(std::size_t size) {
    if (injectFault("allocate")) return nullptr;
    ++world.liveBlocks;
    return ::operator new(size);
}

void fakeRelease(void* block) {
    --world.liveBlocks;
    ::operator delete(block);
}

void fakeWriteConsole(const char* bytes, std::size_t count) {
    world.screen.append(bytes, count);
}

int fakeReadKey() {
    if (world.keysTaken >= world.keys.size()) return kInputEnded;
    return static_cast<unsigned char>(world.keys[world.keysTaken++]);
}

int fakePollKey() {
    return kNoKey;  // type-ahead from a script is never discarded
}

void fakeEndQuestions() {
    ++world.questionsEnded;
}

}  // namespace

FakeWorld& installFakePlatform() {
    world = FakeWorld{};
    handles.clear();
    Platform table{};
    table.openForReading = fakeOpen;
    table.createFile = fakeCreate;
    table.createTemporary = fakeCreateTemporary;
    table.sealTemporary = fakeSealTemporary;
    table.readFile = fakeRead;
    table.writeFile = fakeWrite;
    table.seekFile = fakeSeek;
    table.closeFile = fakeClose;
    table.deleteFile = fakeDelete;
    table.replaceFile = fakeReplace;
    table.sameExistingFile = fakeSameFile;
    table.fileExists = fakeFileExists;
    table.resolveOutput = fakeResolveOutput;
    table.allocateBlock = fakeAllocate;
    table.releaseBlock = fakeRelease;
    table.writeConsole = fakeWriteConsole;
    table.readKey = fakeReadKey;
    table.pollKey = fakePollKey;
    table.endQuestions = fakeEndQuestions;
    platform = table;
    return world;
}

void restorePlatform() {
    platform = posixPlatform();
}

FakeWorld& fakeWorld() {
    return world;
}

RunResult runInMemory(const std::vector<std::string>& words, const std::string& keys) {
    world.keys = keys;
    world.keysTaken = 0;
    world.screen.clear();
    std::vector<const char*> pointers;
    for (const std::string& word : words) pointers.push_back(word.c_str());
    int status = runProgram(static_cast<int>(pointers.size()), pointers.data());
    return RunResult{status, world.screen};
}

RunResult runInMemory(const std::string& commandLine, const std::string& keys) {
    std::vector<std::string> words;
    std::size_t start = 0;
    while (start < commandLine.size()) {
        std::size_t end = commandLine.find(' ', start);
        if (end == std::string::npos) end = commandLine.size();
        if (end > start) words.push_back(commandLine.substr(start, end - start));
        start = end + 1;
    }
    return runInMemory(words, keys);
}
