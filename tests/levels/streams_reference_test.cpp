// The line streams' kernels at every level against the plain decoder and
// encoder: random lines of every layout (runs and literals, runs of one short
// length, runs carried into the next line, odd and even plane lines, pad and
// no pad, lines crossing blocks) must give the same work block, the same
// stream state and the same file bytes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "console/console.h"
#include "picture/conversion.h"
#include "picture/decoder.h"
#include "picture/encoder.h"
#include "simd/levels.h"
#include "support/fake_platform.h"
#include "support/pictures.h"

namespace {

// ---- The plain forms -------------------------------------------------------

// The line steps around the product's plain decoder and encoder, and the raw
// writer and the trailing copy a byte at a time.
namespace plain {

void decodeLine(InputStream& input, const PictureGeometry& geometry, std::uint8_t* workSegment) {
    decodeSpanPlain(input, workSegment, geometry.decodedLineLength);
    if (geometry.oddLineWidened && geometry.planeCount > 1) spreadPlanes(geometry, workSegment);
}

std::uint32_t decodeLineAt(InputStream& input, const PictureGeometry& geometry, std::uint8_t* workSegment,
                           std::uint32_t position) {
    decodeSpanPlain(input, workSegment + position, geometry.decodedLineLength);
    return position + geometry.decodedLineLength;
}

void encodeLine(OutputStream& output, const OutputLine& outputLine, std::uint8_t* line) {
    for (std::uint32_t plane = 0; plane < outputLine.planeCount; ++plane) {
        std::uint8_t* planeLine = line + plane * outputLine.bytesPerPlaneLine;
        padPlaneLine(outputLine, planeLine);
        encodePlaneLinePlain(output, planeLine, outputLine.bytesPerPlaneLine);
    }
}

void writeRawLine(OutputStream& output, const OutputLine& outputLine, std::uint32_t fileBytes, std::uint8_t* line) {
    for (std::uint32_t plane = 0; plane < outputLine.planeCount; ++plane) {
        std::uint8_t* planeLine = line + plane * outputLine.bytesPerPlaneLine;
        padPlaneLine(outputLine, planeLine);
        for (std::uint32_t i = 0; i < fileBytes; ++i) writeByte(output, planeLine[i]);
    }
}

void copyTrailingBytes(Conversion& conversion) {
    InputStream& input = conversion.input;
    do {
        while (input.left != 0) {
            --input.left;
            writeByte(conversion.output, input.buffer[input.cursor++]);
        }
    } while (refillInput(input));
}

}  // namespace plain

// ---- Random pictures -------------------------------------------------------

using Random = std::mt19937;

std::uint32_t uniform(Random& random, std::uint32_t low, std::uint32_t high) {
    return std::uniform_int_distribution<std::uint32_t>(low, high)(random);
}

// How the encoded bytes of a case are drawn: mostly literals as in a photo,
// mostly long runs as in black-and-white shapes, or anything at all.
// Or runs of one short length, as smooth gradients have them, now and then
// broken by another run or a literal. Or short runs of mixed lengths, as noise
// in the upper colours gives them: mostly 1 to 4, some of 0 and 5 to 9.
enum class Content { literals, runs, mixed, equalRuns, shortRuns };

// Encoded line bytes that decode to at least `decoded` bytes, drawn without
// regard to where lines end, so that runs are carried across lines. Counts of
// 0 and runs of bytes 0xC0 and above occur.
Bytes randomEncoded(Random& random, Content content, std::size_t decoded) {
    Bytes bytes;
    std::size_t made = 0;
    const std::uint32_t equalLength = uniform(random, 1, 9);
    while (made < decoded) {
        std::uint32_t dice = uniform(random, 0, 99);
        if (content == Content::equalRuns && dice < 97) {
            bytes.push_back(static_cast<std::uint8_t>(kRunMarker + equalLength));
            bytes.push_back(static_cast<std::uint8_t>(uniform(random, 0, 255)));
            made += equalLength;
            continue;
        }
        if (content == Content::shortRuns && dice < 98) {
            const std::uint32_t length = dice < 80 ? uniform(random, 1, 4) : dice < 83 ? 0 : uniform(random, 5, 9);
            bytes.push_back(static_cast<std::uint8_t>(kRunMarker + length));
            bytes.push_back(static_cast<std::uint8_t>(uniform(random, 0, 255)));
            made += length;
            continue;
        }
        bool literal = content == Content::literals ? dice < 85 : content == Content::runs ? dice < 8 : dice < 50;
        if (literal) {
            bytes.push_back(static_cast<std::uint8_t>(uniform(random, 0, kRunMarker - 1)));
            ++made;
            continue;
        }
        std::uint32_t count = content == Content::literals ? uniform(random, 0, 6) : uniform(random, 0, 63);
        if (content == Content::runs && dice < 70) count = 63;
        std::uint32_t kind = uniform(random, 0, 3);
        std::uint8_t value = kind == 0 ? 0x00 : kind == 1 ? 0xFF : static_cast<std::uint8_t>(uniform(random, 0, 255));
        bytes.push_back(static_cast<std::uint8_t>(kRunMarker + count));
        bytes.push_back(value);
        made += count;
    }
    return bytes;
}

// A plane line the encoder meets: stretches of equal bytes of any length
// (also past 63 and up to the end) between spans of random bytes; with
// mostly literals, bytes of 0xC0 and above, each of which takes two bytes;
// with short runs, long spans of bytes below 0xC0 that stand alone, as a
// photograph's darker parts give them.
void fillRandomLine(Random& random, Content content, std::uint8_t* line, std::size_t length) {
    std::size_t i = 0;
    while (i < length) {
        std::uint32_t dice = uniform(random, 0, 99);
        bool run = content == Content::runs ? dice < 92 : content == Content::literals ? dice < 20 : dice < 50;
        const std::uint32_t longest = content == Content::shortRuns ? 300 : 40;
        std::size_t span =
            std::min<std::size_t>(length - i, run ? uniform(random, 1, 200) : uniform(random, 1, longest));
        std::uint32_t kind = uniform(random, 0, 3);
        std::uint8_t value = kind == 0 ? 0x00 : kind == 1 ? 0xFF : static_cast<std::uint8_t>(uniform(random, 0, 255));
        for (std::size_t k = 0; k < span; ++k) {
            // A few equal neighbours among the literals as well.
            std::uint8_t high = content == Content::literals || uniform(random, 0, 3) == 0 ? kRunMarker : 0;
            const bool below = content == Content::shortRuns && uniform(random, 0, 199) != 0;
            line[i + k] = run     ? value
                          : below ? static_cast<std::uint8_t>(uniform(random, 0, kRunMarker - 1))
                                  : static_cast<std::uint8_t>(uniform(random, 0, 255) | high);
            const std::uint32_t repeats = content == Content::shortRuns ? 60 : 5;
            if (!run && k > 0 && uniform(random, 0, repeats) == 0) line[i + k] = line[i + k - 1];
        }
        i += span;
    }
}

Content contentOf(std::uint32_t n) {
    return static_cast<Content>(n % 5);
}

struct Streams {
    InputStream fast;
    InputStream plain;
};

// Each test at each level of this architecture; a level the processor lacks is skipped by name.
class StreamReference : public ::testing::TestWithParam<Level> {
protected:
    void SetUp() override {
        if (!processorRuns(GetParam())) GTEST_SKIP() << "level " << nameOfLevel(GetParam()) << " not on this processor";
        selectLevel(GetParam());
        installFakePlatform();
    }
    void TearDown() override {
        selectLevel(processorLevel());
        restorePlatform();
    }

