// The files of a run on Windows, through kestrane.exe in a real folder: names
// with \, a drive's colon and the \\?\ and UNC forms, paths past 260
// characters, the reserved devices, one file under two names, read-only
// outputs, a full disk and every way out. After each run the folder must hold
// exactly what it should: the input and an old output byte for byte, or the
// new picture in the output's place, and no temporary file.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "driver/dialogue_fixture.h"
#include "support/e2e.h"
#include "support/e2e_windows.h"
#include "support/pictures.h"
#include "support/windows_text.h"

namespace {

namespace fs = std::filesystem;

// A whole path in the form that takes any length.
std::wstring extended(const std::string& path) {
    std::wstring w = wide(path);
    for (wchar_t& c : w) {
        if (c == L'/') c = L'\\';
    }
    return L"\\\\?\\" + w;
}

// The bytes of a file of any length of path.
std::string contentsOf(const std::string& path) {
    HANDLE h = CreateFileW(extended(path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE) return {};
    std::string bytes;
    char piece[65536];
    DWORD got = 0;
    while (ReadFile(h, piece, sizeof piece, &got, nullptr) && got > 0) bytes.append(piece, got);
    CloseHandle(h);
    return bytes;
}

class LifecycleWindows : public ::testing::Test {
protected:
    void SetUp() override { dialogue::writeRunPictures(dir.path); }
    std::string inDir(const std::string& name) const { return dir.path + "\\" + name; }
    TempDir dir;
};

// KESTRANE_FULL_DRIVE names a drive with little room (scripts/test-windows
// maps one when it may mount a small file system). The picture is larger
// than the room: the write fails with the disk full, and the drive must hold
// what it held.
TEST_F(LifecycleWindows, AFullDiskLeavesTheOldOutputAndNoTemporaryFile) {
    const char* drive = std::getenv("KESTRANE_FULL_DRIVE");
    if (drive == nullptr || *drive == 0) GTEST_SKIP() << "no small drive to fill (KESTRANE_FULL_DRIVE)";
    std::string root = std::string(drive) + "\\";
    writeFileBytes(dir.file("BIG.QVF"), encodePicture(makePicture(1, 1, 1000, 8000, 125, dialogue::patternFill)));
    writeFileBytes(root + "OUT.QVF", Bytes{'o', 'l', 'd'});
    auto before = folderSnapshot(root);
    // Run in the test folder: the console's files stay off the full drive.
    ProgramResult r = runProgramIn(dir.path, {"BIG", root + "OUT", "R"}, "y\n");
    EXPECT_EQ(r.status, 1) << r.output;
    EXPECT_TRUE(r.output.ends_with("  Failure writing to disk.\n")) << r.output;
    EXPECT_TRUE(r.errors.starts_with("kestrane: " + root + "OUT.QVF: ")) << r.errors;
    EXPECT_EQ(folderSnapshot(root), before);
    fs::remove(fs::path(root + "OUT.QVF"));
}

// The names of one file in the test folder, each the way a user may type it.
TEST_F(LifecycleWindows, NamesWithBackslashesAndDrives) {
    fs::create_directories(fs::path(inDir("sub")));
    fs::copy_file(fs::path(inDir("PIC.QVF")), fs::path(inDir("sub\\land.QVF")));
    ASSERT_EQ(dir.path.substr(1, 2), ":\\") << "the test folder is on a drive: " << dir.path;
    const std::string drive = dir.path.substr(0, 2);  // "C:"
    const std::string rooted = dir.path.substr(2);    // "\users\...", the drive's root below
    struct Case {
        const char* name;
        std::string folder;  // below the test folder
        std::vector<std::string> args;
        std::string written;  // below the test folder
    };
    const Case cases[] = {
        {"backslashes", "", {"sub\\land", "sub\\out1", "R"}, "sub\\out1.QVF"},
        {"slashes and backslashes", "", {"sub/land", "sub\\..\\sub/out2", "R"}, "sub\\out2.QVF"},
        {"a parent folder", "sub", {"..\\PIC", "..\\out3", "R"}, "out3.QVF"},
        {"the drive's current folder", "", {drive + "PIC", drive + "out4", "R"}, "out4.QVF"},
        {"a whole path", "", {dir.path + "\\PIC", dir.path + "\\sub\\out5", "R"}, "sub\\out5.QVF"},
        {"from the drive's root", "sub", {rooted + "\\PIC", rooted + "\\out6", "R"}, "out6.QVF"},
        {"the \\\\?\\ form", "", {"\\\\?\\" + dir.path + "\\PIC", "\\\\?\\" + dir.path + "\\out7", "R"}, "out7.QVF"},
        {"a dot in a folder's name", "", {"sub\\land", ".\\sub.x\\..\\out8", "R"}, "out8.QVF"},
    };
    fs::create_directories(fs::path(inDir("sub.x")));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ProgramResult r = runProgramIn(c.folder.empty() ? dir.path : inDir(c.folder), c.args, "");
        EXPECT_EQ(r.status, 0) << r.output;
        EXPECT_TRUE(dialogue::isWidenedPicture(contentsOf(inDir(c.written)))) << r.output;
    }
    for (const auto& [name, bytes] : folderSnapshot(dir.path)) EXPECT_FALSE(name.ends_with(".TMP")) << name;
}

// \\localhost\C$ reaches the test folder where the system shares its drives;
// Wine shares none.
TEST_F(LifecycleWindows, UncNames) {
    const std::string share = "\\\\localhost\\" + dir.path.substr(0, 1) + "$" + dir.path.substr(2);
    if (GetFileAttributesW(wide(share + "\\PIC.QVF").c_str()) == INVALID_FILE_ATTRIBUTES) {
        GTEST_SKIP() << share << " is not shared here";
    }
    const std::string extendedShare = "\\\\?\\UNC\\" + share.substr(2);
    for (const std::string& folder : {share, extendedShare}) {
        SCOPED_TRACE(folder);
        ProgramResult r = runProgramIn(dir.path, {folder + "\\PIC", folder + "\\UNC", "R"}, "y\n");
        EXPECT_EQ(r.status, 0) << r.output;
        EXPECT_TRUE(dialogue::isWidenedPicture(contentsOf(inDir("UNC.QVF"))));
    }
}

// A nested path of `length` characters below the test folder naming a file
// `pic`, in folders made for it.
std::string nestedPath(const std::string& folder, std::size_t length) {
    std::string path;
    while (path.size() + 60 < length) {
        path += std::string(49, 'd');
        CreateDirectoryW(extended(folder + "\\" + path).c_str(), nullptr);
        path += "\\";
    }
    return path + std::string(length - path.size() - 4, 'p');
}

TEST_F(LifecycleWindows, PathsPastTheOldLimit) {
    for (std::size_t length : {300u, 1000u, 4000u}) {
        SCOPED_TRACE(length);
        std::string path = nestedPath(dir.path, length);
        ASSERT_TRUE(CopyFileW(extended(inDir("PIC.QVF")).c_str(), extended(inDir(path + ".QVF")).c_str(), FALSE));
        ProgramResult words = runProgramIn(dir.path, {path, path + "-w", "R"}, "");
        EXPECT_EQ(words.status, 0) << words.output.substr(0, 200);
        EXPECT_TRUE(dialogue::isWidenedPicture(contentsOf(inDir(path + "-w.QVF"))));
        ProgramResult typed = runProgramIn(dir.path, {}, path + "\n" + path + "-t\nR\n");
        EXPECT_EQ(typed.status, 0) << typed.output.substr(0, 200);
        EXPECT_TRUE(dialogue::isWidenedPicture(contentsOf(inDir(path + "-t.QVF"))));
        // The whole path too, over the picture written before: asked, then replaced.
        ProgramResult whole = runProgramIn(dir.path, {inDir(path), inDir(path + "-w"), "R"}, "y\n");
        EXPECT_EQ(whole.status, 0) << whole.output.substr(0, 200);
        EXPECT_NE(whole.output.find(dialogue::kOverwriteQuestion), std::string::npos);
        EXPECT_TRUE(dialogue::isWidenedPicture(contentsOf(inDir(path + "-w.QVF"))));
        EXPECT_EQ(GetFileAttributesW(extended(inDir(path + "-w.TMP")).c_str()), INVALID_FILE_ATTRIBUTES)
            << "no temporary file left";
    }
    // Past the old limit only the long form removes the folders.
    std::error_code ignored;
    fs::remove_all(fs::path(extended(inDir(std::string(49, 'd')))), ignored);
}

TEST_F(LifecycleWindows, ReservedDevicesAreWrittenDirectly) {
    fs::create_directories(fs::path(inDir("sub")));
    struct Case {
        const char* name;
        std::vector<std::string> args;
        std::string keys;
        const char* ending;
    };
    const Case cases[] = {
        // A device is never asked about as an existing file.
        {"NUL", {"PIC", "NUL", "R"}, "", "  Converting PIC.QVF to NUL\n"},
        {"nul with an extension", {"PIC", "nul.qvf", "R"}, "", "  Converting PIC.QVF to nul.qvf\n"},
        {"NUL in a folder", {"PIC", "sub\\NUL", "R"}, "", "  Converting PIC.QVF to sub\\NUL\n"},
        {"the device's own name", {"PIC", "\\\\.\\NUL", "R"}, "", "  Converting PIC.QVF to \\\\.\\NUL\n"},
        {"File OK", {"FULL", "NUL", "R"}, "", "  File OK.  No output.\n"},
        // Its first pass goes to an unnamed file, the second to the device.
        {"an expansion", {"PIC", "NUL", "EB"}, "2\n", "  Enter a number > 1.00 and < 10:  2\n"},
        {"typed", {}, "PIC\nNUL\nR\n", "  Converting PIC.QVF to NUL\n"},
    };
    auto before = folderSnapshot(dir.path);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ProgramResult r = runProgramIn(dir.path, c.args, c.keys);
        EXPECT_EQ(r.status, 0) << r.output;
        EXPECT_TRUE(r.output.ends_with(c.ending)) << r.output;
        EXPECT_EQ(folderSnapshot(dir.path), before) << "nothing created";
    }
}

