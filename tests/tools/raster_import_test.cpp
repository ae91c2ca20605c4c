// The raster import in process, against the in-memory platform: the five
// questions, the checks of the layout against the file, the header written and
// the raw lines copied unchanged, and pictures imported then converted again.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "driver/options.h"
#include "driver/run.h"
#include "driver/tool_questions.h"
#include "support/e2e.h"
#include "support/fake_platform.h"
#include "support/pictures.h"
#include "tools/raster_import.h"

namespace {

const char* const kBitsPrompt = "  Enter # bits per pixel:  ";
const char* const kBytesPrompt = "  Enter # bytes per plane per line:  ";
const char* const kFailureReadingFile = "  Failure reading file.\n";
const char* const kFileTooBig = "  File too big.  Contact TALVO for help.\n";
const char* const kLineTooShort = "  Bits*Planes*Pixels > Bytes per line*Planes.\n";
const char* const kFileTooShort = "  Input parameters exceed file size.\n";

struct Layout {
    unsigned bits;
    unsigned planes;
    unsigned pixels;
    unsigned lines;
    unsigned bytes;
};

// The five answers as typed, each closed by Enter.
std::string layoutKeys(const Layout& l) {
    return std::to_string(l.bits) + "\r" + std::to_string(l.planes) + "\r" + std::to_string(l.pixels) + "\r" +
           std::to_string(l.lines) + "\r" + std::to_string(l.bytes) + "\r";
}

std::uint8_t rawByte(std::uint32_t line, std::uint32_t byte) {
    // Runs, and literal bytes that need a count of their own (0xC0 and above).
    if (byte % 7 < 3) return static_cast<std::uint8_t>(0xC7 ^ line);
    return static_cast<std::uint8_t>(line * 29 + byte * 13);
}

// Raw data of `lines` lines of `lineLength` bytes, one vector per line.
std::vector<Bytes> rawLines(std::uint32_t lines, std::uint32_t lineLength) {
    std::vector<Bytes> raw(lines, Bytes(lineLength));
    for (std::uint32_t y = 0; y < lines; ++y) {
        for (std::uint32_t i = 0; i < lineLength; ++i) raw[y][i] = rawByte(y, i);
    }
    return raw;
}

Bytes joined(const std::vector<Bytes>& lines) {
    Bytes all;
    for (const Bytes& line : lines) all.insert(all.end(), line.begin(), line.end());
    return all;
}

class RasterImport : public ::testing::Test {
protected:
    void SetUp() override { world = &installFakePlatform(); }
    void TearDown() override { restorePlatform(); }

    RunResult import(const Bytes& raw, const std::string& keys) {
        world->files["RAW.DAT"] = raw;
        world->files.erase("OUT.QVF");  // no overwrite question
        return runInMemory("RAW.DAT OUT.QVF QVF", keys);
    }

    const Bytes& output() { return world->files["OUT.QVF"]; }

    FakeWorld* world = nullptr;
};

// The answer to the fifth question, bytes per plane line, after 1, 1, 8, 1.
// A refused answer is asked again and then answered 8.
TEST_F(RasterImport, AnswersAreReadAsTheTableSays) {
    struct Case {
        const char* name;
        std::string typed;
        std::uint16_t value;  // 0: refused
        const char* refusal;
    };
    const char* exceeds = "  Input exceeds 65,535 (64k) which is inappropriate.\n";
    const char* nonNumeric = "  Non-numeric input.\n";
    const char* zero = "  Cannot process an input of 0.\n";
    const std::vector<Case> cases = {
        {"comma", "65,535", 65535, nullptr},
        {"no comma", "65535", 65535, nullptr},
        {"thousand", "1,000", 1000, nullptr},
        {"commas everywhere", "1,0,0,0", 1000, nullptr},
        {"leading comma and zero", ",0,012", 12, nullptr},
        {"six digits with a leading 0", "065535", 65535, nullptr},
        {"just above", "65536", 0, exceeds},
        {"six digits", "100000", 0, exceeds},
        {"x before 65536", "x65536", 0, exceeds},
        {"letter last", "12a", 0, nonNumeric},
        {"blank first", " 1", 0, nonNumeric},
        {"zero", "0", 0, zero},
        {"comma alone", ",", 0, zero},
        {"Enter alone", "", 0, "  No input.\n  You may quit by entering Ctrl-C.\n"},
    };
    const Bytes raw(65535, 0x55);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string keys = "1\r1\r8\r1\r" + c.typed + "\r";
        if (c.value == 0) keys += "8\r";
        RunResult result = import(raw, keys);
        ASSERT_EQ(result.status, 0) << result.screen;
        ASSERT_GE(output().size(), 128u);
        EXPECT_EQ(wordAt(output(), 66), c.value == 0 ? 8 : c.value);
        // The earlier answers stay.
        EXPECT_EQ(output()[3], 1);
        EXPECT_EQ(output()[65], 1);
        EXPECT_EQ(wordAt(output(), 8), 7);
        if (c.refusal != nullptr) {
            // The refusal, then the same question again.
            EXPECT_NE(result.screen.find(std::string(c.refusal) + kBytesPrompt + "8\n"), std::string::npos)
                << result.screen;
        }
    }
}

