// The operating system's file and memory calls, on a real temporary folder.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <pty.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "support/e2e.h"
#include "support/pictures.h"

namespace {

// Exercises the file, stream and memory calls of the real platform table against a real folder,
// with devices, FIFOs and terminals where a plain file cannot bring about the case. Most tests set
// up and check files with the support helpers or the standard library, so that a call under test
// is not judged by its own counterpart alone. Handles hold bytes back and read ahead, so positions
// and failures are checked both before and after the close. The reason for the last failure
// outlives a test, and a test that compares it must account for what came earlier. Streams adds a
// spool folder of its own and child processes, where descriptors, limits or blocking pipes would
// disturb the test runner.
class PosixFiles : public ::testing::Test {
protected:
    Platform os = systemPlatform();
    TempDir dir;
    // Gives a string by value, so a pointer from c_str() on it is good only to the end of the full
    // expression: pass it straight to the call and do not keep it.
    std::string path(const char* name) const { return dir.file(name); }
    void put(const char* name, const std::string& text) { writeFileBytes(path(name), Bytes(text.begin(), text.end())); }
    std::string contents(const char* name) const {
        Bytes b = readFileBytes(path(name));
        return std::string(b.begin(), b.end());
    }
    // Follows symbolic links, so a link whose target is missing counts as absent.
    bool exists(const char* name) const { return std::filesystem::exists(path(name)); }
};

TEST_F(PosixFiles, OpenReadsAndReportsTheEnd) {
    put("a", "hello");
    FileHandle h = os.openForReading(path("a").c_str());
    ASSERT_NE(h, kNoFile);
    // Zeroed so that the five bytes read are followed by a terminator, which the comparison as a C
    // string below relies on.
    char buffer[16] = {};
    EXPECT_EQ(os.readFile(h, buffer, sizeof buffer), 5) << "a short count means the end";
    EXPECT_EQ(std::string(buffer), "hello");
    EXPECT_EQ(os.readFile(h, buffer, sizeof buffer), 0);
    EXPECT_EQ(os.writeFile(h, "x", 1), -1) << "opened for reading only";
    EXPECT_TRUE(os.closeFile(h));
}

TEST_F(PosixFiles, OpenRefusesWhatIsNoFile) {
    std::filesystem::create_directory(path("folder"));
    for (const char* name : {"missing", "folder", ""}) {
        SCOPED_TRACE(name);
        // The empty name goes in bare, since path() would put the folder in front of it and test
        // another name.
        EXPECT_EQ(os.openForReading(name[0] == 0 ? "" : path(name).c_str()), kNoFile);
    }
}

TEST_F(PosixFiles, CreateEmptiesAnExistingFile) {
    put("a", "old contents");
    FileHandle h = os.createFile(path("a").c_str());
    ASSERT_NE(h, kNoFile);
    // Three bytes over twelve: if the create did not empty the file, it would now hold "new
    // contents".
    EXPECT_EQ(os.writeFile(h, "new", 3), 3);
    EXPECT_TRUE(os.closeFile(h));
    EXPECT_EQ(contents("a"), "new");
    EXPECT_EQ(os.createFile(path("no/such/folder").c_str()), kNoFile);
}

TEST_F(PosixFiles, SeeksFromStartAndEndWithWideOffsets) {
    // Each digit is its own offset, so the byte read names the position: 10 - 3 = 7 gives '7'.
    put("a", "0123456789");
    FileHandle h = os.openForReading(path("a").c_str());
    EXPECT_EQ(os.seekFile(h, 0, SeekOrigin::end), 10);
    EXPECT_EQ(os.seekFile(h, -3, SeekOrigin::end), 7);
    char c = 0;
    EXPECT_EQ(os.readFile(h, &c, 1), 1);
    EXPECT_EQ(c, '7');
    EXPECT_EQ(os.seekFile(h, 2, SeekOrigin::start), 2);
    EXPECT_EQ(os.readFile(h, &c, 1), 1);
    EXPECT_EQ(c, '2');
    // 5 GiB does not fit in 32 bits; cut to 32 bits it would come back as 1 GiB. A seek past the
    // end is allowed and does not make the file longer.
    const std::int64_t beyondFourGigabytes = std::int64_t{5} << 30;
    EXPECT_EQ(os.seekFile(h, beyondFourGigabytes, SeekOrigin::start), beyondFourGigabytes);
    EXPECT_EQ(os.seekFile(h, -1, SeekOrigin::start), -1);
    os.closeFile(h);
}

TEST_F(PosixFiles, ReplaceTakesTheOtherNameInOneStep) {
    put("from", "picture");
    put("to", "other");
    EXPECT_TRUE(os.replaceFile(path("from").c_str(), path("to").c_str()));
    EXPECT_FALSE(exists("from"));
    EXPECT_EQ(contents("to"), "picture");
    // A failed replace must leave the target as it was, so the contents are compared again
    // afterwards.
    EXPECT_FALSE(os.replaceFile(path("missing").c_str(), path("to").c_str()));
    EXPECT_EQ(contents("to"), "picture");
}

TEST_F(PosixFiles, TemporaryFileIsNewAndTakesTheModeOfTheFileItReplaces) {
    put("old", "x");
    ::chmod(path("old").c_str(), 0640);
    put("taken", "mine");
    // The first name is the file to make and has to be free; the second is merely the one whose
    // mode is copied.
    EXPECT_EQ(os.createTemporary(path("taken").c_str(), path("old").c_str()), kNoFile);
    EXPECT_EQ(contents("taken"), "mine") << "never created over an existing file";

    FileHandle h = os.createTemporary(path("new").c_str(), path("old").c_str());
    ASSERT_NE(h, kNoFile);
    EXPECT_EQ(os.writeFile(h, "pic", 3), 3);
    EXPECT_TRUE(os.closeFile(h));
    struct stat status {};
    ASSERT_EQ(::stat(path("new").c_str(), &status), 0);
    // The mask drops the file type from st_mode and keeps the permission bits with setuid, setgid
    // and sticky.
    EXPECT_EQ(status.st_mode & 07777, 0640u);
    EXPECT_TRUE(os.deleteFile(path("new").c_str()));

    // With no file to copy a mode from, the umask decides: 0666 without the bits of 022 is 0644.
    // The mask belongs to the whole process, so it is put back before the assertions, which can
    // leave the test early.
    mode_t mask = ::umask(022);
    h = os.createTemporary(path("fresh").c_str(), path("nothing").c_str());
    ::umask(mask);
    ASSERT_NE(h, kNoFile);
    os.closeFile(h);
    ASSERT_EQ(::stat(path("fresh").c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0644u) << "the usual mode under the umask";
    EXPECT_TRUE(os.deleteFile(path("fresh").c_str()));
}

TEST_F(PosixFiles, OutputNamesAreFollowedThroughTheirLinks) {
    put("PIC.QVF", "x");
    std::filesystem::create_directory(path("other"));
    put("other/far.QVF", "x");
    // A relative target counts from the folder the link lies in, not from the working folder, so
    // the name resolved has to carry that folder in front.
    std::filesystem::create_symlink("PIC.QVF", path("rel.QVF"));
    std::filesystem::create_symlink("rel.QVF", path("chain.QVF"));
    std::filesystem::create_symlink(path("PIC.QVF"), path("abs.QVF"));
    std::filesystem::create_symlink("other/far.QVF", path("far.QVF"));
    // A link to nothing counts as absent under the name of its target: that is the file which
    // writing through the link would create.
    std::filesystem::create_symlink("missing.QVF", path("dangling.QVF"));
    std::filesystem::create_symlink("loop2", path("loop1"));
    std::filesystem::create_symlink("loop1", path("loop2"));
    std::filesystem::create_symlink("/dev/null", path("null"));
    std::filesystem::create_symlink("/dev/stdout", path("out"));
    ::mkfifo(path("fifo").c_str(), 0600);
    struct Case {
        std::string name;
        OutputKind kind;
        std::string finalPath;
    };
    // Following stops at a name for one of the process's own descriptors: going further would give
    // the file or terminal behind it and lose the descriptor. A name of 4096 letters is over
    // Linux's path limit, which counts the terminator too. An empty finalPath means that the text
    // left in the buffer is not compared.
    const Case cases[] = {
        {path("new.QVF"), OutputKind::absent, path("new.QVF")},
        {path("PIC.QVF"), OutputKind::regular, path("PIC.QVF")},
        {path("rel.QVF"), OutputKind::regular, path("PIC.QVF")},
        {path("chain.QVF"), OutputKind::regular, path("PIC.QVF")},
        {path("abs.QVF"), OutputKind::regular, path("PIC.QVF")},
        {path("far.QVF"), OutputKind::regular, path("other/far.QVF")},
        {path("dangling.QVF"), OutputKind::absent, path("missing.QVF")},
        {path("loop1"), OutputKind::unresolved, ""},
        {path("null"), OutputKind::direct, "/dev/null"},
        {path("fifo"), OutputKind::direct, path("fifo")},
        {path("other"), OutputKind::direct, path("other")},
        {"/dev/null", OutputKind::direct, "/dev/null"},
        {"/dev/stdout", OutputKind::descriptor, "/proc/self/fd/1"},
        {"/dev/fd/1", OutputKind::descriptor, "/dev/fd/1"},
        {"/proc/self/fd/1", OutputKind::descriptor, "/proc/self/fd/1"},
        {path("out"), OutputKind::descriptor, "/proc/self/fd/1"},
        {std::string(4096, 'a'), OutputKind::unresolved, ""},
    };
    for (const Case& c : cases) {
        // Cut to 80 characters to keep the 4096-letter name out of the failure text.
        SCOPED_TRACE(c.name.substr(0, 80));
        std::vector<char> finalPath(kPathRoom, 0);
        EXPECT_EQ(os.resolveOutput(c.name.c_str(), finalPath.data()), c.kind);
        if (!c.finalPath.empty()) {
            EXPECT_EQ(std::string(finalPath.data()), c.finalPath);
        }
    }
}

TEST_F(PosixFiles, DeleteRemovesOnce) {
    put("a", "x");
    EXPECT_TRUE(os.deleteFile(path("a").c_str()));
    EXPECT_FALSE(exists("a"));
    EXPECT_FALSE(os.deleteFile(path("a").c_str()));
}

TEST_F(PosixFiles, SameExistingFileUnderAnySpelling) {
    put("PIC.QVF", "x");
    // The same content as PIC.QVF, so a comparison by content would wrongly call the two files the
    // same.
    put("OTHER.QVF", "x");
    std::filesystem::create_symlink(path("PIC.QVF"), path("LINK.QVF"));
    // A hard link is a second name with no link to follow, so resolving names cannot find the
    // match; the identity of the file has to be compared.
    std::filesystem::create_hard_link(path("PIC.QVF"), path("HARD.QVF"));
    std::string pic = path("PIC.QVF");
    std::string dotted = dir.path + "/./PIC.QVF";
    std::string up = dir.path + "/../" + std::filesystem::path(dir.path).filename().string() + "/PIC.QVF";
    struct Case {
        std::string other;
        bool same;
    };
    const Case cases[] = {
        {pic, true},
        {dotted, true},
        {up, true},
        {path("LINK.QVF"), true},
        {path("HARD.QVF"), true},
        {path("OTHER.QVF"), false},
        {path("MISSING.QVF"), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.other);
        EXPECT_EQ(os.sameExistingFile(pic.c_str(), c.other.c_str()), c.same);
    }
    // Equal names are not enough: a file that does not exist is not the same as itself.
    EXPECT_FALSE(os.sameExistingFile(path("MISSING.QVF").c_str(), path("MISSING.QVF").c_str()));
}

// The open input against what an output name reaches: the program's own
// descriptors as they stand, any other name through its links; a "no" is no
// failure.
TEST_F(PosixFiles, AnOpenFileIsReachedByEveryNameOfIt) {
    put("PIC.QVF", "x");
    put("OTHER.QVF", "x");
    std::filesystem::create_symlink(path("PIC.QVF"), path("LINK.QVF"));
    std::filesystem::create_hard_link(path("PIC.QVF"), path("HARD.QVF"));
    FileHandle input = os.openForReading(path("PIC.QVF").c_str());
    ASSERT_NE(input, kNoFile);
    // A second, independent open of the input's file: its descriptor number differs from the
    // input's, yet names such as /dev/fd/N for it must still match. Neither open truncates the
    // file.
    int onInput = open(path("PIC.QVF").c_str(), O_WRONLY | O_APPEND);
    int onOther = open(path("OTHER.QVF").c_str(), O_RDWR);
    ASSERT_GE(onInput, 0);
    ASSERT_GE(onOther, 0);
    const std::string own = "/dev/fd/" + std::to_string(onInput);
    struct Case {
        std::string name;
        bool same;
    };
    const Case cases[] = {
        {path("PIC.QVF"), true},
        {path("LINK.QVF"), true},
        {path("HARD.QVF"), true},
        {own, true},
        {"/proc/self/fd/" + std::to_string(onInput), true},
        {"/dev/fd/" + std::to_string(onOther), false},
        {path("OTHER.QVF"), false},
        {path("MISSING.QVF"), false},
        {"/dev/null", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(os.reachesOpenFile(c.name.c_str(), input), c.same);
    }
    EXPECT_FALSE(os.reachesOpenFile(path("PIC.QVF").c_str(), kNoFile));
    EXPECT_EQ(os.lastFailure(), nullptr);
    close(onInput);
    close(onOther);
    EXPECT_TRUE(os.closeFile(input));
}

TEST_F(PosixFiles, BlocksOfSixtyFourKilobytes) {
    void* block = os.allocateBlock(65536);
    ASSERT_NE(block, nullptr);
    // Touches the last byte, so that a block shorter than was asked for has a chance to show.
    static_cast<unsigned char*>(block)[65535] = 1;
    os.releaseBlock(block);
}

// The disk is read and written in pieces of 128 KB beneath the streams' blocks;
// these files span several pieces and end inside one.
constexpr std::size_t kPiece = std::size_t{1} << 17;

// A pattern that shows misplaced pieces. The i * 7 part alone repeats after 256 bytes and would
// look the same at the start of each piece; i / 251 shifts it. Byte 0 is 0, while byte 131072 is
// 522 mod 256 = 10.
Bytes numbered(std::size_t size) {
    Bytes bytes(size);
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>(i * 7 + i / 251);
    return bytes;
}

TEST_F(PosixFiles, ReadsAcrossPiecesGiveEveryByteInOrder) {
    // 393,993 bytes, a multiple of none of the three sizes, so each run ends in a short count: 265
    // bytes for 512, 993 for 1000 and 768 for a piece plus 3.
    const Bytes file = numbered(3 * kPiece + 777);
    writeFileBytes(path("a"), file);
    // Blocks of the streams, odd sizes that straddle pieces, and one read
    // larger than a piece.
    for (std::size_t size : {std::size_t{512}, std::size_t{1000}, kPiece + 3}) {
        SCOPED_TRACE(size);
        FileHandle h = os.openForReading(path("a").c_str());
        ASSERT_NE(h, kNoFile);
        Bytes got(size);
        Bytes all;
        std::int64_t n;
        while ((n = os.readFile(h, got.data(), size)) > 0) {
            all.insert(all.end(), got.begin(), got.begin() + n);
            // A short count in the middle, say at the edge of a piece, would stop the loop here as
            // well, and the comparison below would then find bytes missing.
            if (static_cast<std::size_t>(n) < size) break;  // a short count is the end
        }
        EXPECT_EQ(all, file);
        EXPECT_EQ(os.readFile(h, got.data(), size), 0);
        EXPECT_TRUE(os.closeFile(h));
    }
}

TEST_F(PosixFiles, SeeksWhileReadingSeeTheRightBytes) {
    const Bytes file = numbered(2 * kPiece + 100);
    writeFileBytes(path("a"), file);
    FileHandle h = os.openForReading(path("a").c_str());
    std::uint8_t bytes[600] = {};
    ASSERT_EQ(os.readFile(h, bytes, 512), 512);
    EXPECT_EQ(os.seekFile(h, 0, SeekOrigin::current), 512) << "the reader's position, not the disk's";
    // Steps build on each other: a move from the current position starts where the read of the
    // step before ended. After 5 the read of 600 ends at 605, and 605 + 131069 = 131674, which is
    // a piece plus 602.
    struct Step {
        std::int64_t offset;
        SeekOrigin origin;
        std::int64_t position;
    };
    const Step steps[] = {
        {5, SeekOrigin::start, 5},
        {static_cast<std::int64_t>(kPiece) - 3, SeekOrigin::current, static_cast<std::int64_t>(kPiece) + 602},
        {-10, SeekOrigin::end, static_cast<std::int64_t>(file.size()) - 10},
        {-300, SeekOrigin::current, static_cast<std::int64_t>(file.size()) - 300},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.position);
        // Fatal on a mismatch, because the later steps that move from the current position would
        // all be off.
        ASSERT_EQ(os.seekFile(h, step.offset, step.origin), step.position);
        std::int64_t left = static_cast<std::int64_t>(file.size()) - step.position;
        // Near the end the read comes up short: from 10 before the end it gives 10 bytes, from 300
        // before it 300.
        std::int64_t want = std::min<std::int64_t>(left, 600);
        ASSERT_EQ(os.readFile(h, bytes, 600), want);
        EXPECT_TRUE(std::equal(bytes, bytes + want, file.begin() + step.position));
        EXPECT_EQ(os.seekFile(h, 0, SeekOrigin::current), step.position + want);
    }
    EXPECT_EQ(os.seekFile(h, -1, SeekOrigin::start), -1);
    EXPECT_EQ(os.seekFile(h, 0, SeekOrigin::current), static_cast<std::int64_t>(file.size()))
        << "a failed seek moves nothing";
    os.closeFile(h);
}

TEST_F(PosixFiles, WritesReachTheFileByTheClose) {
    const Bytes file = numbered(2 * kPiece + 5000);
    FileHandle h = os.createFile(path("a").c_str());
    ASSERT_NE(h, kNoFile);
    std::size_t done = 0;
    // A small block, one that leaves the position uneven, and one larger than a piece: 512 + 100 +
    // 131073 = 131685 bytes. The blocks of 512 that follow therefore do not line up with the
    // pieces, and the last one has 291 bytes.
    for (std::size_t size : {std::size_t{512}, std::size_t{100}, kPiece + 1}) {
        ASSERT_EQ(os.writeFile(h, file.data() + done, size), static_cast<std::int64_t>(size));
        done += size;
    }
    EXPECT_EQ(os.seekFile(h, 0, SeekOrigin::current), static_cast<std::int64_t>(done))
        << "a seek writes what is held first";
    while (done < file.size()) {
        std::size_t size = std::min<std::size_t>(512, file.size() - done);
        ASSERT_EQ(os.writeFile(h, file.data() + done, size), static_cast<std::int64_t>(size));
        done += size;
    }
    EXPECT_TRUE(os.closeFile(h));
    EXPECT_EQ(readFileBytes(path("a")), file);
}

TEST_F(PosixFiles, FailedWriteIsSeenByTheWriteOrTheClose) {
    const Bytes block = numbered(512);
    // Held back, the block fails only when it goes to the disk: at the close.
    FileHandle h = os.createFile("/dev/full");
    ASSERT_NE(h, kNoFile);
    // The full count means taken, not stored, so a caller has to check the close before it relies
    // on the file.
    EXPECT_EQ(os.writeFile(h, block.data(), block.size()), 512);
    EXPECT_FALSE(os.closeFile(h));
    // A piece that fills up goes at once; the failure stays with the handle.
    h = os.createFile("/dev/full");
    bool failed = false;
    // 256 blocks of 512 fill a piece exactly. The bound lets one more through, so the failure may
    // show in the write that fills the piece or in the next one.
    for (std::size_t done = 0; done <= kPiece && !failed; done += 512) {
        failed = os.writeFile(h, block.data(), block.size()) != 512;
    }
    EXPECT_TRUE(failed);
    EXPECT_EQ(os.writeFile(h, block.data(), block.size()), -1);
    EXPECT_FALSE(os.closeFile(h));
}

TEST_F(PosixFiles, MoreOpenFilesThanBuffersStillReadAndWriteTheirOwnBytes) {
    constexpr int kFiles = 7;
    std::vector<Bytes> contents;
    std::vector<FileHandle> readers;
    for (int i = 0; i < kFiles; ++i) {
        contents.push_back(numbered(kPiece + 1000 * static_cast<std::size_t>(i + 1)));
        // Shifts the pattern by the file's number, so that at the same offset no two files hold
        // the same byte; a buffer mixed up between handles would show.
        for (std::uint8_t& b : contents.back()) b = static_cast<std::uint8_t>(b + i);
        const std::string name = {'r', static_cast<char>('0' + i)};
        writeFileBytes(path(name.c_str()), contents.back());
        readers.push_back(os.openForReading(path(name.c_str()).c_str()));
    }
    FileHandle writer = os.createFile(path("w").c_str());
    std::vector<Bytes> got(kFiles);
    Bytes written;
    std::uint8_t bytes[512];
    // One block from each file in turn keeps all seven readers and the writer busy at once. The
    // files differ in length, so those that have ended go on giving 0, and writing 0 bytes must
    // give 0 too; the loop ends after a round in which no file gave anything.
    for (bool more = true; more;) {
        more = false;
        for (int i = 0; i < kFiles; ++i) {
            std::int64_t n = os.readFile(readers[i], bytes, sizeof bytes);
            ASSERT_GE(n, 0);
            got[i].insert(got[i].end(), bytes, bytes + n);
            ASSERT_EQ(os.writeFile(writer, bytes, static_cast<std::size_t>(n)), n);
            written.insert(written.end(), bytes, bytes + n);
            more = more || n != 0;
        }
    }
    for (int i = 0; i < kFiles; ++i) {
        EXPECT_EQ(got[i], contents[i]) << i;
        EXPECT_TRUE(os.closeFile(readers[i]));
    }
    EXPECT_TRUE(os.closeFile(writer));
    EXPECT_EQ(readFileBytes(path("w")), written);
}

// Why a call failed: the system's text, once.
TEST_F(PosixFiles, LastFailureGivesTheSystemsReasonOnce) {
    std::filesystem::create_directory(path("folder"));
    put("short", "abc");
    os.lastFailure();  // what the tests before left
    struct Case {
        const char* name;
        const char* reason;
    };
    // A plain read-only open of a folder succeeds in POSIX, so refusing one, and with this reason,
    // takes a check beyond the open itself.
    const Case cases[] = {
        {"missing", "No such file or directory"},
        {"folder", "Is a directory"},
        {"no/such/folder/file", "No such file or directory"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(os.openForReading(path(c.name).c_str()), kNoFile);
        const char* reason = os.lastFailure();
        ASSERT_NE(reason, nullptr);
        EXPECT_STREQ(reason, c.reason);
        EXPECT_EQ(os.lastFailure(), nullptr) << "a look clears it";
    }
    EXPECT_EQ(os.createFile(path("folder").c_str()), kNoFile);
    ASSERT_NE(os.lastFailure(), nullptr);
    EXPECT_FALSE(os.deleteFile(path("missing").c_str()));
    EXPECT_FALSE(os.replaceFile(path("missing").c_str(), path("other").c_str()));
    EXPECT_STREQ(os.lastFailure(), "No such file or directory") << "the last one counts";

    // What fails by its nature records nothing: a read that ends with the
    // file, a name that is not taken.
    FileHandle h = os.openForReading(path("short").c_str());
    char bytes[16];
    EXPECT_EQ(os.readFile(h, bytes, sizeof bytes), 3);
    EXPECT_EQ(os.readFile(h, bytes, sizeof bytes), 0);
    EXPECT_FALSE(os.fileExists(path("missing").c_str()));
    EXPECT_FALSE(os.sameExistingFile(path("missing").c_str(), path("short").c_str()));
    EXPECT_EQ(os.lastFailure(), nullptr);
    EXPECT_EQ(os.writeFile(h, "x", 1), -1);
    EXPECT_STREQ(os.lastFailure(), "Bad file descriptor");
    EXPECT_TRUE(os.closeFile(h));

    // A write-behind that fails gives its reason at the close that finds it.
    h = os.createFile("/dev/full");
    EXPECT_EQ(os.writeFile(h, "x", 1), 1);
    // The byte is still held back, so there is nothing to report yet.
    EXPECT_EQ(os.lastFailure(), nullptr);
    EXPECT_FALSE(os.closeFile(h));
    EXPECT_STREQ(os.lastFailure(), "No space left on device");
    std::filesystem::create_symlink("loop2", path("loop1"));
    std::filesystem::create_symlink("loop1", path("loop2"));
    std::vector<char> finalPath(kPathRoom, 0);
    EXPECT_EQ(os.resolveOutput(path("loop1").c_str(), finalPath.data()), OutputKind::unresolved);
    EXPECT_STREQ(os.lastFailure(), "Too many levels of symbolic links");
}

// Runs `body` in a child process and gives its exit status (128 + signal);
// -1 when it does not end in time. For calls that need standard descriptors
// or limits of their own.
int inChild(const std::function<int()>& body) {
    pid_t child = fork();
    if (child == 0) _exit(body());
    return waitBounded(child, 10000);
}

// TMPDIR pointed at a folder of the test's own for as long as it lives.
class Streams : public PosixFiles {
protected:
    void SetUp() override {
        const char* old = std::getenv("TMPDIR");
        hadTmpdir = old != nullptr;
        // Copied before setenv, which may invalidate the pointer getenv gave.
        if (hadTmpdir) oldTmpdir = old;
        setenv("TMPDIR", spool.path.c_str(), 1);
    }
    void TearDown() override {
        if (hadTmpdir) {
            setenv("TMPDIR", oldTmpdir.c_str(), 1);
        } else {
            // Not set and set to empty are different states, so a variable that was missing is
            // removed again.
            unsetenv("TMPDIR");
        }
    }
    // A file already unlinked is not listed even while it is open, so this also holds for a live
    // copy without a name.
    bool spoolEmpty() const { return std::filesystem::is_empty(spool.path); }

    // A FIFO in the folder fed `bytes` by a child process, opened for reading.
    FileHandle fifoFedWith(const Bytes& bytes) {
        std::string fifo = path("fifo");
        // Lets a test call this twice, since mkfifo refuses a name that exists.
        std::filesystem::remove(fifo);
        if (::mkfifo(fifo.c_str(), 0600) != 0) return kNoFile;
        writer = fork();
        if (writer == 0) {
            int out = ::open(fifo.c_str(), O_WRONLY);
            std::size_t done = 0;
            // A write to a FIFO may take just part of the bytes, so it goes on from what was
            // taken.
            while (out >= 0 && done < bytes.size()) {
                ssize_t put = ::write(out, bytes.data() + done, bytes.size() - done);
                if (put <= 0) _exit(1);
                done += static_cast<std::size_t>(put);
            }
            _exit(out >= 0 ? 0 : 1);
        }
        return os.openForReading(fifo.c_str());
    }
    // Waits without a limit: call it after the stream has been read to its end or the writer
    // killed, or a writer stuck on a full FIFO hangs the test. A second call does nothing.
    void reapWriter() {
        if (writer > 0) waitpid(writer, nullptr, 0);
        writer = -1;
    }

    // Apart from dir, so that the FIFO and files the tests put there do not count in spoolEmpty().
    TempDir spool;
    pid_t writer = -1;
    bool hadTmpdir = false;
    std::string oldTmpdir;
};

// Stops at 0 and at an error alike, so callers have to compare the bytes. Blocks of 1000 do not
// divide a piece, so some reads straddle two.
Bytes readAll(const Platform& os, FileHandle h) {
    Bytes all;
    std::uint8_t bytes[1000];
    std::int64_t n;
    while ((n = os.readFile(h, bytes, sizeof bytes)) > 0) all.insert(all.end(), bytes, bytes + n);
    return all;
}

TEST_F(Streams, SpooledStreamComesBackWholeAndSeekable) {
    const Bytes sent = numbered(3 * kPiece + 123);
    FileHandle stream = fifoFedWith(sent);
    ASSERT_NE(stream, kNoFile);
    EXPECT_TRUE(os.isStream(stream));
    // The reader has taken a little; what its read-ahead holds is part of the copy.
    std::uint8_t head[100];
    ASSERT_EQ(os.readFile(stream, head, sizeof head), 100);
    FileHandle copy = os.spoolStream(stream);
    ASSERT_NE(copy, kNoFile) << os.lastFailure();
    reapWriter();
    // The handle is used here as the descriptor itself; fcntl gives -1 for one that is not open.
    EXPECT_EQ(::fcntl(stream, F_GETFD), -1) << "the stream is closed";
    EXPECT_FALSE(os.isStream(copy));
    EXPECT_TRUE(spoolEmpty()) << "the copy has no name";
    // The copy starts at the first byte the reader had not been given. Its offset 5 is therefore
    // byte 105 of what was sent, and its size is 393,339 - 100.
    EXPECT_EQ(readAll(os, copy), Bytes(sent.begin() + 100, sent.end()));
    EXPECT_EQ(os.seekFile(copy, 0, SeekOrigin::end), static_cast<std::int64_t>(sent.size()) - 100);
    EXPECT_EQ(os.seekFile(copy, 5, SeekOrigin::start), 5);
    std::uint8_t bytes[4];
    ASSERT_EQ(os.readFile(copy, bytes, sizeof bytes), 4);
    EXPECT_TRUE(std::equal(bytes, bytes + 4, sent.begin() + 105));
    EXPECT_TRUE(os.closeFile(copy));
    EXPECT_TRUE(spoolEmpty());
    EXPECT_EQ(os.lastFailure(), nullptr);

    // A stream that ends at once gives an empty copy.
    stream = fifoFedWith({});
    copy = os.spoolStream(stream);
    reapWriter();
    ASSERT_NE(copy, kNoFile);
    EXPECT_TRUE(readAll(os, copy).empty());
    EXPECT_TRUE(os.closeFile(copy));
}

TEST_F(Streams, SpoolThatCannotBeWrittenFailsWithItsReasonAndLeavesNothing) {
    const Bytes sent = numbered(kPiece + 5000);
    // A TMPDIR that is not there.
    setenv("TMPDIR", path("gone").c_str(), 1);
    FileHandle stream = fifoFedWith(sent);
    ASSERT_NE(stream, kNoFile);
    EXPECT_EQ(os.spoolStream(stream), kNoFile);
    // Much of the data was never read, so the writer may still be blocked; it is killed first so
    // that the wait for it ends.
    kill(writer, SIGKILL);
    reapWriter();
    EXPECT_STREQ(os.lastFailure(), "No such file or directory");
    EXPECT_EQ(::fcntl(stream, F_GETFD), -1) << "the stream is closed on a failure too";

    // A TMPDIR that fills up: a file size limit, its signal ignored, stands
    // for a full file system.
    setenv("TMPDIR", spool.path.c_str(), 1);
    int status = inChild([&] {
        // By default this signal ends the process; ignored, the write past the limit fails with an
        // error that can be reported.
        signal(SIGXFSZ, SIG_IGN);
        rlimit limit{1000, 1000};
        if (setrlimit(RLIMIT_FSIZE, &limit) != 0) return 10;
        // This writer is the child's own child, and writer is the child's copy of the field, so it
        // has to be killed and reaped in here.
        FileHandle fed = fifoFedWith(sent);
        if (fed == kNoFile) return 11;
        if (os.spoolStream(fed) != kNoFile) return 12;
        kill(writer, SIGKILL);
        reapWriter();
        const char* reason = os.lastFailure();
        if (reason == nullptr || std::strcmp(reason, "File too large") != 0) return 13;
        return 0;
    });
    EXPECT_EQ(status, 0) << "step that failed";
    EXPECT_TRUE(spoolEmpty());
}

TEST_F(Streams, UnnamedTemporaryIsWrittenSoughtAndReadBack) {
    const Bytes file = numbered(2 * kPiece + 777);
    FileHandle h = os.createUnnamedTemporary();
    ASSERT_NE(h, kNoFile) << os.lastFailure();
    EXPECT_TRUE(spoolEmpty());
    for (std::size_t done = 0; done < file.size(); done += 512) {
        std::size_t size = std::min<std::size_t>(512, file.size() - done);
        ASSERT_EQ(os.writeFile(h, file.data() + done, size), static_cast<std::int64_t>(size));
    }
    ASSERT_EQ(os.seekFile(h, 0, SeekOrigin::start), 0);
    // Read back in the streams' blocks, through the read-ahead.
    Bytes back;
    std::uint8_t block[512];
    std::int64_t n;
    while ((n = os.readFile(h, block, sizeof block)) > 0) back.insert(back.end(), block, block + n);
    EXPECT_EQ(back, file);
    // Read part, write over what follows, read it all again.
    ASSERT_EQ(os.seekFile(h, 0, SeekOrigin::start), 0);
    // The read-ahead may hold far more than these ten bytes. The write has to drop the rest and go
    // back to offset 10, so that bytes 10 and 11 change and byte 12 onwards stays.
    ASSERT_EQ(os.readFile(h, block, 10), 10);
    ASSERT_EQ(os.writeFile(h, "XY", 2), 2) << "written where the reader stands, not where the read-ahead does";
    ASSERT_EQ(os.seekFile(h, 0, SeekOrigin::start), 0);
    Bytes changed = file;
    changed[10] = 'X';
    changed[11] = 'Y';
    EXPECT_EQ(readAll(os, h), changed);
    EXPECT_TRUE(os.closeFile(h));
    EXPECT_TRUE(spoolEmpty());

    setenv("TMPDIR", path("gone").c_str(), 1);
    EXPECT_EQ(os.createUnnamedTemporary(), kNoFile);
    EXPECT_STREQ(os.lastFailure(), "No such file or directory");
}

// Standard input as a picture: a descriptor of its own from 3 up, buffered;
// none at a terminal.
TEST_F(Streams, StandardInputOpensAsAStreamButNotAtATerminal) {
    // Results from 10 up mean that the setting up failed, those below 10 name the check that did.
    int status = inChild([&] {
        int master = -1;
        int slave = -1;
        if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) return 10;
        dup2(slave, STDIN_FILENO);
        if (os.openStandardInput() != kNoFile) return 1;
        int feed[2];
        if (pipe(feed) != 0) return 11;
        dup2(feed[0], STDIN_FILENO);
        close(feed[0]);
        if (write(feed[1], "picture", 7) != 7) return 12;
        // With the last writing end closed, the read of 16 meets the end after 7 bytes instead of
        // waiting for more.
        close(feed[1]);
        FileHandle h = os.openStandardInput();
        if (h < 3) return 2;
        if (!os.isStream(h)) return 3;
        char bytes[16] = {};
        if (os.readFile(h, bytes, sizeof bytes) != 7 || std::strcmp(bytes, "picture") != 0) return 4;
        if (!os.closeFile(h)) return 5;
        if (fcntl(STDIN_FILENO, F_GETFD) == -1) return 6;  // descriptor 0 stays
        return 0;
    });
    EXPECT_EQ(status, 0) << "step that failed";
    put("plain", "x");
    FileHandle h = os.openForReading(path("plain").c_str());
    EXPECT_FALSE(os.isStream(h)) << "a regular file";
    os.closeFile(h);
    h = os.openForReading("/dev/null");
    EXPECT_FALSE(os.isStream(h)) << "a character device";
    os.closeFile(h);
}

// Standard output takes a picture when it was open at the start and is no terminal.
TEST_F(Streams, StandardOutputIsUsableWhenOpenAndNoTerminal) {
    struct Case {
        const char* name;
        int output;  // 0: a file, 1: a terminal, 2: closed at the start
        bool usable;
    };
    const Case cases[] = {{"a file", 0, true}, {"a terminal", 1, false}, {"closed at the start", 2, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // In a child, because replacing or closing descriptor 1 would take away the test runner's
        // own output.
        int status = inChild([&] {
            int master = -1;
            int slave = -1;
            if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) return 10;
            // Opened before descriptor 1 is closed below, or the file could take that number and
            // the case would no longer be a closed output.
            int file = ::open(path("out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            if (c.output == 0) dup2(file, STDOUT_FILENO);
            if (c.output == 1) dup2(slave, STDOUT_FILENO);
            if (c.output == 2) close(STDOUT_FILENO);
            ConsoleSetup setup;
            setup.batch = true;
            // Has to come before the question below: a descriptor closed at the start is open
            // again after this, so its state from before must be remembered and cannot be read off
            // the descriptor later.
            startConsole(setup);
            if (fcntl(STDOUT_FILENO, F_GETFD) == -1) return 11;  // opened on the null device
            bool usable = os.standardOutputUsable();
            stopConsole();
            return usable == c.usable ? 0 : 1;
        });
        EXPECT_EQ(status, 0);
    }
}

}  // namespace