// The input and the output one file: converted through the temporary file and
// put in the input's place, whatever name reaches it.
TEST_F(LifecycleWindows, OneFileUnderTwoNamesIsTheSameFile) {
    const Bytes original = readFileBytes(dir.file("PIC.QVF"));
    fs::create_directories(fs::path(inDir("sub")));
    struct Case {
        const char* name;
        std::vector<std::string> args;
    };
    const Case cases[] = {
        {"a .\\ prefix", {"PIC", ".\\PIC", "R"}},
        {"another letter case", {"PIC", "pic.qvf", "R"}},
        {"through a folder", {"pic", "sub\\..\\Pic", "R"}},
        {"the whole path", {"PIC", dir.path + "\\PIC.QVF", "R"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(fs::path(inDir("PIC.QVF")));
        writeFileBytes(dir.file("PIC.QVF"), original);
        ProgramResult r = runProgramIn(dir.path, c.args, "y\n");
        EXPECT_EQ(r.status, 0) << r.output;
        EXPECT_TRUE(r.output.ends_with("  Converting " + c.args[0] + ".QVF\n")) << "the same file: " << r.output;
        auto after = folderSnapshot(dir.path);
        EXPECT_TRUE(dialogue::isWidenedPicture(after["PIC.QVF"]));
        EXPECT_EQ(after.size(), 3u) << "PIC, FULL and NOPIC, no temporary file";
    }
    fs::remove(fs::path(inDir("PIC.QVF")));
    writeFileBytes(dir.file("PIC.QVF"), original);
    ASSERT_TRUE(CreateHardLinkW(wide(inDir("HL.QVF")).c_str(), wide(inDir("PIC.QVF")).c_str(), nullptr));
    ProgramResult r = runProgramIn(dir.path, {"HL", "PIC", "R"}, "y\n");
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_TRUE(r.output.ends_with("  Converting HL.QVF\n")) << "a hard link is the same file: " << r.output;
    EXPECT_TRUE(dialogue::isWidenedPicture(contentsOf(inDir("PIC.QVF"))));
    EXPECT_EQ(contentsOf(inDir("HL.QVF")), std::string(original.begin(), original.end())) << "the other name keeps it";
}

TEST_F(LifecycleWindows, AReadOnlyOutputIsRefusedBeforeAnythingIsWritten) {
    writeFileBytes(dir.file("OUT.QVF"), Bytes{'o', 'l', 'd'});
    const std::wstring out = wide(inDir("OUT.QVF"));
    ASSERT_TRUE(SetFileAttributesW(out.c_str(), FILE_ATTRIBUTE_READONLY));
    auto before = folderSnapshot(dir.path);
    for (const char* option : {"R", "EB"}) {
        SCOPED_TRACE(option);
        ProgramResult r = runProgramIn(dir.path, {"PIC", "OUT", option}, "y\n2\n");
        EXPECT_EQ(r.status, 1) << r.output;
        EXPECT_TRUE(r.output.ends_with("  Failure creating file.\n")) << r.output;
        EXPECT_TRUE(r.errors.starts_with("kestrane: OUT.QVF: ")) << r.errors;
        EXPECT_EQ(folderSnapshot(dir.path), before);
        EXPECT_NE(GetFileAttributesW(out.c_str()) & FILE_ATTRIBUTE_READONLY, 0u);
    }
    SetFileAttributesW(out.c_str(), FILE_ATTRIBUTE_NORMAL);
}

// Standard output on the input's file, opened for reading and writing or
// for appending, with the input named or on standard input: the run ends
// before anything is written, the input whole.
TEST_F(LifecycleWindows, StandardOutputOnTheInputIsRefused) {
    writeFileBytes(dir.file("C16.QVF"), dialogue::sixteenColorPicture());
    const auto before = folderSnapshot(dir.path);
    struct Case {
        std::vector<std::string> words;  // after --batch -q
        Redirected output;
    };
    const Case cases[] = {
        {{"-", "-", "G"}, Redirected::readWrite},
        {{"-", "-", "B"}, Redirected::appending},
        {{"PIC.QVF", "-", "G"}, Redirected::readWrite},
        {{"C16.QVF", "-", "B"}, Redirected::appending},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args{"--batch", "-q"};
        args.insert(args.end(), c.words.begin(), c.words.end());
        // The picture that the option converts: the input's own file.
        const std::string picture = c.words[2] == "G" ? "PIC.QVF" : "C16.QVF";
        SCOPED_TRACE(c.words[0] + " " + c.words[1] + " " + c.words[2] + " with standard output on " + picture);
        StandardFile input{c.words[0] == "-" ? inDir(picture) : "", Redirected::reading};
        ProgramResult r = runOnStandardFilesIn(dir.path, args, "", input, {inDir(picture), c.output});
        EXPECT_EQ(r.status, 1) << r.errors;
        EXPECT_EQ(r.errors, "  Failure creating file.\nkestrane: -: Failure creating file.\n");
        EXPECT_EQ(folderSnapshot(dir.path), before);
    }
    // On another file the picture is written where standard output stands.
    writeFileBytes(dir.file("LOG"), Bytes{'k', 'e', 'p', 't'});
    ProgramResult r =
        runOnStandardFilesIn(dir.path, {"--batch", "-q", "-", "-", "R"}, "", {inDir("PIC.QVF"), Redirected::reading},
                             {inDir("LOG"), Redirected::appending});
    EXPECT_EQ(r.status, 0) << r.errors;
    const std::string log = contentsOf(inDir("LOG"));
    EXPECT_TRUE(log.starts_with("kept"));
    EXPECT_TRUE(dialogue::isWidenedPicture(log.substr(4)));
}

}  // namespace