TEST_F(RasterImport, RefusedSingleDigitsAskTheSameQuestionAgain) {
    RunResult result = import(Bytes(16, 0), "0\rx\r\r3\r2\r8\r2\r4\r");
    ASSERT_EQ(result.status, 0) << result.screen;
    std::string expected = std::string(kBitsPrompt) + "0\n  Cannot process an input of 0.\n" + kBitsPrompt +
                           "x\n  Non-numeric input.\n" + kBitsPrompt + "\n  No input.\n" +
                           "  You may quit by entering Ctrl-C.\n" + kBitsPrompt + "3\n" +
                           "  Enter # planes per scan line:  2\n";
    EXPECT_NE(result.screen.find(expected), std::string::npos) << result.screen;
    EXPECT_EQ(output()[3], 3);
    EXPECT_EQ(output()[65], 2);
}

// The file is exactly as long as the lines need, so only the layout decides.
TEST_F(RasterImport, LineChecks) {
    struct Case {
        const char* name;
        Layout layout;
        const char* refusal;  // nullptr: passes
    };
    const std::vector<Case> cases = {
        {"256 bits in 256", {1, 4, 64, 1, 8}, nullptr},
        {"256 bits in 224", {1, 4, 64, 1, 7}, kLineTooShort},
        {"256 bits in 64", {1, 4, 64, 1, 2}, kLineTooShort},
        {"65,535 bits in 65,536", {1, 1, 65535, 1, 8192}, nullptr},
        {"65,536 bits in 65,528", {8, 1, 8192, 1, 8191}, kLineTooShort},
        {"largest raw line", {1, 9, 8, 1, 7281}, nullptr},
        {"raw line of 65,538 bytes", {1, 9, 8, 1, 7282}, kFileTooBig},
        {"raw line of 65,536 bytes", {1, 2, 8, 1, 32768}, kFileTooBig},
        // Too big is told first, also when the bits would not fit either.
        {"too big and too short", {9, 9, 65535, 1, 40000}, kFileTooBig},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Layout& l = c.layout;
        Bytes raw(std::min<std::size_t>(std::size_t{l.bytes} * l.planes * l.lines, 1u << 20), 0x0F);
        RunResult result = import(raw, layoutKeys(l));
        if (c.refusal == nullptr) {
            ASSERT_EQ(result.status, 0) << result.screen;
            EXPECT_EQ(wordAt(output(), 66), l.bytes);
            continue;
        }
        EXPECT_EQ(result.status, 1);
        std::string tail = kBytesPrompt + std::to_string(l.bytes) + "\n" + c.refusal;
        ASSERT_GE(result.screen.size(), tail.size());
        EXPECT_EQ(result.screen.substr(result.screen.size() - tail.size()), tail);
        EXPECT_TRUE(output().empty());  // created before the dialogue, left empty
    }
}

