// The line decoder against encoded bytes made by hand: the reading rule, block
// refills at every awkward place, planes spread to the even stride, runs
// carried into the next line, reads that come back short, and files that end
// too early.
#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

#include "console/console.h"
#include "picture/decoder.h"
#include "support/e2e.h"
#include "support/fake_platform.h"
#include "support/pictures.h"

namespace {

constexpr std::uint8_t kUntouched = 0xEE;  // the work block before each line
constexpr std::uint8_t kNextLine = 0x5A;   // the byte after the lines of a case
constexpr int kAny = -1;                   // a byte the decoder may leave as it likes

using Expected = std::vector<int>;

Expected repeat(std::size_t count, int value) {
    return Expected(count, value);
}

Expected join(std::initializer_list<Expected> parts) {
    Expected all;
    for (const Expected& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

Bytes concat(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const Bytes& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

PictureGeometry lineGeometry(std::uint8_t planes, std::uint32_t fileBytes) {
    PictureGeometry g;
    g.planeCount = planes;
    g.fileBytesPerPlaneLine = fileBytes;
    g.bytesPerPlaneLine = fileBytes + (fileBytes & 1);
    g.oddLineWidened = (fileBytes & 1) != 0;
    g.decodedLineLength = planes * fileBytes;
    return g;
}

// Plane k of the four-plane cases holds 0x10 * (k + 1) + i at its byte i.
Bytes fourPlanesLiteral() {
    Bytes bytes;
    for (int k = 0; k < 4; ++k) {
        for (int i = 0; i < 13; ++i) bytes.push_back(static_cast<std::uint8_t>(0x10 * (k + 1) + i));
    }
    return bytes;
}

Expected fourPlanesSpread() {
    Expected expected;
    for (int k = 0; k < 4; ++k) {
        for (int i = 0; i < 13; ++i) expected.push_back(0x10 * (k + 1) + i);
        // Not written by the spreading: the pad step covers it.
        expected.push_back(k < 3 ? kAny : kUntouched);
    }
    return expected;
}

struct DecodeCase {
    const char* name;
    std::uint8_t planes;
    std::uint32_t fileBytes;
    std::uint32_t skip;  // filler before the lines, to put them against a block boundary
    Bytes encoded;
    std::vector<Expected> lines;  // the work block from 0 after each line
};

const std::vector<DecodeCase>& decodeCases() {
    // clang-format off
    static const std::vector<DecodeCase> cases = {
        {"a count byte repeats its data byte", 1, 3, 0, {0xC3, 0x07}, {{7, 7, 7}}},
        {"a count of one carries a byte at or above C0", 1, 1, 0, {0xC1, 0xC5}, {{0xC5}}},
        {"a count of zero stores nothing", 1, 1, 0, {0xC0, 0x99, 0x11}, {{0x11}}},
        {"bytes below C0 stand for themselves", 1, 3, 0, {0xBF, 0x3F, 0x80}, {{0xBF, 0x3F, 0x80}}},
        {"a 63-byte run", 1, 64, 0, {0xFF, 0x05, 0x06}, {join({repeat(63, 5), {6}})}},
        {"a run ending the line leaves the next line's first byte", 1, 2, 0,
         {0xC2, 0x07, 0x01, 0xC1, 0x02},
         {{7, 7}, {1, 2}}},
        {"a run covers the end of plane 0 and the start of plane 1", 2, 2, 0, {0xC3, 0x09, 0x08},
         {{9, 9, 9, 8}}},
        {"a count byte as the last byte of a block", 1, 3, kBlockSize - 1, {0xC3, 0x07}, {{7, 7, 7}}},
        {"a data byte as the last byte of a block", 1, 5, kBlockSize - 2, {0xC3, 0x07, 0xC2, 0x08},
         {{7, 7, 7, 8, 8}}},
        {"literal bytes across a block boundary", 1, 4, kBlockSize - 2, {1, 2, 3, 4}, {{1, 2, 3, 4}}},
        {"a line ending at the block's last byte", 1, 2, kBlockSize - 4, {1, 2, 3, 4}, {{1, 2}, {3, 4}}},
        {"lines starting right after the first block", 1, 2, kBlockSize, {0xC2, 0x44, 0x45, 0x46},
         {{0x44, 0x44}, {0x45, 0x46}}},
        {"four planes of 13 bytes spread to 0, 14, 28 and 42", 4, 13, 0, fourPlanesLiteral(),
         {fourPlanesSpread()}},
        {"four spread planes read across a block boundary", 4, 13, kBlockSize - 22, fourPlanesLiteral(),
         {fourPlanesSpread()}},
        {"one plane of 13 bytes stays at 0..12", 1, 13, 0, {0xCD, 0x21},
         {join({repeat(13, 0x21), {kUntouched}})}},
        {"one run fills all four planes before the spreading", 4, 13, 0, {0xF4, 0x33},
         {join({repeat(13, 0x33), {kAny}, repeat(13, 0x33), {kAny}, repeat(13, 0x33), {kAny},
                repeat(13, 0x33), {kUntouched}})}},
        {"a run longer than its line goes on into the next", 1, 4, 0, {0xC6, 0x05, 0x01, 0x02},
         {{5, 5, 5, 5}, {5, 5, 1, 2}}},
        {"a carried run fills a whole further line", 1, 2, 0, {0xC5, 0x05, 0x07},
         {{5, 5}, {5, 5}, {5, 7}}},
        {"a carried run ending with the next line", 1, 2, 0, {0xC4, 0x05}, {{5, 5}, {5, 5}}},
        {"a carried run over planes of odd width", 2, 3, 0, {0xC8, 0x09, 0x01, 0x02, 0x03, 0x04},
         {{9, 9, 9, kAny, 9, 9, 9, kUntouched}, {9, 9, 1, kAny, 2, 3, 4, kUntouched}}},
        {"a carried run across a block boundary", 1, 3, kBlockSize - 2, {0xC5, 0x06, 0x01},
         {{6, 6, 6}, {6, 6, 1}}},
    };
    // clang-format on
    return cases;
}

class DecodeLine : public ::testing::Test {
protected:
    void SetUp() override {
        installFakePlatform();
        work.assign(kWorkSegmentSize, kUntouched);
    }
    void TearDown() override { restorePlatform(); }

    // The input file holds `file`; the stream starts `skip` bytes in, as it
    // starts after the header.
    void openInput(const Bytes& file, std::uint32_t skip) {
        fakeWorld().files["IN"] = file;
        input = InputStream{};
        input.handle = platform.openForReading("IN");
        ASSERT_NE(input.handle, kNoFile);
        readFirstBlock(input);
        ASSERT_GE(input.left, skip);
        input.cursor = skip;
        input.left -= skip;
    }

    // The byte the stream would hand out next.
    int nextByte() {
        if (input.left == 0 && !refillInput(input)) return -1;
        return input.buffer[input.cursor];
    }

    void expectFailureReadingFile(const PictureGeometry& geometry, std::uint32_t lineCount) {
        fakeWorld().screen.clear();
        try {
            for (std::uint32_t line = 0; line < lineCount; ++line) decodeLine(input, geometry, work.data());
            ADD_FAILURE() << "the decoder took a truncated file";
        } catch (const ProgramExit& exit) {
            EXPECT_EQ(exit.status, kExitFailure);
        }
        EXPECT_EQ(fakeWorld().screen, "  Failure reading file.\n");
    }

    InputStream input;
    std::vector<std::uint8_t> work;
};

TEST_F(DecodeLine, DecodesEachCaseAndStopsAtTheNextLine) {
    for (const DecodeCase& c : decodeCases()) {
        SCOPED_TRACE(c.name);
        openInput(concat({Bytes(c.skip, 0xAB), c.encoded, {kNextLine}}), c.skip);
        PictureGeometry g = lineGeometry(c.planes, c.fileBytes);
        for (std::size_t n = 0; n < c.lines.size(); ++n) {
            SCOPED_TRACE("line " + std::to_string(n));
            std::fill(work.begin(), work.end(), kUntouched);
            decodeLine(input, g, work.data());
            const Expected& expected = c.lines[n];
            for (std::size_t i = 0; i < expected.size(); ++i) {
                if (expected[i] != kAny) {
                    EXPECT_EQ(work[i], expected[i]) << "at " << i;
                }
            }
            // Nothing is ever stored past the line.
            for (std::size_t i = expected.size(); i < expected.size() + 64; ++i) {
                EXPECT_EQ(work[i], kUntouched) << "at " << i;
            }
        }
        EXPECT_EQ(nextByte(), kNextLine);
        EXPECT_EQ(input.carriedCount, 0u);
    }
}

TEST_F(DecodeLine, DecodeLineAtPutsLinesOneAfterAnother) {
    // Two lines of three bytes, the first run carried into the second.
    openInput({0xC4, 0x07, 0x01, 0x02, kNextLine}, 0);
    PictureGeometry g = lineGeometry(1, 3);
    std::uint32_t end = decodeLineAt(input, g, work.data(), 100);
    EXPECT_EQ(end, 103u);
    end = decodeLineAt(input, g, work.data(), end);
    EXPECT_EQ(end, 106u);
    EXPECT_EQ(Bytes(work.begin() + 99, work.begin() + 107), (Bytes{kUntouched, 7, 7, 7, 7, 1, 2, kUntouched}));
    EXPECT_EQ(nextByte(), kNextLine);
}

// A platform may hand out fewer bytes than asked for in the middle of a file:
// each read in turn comes back half full, and the lines stay the same.
TEST_F(DecodeLine, ShortReadsAnywhereGiveTheSameLines) {
    TestPicture picture = makePicture(1, 3, 2600, 700, 325, [](std::uint32_t line, std::uint32_t byte) {
        // Runs of every length up to 70, literal stretches and bytes at or above C0.
        std::uint32_t stretch = (byte / 70 + line) % 4;
        if (stretch == 0) return static_cast<std::uint8_t>(0xC0 + (byte * 7 + line) % 64);
        if (stretch == 1) return static_cast<std::uint8_t>(byte * 13 + line);
        return static_cast<std::uint8_t>(0x40 + (byte % 70 < (byte / 70) % 70 ? 1 : 2));
    });
    Bytes file = encodePicture(picture);
    ASSERT_GT(file.size(), 4 * kBlockSize);  // many refills
    PictureGeometry g = lineGeometry(3, 325);

    auto decodeAll = [&](long failCall) {
        FakeWorld& world = installFakePlatform();
        world.failCall = failCall;
        world.failShort = true;
        openInput(file, kHeaderSize);
        for (std::size_t n = 0; n < picture.lines.size(); ++n) {
            decodeLine(input, g, work.data());
            const Bytes& line = picture.lines[n];
            for (std::uint32_t k = 0; k < 3; ++k) {
                // Planes of 325 bytes at the stride of 326.
                Bytes plane(work.begin() + k * 326, work.begin() + k * 326 + 325);
                ASSERT_EQ(plane, Bytes(line.begin() + k * 325, line.begin() + (k + 1) * 325))
                    << "line " << n << " plane " << k;
            }
        }
    };
    decodeAll(0);
    std::vector<std::string> calls = fakeWorld().callLog;
    int reads = 0;
    for (std::size_t call = 0; call < calls.size(); ++call) {
        if (calls[call] != "read") continue;
        ++reads;
        SCOPED_TRACE("short read at call " + std::to_string(call + 1));
        decodeAll(static_cast<long>(call + 1));
    }
    EXPECT_GT(reads, 4);
}

// The first block may also come back short: the header still arrives whole.
TEST_F(DecodeLine, ShortFirstReadStillFillsTheHeader) {
    Bytes file = concat({Bytes(kHeaderSize, 0x0A), {0xC3, 0x07, kNextLine}});
    FakeWorld& world = fakeWorld();
    world.files["IN"] = file;
    input.handle = platform.openForReading("IN");
    world.failCall = world.calls + 1;
    world.failShort = true;
    readFirstBlock(input);
    EXPECT_EQ(input.left, file.size());
}

struct TruncatedCase {
    const char* name;
    std::uint32_t fileBytes;
    std::uint32_t lineCount;
    std::uint32_t skip;
    Bytes encoded;  // all the file has after the filler
};

TEST_F(DecodeLine, FileEndingInsideThePictureFails) {
    const std::vector<TruncatedCase> cases = {
        {"inside a literal stretch", 4, 1, 0, {0x01, 0x02}},
        {"between a count byte and its data byte", 3, 1, 0, {0xC3}},
        {"after a count byte that ends a block", 3, 1, kBlockSize - 1, {0xC3}},
        {"at a line boundary before the last line", 2, 3, 0, {0x01, 0x02, 0xC2, 0x03}},
        {"with no line at all", 2, 1, 0, {}},
        {"after a run carried past the file's end", 2, 2, 0, {0xC3, 0x08}},
    };
    for (const TruncatedCase& c : cases) {
        SCOPED_TRACE(c.name);
        openInput(concat({Bytes(c.skip, 0xAB), c.encoded}), c.skip);
        expectFailureReadingFile(lineGeometry(1, c.fileBytes), c.lineCount);
    }
}

TEST_F(DecodeLine, ReadErrorOnARefillFails) {
    openInput(concat({Bytes(kBlockSize, 0x01), Bytes(kBlockSize, 0x02)}), 0);
    FakeWorld& world = fakeWorld();
    world.failCall = world.calls + 1;  // the refill after the first block
    expectFailureReadingFile(lineGeometry(1, 600), kBlockSize / 600 + 1);
}

}  // namespace
