// Writes the fuzz target's seed corpus: a small picture of every supported
// layout (odd and even lines, with and without pad, runs across plane and line
// ends, trailing bytes) behind the choice bytes of every option.
#include <cstdio>
#include <iterator>
#include <string>

#include "support/pictures.h"

namespace {

struct Layout {
    std::uint8_t bitsPerPixel;
    std::uint8_t planes;
    std::uint16_t width;
    std::uint16_t bytesPerPlaneLine;
};

constexpr Layout kLayouts[] = {
    {1, 1, 100, 13}, {1, 1, 64, 8},    {1, 1, 7, 2},   {1, 2, 30, 4}, {1, 3, 50, 7},  {1, 4, 100, 13},
    {2, 1, 50, 13},  {2, 2, 20, 6},    {2, 3, 9, 3},   {2, 4, 16, 4}, {4, 1, 30, 15}, {8, 1, 99, 99},
    {8, 1, 16, 16},  {8, 3, 101, 101}, {8, 3, 64, 64},  // true colour: odd, and already a word wide
};

std::uint8_t stripes(std::uint32_t line, std::uint32_t byte) {
    return static_cast<std::uint8_t>(((line / 3 + byte / 5) & 1) ? 0xFF : (line * 37 + byte * 11));
}

}  // namespace

int main(int argc, char** argv) {
    std::string folder = argc > 1 ? argv[1] : "corpus";
    int written = 0;
    for (const Layout& layout : kLayouts) {
        TestPicture picture =
            makePicture(layout.bitsPerPixel, layout.planes, layout.width, 11, layout.bytesPerPlaneLine, stripes);
        for (int i = 0; i < 48; ++i) picture.colorMap[i] = static_cast<std::uint8_t>(i * 5);
        if (layout.bitsPerPixel == 8 && layout.planes == 1) {
            picture.trailing.push_back(12);
            for (int i = 0; i < 768; ++i) picture.trailing.push_back(static_cast<std::uint8_t>(i));
        } else {
            picture.trailing = {1, 2, 3};
        }
        Bytes file = encodePicture(picture);
        // A run that passes the end of the first line.
        Bytes overlong = file;
        overlong.insert(overlong.begin() + 128, {0xFF, 0x55});
        for (int option = 0; option < 20; ++option) {
            for (const Bytes* body : {&file, &overlong}) {
                // Choice bytes: the option, then a factor and raster numbers that fit.
                const std::uint8_t choices[] = {static_cast<std::uint8_t>(option),      0, 0, 63, 0, 10, 7, 0, 0,
                                                static_cast<std::uint8_t>(written % 64)};
                Bytes seed(std::begin(choices), std::end(choices));
                for (std::uint8_t b : *body) seed.push_back(b);
                char name[64];
                std::snprintf(name, sizeof name, "/seed-%03d", written++);
                writeFileBytes(folder + name, seed);
            }
        }
    }
    std::printf("%d seeds in %s\n", written, folder.c_str());
    return 0;
}
