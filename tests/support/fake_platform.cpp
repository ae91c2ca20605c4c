/*
 * Stands in for the operating system by filling the platform table with functions that work on one
 * shared world and a table of open handles. A handle either points by name into the world's file
 * map or carries its own bytes, and reads, writes and seeks move its position. Calls that can fail
 * on demand pass through one counter first, and a refusal leaves an errno for the next question
 * about the last failure. Installing the platform resets this state and has to come before a run;
 * runs then start from whatever files and counters the world holds, so several can follow one
 * another.
 */
#include "support/fake_platform.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>

#include "driver/run.h"

namespace {

// A file open by name, or one with no name (standard input, a spooled copy,
// an unnamed temporary file) whose bytes the handle holds itself.
struct OpenFile {
    // The key into `world.files`; bytes are looked up through it at each access, not held here.
    std::string name;
    // Counted from the first byte; a seek may put it past the end, which reads and writes allow
    // for.
    std::int64_t position = 0;
    bool writable = false;
    bool unnamed = false;
    // A seek on such a handle is refused with ESPIPE.
    bool stream = false;
    std::vector<std::uint8_t> own;
};

// Reset by assignment, never replaced, so a reference from `installFakePlatform` stays good across
// later installs.
FakeWorld world;
std::map<int, OpenFile> handles;
// Starts above 0 to 2, which POSIX gives the standard streams, and is neither reused nor reset: a
// handle kept after its close, or from an earlier world, is not found and gets EBADF instead of
// reaching another file.
int nextHandle = 3;
int failure = 0;  // the reason lastFailure gives next, 0 for none

// True when this call is the one to fail.
bool injectFault(const char* kind) {
    // Counting comes before the comparison, so the first call is number 1 and a `failCall` of 0
    // matches nothing. With `failCall` 2, calls 1 and 3 go through and call 2 alone fails; it is
    // logged like the others.
    ++world.calls;
    world.callLog.emplace_back(kind);
    if (world.calls != world.failCall) return false;
    failure = EIO;
    return true;
}

// A call refused for `reason`: false, or -1 for a count.
bool fail(int reason) {
    failure = reason;
    return false;
}

std::int64_t failCount(int reason) {
    failure = reason;
    return -1;
}

// Two handles on one name share its bytes, and a handle whose name is replaced goes on with the
// new bytes.
std::vector<std::uint8_t>& bytesOf(OpenFile& file) {
    return file.unnamed ? file.own : world.files[file.name];
}

OpenFile named(const char* name, bool writable) {
    OpenFile file;
    file.name = name;
    file.writable = writable;
    return file;
}

// The one place that adds a handle. The counters raised here are lowered in `fakeClose` and
// `fakeSpoolStream`, so tests can look for handles left open.
FileHandle openHandle(OpenFile file) {
    if (file.unnamed) ++world.unnamedOpen;
    handles[nextHandle] = std::move(file);
    ++world.openHandles;
    return nextHandle++;
}

FileHandle fakeOpen(const char* name) {
    // The fault is asked for before anything else, so a call made to fail leaves the files as they
    // were.
    if (injectFault("open")) return kNoFile;
    if (world.files.find(name) == world.files.end()) {
        fail(ENOENT);
        return kNoFile;
    }
    return openHandle(named(name, false));
}

FileHandle fakeCreate(const char* name) {
    if (injectFault("create")) return kNoFile;
    if (name[0] == 0) {
        fail(ENOENT);
        return kNoFile;
    }
    // The subscript makes the entry when the name is new; clearing empties a file that was already
    // there.
    world.files[name].clear();
    return openHandle(named(name, true));
}

// Unlike `fakeCreate`, refuses a name already in use, so an existing file is never emptied.
FileHandle fakeCreateTemporary(const char* name, const char*) {
    if (injectFault("create temporary")) return kNoFile;
    if (name[0] == 0 || world.files.count(name) != 0) {
        fail(name[0] == 0 ? ENOENT : EEXIST);
        return kNoFile;
    }
    // The bare subscript is what creates the empty file.
    world.files[name];
    return openHandle(named(name, true));
}

// With 10 bytes, position 4 and 8 asked for, 6 are available; a `readPiece` of 4 makes that 4, and
// a short fault halves it to 2. A result of 0 is the end of the file.
std::int64_t fakeRead(FileHandle handle, void* into, std::size_t count) {
    bool fault = injectFault("read");
    auto found = handles.find(handle);
    if (found == handles.end()) return failCount(EBADF);
    if (fault && !world.failShort) return -1;
    OpenFile& file = found->second;
    const auto& bytes = bytesOf(file);
    // A position past the end would make this negative; it counts as nothing left.
    std::int64_t available = std::max<std::int64_t>(0, static_cast<std::int64_t>(bytes.size()) - file.position);
    std::int64_t got = std::min<std::int64_t>(available, static_cast<std::int64_t>(count));
    if (world.readPiece != 0) got = std::min<std::int64_t>(got, static_cast<std::int64_t>(world.readPiece));
    if (fault) got /= 2;
    if (got > 0) std::memcpy(into, bytes.data() + file.position, static_cast<std::size_t>(got));
    file.position += got;
    return got;
}

std::int64_t fakeWrite(FileHandle handle, const void* from, std::size_t count) {
    bool fault = injectFault("write");
    auto found = handles.find(handle);
    if (found == handles.end() || !found->second.writable) return failCount(EBADF);
    if (fault && !world.failShort) return -1;
    OpenFile& file = found->second;
    auto& bytes = bytesOf(file);
    std::int64_t put = static_cast<std::int64_t>(count);
    if (fault) put /= 2;
    // With a limit of 100 and position 90, a write of 20 puts 10; the next one, at 100, has no
    // room and fails with ENOSPC.
    if (world.writeLimit >= 0)
        put = std::min<std::int64_t>(put, std::max<std::int64_t>(0, world.writeLimit - file.position));
    // A write of zero bytes is a success, not a full disk.
    if (put == 0 && count != 0) return failCount(ENOSPC);
    // Only ever grows the file: a write in the middle keeps the tail, and a gap left by a seek
    // past the end is filled with zeros.
    if (static_cast<std::int64_t>(bytes.size()) < file.position + put)
        bytes.resize(static_cast<std::size_t>(file.position + put));
    std::memcpy(bytes.data() + file.position, from, static_cast<std::size_t>(put));
    file.position += put;
    return put;
}

std::int64_t fakeSeek(FileHandle handle, std::int64_t offset, SeekOrigin origin) {
    bool fault = injectFault("seek");
    auto found = handles.find(handle);
    if (fault) return -1;
    if (found == handles.end()) return failCount(EBADF);
    OpenFile& file = found->second;
    if (file.stream) return failCount(ESPIPE);
    std::int64_t base = origin == SeekOrigin::start     ? 0
                        : origin == SeekOrigin::current ? file.position
                                                        : static_cast<std::int64_t>(bytesOf(file).size());
    // Past the end is allowed, before the first byte is not.
    if (base + offset < 0) return failCount(EINVAL);
    file.position = base + offset;
    return file.position;
}

// The handle is gone even when the close is made to fail, so the counters still balance and a
// second close gets EBADF.
bool fakeClose(FileHandle handle) {
    bool fault = injectFault("close");
    auto found = handles.find(handle);
    if (found == handles.end()) return fail(EBADF);
    if (found->second.unnamed) --world.unnamedOpen;
    handles.erase(found);
    --world.openHandles;
    return !fault;
}

bool fakeDelete(const char* name) {
    if (injectFault("delete")) return false;
    return world.files.erase(name) == 1 || fail(ENOENT);
}

bool fakeReplace(const char* from, const char* to) {
    if (injectFault("replace")) return false;
    auto found = world.files.find(from);
    if (found == world.files.end()) return fail(ENOENT);
    // The bytes are taken out before the erase, which ends the iterator, and stored after it, so
    // replacing a name by itself also keeps them.
    auto bytes = std::move(found->second);
    world.files.erase(found);
    world.files[to] = std::move(bytes);
    return true;
}

// An unknown handle is refused before the counter is touched, so that call takes no number.
bool fakeSealTemporary(FileHandle handle, const char*) {
    return handles.count(handle) != 0 && !injectFault("seal");
}

bool fakeSameFile(const char* first, const char* second) {
    return std::strcmp(first, second) == 0 && world.files.count(first) != 0;
}

// The open file by its name, which stays the file's in memory; a file with
// no name is no other's.
bool fakeReachesOpenFile(const char* name, FileHandle handle) {
    auto found = handles.find(handle);
    if (found == handles.end() || found->second.unnamed) return false;
    // With "/dev/stdout" mapped to "IN.QVF", that name reaches a handle opened as "IN.QVF"; a name
    // without a mapping stands for itself.
    auto open = world.openNames.find(name);
    const std::string reached = open != world.openNames.end() ? open->second : name;
    return reached == found->second.name && world.files.count(reached) != 0;
}

bool fakeFileExists(const char* name) {
    return world.files.count(name) != 0;
}

// No links in memory; names in /dev, and those the system keeps as they are
// (its devices), stand for devices.
OutputKind fakeResolveOutput(const char* name, char* finalPath) {
    if (injectFault("resolve")) return OutputKind::unresolved;
    // `finalPath` needs room for the whole name and its ending zero; it is filled for an absent
    // file too, but not when the call is made to fail.
    std::strcpy(finalPath, name);
    if (std::strncmp(name, "/dev/", 5) == 0 || keepsItsName(name)) return OutputKind::direct;
    return world.files.count(name) != 0 ? OutputKind::regular : OutputKind::absent;
}

// Standard input holds the world's bytes for one reading, as a pipe would.
FileHandle fakeOpenStandardInput() {
    if (injectFault("open standard input")) return kNoFile;
    if (world.standardInputIsTerminal) return kNoFile;
    // Opened by name and not as a stream, so this input can be seeked.
    if (!world.standardInputFile.empty()) return openHandle(named(world.standardInputFile.c_str(), false));
    OpenFile file;
    file.unnamed = true;
    file.stream = world.standardInputIsStream;
    file.own = world.standardInput;
    return openHandle(std::move(file));
}

bool fakeIsStream(FileHandle handle) {
    auto found = handles.find(handle);
    return found != handles.end() && found->second.stream;
}

// Takes over a known handle whatever the outcome: it is closed on success, on a fault and on a
// full disk, and the caller must not close it again. The copy holds only what was not yet read: 4
// bytes read of 10 leave a copy of 6, standing at its start.
FileHandle fakeSpoolStream(FileHandle handle) {
    bool fault = injectFault("spool");
    auto found = handles.find(handle);
    if (found == handles.end()) {
        fail(EBADF);
        return kNoFile;
    }
    OpenFile copy;
    copy.unnamed = true;
    copy.writable = true;
    const auto& bytes = bytesOf(found->second);
    std::int64_t from = std::min<std::int64_t>(found->second.position, static_cast<std::int64_t>(bytes.size()));
    copy.own.assign(bytes.begin() + from, bytes.end());
    // Worked out, like the copy, before the erase below, since `bytes` may refer into the entry
    // that goes.
    bool full = world.writeLimit >= 0 && static_cast<std::int64_t>(copy.own.size()) > world.writeLimit;
    if (found->second.unnamed) --world.unnamedOpen;
    // Erased here and not through `fakeClose`, which would count one more call and shift the
    // numbers of later faults.
    handles.erase(found);
    --world.openHandles;
    if (fault) return kNoFile;
    if (full) {
        fail(ENOSPC);
        return kNoFile;
    }
    return openHandle(std::move(copy));
}

FileHandle fakeCreateUnnamedTemporary() {
    if (injectFault("create unnamed")) return kNoFile;
    OpenFile file;
    file.unnamed = true;
    file.writable = true;
    return openHandle(std::move(file));
}

bool fakeStandardOutputUsable() {
    return world.standardOutputUsable;
}

// Gives each reason once: asking clears it, and a second question gets null until another call
// fails.
const char* fakeLastFailure() {
    if (failure == 0) return nullptr;
    const char* reason = std::strerror(failure);
    failure = 0;
    return reason;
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

void fakeWriteErrors(const char* bytes, std::size_t count) {
    world.errors.append(bytes, count);
}

// With keys "ABC" and a resume at 2, the calls give A, B, `kResumed`, C, then `kInputEnded`.
int fakeReadKey() {
    auto resume = std::find(world.resumes.begin(), world.resumes.end(), world.keysTaken);
    if (resume != world.resumes.end()) {
        // Removed so that the next call, with the same count of keys taken, goes on to the key.
        world.resumes.erase(resume);
        return kResumed;
    }
    if (world.keysTaken >= world.keys.size()) return kInputEnded;
    // Through unsigned char, a byte such as 0xE9 is 233 and not a negative number where char is
    // signed.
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
    failure = 0;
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
    table.reachesOpenFile = fakeReachesOpenFile;
    table.fileExists = fakeFileExists;
    table.resolveOutput = fakeResolveOutput;
    table.openStandardInput = fakeOpenStandardInput;
    table.isStream = fakeIsStream;
    table.spoolStream = fakeSpoolStream;
    table.createUnnamedTemporary = fakeCreateUnnamedTemporary;
    table.standardOutputUsable = fakeStandardOutputUsable;
    table.lastFailure = fakeLastFailure;
    table.allocateBlock = fakeAllocate;
    table.releaseBlock = fakeRelease;
    table.writeConsole = fakeWriteConsole;
    table.writeErrors = fakeWriteErrors;
    table.readKey = fakeReadKey;
    table.pollKey = fakePollKey;
    table.endQuestions = fakeEndQuestions;
    platform = table;
    return world;
}

// Changes only the table; the world can still be examined through `fakeWorld`.
void restorePlatform() {
    platform = systemPlatform();
}

FakeWorld& fakeWorld() {
    return world;
}

// Opens through the platform table, so the fake must be installed. The handle is left open in
// `input`, and the open counts towards `failCall`.
HeaderFields openPictureInWorld(const std::string& name, const std::vector<std::uint8_t>& bytes, InputStream& input,
                                PictureGeometry& geometry) {
    world.files[name] = bytes;
    input = InputStream{};
    input.handle = platform.openForReading(name.c_str());
    geometry = PictureGeometry{};
    readHeader(input, geometry);
    return inputHeaderFields(input);
}

// Starts the keys, screen and errors afresh but keeps files, call count and pending resumes, so a
// `failCall` is numbered across runs since the install.
RunResult runInMemory(const std::vector<std::string>& words, const std::string& keys) {
    world.keys = keys;
    world.keysTaken = 0;
    world.screen.clear();
    world.errors.clear();
    std::vector<const char*> pointers;
    for (const std::string& word : words) pointers.push_back(word.c_str());
    // As the program's main reads its command line, but for the help and the version.
    CommandLine line;
    readCommandLine(line, static_cast<int>(pointers.size()), pointers.data());
    // A refused command line ends here with the failure status, and `runProgram` is not entered.
    int status = refuseCommandLine(line) ? kExitFailure : runProgram(line);
    return RunResult{status, world.screen};
}

RunResult runInMemory(const std::string& commandLine, const std::string& keys) {
    std::vector<std::string> words;
    std::size_t start = 0;
    while (start < commandLine.size()) {
        std::size_t end = commandLine.find(' ', start);
        if (end == std::string::npos) end = commandLine.size();
        // Two blanks in a row give an empty piece, which is dropped: "a  b" is two words. Quotes
        // mean nothing here, so a word with a blank in it needs the other form.
        if (end > start) words.push_back(commandLine.substr(start, end - start));
        start = end + 1;
    }
    return runInMemory(words, keys);
}
