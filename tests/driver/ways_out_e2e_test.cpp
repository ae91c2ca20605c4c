// Every way out of a run, through the built program in a real folder, on
// every system: a conversion, a refused picture, nothing to do, and Ctrl-C
// and the end of the input at each question. After each, with an old output
// and without, the folder must hold exactly what it should: the input and
// an old output byte for byte, or the new picture in the output's place, and
// no temporary file.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "driver/dialogue_fixture.h"
#include "platform/platform.h"
#include "support/e2e.h"
#include "support/pictures.h"

namespace {

namespace fs = std::filesystem;

class WaysOut : public ::testing::Test {
protected:
    void SetUp() override { dialogue::writeRunPictures(dir.path); }
    TempDir dir;
};

TEST_F(WaysOut, EveryWayOutLeavesTheFolderAsItShould) {
    struct Case {
        const char* name;
        std::vector<std::string> args;
        bool asksOverwrite;  // the overwrite question comes when OUT.QVF exists
        std::string keys;    // after its answer
        int status;
        bool converted;  // OUT.QVF then holds the widened picture
    };
    const Case cases[] = {
        {"success", {"PIC", "OUT", "R"}, true, "", 0, true},
        {"a bad header", {"NOPIC", "OUT", "U"}, true, "", 1, false},
        {"File OK", {"FULL", "OUT", "R"}, true, "", 0, false},
        {"Ctrl-C at the output question", {"PIC"}, false, "\x03", 0, false},
        {"Ctrl-C at the overwrite question", {"PIC", "OUT"}, false, "\x03", 0, false},
        {"Ctrl-C at the option question", {"PIC", "OUT"}, true, "\x03", 0, false},
        {"Ctrl-C at the factor question", {"PIC", "OUT", "EB"}, true, "\x03", 0, false},
        {"end of input at the input question", {}, false, "", 1, false},
        {"end of input at the output question", {"PIC"}, false, "", 1, false},
        {"end of input at the overwrite question", {"PIC", "OUT"}, false, "", 1, false},
        {"end of input at the option question", {"PIC", "OUT"}, true, "", 1, false},
        {"end of input at the factor question", {"PIC", "OUT", "EB"}, true, "", 1, false},
    };
    for (const Case& c : cases) {
        for (bool existing : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (existing ? ", over an existing output" : ""));
            fs::remove(fs::path(dir.file("OUT.QVF")));
            if (existing) writeFileBytes(dir.file("OUT.QVF"), Bytes{'o', 'l', 'd'});
            auto before = folderSnapshot(dir.path);
            std::string keys = (existing && c.asksOverwrite ? "y\n" : "") + c.keys;
            ProgramResult r = runProgramIn(dir.path, c.args, keys);
            EXPECT_EQ(r.status, c.status) << r.output;
            auto after = folderSnapshot(dir.path);
            if (c.converted) {
                ASSERT_EQ(after.count("OUT.QVF"), 1u);
                EXPECT_TRUE(dialogue::isWidenedPicture(after["OUT.QVF"]));
                after.erase("OUT.QVF");
                before.erase("OUT.QVF");
            }
            EXPECT_EQ(after, before);
        }
    }
}

// "." and a last component "." name folders, as ".." does: no default
// extension, no hidden "..QVF"; the folder's reason on standard error.
TEST_F(WaysOut, AFolderAsTheOutputIsRefused) {
    fs::create_directories(fs::path(dir.file("sub")));
    const auto before = folderSnapshot(dir.path);
    const bool windows = keepsItsName("NUL");
    std::vector<std::string> outputs{".", "sub/.", "..", "sub/"};
    if (windows) outputs.push_back("sub\\.");
    for (const std::string& output : outputs) {
        SCOPED_TRACE(output);
        ProgramResult r = runProgramIn(dir.path, {"PIC", output, "R"}, "y\n");
        EXPECT_EQ(r.status, 1);
        EXPECT_TRUE(r.output.ends_with(dialogue::kOutputQuestion + output + "\n  Failure creating file.\n"))
            << r.output;
        // Windows gives its own reason, "Access denied".
        EXPECT_TRUE(r.errors.starts_with("kestrane: " + output + ": ")) << r.errors;
        if (!windows) {
            EXPECT_EQ(r.errors, "kestrane: " + output + ": Is a directory\n");
        }
        EXPECT_EQ(folderSnapshot(dir.path), before);
        EXPECT_TRUE(fs::is_empty(fs::path(dir.file("sub"))));
    }
}

}  // namespace
