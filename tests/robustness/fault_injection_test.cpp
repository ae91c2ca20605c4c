// Every platform call of every conversion made to fail, one at a time, with
// and without an existing output: the run must end with one of the program's
// failure messages and status 1 (or, where the failure is harmless, exactly as
// without it); the input and an existing output must stay byte for byte as
// they were, and no temporary file may be left, unless the failed call was its
// deletion, which the run reports.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "support/fake_platform.h"
#include "support/pictures.h"

namespace {

struct Scenario {
    const char* name;
    Bytes input;
    std::string keys;  // answered with OUT.QVF, or IN.QVF for the same name
};

std::uint8_t pattern(std::uint32_t line, std::uint32_t byte) {
    return static_cast<std::uint8_t>((line * 7 + byte * 13) % 251);
}

Bytes pictureFile(std::uint8_t bits, std::uint8_t planes, std::uint16_t width, std::uint16_t height,
                  std::uint16_t bytes, bool trailingPalette = false) {
    TestPicture p = makePicture(bits, planes, width, height, bytes, pattern);
    for (int i = 0; i < 48; ++i) p.colorMap[i] = static_cast<std::uint8_t>(i * 5);
    if (trailingPalette) {
        p.trailing.push_back(12);
        for (int i = 0; i < 768; ++i) p.trailing.push_back(static_cast<std::uint8_t>(i * 7));
    }
    return encodePicture(p);
}

Bytes rawRaster(std::size_t size) {
    Bytes raw(size);
    for (std::size_t i = 0; i < size; ++i) raw[i] = static_cast<std::uint8_t>(i * 31);
    return raw;
}

// Big enough that every stream crosses several blocks.
std::vector<Scenario> scenarios() {
    Bytes blackAndWhite = pictureFile(1, 1, 100, 40, 13);
    return {
        {"raster import", rawRaster(64 * 30), "IN.QVF\rOUT.QVF\rQVF\r1\r1\r64\r30\r8\r"},
        {"palette off", pictureFile(1, 4, 100, 30, 13), "IN.QVF\rOUT.QVF\rOFF\r"},
        {"colour to gray", pictureFile(1, 4, 100, 30, 13), "IN.QVF\rOUT.QVF\rCG\r"},
        {"raw output", pictureFile(1, 4, 100, 30, 13), "IN.QVF\rOUT.QVF\rU\r"},
        // Lines longer than a block, written from where they are.
        {"raw output, long lines", pictureFile(8, 1, 1100, 6, 1100), "IN.QVF\rOUT.QVF\rU\r"},
        {"gray synthesis", blackAndWhite, "IN.QVF\rOUT.QVF\rG\r"},
        {"expansion", blackAndWhite, "IN.QVF\rOUT.QVF\rEB\r2.5\r"},
        {"expansion, same name", blackAndWhite, "IN.QVF\rIN.QVF\ry\rEB\r2.5\r"},
        {"widened black and white", blackAndWhite, "IN.QVF\rOUT.QVF\rR\r"},
        {"widened black and white, same name", blackAndWhite, "IN.QVF\rIN.QVF\ry\rR\r"},
        {"nothing to do", pictureFile(1, 1, 112, 40, 14), "IN.QVF\rOUT.QVF\rR\r"},
        {"kept colour", pictureFile(4, 1, 30, 40, 15), "IN.QVF\rOUT.QVF\rC\r"},
        {"dither 2 bits, 1 plane", pictureFile(2, 1, 50, 40, 13), "IN.QVF\rOUT.QVF\rB\r"},
        {"dither 1 bit, 3 planes", pictureFile(1, 3, 100, 40, 13), "IN.QVF\rOUT.QVF\rS\r"},
        {"dither 2 bits, 2 planes", pictureFile(2, 2, 50, 40, 13), "IN.QVF\rOUT.QVF\rBU\r"},
        {"dither 4 bits", pictureFile(4, 1, 30, 40, 15), "IN.QVF\rOUT.QVF\rT\r"},
        {"dither 8 bits with palette", pictureFile(8, 1, 99, 40, 99, true), "IN.QVF\rOUT.QVF\rB\r"},
        {"dither true colour", pictureFile(8, 3, 101, 40, 101), "IN.QVF\rOUT.QVF\rS\r"},
        {"kept true colour", pictureFile(8, 3, 99, 40, 99), "IN.QVF\rOUT.QVF\rC\r"},
    };
}

const Bytes kOldOutput = {'o', 'l', 'd'};

// The same answers with OUT.QVF already there: the overwrite question is answered yes.
std::string withOverwrite(const std::string& keys) {
    const std::string output = "OUT.QVF\r";
    std::size_t at = keys.find(output);
    if (at == std::string::npos) return keys;
    return keys.substr(0, at + output.size()) + "y\r" + keys.substr(at + output.size());
}

const std::vector<std::string> failureMessages = {
    "  Failure reading file.",      "  Failure writing to disk.", "  Failure creating file.",
    "  Failure renaming file.",     "  Failure deleting file.",   "  Not enough memory.",
    "  Cannot open that filename.",
};

// The names of the files that differ, for a readable failure.
std::string differences(const std::map<std::string, Bytes>& got, const std::map<std::string, Bytes>& want) {
    std::string text;
    for (const auto& [name, bytes] : got) {
        auto found = want.find(name);
        if (found == want.end()) text += " extra " + name;
        else if (found->second != bytes) text += " changed " + name;
    }
    for (const auto& [name, bytes] : want) {
        if (got.count(name) == 0) text += " missing " + name;
    }
    return text;
}

bool printsFailure(const std::string& screen) {
    for (const std::string& message : failureMessages) {
        if (screen.find(message) != std::string::npos) return true;
    }
    return false;
}

struct Outcome {
    RunResult result;
    std::vector<std::string> callLog;
    std::map<std::string, Bytes> files;
    long openHandles;
    long liveBlocks;
};

// The world before the run: the input, and the old output when there is one.
std::map<std::string, Bytes> filesBefore(const Scenario& s, bool existingOutput) {
    std::map<std::string, Bytes> files = {{"IN.QVF", s.input}};
    if (existingOutput) files["OUT.QVF"] = kOldOutput;
    return files;
}

Outcome runScenario(const Scenario& s, bool existingOutput, long failCall, bool failShort) {
    FakeWorld& world = installFakePlatform();
    world.files = filesBefore(s, existingOutput);
    world.failCall = failCall;
    world.failShort = failShort;
    Outcome o{runInMemory("", existingOutput ? withOverwrite(s.keys) : s.keys), {}, {}, 0, 0};
    o.files = world.files;
    o.callLog = world.callLog;
    o.openHandles = world.openHandles;
    o.liveBlocks = world.liveBlocks;
    restorePlatform();
    return o;
}

bool isTemporaryName(const std::string& name) {
    return name.ends_with(".TMP") || name.ends_with(".TM2");
}

}  // namespace

