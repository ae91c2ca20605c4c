// The raster import run as a user runs it: the built program in a temporary
// folder, the five numbers on standard input, console bytes and files checked.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/e2e.h"
#include "support/pictures.h"

namespace {

std::uint8_t rasterByte(std::uint32_t line, std::uint32_t byte) {
    return static_cast<std::uint8_t>(byte % 5 < 2 ? 0xE1 : line * 7 + byte * 3);
}

Bytes rawData(const TestPicture& picture) {
    Bytes raw;
    for (const Bytes& line : picture.lines) raw.insert(raw.end(), line.begin(), line.end());
    return raw;
}

TEST(RasterImportEndToEnd, WorkedExample) {
    TempDir dir;
    TestPicture picture = makePicture(1, 1, 64, 48, 8, rasterByte);
    picture.version = 3;
    picture.paletteInfo = 0;
    writeFileBytes(dir.file("RAW.DAT"), rawData(picture));

    ProgramResult result = runProgramIn(dir.path, {"RAW.DAT", "OUT.QVF", "QVF"}, "1\n1\n64\n48\n8\n");
    EXPECT_EQ(result.status, 0);
    std::string dialogue =
        "  Enter dither pattern to use:  QVF\n"
        "  Enter # bits per pixel:  1\n"
        "  Enter # planes per scan line:  1\n"
        "  Enter # pixels per scan line:  64\n"
        "  Enter # scan lines:  48\n"
        "  Enter # bytes per plane per line:  8\n";
    // The dialogue is the last thing on the console: no conversion is announced.
    ASSERT_GE(result.output.size(), dialogue.size());
    EXPECT_EQ(result.output.substr(result.output.size() - dialogue.size()), dialogue);
    EXPECT_EQ(readFileBytes(dir.file("OUT.QVF")), encodePicture(picture));
}

TEST(RasterImportEndToEnd, RawLineTooBigForTheWorkBlock) {
    TempDir dir;
    writeFileBytes(dir.file("RAW.DAT"), Bytes(1000, 0));
    ProgramResult result = runProgramIn(dir.path, {"RAW.DAT", "OUT.QVF", "QVF"}, "1\n2\n8\n1\n40,000\n");
    EXPECT_EQ(result.status, 1);
    std::string tail =
        "  Enter # bytes per plane per line:  40,000\n"
        "  File too big.  Contact TALVO for help.\n";
    ASSERT_GE(result.output.size(), tail.size());
    EXPECT_EQ(result.output.substr(result.output.size() - tail.size()), tail);
    EXPECT_FALSE(std::filesystem::exists(dir.file("OUT.QVF")));
    EXPECT_FALSE(std::filesystem::exists(dir.file("OUT.TMP")));
}

// Lines that fill their bytes exactly: the raw output of U gives back the raw data.
TEST(RasterImportEndToEnd, RawDataBackThroughUncompressedOutput) {
    TempDir dir;
    TestPicture picture = makePicture(2, 2, 32, 10, 8, rasterByte);
    Bytes raw = rawData(picture);
    writeFileBytes(dir.file("RAW.DAT"), raw);
    ASSERT_EQ(runProgramIn(dir.path, {"RAW.DAT", "PIC.QVF", "QVF"}, "2\n2\n32\n10\n8\n").status, 0);
    ProgramResult result = runProgramIn(dir.path, {"PIC.QVF", "BACK.DAT", "U"}, "");
    EXPECT_EQ(result.status, 0) << result.output;
    EXPECT_EQ(readFileBytes(dir.file("BACK.DAT")), raw);
}

}  // namespace
