// Picture files for tests, written and read by a plain encoder and decoder of
// the tests' own, so that the program's are checked against an independent one.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

using Bytes = std::vector<std::uint8_t>;

struct TestPicture {
    std::uint8_t version = 5;
    std::uint8_t bitsPerPixel = 1;
    std::uint8_t planes = 1;  // written as is: 0 stays 0
    std::uint16_t xMin = 0;
    std::uint16_t yMin = 0;
    std::uint16_t width = 0;
    std::uint16_t height = 0;
    std::uint16_t bytesPerPlaneLine = 0;
    std::uint16_t paletteInfo = 1;
    std::array<std::uint8_t, 48> colorMap{};
    std::vector<Bytes> lines;  // decoded lines: planes x bytesPerPlaneLine bytes each
    Bytes trailing;            // bytes after the last line
};

// A picture with the given layout and every line filled by `fill(line, byte)`.
TestPicture makePicture(std::uint8_t bitsPerPixel, std::uint8_t planes, std::uint16_t width, std::uint16_t height,
                        std::uint16_t bytesPerPlaneLine, std::uint8_t (*fill)(std::uint32_t line, std::uint32_t byte));

Bytes headerBytes(const TestPicture& picture);
// Header, then each plane line run-length encoded, then the trailing bytes.
Bytes encodePicture(const TestPicture& picture);

struct DecodedPicture {
    Bytes header;              // 128 bytes
    std::vector<Bytes> lines;  // planes x bytesPerPlaneLine bytes each, per the header
    Bytes trailing;            // what follows the last line
    bool complete = false;     // every line was there
};
DecodedPicture decodePicture(const Bytes& file);

std::uint16_t wordAt(const Bytes& bytes, std::size_t offset);

// The gray level (0 .. 15) of every pixel of a decoded four-plane gray picture.
using GrayLevels = std::vector<std::vector<int>>;  // [line][pixel]
GrayLevels grayLevelsOf(const DecodedPicture& gray);

Bytes readFileBytes(const std::string& path);
void writeFileBytes(const std::string& path, const Bytes& bytes);

// Every file below `folder`, by its name there: its bytes, or for a link
// "-> " and where it points. Folders, FIFOs and devices are left out: a FIFO
// would wait for a writer.
std::map<std::string, std::string> folderSnapshot(const std::string& folder);