TEST(FaultInjection, EveryPlatformCallOfEveryConversionFailsSafely) {
    for (const Scenario& s : scenarios()) {
        for (bool existingOutput : {false, true}) {
            SCOPED_TRACE(std::string(s.name) + (existingOutput ? ", over an existing output" : ""));
            Outcome clean = runScenario(s, existingOutput, 0, false);
            const long calls = static_cast<long>(clean.callLog.size());
            for (const auto& [name, bytes] : clean.files) {
                EXPECT_FALSE(isTemporaryName(name)) << "an undisturbed run leaves " << name;
            }
            long injected = 0;
            for (long call = 1; call <= calls; ++call) {
                for (bool failShort : {false, true}) {
                    const std::string& kind = clean.callLog[call - 1];
                    SCOPED_TRACE(testing::Message()
                                 << "call " << call << " (" << kind << ")" << (failShort ? " short" : " fails"));
                    Outcome o = runScenario(s, existingOutput, call, failShort);
                    ++injected;
                    EXPECT_EQ(o.openHandles, 0);
                    EXPECT_EQ(o.liveBlocks, 0);
                    if (o.result.status == 0 && clean.result.status == 0) {
                        if (o.result.screen.find("  Cannot open that filename.") != std::string::npos) {
                            // The question was asked again, so the typed-ahead answers moved
                            // on by one: another run, but the input must still be there.
                            EXPECT_EQ(o.files.count("IN.QVF"), 1u);
                            continue;
                        }
                        // A failure the program may ignore: then nothing may differ.
                        EXPECT_EQ(differences(o.files, clean.files), "") << o.result.screen;
                        continue;
                    }
                    EXPECT_EQ(o.result.status, 1) << o.result.screen;
                    EXPECT_TRUE(printsFailure(o.result.screen) || clean.result.status != 0) << o.result.screen;
                    // Everything as it was before the run; a temporary file only
                    // when its deletion was the call that failed, and said so.
                    std::map<std::string, Bytes> kept;
                    for (const auto& [name, bytes] : o.files) {
                        if (isTemporaryName(name) && kind == "delete") {
                            EXPECT_NE(o.result.screen.find("  Failure deleting file."), std::string::npos);
                            continue;
                        }
                        kept[name] = bytes;
                    }
                    EXPECT_EQ(differences(kept, filesBefore(s, existingOutput)), "") << o.result.screen;
                }
            }
            std::printf("  %-52s %4ld calls, %4ld faults injected\n",
                        (std::string(s.name) + (existingOutput ? ", existing output" : "")).c_str(), calls, injected);
        }
    }
}
