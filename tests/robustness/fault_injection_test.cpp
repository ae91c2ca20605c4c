// Every platform call of every conversion made to fail, one at a time: the run
// must end with one of the program's failure messages and status 1 (or, where
// the failure is harmless, exactly as without it), the input must stay byte for
// byte as it was under its own name, and no file may be left but the output
// and the temporary files that the failure handling names.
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
    std::string keys;
    std::set<std::string> mayRemain;  // besides the input: outputs and temporary files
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
    const std::set<std::string> out = {"OUT.QVF"};
    const std::set<std::string> replaced = {"IN.TMP"};
    const std::set<std::string> expanded = {"OUT.QVF", "OUT.TMP"};
    Bytes blackAndWhite = pictureFile(1, 1, 100, 40, 13);
    return {
        {"raster import", rawRaster(64 * 30), "IN.QVF\rOUT.QVF\rQVF\r1\r1\r64\r30\r8\r", out},
        {"palette off", pictureFile(1, 4, 100, 30, 13), "IN.QVF\rOUT.QVF\rOFF\r", out},
        {"colour to gray", pictureFile(1, 4, 100, 30, 13), "IN.QVF\rOUT.QVF\rCG\r", out},
        {"raw output", pictureFile(1, 4, 100, 30, 13), "IN.QVF\rOUT.QVF\rU\r", out},
        {"gray synthesis", blackAndWhite, "IN.QVF\rOUT.QVF\rG\r", out},
        {"expansion", blackAndWhite, "IN.QVF\rOUT.QVF\rEB\r2.5\r", expanded},
        {"expansion, same name", blackAndWhite, "IN.QVF\rIN.QVF\ry\rEB\r2.5\r",
         {"IN.TMP", "IN.TM2"}},
        {"widened black and white", blackAndWhite, "IN.QVF\rOUT.QVF\rR\r", out},
        {"widened black and white, same name", blackAndWhite, "IN.QVF\rIN.QVF\ry\rR\r", replaced},
        {"kept colour", pictureFile(4, 1, 30, 40, 15), "IN.QVF\rOUT.QVF\rC\r", out},
        {"dither 2 bits, 1 plane", pictureFile(2, 1, 50, 40, 13), "IN.QVF\rOUT.QVF\rB\r", out},
        {"dither 1 bit, 3 planes", pictureFile(1, 3, 100, 40, 13), "IN.QVF\rOUT.QVF\rS\r", out},
        {"dither 2 bits, 2 planes", pictureFile(2, 2, 50, 40, 13), "IN.QVF\rOUT.QVF\rBU\r", out},
        {"dither 4 bits", pictureFile(4, 1, 30, 40, 15), "IN.QVF\rOUT.QVF\rT\r", out},
        {"dither 8 bits with palette", pictureFile(8, 1, 99, 40, 99, true), "IN.QVF\rOUT.QVF\rB\r", out},
        {"dither true colour", pictureFile(8, 3, 101, 40, 101), "IN.QVF\rOUT.QVF\rS\r", out},
        {"kept true colour", pictureFile(8, 3, 99, 40, 99), "IN.QVF\rOUT.QVF\rC\r", out},
    };
}

const std::vector<std::string> failureMessages = {
    "  Failure reading file.", "  Failure writing to disk.", "  Failure creating file.",
    "  Failure renaming file.", "  Failure deleting file.",  "  Not enough memory.",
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

Outcome runScenario(const Scenario& s, long failCall, bool failShort) {
    FakeWorld& world = installFakePlatform();
    world.files["IN.QVF"] = s.input;
    world.failCall = failCall;
    world.failShort = failShort;
    Outcome o{runInMemory("", s.keys), {}, {}, 0, 0};
    o.files = world.files;
    o.callLog = world.callLog;
    o.openHandles = world.openHandles;
    o.liveBlocks = world.liveBlocks;
    restorePlatform();
    return o;
}

long countCalls(const Scenario& s) {
    FakeWorld& world = installFakePlatform();
    world.files["IN.QVF"] = s.input;
    runInMemory("", s.keys);
    long calls = world.calls;
    restorePlatform();
    return calls;
}

}  // namespace

TEST(FaultInjection, EveryPlatformCallOfEveryConversionFailsSafely) {
    for (const Scenario& s : scenarios()) {
        SCOPED_TRACE(s.name);
        Outcome clean = runScenario(s, 0, false);
        long calls = countCalls(s);
        long injected = 0;
        for (long call = 1; call <= calls; ++call) {
            for (bool failShort : {false, true}) {
                SCOPED_TRACE(testing::Message() << "call " << call << " (" << clean.callLog[call - 1] << ")"
                                                << (failShort ? " short" : " fails"));
                Outcome o = runScenario(s, call, failShort);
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
                ASSERT_EQ(o.files.count("IN.QVF"), 1u) << "the input is gone";
                EXPECT_TRUE(o.files["IN.QVF"] == s.input) << "the input changed";
                for (const auto& [name, bytes] : o.files) {
                    EXPECT_TRUE(name == "IN.QVF" || s.mayRemain.count(name) == 1) << "left behind: " << name;
                }
            }
        }
        std::printf("  %-36s %4ld calls, %4ld faults injected\n", s.name, calls, injected);
    }
}
