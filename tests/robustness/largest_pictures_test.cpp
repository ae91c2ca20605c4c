// The largest pictures the format can describe, converted end to end: the
// program's peak memory must stay what it is for a small picture. These runs
// write hundreds of megabytes; they carry the CTest label "large".
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "picture/conversion.h"
#include "picture/encoder.h"
#include "picture/header.h"
#include "picture/streams.h"
#include "support/e2e.h"
#include "support/pictures.h"

namespace {

// Writes a picture through the program's own encoder, every line from `fill`.
void writeLargePicture(const std::string& path, std::uint8_t bitsPerPixel, std::uint16_t width, std::uint16_t height,
                       std::uint16_t bytesPerPlaneLine, bool trailingPalette, std::uint8_t planes = 1) {
    auto conversion = std::make_unique<Conversion>();
    OutputStream& output = conversion->output;
    output.handle = platform.createFile(path.c_str());
    ASSERT_NE(output.handle, kNoFile);
    HeaderFields header = newPictureHeader();
    header.version = kVersionWithPalette;
    header.bitsPerPixel = bitsPerPixel;
    header.xMax = static_cast<std::uint16_t>(width - 1);
    header.yMax = static_cast<std::uint16_t>(height - 1);
    header.planeCount = planes;
    header.bytesPerPlaneLine = bytesPerPlaneLine;
    startOutputLines(output, header);
    conversion->outputLine.planeCount = planes;
    conversion->outputLine.bytesPerPlaneLine = bytesPerPlaneLine;
    std::vector<std::uint8_t> line(bytesPerPlaneLine * planes);
    for (std::uint32_t y = 0; y < height; ++y) {
        for (std::uint32_t i = 0; i < line.size(); ++i) {
            line[i] = static_cast<std::uint8_t>(((i / 97 + y / 89) & 1) ? (i * 3 + y) : 0xAA);
        }
        encodeLine(output, conversion->outputLine, line.data());
    }
    if (trailingPalette) {
        writeByte(output, 12);
        for (int i = 0; i < 768; ++i) writeByte(output, static_cast<std::uint8_t>(i / 3));
    }
    flushOutput(output);
    ASSERT_TRUE(platform.closeFile(output.handle));
}

struct ChildRun {
    int status;
    long peakKilobytes;
};

ChildRun runMeasured(const std::string& dir, const std::vector<std::string>& words, const std::string& keys) {
    std::string keysFile = dir + ".keys";
    writeFileBytes(keysFile, Bytes(keys.begin(), keys.end()));
    pid_t child = fork();
    if (child == 0) {
        if (chdir(dir.c_str()) != 0 || !freopen(keysFile.c_str(), "rb", stdin) || !freopen("/dev/null", "wb", stdout)) {
            _exit(127);
        }
        execProgram(words);
    }
    int status = 0;
    struct rusage usage {};
    wait4(child, &status, 0, &usage);
    std::filesystem::remove(keysFile);
    return ChildRun{WIFEXITED(status) ? WEXITSTATUS(status) : 128, usage.ru_maxrss};
}

struct LargeCase {
    const char* option;
    const char* keys;  // answers after the option
};

void expectConstantMemory(const std::string& picture, std::uint8_t bitsPerPixel, std::uint16_t width,
                          std::uint16_t height, std::uint16_t bytesPerPlaneLine, bool trailingPalette,
                          const std::vector<LargeCase>& cases, std::uint8_t planes = 1) {
    TempDir dir;
    // One pixel short of its line, like the large one, so that it needs widening.
    writeLargePicture(dir.file("SMALL.QVF"), bitsPerPixel, 63, 16, bitsPerPixel == 1 ? 8 : 64, trailingPalette, planes);
    writeLargePicture(dir.file(picture), bitsPerPixel, width, height, bytesPerPlaneLine, trailingPalette, planes);
    for (const LargeCase& c : cases) {
        SCOPED_TRACE(c.option);
        ChildRun small = runMeasured(dir.path, {"SMALL.QVF", "SMALLOUT.QVF", c.option}, c.keys);
        ChildRun large = runMeasured(dir.path, {picture, "OUT.QVF", c.option}, c.keys);
        EXPECT_EQ(small.status, 0);
        EXPECT_EQ(large.status, 0);
        EXPECT_TRUE(std::filesystem::exists(dir.file("OUT.QVF")));
        EXPECT_LT(large.peakKilobytes - small.peakKilobytes, 1024)
            << "small " << small.peakKilobytes << " KB, large " << large.peakKilobytes << " KB";
        std::filesystem::remove(dir.file("OUT.QVF"));
        std::filesystem::remove(dir.file("SMALLOUT.QVF"));
    }
}

}  // namespace

TEST(LargestPictures, BlackAndWhite65535By65535InConstantMemory) {
    expectConstantMemory("HUGE.QVF", 1, 65535, 65535, 8192, false, {{"R", ""}, {"U", ""}, {"G", ""}, {"OFF", ""}});
}

TEST(LargestPictures, WidestColourLineInConstantMemory) {
    // 65,534 bytes: the widest even line that fits the work block, one pixel short of it.
    expectConstantMemory("WIDE.QVF", 8, 65533, 400, 65534, true,
                         {{"B", ""}, {"S", ""}, {"T", ""}, {"C", ""}, {"U", ""}});
}

TEST(LargestPictures, WidestTrueColorLineInConstantMemory) {
    // 3 planes of 21,844 bytes: the widest true-colour line that fits the work block.
    expectConstantMemory("RGB.QVF", 8, 21843, 400, 21844, false,
                         {{"B", ""}, {"SU", ""}, {"T", ""}, {"C", ""}, {"U", ""}, {"OFF", ""}}, 3);
}
