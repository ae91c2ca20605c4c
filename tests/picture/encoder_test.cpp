// The line encoder and the block writer: the run rule, the pad step, runs that
// stop at plane boundaries, blocks that fill at awkward places, raw lines, and
// every way a write can fail.
#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

#include "console/console.h"
#include "picture/encoder.h"
#include "picture/header.h"
#include "support/e2e.h"
#include "support/fake_platform.h"
#include "support/pictures.h"

namespace {

constexpr std::uint8_t kStale = 0x55;  // what a spread line holds in the bytes the decoder skips

Bytes repeated(std::size_t count, std::uint8_t value) {
    return Bytes(count, value);
}

Bytes concat(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const Bytes& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

// Bytes that never repeat their neighbour and stay below C0: each is written alone.
Bytes literal(std::size_t count) {
    Bytes bytes(count);
    for (std::size_t i = 0; i < count; ++i) bytes[i] = static_cast<std::uint8_t>(1 + i % 2);
    return bytes;
}

// A line without pad: planes of `bytes` bytes one after another.
OutputLine plainGeometry(std::uint8_t planes, std::uint32_t bytes) {
    OutputLine o;
    o.planeCount = planes;
    o.bytesPerPlaneLine = bytes;
    o.lastWordOffset = static_cast<std::int32_t>(bytes) - 2;
    return o;
}

// The output line the run derives for a picture of this layout.
OutputLine derivedGeometry(std::uint8_t bitsPerPixel, std::uint8_t planes, std::uint16_t width,
                           std::uint16_t fileBytes) {
    TestPicture picture = makePicture(bitsPerPixel, planes, width, 1, fileBytes,
                                      [](std::uint32_t, std::uint32_t) { return std::uint8_t{0}; });
    HeaderFields header = readHeaderFields(headerBytes(picture).data());
    PictureGeometry g;
    OutputLine o;
    g.bitsPerPixel = bitsPerPixel;
    g.planeCount = planes;
    deriveLineGeometry(header, g, o);
    return o;
}

class EncodeLine : public ::testing::Test {
protected:
    void SetUp() override {
        installFakePlatform();
        output.handle = platform.createFile("OUT");
        startAt(0);
    }
    void TearDown() override { restorePlatform(); }

    // The stream as if `used` bytes of the first block were already filled.
    void startAt(std::uint32_t used) {
        std::fill(std::begin(output.buffer), std::end(output.buffer), std::uint8_t{0xAB});
        output.cursor = used;
        output.room = kBlockSize - used;
    }

    const Bytes& file() { return fakeWorld().files["OUT"]; }

    long writes() const {
        long count = 0;
        for (const std::string& call : fakeWorld().callLog) count += call == "write";
        return count;
    }

    OutputStream output;
};

struct RunCase {
    const char* name;
    std::uint8_t planes;
    std::uint32_t bytesPerPlane;
    Bytes line;
    Bytes encoded;
};

TEST_F(EncodeLine, WritesRunsByTheRule) {
    const std::vector<RunCase> cases = {
        {"63 equal bytes are one run", 1, 63, repeated(63, 0x05), {0xFF, 0x05}},
        {"the 64th equal byte below C0 goes alone", 1, 64, repeated(64, 0x05), {0xFF, 0x05, 0x05}},
        {"126 equal bytes are two full runs", 1, 126, repeated(126, 0x05), {0xFF, 0x05, 0xFF, 0x05}},
        {"200 equal bytes", 1, 200, repeated(200, 0x07), {0xFF, 0x07, 0xFF, 0x07, 0xFF, 0x07, 0xCB, 0x07}},
        {"the 64th equal byte at or above C0 gets its count", 1, 64, repeated(64, 0xC5), {0xFF, 0xC5, 0xC1, 0xC5}},
        {"a lone C3 gets the count byte C1", 1, 1, {0xC3}, {0xC1, 0xC3}},
        {"a lone C0 gets the count byte C1", 1, 1, {0xC0}, {0xC1, 0xC0}},
        {"a lone FF gets the count byte C1", 1, 1, {0xFF}, {0xC1, 0xFF}},
        {"a lone BF is written alone", 1, 1, {0xBF}, {0xBF}},
        {"a pair, then a lone byte", 1, 3, {0x12, 0x12, 0x34}, {0xC2, 0x12, 0x34}},
        {"a run stops at the plane boundary", 2, 2, {0x09, 0x09, 0x09, 0x09}, {0xC2, 0x09, 0xC2, 0x09}},
        {"a last byte equal to the next plane's first", 2, 2, {0x01, 0x09, 0x09, 0x02}, {0x01, 0x09, 0x09, 0x02}},
        {"plane lines of one byte give one run each", 3, 1, {0xD0, 0xD0, 0x04}, {0xC1, 0xD0, 0xC1, 0xD0, 0x04}},
    };
    for (const RunCase& c : cases) {
        SCOPED_TRACE(c.name);
        installFakePlatform();
        output.handle = platform.createFile("OUT");
        startAt(0);
        Bytes line = c.line;
        encodeLine(output, plainGeometry(c.planes, c.bytesPerPlane), line.data());
        flushOutput(output);
        EXPECT_EQ(file(), c.encoded);
        EXPECT_EQ(line, c.line);  // no pad: the line stays as it was
    }
}

struct PadCase {
    const char* name;
    std::uint8_t bitsPerPixel;
    std::uint8_t planes;
    std::uint16_t width;
    std::uint16_t fileBytes;
    Bytes paddedPlane;  // one plane line of zero pixels after the pad step
    Bytes encodedPlane;
};

TEST_F(EncodeLine, PadStepWhitensThePadPixels) {
    // clang-format off
    const std::vector<PadCase> cases = {
        // 13 bytes made 14: the low 4 bits of byte 12 and all of byte 13.
        {"width 100 in 13 bytes", 1, 1, 100, 13, concat({repeated(12, 0), {0x0F, 0xFF}}),
         {0xCC, 0x00, 0x0F, 0xC1, 0xFF}},
        {"four planes of width 100 in 13 bytes", 1, 4, 100, 13, concat({repeated(12, 0), {0x0F, 0xFF}}),
         {0xCC, 0x00, 0x0F, 0xC1, 0xFF}},
        {"width 100 in 16 bytes: whole pad bytes", 1, 1, 100, 16,
         concat({repeated(12, 0), {0x0F}, repeated(3, 0xFF)}),
         {0xCC, 0x00, 0x0F, 0xC3, 0xFF}},
        {"width 1 in 1 byte", 1, 1, 1, 1, {0x7F, 0xFF}, {0x7F, 0xC1, 0xFF}},
        {"2 bits, width 50 in 13 bytes", 2, 1, 50, 13, concat({repeated(12, 0), {0x0F, 0xFF}}),
         {0xCC, 0x00, 0x0F, 0xC1, 0xFF}},
        {"8 bits, width 99 in 99 bytes", 8, 1, 99, 99, concat({repeated(99, 0), {0xFF}}),
         {0xFF, 0x00, 0xE4, 0x00, 0xC1, 0xFF}},
        {"width 640 in 80 bytes: no pad", 1, 1, 640, 80, repeated(80, 0), {0xFF, 0x00, 0xD1, 0x00}},
    };
    // clang-format on
    for (const PadCase& c : cases) {
        SCOPED_TRACE(c.name);
        installFakePlatform();
        output.handle = platform.createFile("OUT");
        startAt(0);
        OutputLine g = derivedGeometry(c.bitsPerPixel, c.planes, c.width, c.fileBytes);
        std::uint32_t stride = g.bytesPerPlaneLine;
        ASSERT_EQ(stride, c.paddedPlane.size());
        Bytes line(stride * c.planes, 0);
        // The byte that made each plane line even holds whatever the spreading left there.
        if (c.fileBytes & 1) {
            for (std::uint32_t k = 0; k < c.planes; ++k) line[k * stride + stride - 1] = kStale;
        }
        encodeLine(output, g, line.data());
        flushOutput(output);
        Bytes paddedLine;
        Bytes encodedLine;
        for (std::uint32_t k = 0; k < c.planes; ++k) {
            paddedLine = concat({paddedLine, c.paddedPlane});
            encodedLine = concat({encodedLine, c.encodedPlane});
        }
        EXPECT_EQ(line, paddedLine);  // the pad step works in place
        EXPECT_EQ(file(), encodedLine);
    }
}

TEST_F(EncodeLine, OutputEndingOnABlockBoundaryNeedsNoFinalWrite) {
    startAt(kHeaderSize);  // as after the header
    Bytes line = literal(kBlockSize - kHeaderSize + kBlockSize);
    encodeLine(output, plainGeometry(1, static_cast<std::uint32_t>(line.size())), line.data());
    EXPECT_EQ(writes(), 2);
    EXPECT_EQ(output.room, kBlockSize);
    flushOutput(output);
    EXPECT_EQ(writes(), 2);
    EXPECT_EQ(file().size(), 2 * kBlockSize);
    EXPECT_EQ(Bytes(file().begin() + kHeaderSize, file().end()), line);
}

TEST_F(EncodeLine, CountByteAndDataByteMayFallIntoTwoBlocks) {
    startAt(kBlockSize - 1);
    Bytes line = {7, 7, 7, 8};
    encodeLine(output, plainGeometry(1, 4), line.data());
    EXPECT_EQ(writes(), 1);
    flushOutput(output);
    EXPECT_EQ(writes(), 2);
    EXPECT_EQ(file(), concat({repeated(kBlockSize - 1, 0xAB), {0xC3, 0x07, 0x08}}));
}

TEST_F(EncodeLine, RawLineWritesEachPlaneFromItsEvenStride) {
    OutputLine g = derivedGeometry(1, 4, 100, 13);
    Bytes line(56);
    Bytes expected;
    for (std::uint32_t k = 0; k < 4; ++k) {
        for (std::uint32_t i = 0; i < 13; ++i) line[k * 14 + i] = static_cast<std::uint8_t>(0x20 * k + i);
        line[k * 14 + 13] = kStale;
        for (std::uint32_t i = 0; i < 13; ++i) {
            expected.push_back(static_cast<std::uint8_t>(0x20 * k + i) | (i == 12 ? 0x0F : 0x00));
        }
    }
    writeRawLine(output, g, 13, line.data());
    flushOutput(output);
    ASSERT_EQ(file().size(), 52u);
    EXPECT_EQ(file(), expected);
}

struct KeptCase {
    const char* name;
    std::uint32_t startAt;    // bytes of the block already used
    std::uint32_t capacity;   // room for the kept bytes
    std::uint32_t lineBytes;  // of each of the two planes
    bool fits;
};

// A kept line holds exactly the bytes the line wrote, wherever the block
// boundaries fall in them, and writing them again gives those bytes once more;
// a line that outgrows its room keeps nothing.
TEST_F(EncodeLine, KeptLineHoldsTheBytesItWrote) {
    const std::vector<KeptCase> cases = {
        {"within one block", 0, 4096, 40, true},
        {"across two blocks", 500, 4096, 40, true},
        {"across many blocks", 17, 4096, 1500, true},
        {"ending on the block's end", 0, 4096, 260, true},
        {"exactly as long as the room", 0, 2992, 1500, true},
        {"one byte too long for the room", 0, 2991, 1500, false},
        {"too long from the first block on", 0, 10, 1500, false},
    };
    for (const KeptCase& c : cases) {
        SCOPED_TRACE(c.name);
        installFakePlatform();
        output.handle = platform.createFile("OUT");
        startAt(c.startAt);
        Bytes line = concat({literal(c.lineBytes - 10), repeated(10, 0xE7), literal(c.lineBytes)});
        Bytes room(c.capacity + 16, 0xEE);
        KeptBytes kept;
        kept.bytes = room.data();
        kept.capacity = c.capacity;
        encodeLineKept(output, plainGeometry(2, c.lineBytes), line.data(), kept);
        flushOutput(output);
        const Bytes once(file().begin() + c.startAt, file().end());
        // Literal bytes alone, then a run of ten E7 in its two bytes.
        ASSERT_EQ(once.size(), 2 * c.lineBytes - 8);
        if (!c.fits) {
            EXPECT_EQ(kept.length, 0u);
            continue;
        }
        ASSERT_EQ(kept.length, once.size());
        EXPECT_EQ(Bytes(room.begin(), room.begin() + kept.length), once);
        EXPECT_EQ(room[c.capacity], 0xEE);  // nothing behind the room
        writeKeptBytes(output, kept);
        flushOutput(output);
        EXPECT_EQ(file(), concat({Bytes(file().begin(), file().begin() + c.startAt), once, once}));
    }
}

struct WriteFault {
    const char* name;
    std::int64_t writeLimit;  // -1: none
    long failingWrite;        // 0: none; else the write numbered from 1
    bool failShort;
    std::size_t lineBytes;
};

TEST_F(EncodeLine, EveryFailedOrShortWriteEndsTheRun) {
    const std::vector<WriteFault> faults = {
        {"disk full inside the second block", kBlockSize + 188, 0, false, 4 * kBlockSize - 48},
        {"disk full at a block boundary", 2 * kBlockSize, 0, false, 4 * kBlockSize - 48},
        {"the first block fails", -1, 1, false, 4 * kBlockSize - 48},
        {"the first block is written short", -1, 1, true, 4 * kBlockSize - 48},
        {"a later block is written short", -1, 3, true, 4 * kBlockSize - 48},
        {"the last partial block cannot be written", 2 * kBlockSize, 0, false, 2 * kBlockSize + 76},
        {"the last partial block is written short", -1, 3, true, 2 * kBlockSize + 76},
    };
    for (const WriteFault& f : faults) {
        SCOPED_TRACE(f.name);
        FakeWorld& world = installFakePlatform();
        output.handle = platform.createFile("OUT");
        startAt(0);
        world.writeLimit = f.writeLimit;
        world.failCall = f.failingWrite == 0 ? 0 : world.calls + f.failingWrite;
        world.failShort = f.failShort;
        Bytes line = literal(f.lineBytes);
        try {
            encodeLine(output, plainGeometry(1, static_cast<std::uint32_t>(line.size())), line.data());
            flushOutput(output);
            ADD_FAILURE() << "the failed write went unnoticed";
        } catch (const ProgramExit& exit) {
            EXPECT_EQ(exit.status, kExitFailure);
        }
        EXPECT_EQ(world.screen, "  Failure writing to disk.\n");
    }
}

}  // namespace
