/*
 * Builds picture files in memory, takes them apart again, and reads files and folders for the
 * tests to compare. makePicture lays out the lines, and encodePicture puts them run-length encoded
 * behind the 128 bytes of headerBytes. decodePicture finds the layout from the header alone
 * through wordAt, and its result feeds grayLevelsOf, which joins the planes into one number per
 * pixel. The functions share no state.
 */
#include "support/pictures.h"

#include <filesystem>
#include <fstream>
#include <iterator>

TestPicture makePicture(std::uint8_t bitsPerPixel, std::uint8_t planes, std::uint16_t width, std::uint16_t height,
                        std::uint16_t bytesPerPlaneLine, std::uint8_t (*fill)(std::uint32_t line, std::uint32_t byte)) {
    TestPicture p;
    p.bitsPerPixel = bitsPerPixel;
    p.planes = planes;
    p.width = width;
    p.height = height;
    p.bytesPerPlaneLine = bytesPerPlaneLine;
    // A plane count of 0 stays in the picture but counts as one plane here, as it does in
    // decodePicture.
    std::uint32_t planeCount = planes == 0 ? 1 : planes;
    for (std::uint32_t y = 0; y < height; ++y) {
        Bytes line(planeCount * bytesPerPlaneLine);
        for (std::uint32_t i = 0; i < line.size(); ++i) line[i] = fill(y, i);
        p.lines.push_back(line);
    }
    return p;
}

// Stores the low byte first, the order wordAt reads: 300 becomes 0x2C, 0x01.
static void putWord(Bytes& b, std::size_t offset, std::uint16_t v) {
    b[offset] = static_cast<std::uint8_t>(v & 0xFF);
    b[offset + 1] = static_cast<std::uint8_t>(v >> 8);
}

std::uint16_t wordAt(const Bytes& bytes, std::size_t offset) {
    return static_cast<std::uint16_t>(bytes[offset] | (bytes[offset + 1] << 8));
}

Bytes headerBytes(const TestPicture& p) {
    Bytes h(128, 0);
    h[0] = 10;
    h[1] = p.version;
    h[2] = 1;
    h[3] = p.bitsPerPixel;
    putWord(h, 4, p.xMin);
    putWord(h, 6, p.yMin);
    // The header holds the last column, not the width: xMin 5 and width 64 give 68.
    putWord(h, 8, static_cast<std::uint16_t>(p.xMin + p.width - 1));
    putWord(h, 10, static_cast<std::uint16_t>(p.yMin + p.height - 1));
    putWord(h, 12, 75);
    putWord(h, 14, 75);
    for (int i = 0; i < 48; ++i) h[16 + i] = p.colorMap[i];
    h[65] = p.planes;
    putWord(h, 66, p.bytesPerPlaneLine);
    putWord(h, 68, p.paletteInfo);
    return h;
}

Bytes encodePicture(const TestPicture& p) {
    Bytes out = headerBytes(p);
    for (const Bytes& line : p.lines) {
        // A run ends with its plane line, even when the next plane goes on with the same byte.
        // Each line must hold whole plane lines, as `end` comes from bytesPerPlaneLine and not
        // from the line's size.
        for (std::size_t start = 0; start < line.size(); start += p.bytesPerPlaneLine) {
            std::size_t end = start + p.bytesPerPlaneLine;
            std::size_t i = start;
            while (i < end) {
                std::size_t run = 1;
                while (run < 63 && i + run < end && line[i + run] == line[i]) ++run;
                // A lone byte from 0xC0 up would read as a count, so it gets a count of one: 0xC5
                // becomes 0xC1 0xC5. The count has six bits, hence the limit of 63.
                if (run > 1 || line[i] >= 0xC0) out.push_back(static_cast<std::uint8_t>(0xC0 | run));
                out.push_back(line[i]);
                i += run;
            }
        }
    }
    out.insert(out.end(), p.trailing.begin(), p.trailing.end());
    return out;
}

DecodedPicture decodePicture(const Bytes& file) {
    DecodedPicture d;
    // Too short a file gives an empty header; one that ends within the lines keeps the whole lines
    // before that point. Both leave `complete` false.
    if (file.size() < 128) return d;
    d.header.assign(file.begin(), file.begin() + 128);
    std::uint32_t planes = file[65] == 0 ? 1 : file[65];
    std::uint32_t lineLength = planes * wordAt(file, 66);
    std::uint32_t lines = static_cast<std::uint32_t>(wordAt(file, 10)) - wordAt(file, 6) + 1;
    std::size_t at = 128;
    for (std::uint32_t y = 0; y < lines; ++y) {
        Bytes line;
        while (line.size() < lineLength) {
            if (at >= file.size()) return d;
            std::uint8_t b = file[at++];
            if (b < 0xC0) {
                line.push_back(b);
                continue;
            }
            if (at >= file.size()) return d;
            std::uint8_t v = file[at++];
            for (int k = 0; k < (b & 0x3F); ++k) line.push_back(v);
        }
        // A run may cross from plane to plane, but what it has beyond the line's end is dropped.
        line.resize(lineLength);
        d.lines.push_back(line);
    }
    d.trailing.assign(file.begin() + static_cast<std::ptrdiff_t>(at), file.end());
    d.complete = true;
    return d;
}

GrayLevels grayLevelsOf(const DecodedPicture& gray) {
    const std::uint32_t bytes = wordAt(gray.header, 66);
    GrayLevels levels;
    for (const Bytes& line : gray.lines) {
        std::vector<int> row(bytes * 8);
        for (std::uint32_t x = 0; x < bytes * 8; ++x) {
            // Plane k gives bit k of the level, and a byte's top bit is its leftmost pixel: one
            // set in planes 0 and 3 only has level 9.
            for (std::uint32_t k = 0; k < 4; ++k) row[x] |= (line[k * bytes + x / 8] >> (7 - x % 8) & 1) << k;
        }
        levels.push_back(row);
    }
    return levels;
}

Bytes readFileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void writeFileBytes(const std::string& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

std::map<std::string, std::string> folderSnapshot(const std::string& folder) {
    namespace fs = std::filesystem;
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(fs::path(folder))) {
        const std::string name = entry.path().lexically_relative(fs::path(folder)).string();
        // Links are tested first because is_regular_file follows them and would record the
        // target's bytes.
        if (entry.is_symlink()) {
            files[name] = "-> " + fs::read_symlink(entry.path()).string();
        } else if (entry.is_regular_file()) {
            const Bytes bytes = readFileBytes(entry.path().string());
            files[name] = std::string(bytes.begin(), bytes.end());
        }
    }
    return files;
}
