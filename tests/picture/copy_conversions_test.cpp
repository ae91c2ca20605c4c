// The conversions that copy lines (C, OFF, R and every keyword that copies a
// black-and-white picture) and raw output (U), run whole in this process and
// checked against the tests' own decoder: widening, the bytes after the last
// line, runs carried between lines, short reads, and input that ends or a
// disk that fills during the conversion.
#include <gtest/gtest.h>

#include <filesystem>
#include <initializer_list>
#include <string>
#include <vector>

#include "picture/decoder.h"
#include "support/fake_platform.h"
#include "support/pictures.h"

namespace {

constexpr const char* kFileOk = "  File OK.  No output.\n";

bool endsWith(const std::string& text, const std::string& tail) {
    return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

Bytes concat(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const Bytes& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

// Runs of many lengths, literal bytes and bytes at or above C0, different on every line.
std::uint8_t mixedFill(std::uint32_t line, std::uint32_t byte) {
    std::uint32_t stretch = (byte / 9 + line) % 3;
    if (stretch == 0) return static_cast<std::uint8_t>(0xC0 + line % 64);
    if (stretch == 1) return static_cast<std::uint8_t>(byte * 37 + line * 11);
    return static_cast<std::uint8_t>(line);
}

// A gray ramp up to white at the last index, so that the pad stays all ones.
Bytes palette256() {
    Bytes palette = {12};
    for (int i = 0; i < 768; ++i) palette.push_back(static_cast<std::uint8_t>(i / 3));
    return palette;
}

// What the tests expect of a widened picture, worked out bit by bit.
struct Widening {
    std::uint32_t planes;
    std::uint32_t fileBytes;
    std::uint32_t evenBytes;
    std::uint32_t padBits;
};

Widening wideningOf(const TestPicture& p) {
    Widening w;
    w.planes = p.planes == 0 ? 1 : p.planes;
    w.fileBytes = p.bytesPerPlaneLine;
    w.evenBytes = w.fileBytes + (w.fileBytes & 1);
    w.padBits = w.evenBytes * 8 - p.width * p.bitsPerPixel;
    return w;
}

// A decoded line with its planes at the even stride and every pad bit set.
Bytes widenedLine(const TestPicture& p, const Bytes& line) {
    Widening w = wideningOf(p);
    Bytes out(w.planes * w.evenBytes, 0);
    for (std::uint32_t k = 0; k < w.planes; ++k) {
        std::uint8_t* plane = out.data() + k * w.evenBytes;
        std::copy(line.begin() + k * w.fileBytes, line.begin() + (k + 1) * w.fileBytes, plane);
        for (std::uint32_t bit = p.width * p.bitsPerPixel; bit < w.evenBytes * 8; ++bit) {
            plane[bit / 8] |= static_cast<std::uint8_t>(0x80 >> (bit % 8));
        }
    }
    return out;
}

// Raw output: each line's planes one after another, the file's bytes of each.
Bytes rawPicture(const TestPicture& p) {
    Widening w = wideningOf(p);
    Bytes out;
    for (const Bytes& line : p.lines) {
        Bytes wide = widenedLine(p, line);
        for (std::uint32_t k = 0; k < w.planes; ++k) {
            auto plane = wide.begin() + k * w.evenBytes;
            out.insert(out.end(), plane, plane + w.fileBytes);
        }
    }
    return out;
}

// The header of a widened copy: even bytes per plane line, xMax over the line
// capacity. With the palette off the colour map is left out of the comparison:
// a default palette may have been written into it.
Bytes widenedHeader(const TestPicture& p, bool paletteOff) {
    Widening w = wideningOf(p);
    Bytes header = headerBytes(p);
    std::uint16_t xMax = static_cast<std::uint16_t>(p.xMin + w.evenBytes * 8 / p.bitsPerPixel - 1);
    header[8] = static_cast<std::uint8_t>(xMax & 0xFF);
    header[9] = static_cast<std::uint8_t>(xMax >> 8);
    header[66] = static_cast<std::uint8_t>(w.evenBytes & 0xFF);
    header[67] = static_cast<std::uint8_t>(w.evenBytes >> 8);
    if (paletteOff) {
        header[1] = 3;
        std::fill(header.begin() + 16, header.begin() + 64, std::uint8_t{0});
    }
    return header;
}

Bytes withoutColorMap(Bytes header) {
    std::fill(header.begin() + 16, header.begin() + 64, std::uint8_t{0});
    return header;
}

bool isBlackAndWhite(const TestPicture& p) {
    return p.bitsPerPixel == 1 && p.planes <= 1;
}

class CopyConversions : public ::testing::Test {
protected:
    void SetUp() override { installFakePlatform(); }
    void TearDown() override { restorePlatform(); }

    // A fresh world holding the input, then one run answering `option`.
    RunResult convert(const Bytes& input, const std::string& option) {
        installFakePlatform();
        fakeWorld().files["IN.QVF"] = input;
        return runInMemory("IN.QVF OUT.QVF", option + "\r");
    }

    bool hasOutput() { return fakeWorld().files.count("OUT.QVF") != 0; }
    const Bytes& output() { return fakeWorld().files["OUT.QVF"]; }
};

struct PictureCase {
    const char* name;
    TestPicture picture;
};

PictureCase pictureCase(const char* name, std::uint8_t bitsPerPixel, std::uint8_t planes, std::uint16_t width,
                        std::uint16_t height, std::uint16_t fileBytes, Bytes trailing = {}) {
    TestPicture p = makePicture(bitsPerPixel, planes, width, height, fileBytes, mixedFill);
    p.xMin = 3;
    p.trailing = std::move(trailing);
    return {name, p};
}

std::vector<PictureCase> pictureCases() {
    return {
        pictureCase("black and white, width 100 in 13 bytes", 1, 1, 100, 40, 13, {0x0C, 1, 2, 3}),
        pictureCase("black and white, width 640 in 80 bytes", 1, 1, 640, 12, 80, {0x0C, 1, 2, 3}),
        pictureCase("black and white, width 100 in 16 bytes", 1, 1, 100, 30, 16),
        pictureCase("black and white, width 7 in 2 bytes", 1, 1, 7, 5, 2),
        pictureCase("black and white, planes byte 0", 1, 0, 20, 6, 3),
        pictureCase("16 colours in 4 planes, width 100 in 13 bytes", 1, 4, 100, 25, 13, {0x0C, 9}),
        pictureCase("8 colours in 3 planes, width 128 in 16 bytes", 1, 3, 128, 20, 16),
        pictureCase("4 colours packed, width 50 in 13 bytes", 2, 1, 50, 30, 13),
        pictureCase("16 colours packed, width 30 in 15 bytes", 4, 1, 30, 30, 15),
        pictureCase("256 colours, width 99 in 99 bytes, then a palette", 8, 1, 99, 40, 99, palette256()),
        pictureCase("256 colours, width 64 in 64 bytes, then a palette", 8, 1, 64, 20, 64, palette256()),
        pictureCase("256 colours, width 1100 in 1100 bytes, lines longer than a block", 8, 1, 1100, 6, 1100,
                    palette256()),
    };
}

// Every copying answer on every layout: the output decodes to the input's
// lines with every pad pixel set; the copies that keep the picture carry the
// bytes after the last line, palette off does not; raw output is the padded
// lines and nothing else; a picture that needs no work gives no output.
TEST_F(CopyConversions, EveryCopyDecodesToThePaddedInput) {
    for (const PictureCase& c : pictureCases()) {
        const TestPicture& p = c.picture;
        bool blackAndWhite = isBlackAndWhite(p);
        std::vector<std::string> options = {"C", "OFF", "U"};
        if (blackAndWhite) {
            options.insert(options.end(), {"R", " ", "B", "BG", "BU", "BUG", "S", "SG", "SU", "SUG", "T"});
        }
        for (const std::string& option : options) {
            SCOPED_TRACE(std::string(c.name) + ", option '" + option + "'");
            RunResult result = convert(encodePicture(p), option);
            bool raw = option == "U";
            bool keeps = !raw && option != "OFF";
            bool noWork = wideningOf(p).padBits == 0 && !raw && (blackAndWhite || option == "C");
            if (noWork) {
                EXPECT_EQ(result.status, 0);
                EXPECT_TRUE(endsWith(result.screen, kFileOk)) << result.screen;
                EXPECT_FALSE(hasOutput());
                continue;
            }
            ASSERT_EQ(result.status, 0) << result.screen;
            EXPECT_NE(result.screen.find("  Converting IN.QVF to OUT.QVF"), std::string::npos);
            if (raw) {
                EXPECT_EQ(output(), rawPicture(p));
                continue;
            }
            DecodedPicture out = decodePicture(output());
            ASSERT_TRUE(out.complete);
            EXPECT_EQ(option == "OFF" ? withoutColorMap(out.header) : out.header, widenedHeader(p, option == "OFF"));
            ASSERT_EQ(out.lines.size(), p.lines.size());
            for (std::size_t n = 0; n < p.lines.size(); ++n) {
                ASSERT_EQ(out.lines[n], widenedLine(p, p.lines[n])) << "line " << n;
            }
            if (wideningOf(p).padBits == 0) {
                EXPECT_EQ(out.lines, p.lines);
            }
            EXPECT_EQ(out.trailing, keeps ? p.trailing : Bytes{});
        }
    }
}

TEST_F(CopyConversions, RawOutputOfFourPlanesOf13BytesIs52BytesALine) {
    PictureCase c = pictureCase("", 1, 4, 100, 7, 13);
    RunResult result = convert(encodePicture(c.picture), "U");
    ASSERT_EQ(result.status, 0) << result.screen;
    ASSERT_EQ(output().size(), 7u * 52u);
    // No header: the first line's first plane starts the file.
    const Bytes& first = c.picture.lines[0];
    EXPECT_EQ(Bytes(output().begin(), output().begin() + 12), Bytes(first.begin(), first.begin() + 12));
}

TEST_F(CopyConversions, ResizingA640PixelPictureGivesNoOutput) {
    PictureCase c = pictureCase("", 1, 1, 640, 3, 80);
    RunResult result = convert(encodePicture(c.picture), "R");
    EXPECT_EQ(result.status, 0);
    EXPECT_TRUE(endsWith(result.screen, "  Enter dither pattern to use:  R\n" + std::string(kFileOk))) << result.screen;
    EXPECT_FALSE(hasOutput());
}

TEST_F(CopyConversions, OutputEndingOnABlockBoundaryGetsNoEmptyFinalWrite) {
    // Two planes of two bytes that never repeat: 4 bytes a line, and the
    // lines after the header fill exactly two blocks.
    constexpr std::uint32_t kLines = (2 * kBlockSize - kHeaderSize) / 4;
    TestPicture p = makePicture(
        1, 2, 16, kLines, 2, [](std::uint32_t, std::uint32_t byte) { return static_cast<std::uint8_t>(1 + byte % 2); });
    RunResult result = convert(encodePicture(p), "OFF");
    ASSERT_EQ(result.status, 0) << result.screen;
    EXPECT_EQ(output().size(), 2 * kBlockSize);
    long writes = 0;
    for (const std::string& call : fakeWorld().callLog) writes += call == "write";
    EXPECT_EQ(writes, 2);
}

// A run longer than what its line still needs starts the next line; what is
// left of it after the last line is dropped, and the bytes after it are kept.
TEST_F(CopyConversions, OverlongRunIsCarriedIntoTheNextLine) {
    TestPicture p = makePicture(1, 1, 12, 3, 2, [](std::uint32_t, std::uint32_t) { return std::uint8_t{0}; });
    Bytes file = concat({headerBytes(p), {0xC7, 0xAA}, {0x0C, 0x01, 0x02}});

    RunResult copy = convert(file, "C");
    ASSERT_EQ(copy.status, 0) << copy.screen;
    DecodedPicture out = decodePicture(output());
    ASSERT_TRUE(out.complete);
    EXPECT_EQ(out.lines, (std::vector<Bytes>{{0xAA, 0xAF}, {0xAA, 0xAF}, {0xAA, 0xAF}}));
    EXPECT_EQ(out.trailing, (Bytes{0x0C, 0x01, 0x02}));

    RunResult raw = convert(file, "U");
    ASSERT_EQ(raw.status, 0) << raw.screen;
    EXPECT_EQ(output(), (Bytes{0xAA, 0xAF, 0xAA, 0xAF, 0xAA, 0xAF}));
}

// CG copies the lines too, its palette aside, and keeps what follows them.
TEST_F(CopyConversions, ColorToGrayKeepsTheLinesAndTheBytesAfterThem) {
    PictureCase c = pictureCase("", 1, 4, 100, 20, 13, {0x0C, 7, 7});
    RunResult result = convert(encodePicture(c.picture), "CG");
    ASSERT_EQ(result.status, 0) << result.screen;
    DecodedPicture out = decodePicture(output());
    ASSERT_TRUE(out.complete);
    ASSERT_EQ(out.lines.size(), c.picture.lines.size());
    for (std::size_t n = 0; n < out.lines.size(); ++n) {
        EXPECT_EQ(out.lines[n], widenedLine(c.picture, c.picture.lines[n]));
    }
    EXPECT_EQ(out.trailing, c.picture.trailing);
}

// Input that ends, or cannot be read, before the last line: the run ends
// with a message and status 1 whatever the conversion.
TEST_F(CopyConversions, InputEndingInsideThePictureFails) {
    TestPicture p = pictureCase("", 1, 4, 100, 9000, 13).picture;
    TestPicture shorter = p;
    shorter.lines.resize(p.lines.size() - 2);
    shorter.height = static_cast<std::uint16_t>(shorter.lines.size());
    Bytes whole = encodePicture(p);
    ASSERT_GT(whole.size(), 2 * kBlockSize);
    Bytes shorterFile = encodePicture(shorter);
    Bytes linesMissing = concat({headerBytes(p), Bytes(shorterFile.begin() + 128, shorterFile.end())});

    struct Truncation {
        const char* name;
        Bytes file;
        bool readError;  // the file is whole but its second read fails
    };
    const std::vector<Truncation> truncations = {
        {"header alone", headerBytes(p), false},
        {"two lines missing", linesMissing, false},
        {"inside the last line", Bytes(whole.begin(), whole.end() - 5), false},
        {"one byte short", Bytes(whole.begin(), whole.end() - 1), false},
        {"a read error", whole, true},
    };
    for (const Truncation& t : truncations) {
        for (const std::string option : {"C", "OFF", "U"}) {
            SCOPED_TRACE(std::string(t.name) + ", option " + option);
            installFakePlatform();
            FakeWorld& world = fakeWorld();
            world.files["IN.QVF"] = t.file;
            if (t.readError) {
                // Learn which call is the second read from a clean run.
                runInMemory("IN.QVF OUT.QVF", option + "\r");
                long reads = 0;
                long failCall = 0;
                for (std::size_t call = 0; call < world.callLog.size() && failCall == 0; ++call) {
                    if (world.callLog[call] == "read" && ++reads == 2) failCall = static_cast<long>(call + 1);
                }
                ASSERT_NE(failCall, 0);
                installFakePlatform().files["IN.QVF"] = t.file;
                fakeWorld().failCall = failCall;
            }
            RunResult result = runInMemory("IN.QVF OUT.QVF", option + "\r");
            EXPECT_EQ(result.status, 1);
            EXPECT_TRUE(endsWith(result.screen, "  Failure reading file.\n")) << result.screen;
        }
    }
}

// A platform may hand out fewer bytes than asked for anywhere in the file:
// each read of a run in turn comes back half full, and the output stays the same.
TEST_F(CopyConversions, ShortReadsChangeNothing) {
    TestPicture p = pictureCase("", 8, 1, 99, 8000, 99, palette256()).picture;
    Bytes file = encodePicture(p);
    for (const std::string option : {"C", "U"}) {
        SCOPED_TRACE("option " + option);
        RunResult clean = convert(file, option);
        ASSERT_EQ(clean.status, 0) << clean.screen;
        Bytes expected = output();
        std::vector<std::string> calls = fakeWorld().callLog;
        int reads = 0;
        for (std::size_t call = 0; call < calls.size(); ++call) {
            if (calls[call] != "read") continue;
            ++reads;
            SCOPED_TRACE("short read at call " + std::to_string(call + 1));
            installFakePlatform();
            fakeWorld().files["IN.QVF"] = file;
            fakeWorld().failCall = static_cast<long>(call + 1);
            fakeWorld().failShort = true;
            RunResult result = runInMemory("IN.QVF OUT.QVF", option + "\r");
            ASSERT_EQ(result.status, 0) << result.screen;
            EXPECT_EQ(output(), expected);
        }
        EXPECT_GT(reads, 4);
    }
}

// A disk that fills during the conversion, wherever it fills.
TEST_F(CopyConversions, FullDiskEndsTheRun) {
    TestPicture p = pictureCase("", 8, 1, 99, 40, 99, palette256()).picture;
    Bytes file = encodePicture(p);
    for (const std::string option : {"C", "OFF", "U"}) {
        RunResult clean = convert(file, option);
        ASSERT_EQ(clean.status, 0) << clean.screen;
        std::int64_t size = static_cast<std::int64_t>(output().size());
        ASSERT_GT(size, 3 * 512);
        ASSERT_NE(size % 512, 0);
        const std::int64_t limits[] = {0, 600, 1024, size / 512 * 512, size - 1};
        for (std::int64_t limit : limits) {
            SCOPED_TRACE("option " + option + ", room for " + std::to_string(limit) + " bytes");
            installFakePlatform();
            fakeWorld().files["IN.QVF"] = file;
            fakeWorld().writeLimit = limit;
            RunResult result = runInMemory("IN.QVF OUT.QVF", option + "\r");
            EXPECT_EQ(result.status, 1);
            EXPECT_TRUE(endsWith(result.screen, "  Failure writing to disk.\n")) << result.screen;
        }
    }
}

// When the output replaces the input, a full disk leaves the input as it was.
TEST_F(CopyConversions, FullDiskLeavesTheInputUntouchedInTheSameNameCase) {
    TestPicture p = pictureCase("", 1, 4, 100, 40, 13).picture;
    Bytes file = encodePicture(p);
    fakeWorld().files["IN.QVF"] = file;
    fakeWorld().writeLimit = 700;
    RunResult result = runInMemory("IN.QVF IN.QVF C", "y\r");
    EXPECT_EQ(result.status, 1);
    EXPECT_TRUE(endsWith(result.screen, "  Failure writing to disk.\n")) << result.screen;
    EXPECT_EQ(fakeWorld().files["IN.QVF"], file);
}

// The close of the output file is the last chance to hear of a full disk.
TEST_F(CopyConversions, FailedCloseOfTheOutputEndsTheRun) {
    Bytes file = encodePicture(pictureCase("", 1, 1, 100, 10, 13).picture);
    RunResult clean = convert(file, "C");
    ASSERT_EQ(clean.status, 0) << clean.screen;
    long lastClose = 0;
    const std::vector<std::string>& calls = fakeWorld().callLog;
    for (std::size_t call = 0; call < calls.size(); ++call) {
        if (calls[call] == "close") lastClose = static_cast<long>(call + 1);
    }
    ASSERT_NE(lastClose, 0);
    installFakePlatform();
    fakeWorld().files["IN.QVF"] = file;
    fakeWorld().failCall = lastClose;
    RunResult result = runInMemory("IN.QVF OUT.QVF", "C\r");
    EXPECT_EQ(result.status, 1);
    EXPECT_TRUE(endsWith(result.screen, "  Failure writing to disk.\n")) << result.screen;
}

}  // namespace