TEST_F(RasterImport, FileSizeAgainstTheLayout) {
    const Layout layout{1, 3, 100, 40, 13};  // 39 bytes a line, 1,560 in all
    const std::int64_t needed = 1560;
    struct Case {
        const char* name;
        std::int64_t size;
        bool passes;
    };
    const std::vector<Case> cases = {
        {"exactly as long", needed, true},
        {"one byte longer", needed + 1, true},
        {"one block longer", needed + 512, true},
        {"one byte shorter", needed - 1, false},
        {"empty", 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes raw = joined(rawLines(40, 39));
        raw.resize(static_cast<std::size_t>(c.size), 0xAB);
        RunResult result = import(raw, layoutKeys(layout));
        if (!c.passes) {
            EXPECT_EQ(result.status, 1);
            std::string tail = std::string(kBytesPrompt) + "13\n" + kFileTooShort;
            ASSERT_GE(result.screen.size(), tail.size());
            EXPECT_EQ(result.screen.substr(result.screen.size() - tail.size()), tail);
            continue;
        }
        ASSERT_EQ(result.status, 0) << result.screen;
        DecodedPicture picture = decodePicture(output());
        ASSERT_TRUE(picture.complete);
        EXPECT_EQ(picture.lines, rawLines(40, 39));  // bytes after the last line are left out
        EXPECT_TRUE(picture.trailing.empty());
    }
}

TEST_F(RasterImport, WorkedExampleByteForByte) {
    std::vector<Bytes> raw = rawLines(48, 8);
    RunResult result = import(joined(raw), layoutKeys({1, 1, 64, 48, 8}));
    ASSERT_EQ(result.status, 0) << result.screen;

    Bytes header = {0x0A, 0x03, 0x01, 0x01, 0x00, 0x00, 0x00, 0x00, 0x3F, 0x00, 0x2F, 0x00, 0x4B, 0x00, 0x4B, 0x00};
    header.resize(64, 0x00);  // the colour map
    header.insert(header.end(), {0x00, 0x01, 0x08, 0x00, 0x00, 0x00});
    header.resize(128, 0x00);  // the filler
    ASSERT_GE(output().size(), 128u);
    EXPECT_EQ(Bytes(output().begin(), output().begin() + 128), header);

    // The whole file as the tests' own encoder writes the same picture.
    TestPicture expected = makePicture(1, 1, 64, 48, 8, rawByte);
    expected.version = 3;
    expected.paletteInfo = 0;
    EXPECT_EQ(output(), encodePicture(expected));

    // Nothing is announced after the fifth answer.
    std::string tail = std::string(kBytesPrompt) + "8\n";
    EXPECT_EQ(result.screen.substr(result.screen.size() - tail.size()), tail);
    EXPECT_EQ(result.screen.find("  Converting"), std::string::npos);
}

TEST_F(RasterImport, OddBytesPerPlaneLineWrittenUnchanged) {
    // The last byte of every plane line is 0: widening or whitening would show.
    std::vector<Bytes> raw = rawLines(5, 2 * 79);
    for (Bytes& line : raw) line[78] = line[157] = 0x00;
    RunResult result = import(joined(raw), layoutKeys({1, 2, 625, 5, 79}));
    ASSERT_EQ(result.status, 0) << result.screen;
    EXPECT_EQ(wordAt(output(), 66), 79);
    EXPECT_EQ(wordAt(output(), 8), 624);
    DecodedPicture picture = decodePicture(output());
    ASSERT_TRUE(picture.complete);
    EXPECT_EQ(picture.lines, raw);
    EXPECT_TRUE(picture.trailing.empty());
}

TEST_F(RasterImport, PictureFileImportedFromItsFirstByte) {
    Bytes file = readFileBytes(fixturePath("b-bw-7x5.QVF"));
    ASSERT_EQ(file.size(), 139u);
    RunResult result = import(file, layoutKeys({8, 1, 139, 1, 139}));
    ASSERT_EQ(result.status, 0) << result.screen;
    EXPECT_NE(result.screen.find(" is a 2 color picture."), std::string::npos);
    EXPECT_EQ(result.screen.find("  Invalid format header."), std::string::npos);
    DecodedPicture picture = decodePicture(output());
    ASSERT_TRUE(picture.complete);
    ASSERT_EQ(picture.lines.size(), 1u);
    EXPECT_EQ(picture.lines[0], file);  // header included
}

TEST_F(RasterImport, NoGrayTableAndNoAnnouncement) {
    // A 16-colour picture with a palette: a dithering run would fill the table.
    TestPicture colour = makePicture(1, 4, 16, 2, 2, rawByte);
    for (std::size_t i = 0; i < colour.colorMap.size(); ++i) colour.colorMap[i] = static_cast<std::uint8_t>(17 * i);
    world->files["PIC.QVF"] = encodePicture(colour);
    world->keys = "QVF\r1\r1\r8\r1\r1\r";
    auto run = std::make_unique<::Run>();
    Conversion& c = run->conversion;
    c.input.handle = platform.openForReading("PIC.QVF");
    c.output.handle = platform.createFile("OUT.QVF");
    readHeader(c.input, c.geometry);
    run->option = askOption(run->console, run->answers, c.geometry, "PIC.QVF");
    c.settings = jobSettingsFor(run->option);
    run->rasterLayout = askRasterLayout(run->console, run->answers);
    checkRasterLayout(c.input, run->rasterLayout);
    prepareConversion(*run);
    EXPECT_EQ(run->option.conversion, ConversionKind::rasterImport);
    EXPECT_TRUE(std::all_of(run->grayTable.begin(), run->grayTable.end(), [](std::uint8_t g) { return g == 0; }));
    EXPECT_EQ(world->screen.find("  Converting"), std::string::npos);
    EXPECT_EQ(run->rasterLayout.rasterBytesPerPlaneLine, 1u);
    // The stream stands at the file's first byte, read again from there.
    EXPECT_EQ(c.input.cursor, 0u);
    EXPECT_EQ(c.input.left, world->files["PIC.QVF"].size());
    EXPECT_EQ(c.input.buffer[0], 10);
    platform.closeFile(c.input.handle);
    platform.closeFile(c.output.handle);
}

// Every seek and the first read of the dialogue, made to fail one at a time.
TEST_F(RasterImport, FailedSeekOrFirstReadEndsTheRun) {
    const Bytes raw = joined(rawLines(4, 8));
    const std::string keys = layoutKeys({1, 1, 64, 4, 8});
    ASSERT_EQ(import(raw, keys).status, 0);
    // The dialogue's calls follow the work block's allocation: its seeks, then
    // the read of the file again from its start.
    const std::vector<std::string>& log = world->callLog;
    auto i = std::find(log.begin(), log.end(), "allocate");
    std::vector<long> faults;
    for (; i != log.end() && *i != "read"; ++i) {
        if (*i == "seek") faults.push_back(i - log.begin() + 1);
    }
    ASSERT_NE(i, log.end());
    faults.push_back(i - log.begin() + 1);
    ASSERT_GE(faults.size(), 3u);
    for (long call : faults) {
        SCOPED_TRACE(call);
        installFakePlatform().failCall = call;
        RunResult result = import(raw, keys);
        EXPECT_EQ(result.status, 1);
        std::string tail = std::string(kBytesPrompt) + "8\n" + kFailureReadingFile;
        ASSERT_GE(result.screen.size(), tail.size());
        EXPECT_EQ(result.screen.substr(result.screen.size() - tail.size()), tail);
    }
}

// The copy itself: a file that fails or ends before the last line.
class RawLineCopy : public ::testing::Test {
protected:
    void SetUp() override {
        world = &installFakePlatform();
        workSegment.resize(65536);
    }
    void TearDown() override {
        if (c.input.handle != kNoFile) platform.closeFile(c.input.handle);
        if (c.output.handle != kNoFile) platform.closeFile(c.output.handle);
        restorePlatform();
    }

    int importFrom(const Bytes& file, const RasterLayout& layout) {
        world->files["RAW.DAT"] = file;
        c.input.handle = platform.openForReading("RAW.DAT");
        c.output.handle = platform.createFile("OUT.QVF");
        c.workSegment = workSegment.data();
        readFirstBlock(c.input);
        try {
            importRasterLines(c, layout);
            flushOutput(c.output);
        } catch (const ProgramExit& exit) {
            return exit.status;
        }
        return 0;
    }

    FakeWorld* world = nullptr;
    Conversion c;
    std::vector<std::uint8_t> workSegment;
};

TEST_F(RawLineCopy, LinesCrossingBlocksCopiedWhole) {
    // 300-byte lines: some of them straddle a block boundary.
    const std::uint32_t lines = 2 * kBlockSize / 300 + 3;
    std::vector<Bytes> raw = rawLines(lines, 300);
    ASSERT_EQ(importFrom(joined(raw), RasterLayout{1, 3, 799, static_cast<std::uint16_t>(lines - 1), 100}), 0);
    DecodedPicture picture = decodePicture(world->files["OUT.QVF"]);
    ASSERT_TRUE(picture.complete);
    EXPECT_EQ(picture.lines, raw);
    EXPECT_EQ(c.geometry.lineCount, 0u) << "raw data has no picture geometry: the loop counts on its own";
}

TEST_F(RawLineCopy, FileEndingEarlyIsAFailureReadingFile) {
    Bytes file = joined(rawLines(3, 300));
    file.resize(899);
    EXPECT_EQ(importFrom(file, RasterLayout{1, 3, 799, 2, 100}), 1);
    EXPECT_EQ(world->screen, kFailureReadingFile);
}

TEST_F(RawLineCopy, FailedReadIsAFailureReadingFile) {
    // Lines enough for a refill after the first block: learn which call it
    // is from a clean run.
    const std::uint32_t lines = kBlockSize / 300 + 2;
    const Bytes file = joined(rawLines(lines, 300));
    const RasterLayout layout{1, 3, 799, static_cast<std::uint16_t>(lines - 1), 100};
    ASSERT_EQ(importFrom(file, layout), 0);
    const std::vector<std::string> log = world->callLog;
    const auto refill = std::find(std::find(log.begin(), log.end(), "read") + 1, log.end(), "read");
    ASSERT_NE(refill, log.end());
    TearDown();
    c = Conversion{};
    SetUp();
    world->failCall = refill - log.begin() + 1;
    EXPECT_EQ(importFrom(file, layout), 1);
    EXPECT_EQ(world->screen, kFailureReadingFile);
    EXPECT_EQ(world->callLog[static_cast<std::size_t>(refill - log.begin())], "read");
}

// Raw data of every layout that has a conversion, imported, then converted
// by C (R for black and white): the widened copy of what the raw data show.
TEST_F(RasterImport, RoundTripThroughAnotherOption) {
    const std::vector<Layout> layouts = {
        {1, 1, 50, 7, 7}, {1, 2, 60, 6, 8}, {1, 3, 13, 5, 2}, {1, 4, 100, 4, 13}, {2, 1, 23, 7, 6},
        {2, 2, 27, 6, 7}, {2, 3, 10, 5, 3}, {2, 4, 30, 4, 8}, {4, 1, 11, 7, 6},   {8, 1, 5, 6, 7},
    };
    for (const Layout& l : layouts) {
        SCOPED_TRACE("bits " + std::to_string(l.bits) + ", planes " + std::to_string(l.planes));
        installFakePlatform();
        std::vector<Bytes> raw = rawLines(l.lines, l.planes * l.bytes);
        RunResult imported = import(joined(raw), layoutKeys(l));
        ASSERT_EQ(imported.status, 0) << imported.screen;

        const char* option = l.bits * l.planes == 1 ? "R" : "C";
        RunResult converted = runInMemory(std::string("OUT.QVF FINAL.QVF ") + option, "");
        ASSERT_EQ(converted.status, 0) << converted.screen;
        DecodedPicture picture = decodePicture(world->files["FINAL.QVF"]);
        ASSERT_TRUE(picture.complete);

        // Each plane line made even, every pixel from `pixels` on white.
        const unsigned evenBytes = l.bytes + (l.bytes & 1);
        const unsigned capacity = evenBytes * 8 / l.bits;
        std::vector<Bytes> expected;
        for (const Bytes& line : raw) {
            Bytes widened;
            for (unsigned p = 0; p < l.planes; ++p) {
                Bytes plane(line.begin() + p * l.bytes, line.begin() + (p + 1) * l.bytes);
                plane.resize(evenBytes, 0x00);
                for (unsigned bit = l.pixels * l.bits; bit < evenBytes * 8; ++bit) {
                    plane[bit / 8] |= static_cast<std::uint8_t>(0x80 >> (bit % 8));
                }
                widened.insert(widened.end(), plane.begin(), plane.end());
            }
            expected.push_back(widened);
        }
        EXPECT_EQ(picture.header[3], l.bits);
        EXPECT_EQ(picture.header[65], l.planes);
        EXPECT_EQ(wordAt(picture.header, 8), capacity - 1);
        EXPECT_EQ(wordAt(picture.header, 66), evenBytes);
        EXPECT_EQ(picture.lines, expected);
    }
}

}  // namespace