    // Two input streams over the same file, both started at `start` of the
    // first block as the header step leaves them.
    std::unique_ptr<Streams> openTwice(const Bytes& file, std::uint32_t start) {
        fakeWorld().files["IN"] = file;
        auto s = std::make_unique<Streams>();
        for (InputStream* input : {&s->fast, &s->plain}) {
            input->handle = platform.openForReading("IN");
            readFirstBlock(*input);
            std::uint32_t skip = std::min(start, input->left);
            input->cursor = skip;
            input->left -= skip;
        }
        return s;
    }
};

void expectSameInput(const InputStream& fast, const InputStream& plain) {
    EXPECT_EQ(fast.cursor, plain.cursor);
    EXPECT_EQ(fast.left, plain.left);
    EXPECT_EQ(fast.carriedCount, plain.carriedCount);
    if (plain.carriedCount != 0) {
        EXPECT_EQ(fast.carriedValue, plain.carriedValue);
    }
    EXPECT_EQ(std::memcmp(fast.buffer, plain.buffer, kBlockSize), 0);
}

// Lines of `planes` planes of `fileBytes` each in the file, widened to an even stride.
PictureGeometry lineGeometry(std::uint8_t planes, std::uint32_t fileBytes) {
    PictureGeometry g;
    g.planeCount = planes;
    g.fileBytesPerPlaneLine = fileBytes;
    g.bytesPerPlaneLine = fileBytes + (fileBytes & 1);
    g.oddLineWidened = (fileBytes & 1) != 0;
    g.decodedLineLength = planes * fileBytes;
    return g;
}

// Whether the call ended the run.
template <typename Call>
bool endsTheRun(Call call) {
    try {
        call();
    } catch (const ProgramExit&) {
        return true;
    }
    return false;
}

TEST_P(StreamReference, DecodeLineGivesThePlainFormsBytes) {
    Random random(8);
    for (std::uint32_t n = 0; n < 240; ++n) {
        const std::uint8_t planes = static_cast<std::uint8_t>(uniform(random, 1, 4));
        std::uint32_t fileBytes = n % 10 == 0 ? uniform(random, 1500, 9000) : uniform(random, 1, 300);
        if (n % 7 == 0) fileBytes = uniform(random, 1, 4);
        const std::uint32_t lineCount = uniform(random, 1, n % 10 == 0 ? 6 : 40);
        const Content content = contentOf(n);
        const PictureGeometry g = lineGeometry(planes, fileBytes);
        // The lines start at `start` of the first block, some near its end.
        const std::uint32_t start = n % 5 == 0   ? uniform(random, 0, 511)
                                    : n % 5 == 3 ? uniform(random, kBlockSize - 600, kBlockSize - 1)
                                                 : kHeaderSize;
        Bytes file(start, 0x11);
        Bytes lines = randomEncoded(random, content, std::size_t{g.decodedLineLength} * lineCount);
        // Some files end inside the picture; some have bytes after it.
        const bool cutShort = n % 9 == 4;
        if (cutShort) lines.resize(uniform(random, 0, static_cast<std::uint32_t>(lines.size()) - 1));
        if (n % 2 == 0) lines.resize(lines.size() + uniform(random, 1, 700), 0x42);
        file.insert(file.end(), lines.begin(), lines.end());
        auto s = openTwice(file, start);
        SCOPED_TRACE("case " + std::to_string(n) + ", " + std::to_string(planes) + " planes of " +
                     std::to_string(fileBytes) + ", start " + std::to_string(start));

        Bytes fastWork(kWorkSegmentSize, 0xEE);
        Bytes plainWork(kWorkSegmentSize, 0xEE);
        // One-plane lines also one after another, as the gray window takes them.
        const bool atPositions = planes == 1 && n % 4 == 1;
        std::uint32_t position = 0;
        bool failed = false;
        for (std::uint32_t line = 0; line < lineCount && !failed; ++line) {
            SCOPED_TRACE("line " + std::to_string(line));
            if (atPositions && position + g.bytesPerPlaneLine > kWorkSegmentSize) position = 0;
            bool fastFailed = endsTheRun([&] {
                if (atPositions) decodeLineAt(s->fast, g, fastWork.data(), position);
                else decodeLine(s->fast, g, fastWork.data());
            });
            bool plainFailed = endsTheRun([&] {
                if (atPositions) plain::decodeLineAt(s->plain, g, plainWork.data(), position);
                else plain::decodeLine(s->plain, g, plainWork.data());
            });
            position += g.bytesPerPlaneLine;
            ASSERT_EQ(fastFailed, plainFailed);
            failed = plainFailed;
            expectSameInput(s->fast, s->plain);
            // After a failure the run is over and the work block unused: the
            // fast form may have stored ahead into the line.
            if (!failed) {
                ASSERT_TRUE(fastWork == plainWork);
            }
        }
        if (!cutShort) {
            EXPECT_FALSE(failed);
        }
    }
}

// Every pair the decoder meets, at every place of a window of 64 bytes: each
// count 0 to 63 with the bytes BF, C0 and C1, alone among bytes that stand
// for themselves, beside a short run, and between two pairs; a noisy
// photograph's bytes, runs of at most two among them; and a smooth one's,
// whose runs of up to four meet longer runs. The lines of several
// lengths, starting after the header, against the end of a block of 512
// bytes and against the end of the stream's block.
TEST_P(StreamReference, DecodeLineTakesEveryPairAtEveryPlace) {
    Random random(32);
    // Of every 100 tokens, `literals` bytes that stand for themselves and
    // `longRuns` runs of 5 to 63; the rest runs of at most four.
    auto photographOf = [&](std::uint32_t literals, std::uint32_t longRuns) {
        Bytes photograph;
        while (photograph.size() < 300000) {
            const std::uint32_t dice = uniform(random, 0, 99);
            if (dice < literals) {
                photograph.push_back(static_cast<std::uint8_t>(uniform(random, 0, kRunMarker - 1)));
                continue;
            }
            const std::uint32_t count = dice >= 100 - longRuns     ? uniform(random, 5, 63)
                                        : dice < literals + 2      ? 0
                                        : dice < literals + 9      ? 1
                                        : dice < 99 - 5 * longRuns ? 2
                                                                   : uniform(random, 3, 4);
            photograph.push_back(static_cast<std::uint8_t>(kRunMarker + count));
            photograph.push_back(static_cast<std::uint8_t>(uniform(random, 0xBF, 0xC1) + (dice % 2) * 0x3E));
        }
        return photograph;
    };
    const Bytes photograph = photographOf(85, 0);
    const Bytes smoothPhotograph = photographOf(60, 4);
    Bytes pairs;
    for (std::uint32_t place = 0; place < 64; ++place) {
        for (std::uint32_t count = 0; count < 64; ++count) {
            for (std::uint8_t value : {std::uint8_t{0xBF}, std::uint8_t{0xC0}, std::uint8_t{0xC1}}) {
                for (std::uint32_t k = 0; k < place; ++k) pairs.push_back(static_cast<std::uint8_t>(0x20 + k));
                if (place % 3 == 1) pairs.insert(pairs.end(), {0xC3, value});
                pairs.insert(pairs.end(), {static_cast<std::uint8_t>(kRunMarker + count), value});
                if (place % 3 == 2) pairs.insert(pairs.end(), {0xC2, 0xBF, 0xC4, 0xC1});
                for (std::uint32_t k = place; k < 64; ++k) pairs.push_back(static_cast<std::uint8_t>(0x60 + k));
            }
        }
    }
    struct Stream {
        const char* name;
        const Bytes& encoded;
    };
    for (const Stream& stream :
         {Stream{"pairs", pairs}, Stream{"photograph", photograph}, Stream{"smooth", smoothPhotograph}}) {
        const Bytes& encoded = stream.encoded;
        std::size_t decoded = 0;
        for (std::size_t i = 0; i < encoded.size(); ++i) {
            decoded += encoded[i] < kRunMarker ? 1 : (encoded[i++] & 0x3F);
        }
        for (const std::uint32_t start : {std::uint32_t{kHeaderSize}, 512u - 7, kBlockSize - 7}) {
            for (const std::uint32_t lineLength : {1u, 63u, 64u, 65u, 130u, 200u, 1001u, 8191u}) {
                SCOPED_TRACE(std::string(stream.name) + ", start " + std::to_string(start) + ", lines of " +
                             std::to_string(lineLength));
                Bytes file(start, 0x11);
                file.insert(file.end(), encoded.begin(), encoded.end());
                auto s = openTwice(file, start);
                const PictureGeometry g = lineGeometry(1, lineLength);
                Bytes fastWork(kWorkSegmentSize, 0xEE);
                Bytes plainWork(kWorkSegmentSize, 0xEE);
                for (std::size_t line = 0; line < decoded / lineLength; ++line) {
                    decodeLine(s->fast, g, fastWork.data());
                    plain::decodeLine(s->plain, g, plainWork.data());
                    // The line and what follows it, where a stray store would land.
                    ASSERT_EQ(std::memcmp(fastWork.data(), plainWork.data(), lineLength + 256), 0) << "line " << line;
                    ASSERT_EQ(s->fast.cursor, s->plain.cursor) << "line " << line;
                    ASSERT_EQ(s->fast.carriedCount, s->plain.carriedCount) << "line " << line;
                }
                expectSameInput(s->fast, s->plain);
            }
        }
    }
}

struct Outputs {
    Conversion fast;
    Conversion plain;
};

// Two output streams to two files, both started at `cursor` of the first block.
std::unique_ptr<Outputs> createTwo(std::uint32_t cursor) {
    auto o = std::make_unique<Outputs>();
    o->fast.output.handle = platform.createFile("FAST");
    o->plain.output.handle = platform.createFile("PLAIN");
    for (OutputStream* output : {&o->fast.output, &o->plain.output}) {
        std::memset(output->buffer, 0x33, kBlockSize);
        output->cursor = cursor;
        output->room = kBlockSize - cursor;
    }
    return o;
}

void expectSameOutput(Outputs& o) {
    EXPECT_EQ(o.fast.output.cursor, o.plain.output.cursor);
    EXPECT_EQ(o.fast.output.room, o.plain.output.room);
    flushOutput(o.fast.output);
    flushOutput(o.plain.output);
    EXPECT_TRUE(fakeWorld().files["FAST"] == fakeWorld().files["PLAIN"]);
}

// An output line and the bytes of a plane line as the file had them.
struct OutputCase {
    OutputLine line;
    std::uint32_t fileBytes = 0;
};

OutputCase outputGeometry(Random& random, std::uint32_t n) {
    OutputCase c;
    OutputLine& g = c.line;
    g.planeCount = static_cast<std::uint8_t>(uniform(random, 1, 4));
    std::uint32_t bytes = n % 8 == 0 ? uniform(random, 2000, 16000) : uniform(random, 1, 400);
    if (n % 6 == 0) bytes = uniform(random, 1, 5);
    g.bytesPerPlaneLine = bytes;
    // The raw writer writes the plane line as the file had it: one less when odd.
    c.fileBytes = bytes > 1 && n % 2 == 1 ? bytes - 1 : bytes;
    if (bytes >= 2 && n % 3 != 0) {
        std::uint8_t bits = static_cast<std::uint8_t>(1u << uniform(random, 0, 3));
        std::uint32_t most = (bytes - 1) * 8 / bits;
        computePadMask(g, bytes, uniform(random, 0, std::min(most, 200u)), bits);
    }
    return c;
}

TEST_P(StreamReference, EncodeLineAndRawLineWriteThePlainFormsBytes) {
    Random random(16);
    for (std::uint32_t n = 0; n < 300; ++n) {
        const OutputCase outputCase = outputGeometry(random, n);
        const OutputLine& g = outputCase.line;
        const Content content = contentOf(n / 2);
        const bool raw = n % 4 == 3;
        const std::uint32_t cursor = n % 3 == 0 ? kHeaderSize : uniform(random, 0, kBlockSize - 1);
        SCOPED_TRACE("case " + std::to_string(n) + ", " + std::to_string(g.planeCount) + " planes of " +
                     std::to_string(g.bytesPerPlaneLine) + (raw ? ", raw" : ""));
        auto o = createTwo(cursor);
        const std::uint32_t lineLength = g.planeCount * g.bytesPerPlaneLine;
        Bytes fastLine(lineLength + 64);
        Bytes plainLine(lineLength + 64);
        const std::uint32_t lineCount = uniform(random, 1, 12);
        for (std::uint32_t line = 0; line < lineCount; ++line) {
            fillRandomLine(random, content, fastLine.data(), fastLine.size());
            // Now and then a plane line ends in the byte the next one starts with.
            if (line % 2 == 1 && g.planeCount > 1) {
                fastLine[g.bytesPerPlaneLine] = fastLine[g.bytesPerPlaneLine - 1];
            }
            plainLine = fastLine;
            if (raw) {
                writeRawLine(o->fast.output, g, outputCase.fileBytes, fastLine.data());
                plain::writeRawLine(o->plain.output, g, outputCase.fileBytes, plainLine.data());
            } else {
                encodeLine(o->fast.output, g, fastLine.data());
                plain::encodeLine(o->plain.output, g, plainLine.data());
            }
            ASSERT_TRUE(fastLine == plainLine) << "the pad step writes the same bytes";
            EXPECT_EQ(std::memcmp(o->fast.output.buffer, o->plain.output.buffer, o->plain.output.cursor), 0);
        }
        expectSameOutput(*o);
    }
}

TEST_P(StreamReference, EveryRunLengthAtEveryBlockPosition) {
    // A run of each length 1 .. 130 of a low and a high byte, between
    // literals, starting at each position of the block.
    for (std::uint8_t value : {std::uint8_t{0x07}, std::uint8_t{0xC0}, std::uint8_t{0xFF}}) {
        for (std::uint32_t length = 1; length <= 130; ++length) {
            SCOPED_TRACE(std::to_string(value) + " x " + std::to_string(length));
            OutputLine g;
            g.planeCount = 1;
            g.bytesPerPlaneLine = length + 34;
            // The lines cross the block's end.
            auto o = createTwo(kBlockSize - (length % 2 == 0 ? 512 : 512 - 7));
            Bytes line(g.bytesPerPlaneLine);
            for (std::uint32_t i = 0; i < line.size(); ++i) line[i] = static_cast<std::uint8_t>(i * 3 + 1);
            std::fill(line.begin() + 17, line.begin() + 17 + length, value);
            for (std::uint32_t shift = 0; shift < 20; ++shift) {
                Bytes copy = line;
                encodeLine(o->fast.output, g, line.data());
                plain::encodeLine(o->plain.output, g, copy.data());
                writeByte(o->plain.output, 0x01);  // moves the next line by one
                writeByte(o->fast.output, 0x01);
            }
            expectSameOutput(*o);
        }
    }
}

TEST_P(StreamReference, DensestLinesFromEveryBlockPosition) {
    // Lone bytes of 0xC0 and above (two bytes each), lone bytes below it,
    // pairs, and a mixture: every block position meets the line's output.
    struct Line {
        const char* name;
        std::uint8_t (*byte)(std::uint32_t i);
    };
    const Line lines[] = {
        {"lone high bytes", [](std::uint32_t i) { return static_cast<std::uint8_t>(0xC0 + i % 63); }},
        {"lone low bytes", [](std::uint32_t i) { return static_cast<std::uint8_t>(i % 191); }},
        {"pairs", [](std::uint32_t i) { return static_cast<std::uint8_t>(0xA0 + i / 2 % 64); }},
        {"mixture", [](std::uint32_t i) { return static_cast<std::uint8_t>(i % 3 == 0 ? 0xF0 + i % 7 : i % 5 * 50); }},
    };
    OutputLine g;
    g.planeCount = 1;
    g.bytesPerPlaneLine = 300;
    for (const Line& line : lines) {
        SCOPED_TRACE(line.name);
        Bytes bytes(g.bytesPerPlaneLine);
        for (std::uint32_t i = 0; i < bytes.size(); ++i) bytes[i] = line.byte(i);
        // The three lines' output, under 2 KB, meets the block's end at every
        // place: from every cursor of its last 2 KB, and a few of its first.
        for (std::uint32_t cursor = 0; cursor < kBlockSize; cursor = cursor == 63 ? kBlockSize - 2048 : cursor + 1) {
            auto o = createTwo(cursor);
            Bytes fast = bytes;
            Bytes plainLine = bytes;
            for (int repeat = 0; repeat < 3; ++repeat) {
                encodeLine(o->fast.output, g, fast.data());
                plain::encodeLine(o->plain.output, g, plainLine.data());
            }
            expectSameOutput(*o);
            if (HasFailure()) return;
        }
    }
}

TEST_P(StreamReference, TrailingBytesAreCopiedAsThePlainFormCopiesThem) {
    Random random(24);
    for (std::uint32_t n = 0; n < 40; ++n) {
        Bytes file(uniform(random, 1, 3000));
        for (std::uint8_t& b : file) b = static_cast<std::uint8_t>(uniform(random, 0, 255));
        const std::uint32_t start = uniform(random, 0, 512);
        SCOPED_TRACE("case " + std::to_string(n) + ", " + std::to_string(file.size()) + " bytes from " +
                     std::to_string(start));
        auto inputs = openTwice(file, start);
        auto o = createTwo(uniform(random, 0, kBlockSize - 1));
        o->fast.input = inputs->fast;
        o->plain.input = inputs->plain;
        copyTrailingBytes(o->fast);
        plain::copyTrailingBytes(o->plain);
        expectSameInput(o->fast.input, o->plain.input);
        expectSameOutput(*o);
    }
}

INSTANTIATE_TEST_SUITE_P(Levels, StreamReference, ::testing::ValuesIn(architectureLevels()),
                         [](const ::testing::TestParamInfo<Level>& info) {
                             return std::string(nameOfLevel(info.param));
                         });

}  // namespace
