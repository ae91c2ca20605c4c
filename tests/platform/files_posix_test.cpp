// The operating system's file and memory calls, on a real temporary folder.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "platform/platform.h"
#include "support/e2e.h"
#include "support/pictures.h"

namespace {

class PosixFiles : public ::testing::Test {
protected:
    Platform os = posixPlatform();
    TempDir dir;
    std::string path(const char* name) const { return dir.file(name); }
    void put(const char* name, const std::string& text) {
        writeFileBytes(path(name), Bytes(text.begin(), text.end()));
    }
    std::string contents(const char* name) const {
        Bytes b = readFileBytes(path(name));
        return std::string(b.begin(), b.end());
    }
    bool exists(const char* name) const { return std::filesystem::exists(path(name)); }
};

TEST_F(PosixFiles, OpenReadsAndReportsTheEnd) {
    put("a", "hello");
    FileHandle h = os.openForReading(path("a").c_str());
    ASSERT_NE(h, kNoFile);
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
        EXPECT_EQ(os.openForReading(name[0] == 0 ? "" : path(name).c_str()), kNoFile);
    }
}

TEST_F(PosixFiles, CreateEmptiesAnExistingFile) {
    put("a", "old contents");
    FileHandle h = os.createFile(path("a").c_str());
    ASSERT_NE(h, kNoFile);
    EXPECT_EQ(os.writeFile(h, "new", 3), 3);
    EXPECT_TRUE(os.closeFile(h));
    EXPECT_EQ(contents("a"), "new");
    EXPECT_EQ(os.createFile(path("no/such/folder").c_str()), kNoFile);
}

TEST_F(PosixFiles, SeeksFromStartAndEndWithWideOffsets) {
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
    const std::int64_t beyondFourGigabytes = std::int64_t{5} << 30;
    EXPECT_EQ(os.seekFile(h, beyondFourGigabytes, SeekOrigin::start), beyondFourGigabytes);
    EXPECT_EQ(os.seekFile(h, -1, SeekOrigin::start), -1);
    os.closeFile(h);
}

TEST_F(PosixFiles, RenameNeverReplacesButReplaceDoes) {
    put("from", "picture");
    put("to", "other");
    EXPECT_FALSE(os.renameFile(path("from").c_str(), path("to").c_str()));
    EXPECT_EQ(contents("from"), "picture");
    EXPECT_EQ(contents("to"), "other");

    EXPECT_TRUE(os.renameFile(path("from").c_str(), path("free").c_str()));
    EXPECT_FALSE(exists("from"));
    EXPECT_EQ(contents("free"), "picture");

    EXPECT_TRUE(os.replaceFile(path("free").c_str(), path("to").c_str()));
    EXPECT_FALSE(exists("free"));
    EXPECT_EQ(contents("to"), "picture");
    EXPECT_FALSE(os.replaceFile(path("missing").c_str(), path("to").c_str()));
    EXPECT_EQ(contents("to"), "picture");
}

TEST_F(PosixFiles, DeleteRemovesOnce) {
    put("a", "x");
    EXPECT_TRUE(os.deleteFile(path("a").c_str()));
    EXPECT_FALSE(exists("a"));
    EXPECT_FALSE(os.deleteFile(path("a").c_str()));
}

TEST_F(PosixFiles, SameExistingFileUnderAnySpelling) {
    put("PIC.QVF", "x");
    put("OTHER.QVF", "x");
    std::filesystem::create_symlink(path("PIC.QVF"), path("LINK.QVF"));
    std::filesystem::create_hard_link(path("PIC.QVF"), path("HARD.QVF"));
    std::string pic = path("PIC.QVF");
    std::string dotted = dir.path + "/./PIC.QVF";
    std::string up = dir.path + "/../" + std::filesystem::path(dir.path).filename().string() + "/PIC.QVF";
    struct Case {
        std::string other;
        bool same;
    };
    const Case cases[] = {
        {pic, true},           {dotted, true},           {up, true},
        {path("LINK.QVF"), true}, {path("HARD.QVF"), true}, {path("OTHER.QVF"), false},
        {path("MISSING.QVF"), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.other);
        EXPECT_EQ(os.sameExistingFile(pic.c_str(), c.other.c_str()), c.same);
    }
    EXPECT_FALSE(os.sameExistingFile(path("MISSING.QVF").c_str(), path("MISSING.QVF").c_str()));
}

TEST_F(PosixFiles, BlocksOfSixtyFourKilobytes) {
    void* block = os.allocateBlock(65536);
    ASSERT_NE(block, nullptr);
    static_cast<unsigned char*>(block)[65535] = 1;
    os.releaseBlock(block);
}

}  // namespace
