// Shared by the dialogue tests: a fixture over the fake platform, a few test
// pictures and the fixed texts the program prints.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "support/fake_platform.h"
#include "support/pictures.h"

namespace dialogue {

inline std::uint8_t patternFill(std::uint32_t line, std::uint32_t byte) {
    return static_cast<std::uint8_t>(line * 37 + byte * 11 + 5);
}

// Black and white, 100 pixels in 13 bytes: R widens it to 112 pixels.
inline Bytes blackAndWhitePicture(std::uint16_t width = 100, std::uint16_t bytesPerLine = 13) {
    return encodePicture(makePicture(1, 1, width, 3, bytesPerLine, patternFill));
}

// Whether `file` is blackAndWhitePicture() as R widens it: to 112 pixels in 14 bytes.
inline bool isWidenedPicture(const std::string& file) {
    DecodedPicture d = decodePicture(Bytes(file.begin(), file.end()));
    return d.complete && wordAt(d.header, 8) == 111 && wordAt(d.header, 66) == 14;
}

// The pictures of the runs through the built program, in `folder`: PIC.QVF,
// which R widens; FULL.QVF, whose lines fill their capacity ("File OK");
// NOPIC.QVF, no picture at all.
inline void writeRunPictures(const std::string& folder) {
    writeFileBytes(folder + "/PIC.QVF", blackAndWhitePicture());
    writeFileBytes(folder + "/FULL.QVF", blackAndWhitePicture(640, 80));
    writeFileBytes(folder + "/NOPIC.QVF", Bytes(200, 7));
}

// 16 colours in four planes of 13 bytes.
inline Bytes sixteenColorPicture() {
    return encodePicture(makePicture(1, 4, 100, 3, 13, patternFill));
}

inline Bytes bytesOf(const std::string& text) {
    return Bytes(text.begin(), text.end());
}

class DialogueTest : public ::testing::Test {
protected:
    void SetUp() override { world = &installFakePlatform(); }
    void TearDown() override { restorePlatform(); }

    void putFile(const std::string& name, const Bytes& bytes) { world->files[name] = bytes; }
    bool hasFile(const std::string& name) const { return world->files.count(name) != 0; }
    const Bytes& file(const std::string& name) { return world->files.at(name); }

    FakeWorld* world = nullptr;
};

constexpr const char* kBanner = "  Version " KESTRANE_VERSION
                                "\n"
                                "  This program converts a color Brightleaf (R) picture file to dithered b/w\n"
                                "  and resizes cutouts to a word boundary, performed previously by Cropwise.\n"
                                "  Enter a ? for command line information.\n";

constexpr const char* kInputQuestion = "  Enter name of file to convert (.QVF):  ";
constexpr const char* kOutputQuestion = "  Enter name of output file (.QVF):  ";
constexpr const char* kOptionQuestion = "  Enter dither pattern to use:  ";
constexpr const char* kOverwriteQuestion = "  File already exists.  Overwrite(y/n)?  ";
constexpr const char* kTryAnother = "  Please try another filename or Ctrl-C to quit.\n";
constexpr const char* kCannotOpen = "  Cannot open that filename.\n";
constexpr const char* kEmptyName = "  Enter Ctrl-C to quit, else a filename:  ";
constexpr const char* kNameTooLong = "  Name too long.\n";

constexpr const char* kColorLines =
    "          B    Bayer with gamma correction\n"
    "          BG   Bayer using gray palette\n"
    "          BU   Bayer uncorrected\n"
    "          BUG  Bayer uncorrected using gray palette\n"
    "          S    Spiral with gamma correction\n"
    "          SG   Spiral using gray palette\n"
    "          SU   Spiral uncorrected\n"
    "          SUG  Spiral uncorrected using gray palette\n"
    "          T    Text or Line Art\n"
    "          C    Color (stays color but resizes cutouts)\n"
    "          CG   Convert Color to Gray scale\n";
constexpr const char* kBlackAndWhiteLines =
    "          R    Resize B/W cutout for Marlpage import\n"
    "          G    Convert B/W to 16 Gray scale\n"
    "          EB   Expand B/W picture using Bayer\n"
    "          ES   Expand B/W picture using Spiral\n"
    "          ET   Expand B/W picture using Text\n";
constexpr const char* kOutputLines =
    "          U    Uncompressed file output\n"
    "          OFF  Turn palette off\n";
constexpr const char* kRasterLine = "          QVF  Create QVF file from raster data\n";
constexpr const char* kCtrlCLine = "          Ctrl-C to exit program.\n";

inline std::string helpText() {
    return std::string(
               "  Kestrane [input file] [output file] [dither]\n"
               "       where dither can be:\n") +
           kColorLines + kBlackAndWhiteLines + kOutputLines;
}

// Counts the non-overlapping places where `part` stands in `text`.
inline int occurrences(const std::string& text, const std::string& part) {
    int count = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) {
        ++count;
    }
    return count;
}

}  // namespace dialogue
