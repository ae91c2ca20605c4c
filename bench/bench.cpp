// The benchmark: writes large pictures with the program's own encoder into a
// temporary folder, runs the program on each as a user would (command-line
// words, answers on standard input) several times, and prints for every
// conversion the median wall time, the decoded input in MB/s, the peak memory
// of the process, and its time against option U on the same picture and
// against copying the input file to /dev/null; then the dithering line
// kernels alone at every instruction level the processor runs.
//
// With --level L the program runs at instruction level L (through
// KESTRANE_LEVEL); with --levels at every level this processor runs, all
// levels in each round, ending with each conversion's time against its time
// at the best level and at avx2. With --baseline PATH a second program (the
// one before a change) runs in the same rounds, each conversion alternately
// with the first, and each conversion's time is given against its time.
// The decoder alone is measured in this process at every level, on the
// pictures' own lines held in memory.
//
//   kestrane_bench [--quick] [--keep] [--write-only] [--fastest] [--runs N] [--program PATH] [--baseline PATH]
//                  [--level L | --levels] [--kernels]
//
// --kernels measures the decoder and the line kernels alone, without running the program.
// --keep leaves the pictures in their folder, for profiling one conversion.
// --write-only writes them and names each ("picture PATH"), timing nothing:
// scripts/bench-web times them in the web module.
// --fastest takes each conversion's fastest run instead of its median: the
// steadier figure on a machine whose speed drifts from run to run.
#include <fcntl.h>
#include <malloc.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "dither/dither_kernels.h"
#include "dither/matrices.h"
#include "picture/conversion.h"
#include "picture/encoder.h"
#include "picture/header.h"
#include "picture/rle_kernels.h"
#include "picture/streams.h"
#include "simd/levels.h"

namespace {

struct BenchPicture {
    const char* name;
    std::uint8_t bitsPerPixel;
    std::uint8_t planes;
    std::uint32_t width;  // one pixel short of a word, so every conversion widens
    std::uint32_t height;
    std::vector<std::string> options;
    bool noisy = false;  // a camera's sensor noise over the whole picture
};

struct Measurement {
    Level level = Level::portable;
    std::string picture;
    std::string option;
    double seconds = 0;
    double megabytesPerSecond = 0;
    double peakMegabytes = 0;
    double toRaw = 0;
    double toCat = 0;
    double baselineSeconds = 0;  // the baseline program's, 0 without one
};

// A hash of the position, so a picture has the same bytes at each run of the benchmark. Unsigned
// products wrap at 32 bits by design; the shifts bring high bits down, because the callers use
// only the lowest three or four.
std::uint32_t noise(std::uint32_t x, std::uint32_t y) {
    std::uint32_t h = x * 0x9E3779B1u ^ (y + 0x7F4A7C15u) * 0x85EBCA77u;
    h ^= h >> 15;
    h *= 0x2C1B3C6Du;
    return h ^ (h >> 12);
}

// Photo-like content: smooth gradients with noise, and flat areas, so that
// runs occur as in real pictures.
std::uint8_t photoValue(std::uint32_t x, std::uint32_t y, std::uint32_t levels) {
    // Blocks of 1024 by 1024 pixels take turns among the four contents. At x = 2048, y = 1024 the
    // sum is 2 + 3 = 5, and 5 % 4 = 1 gives the horizontal gradient.
    std::uint32_t region = ((x / 1024) + (y / 1024) * 3) % 4;
    double v;
    switch (region) {
        case 0:  // flat
            v = 0.3;
            break;
        case 1:  // smooth horizontal gradient
            v = (x % 1024) / 1024.0;
            break;
        case 2:  // radial gradient with a little noise
            v = 0.5 + 0.5 * std::sin(std::hypot(double(x % 1024) - 512, double(y % 1024) - 512) / 60.0) +
                ((noise(x, y) & 7) - 3.5) / 255.0;
            break;
        default:  // gradient with more noise
            v = (y % 1024) / 1024.0 + ((noise(x, y) & 15) - 7.5) / 128.0;
            break;
    }
    // Noise can push the value outside 0 to 1. The upper bound stays below 1 so that the product
    // never reaches `levels`: 0.999 * 256 = 255.7 becomes 255, while 256 would not fit the byte.
    v = std::clamp(v, 0.0, 0.999);
    return static_cast<std::uint8_t>(v * levels);
}

// A photograph with sensor noise: a gradient across the picture with a
// texture, every pixel off by up to 12 levels, so that runs are rare and
// about one encoded byte in seven is C0 or more (a pixel of C0 up is
// written as a pair), as in a camera's picture.
std::uint8_t noisyPhotoValue(std::uint32_t x, std::uint32_t y, std::uint32_t width, std::uint32_t levels) {
    const double texture = 6 * std::sin(x / 37.0) * std::cos(y / 23.0);
    const std::uint32_t h = noise(x, y);
    const double grain = double(h & 15) + double((h >> 4) & 15) - 15;
    const double v = 199.0 * x / width + 4 + texture + 0.8 * grain;
    return static_cast<std::uint8_t>(std::clamp(v, 0.0, 255.0) * levels / 256);
}

// Black-and-white shapes, discs crossed by bars, repeated every 512 pixels.
const std::vector<std::uint8_t>& blackAndWhiteTile() {
    // Built on the first call and kept, as the caller asks for it once per pixel.
    static std::vector<std::uint8_t> tile = [] {
        std::vector<std::uint8_t> t(512 * 512);
        for (int y = 0; y < 512; ++y) {
            for (int x = 0; x < 512; ++x) {
                // Exclusive or of two truth values, so a bar inverts the disc where they cross. At
                // (256, 256) only the disc holds, giving 1; at (340, 256) the bar of columns 320
                // to 383 holds too, giving 0.
                t[y * 512 + x] = (std::hypot(x - 256.0, y - 256.0) < 180) ^ ((x / 64) % 5 == 0);
            }
        }
        return t;
    }();
    return tile;
}

// Writes the picture through the program's encoder.
bool writePicture(const BenchPicture& p, const std::string& path) {
    static Conversion conversion;
    conversion = Conversion{};
    OutputStream& output = conversion.output;
    output.handle = platform.createFile(path.c_str());
    if (output.handle == kNoFile) return false;
    std::uint32_t bytesPerPlaneLine = ((p.width * p.bitsPerPixel + 15) / 16) * 2;
    HeaderFields header = newPictureHeader();
    header.version = kVersionWithPalette;
    header.bitsPerPixel = p.bitsPerPixel;
    header.xMax = static_cast<std::uint16_t>(p.width - 1);
    header.yMax = static_cast<std::uint16_t>(p.height - 1);
    header.horizontalResolution = 75;
    header.verticalResolution = 75;
    for (std::size_t i = 0; i < kColorMapSize; ++i) header.colorMap[i] = static_cast<std::uint8_t>(i * 16 / 3);
    header.planeCount = p.planes;
    header.bytesPerPlaneLine = static_cast<std::uint16_t>(bytesPerPlaneLine);
    startOutputLines(output, header);
    OutputLine& o = conversion.outputLine;
    o.planeCount = p.planes;
    o.bytesPerPlaneLine = bytesPerPlaneLine;
    std::vector<std::uint8_t> line(bytesPerPlaneLine * p.planes);
    const bool trueColor = p.bitsPerPixel == 8 && p.planes == 3;
    std::uint32_t levels = trueColor ? 256 : 1u << (p.bitsPerPixel * p.planes);
    for (std::uint32_t y = 0; y < p.height; ++y) {
        std::fill(line.begin(), line.end(), 0);
        for (std::uint32_t x = 0; x < p.width; ++x) {
            std::uint32_t value;
            if (trueColor && p.noisy) {  // each channel its own gradient and grain
                line[x] = noisyPhotoValue(x, y, p.width, 256);
                line[bytesPerPlaneLine + x] = noisyPhotoValue(p.width - 1 - x, y + 7919, p.width, 256);
                line[2 * bytesPerPlaneLine + x] = noisyPhotoValue((x + p.width / 3) % p.width, y ^ 4099, p.width, 256);
                continue;
            }
            if (trueColor) {  // each channel its own photo-like content
                line[x] = photoValue(x, y, 256);
                line[bytesPerPlaneLine + x] = photoValue(y * 2, x / 2, 256);
                line[2 * bytesPerPlaneLine + x] = photoValue(x ^ 1536, y + 512, 256);
                continue;
            }
            if (levels == 2) {
                value = blackAndWhiteTile()[(y % 512) * 512 + x % 512];
            } else if (p.noisy) {
                value = noisyPhotoValue(x, y, p.width, levels);
            } else {
                value = photoValue(x * (8192 / std::max(8192u, p.width)), y, levels);
            }
            for (std::uint32_t plane = 0; plane < p.planes; ++plane) {
                std::uint32_t bits = (value >> (plane * p.bitsPerPixel)) & ((1u << p.bitsPerPixel) - 1);
                std::uint32_t bit = x * p.bitsPerPixel;
                std::uint8_t& byte = line[plane * bytesPerPlaneLine + bit / 8];
                byte |= static_cast<std::uint8_t>(bits << (8 - p.bitsPerPixel - bit % 8));
            }
        }
        encodeLine(output, o, line.data());
    }
    if (p.bitsPerPixel == 8 && !trueColor) {  // the 256-colour palette at the end
        writeByte(output, 12);
        for (int i = 0; i < 768; ++i) writeByte(output, static_cast<std::uint8_t>(i / 3));
    }
    flushOutput(output);
    return platform.closeFile(output.handle);
}

// `status` is the child's exit status, 127 when its folder or the program could not be entered or
// started, and 128 when it ended without exiting, as by a signal.
struct RunFigures {
    double seconds;
    long peakKilobytes;
    int status;
};

// The first word must be a path, as `execv` does not search PATH, and an absolute one, as the
// child changes folder first. Without `setLevel` the child inherits the environment as it is,
// which is how `cat` is run.
RunFigures runOnce(const std::vector<std::string>& argv, const std::string& input, const std::string& folder,
                   Level level = Level::portable, bool setLevel = false) {
    std::string answers = folder + "/answers";
    {
        // Written before the clock starts and truncated each time, so no answer of an earlier run
        // remains. With empty input the child finds the end of the input at its first read instead
        // of waiting for a key.
        int fd = open(answers.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (write(fd, input.data(), input.size()) < 0) std::perror("answers");
        close(fd);
    }
    // Starting the process is part of the time, for the program and for `cat` alike.
    auto start = std::chrono::steady_clock::now();
    pid_t child = fork();
    if (child == 0) {
        // `_exit` skips the parent's exit handlers and does not write out the child's copy of its
        // buffered output, which would then appear twice.
        if (chdir(folder.c_str()) != 0) _exit(127);
        // Set after the fork, so only this child sees it and the next run starts from the
        // unchanged environment.
        if (setLevel) setenv("KESTRANE_LEVEL", nameOfLevel(level), 1);
        int in = open(answers.c_str(), O_RDONLY);
        int out = open("/dev/null", O_WRONLY);
        dup2(in, 0);
        // Only standard output is discarded; the program's error lines still reach the user.
        dup2(out, 1);
        std::vector<char*> args;
        for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        // Returns only when the program could not be started, so the line after it is the failure
        // path.
        execv(args[0], args.data());
        _exit(127);
    }
    int status = 0;
    struct rusage usage {};
    // Gives the usage of this one child. The total over all children would keep the largest peak
    // seen so far and hide smaller ones.
    wait4(child, &status, 0, &usage);
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return RunFigures{seconds, usage.ru_maxrss, WIFEXITED(status) ? WEXITSTATUS(status) : 128};
}

// Takes a copy, so the caller's round order survives the sort. An even count yields the upper of
// the two middle values: index 2 of 4. The list must not be empty, which `main` ensures with at
// least one run.
double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

double fastest(const std::vector<double>& values) {
    return *std::min_element(values.begin(), values.end());
}

// The dithering line kernels alone, in this process, at every instruction
// level this processor runs: a line of 8,192 pixels of random bytes dithered
// over and over; the figure is decoded bytes of the line per second.
void measureKernelLevels(bool quick) {
    struct KernelCase {
        const char* name;
        PixelLayout layout;
        std::uint32_t bitsPerPixel;
        std::uint32_t planes;
    };
    const KernelCase cases[] = {
        {"1 bit, 4 planes", PixelLayout::oneBitPlanar, 1, 4},
        {"2 bits, 1 plane", PixelLayout::twoBitSinglePlane, 2, 1},
        {"2 bits, 4 planes", PixelLayout::twoBitPlanar, 2, 4},
        {"4 bits", PixelLayout::fourBit, 4, 1},
        {"8 bits", PixelLayout::eightBit, 8, 1},
        {"true colour", PixelLayout::trueColor, 8, 3},
    };
    static DitherTables tables;
    GrayTable grays;
    // Keeps every grey within 0 to 63, each used four times.
    for (std::uint32_t v = 0; v < 256; ++v) grays[v] = static_cast<std::uint8_t>(v % 64);
    buildDitherTables(tables, grays, bayerMatrix);
    // Must hold a whole line in all planes; the largest case, true colour, takes 8192 * 3 = 24,576
    // bytes.
    std::vector<std::uint8_t> block(kWorkSegmentSize);
    std::uint32_t seed = 1;
    // A fixed seed gives every level and every run the same bytes. The result is taken from bit 16
    // upwards because the low bits of such a generator repeat after short periods.
    for (std::uint8_t& byte : block) byte = static_cast<std::uint8_t>((seed = seed * 1103515245u + 12345u) >> 16);
    const std::uint32_t width = 8192;
    const int rounds = quick ? 2000 : 20000;
    std::printf("\n| line kernel | level | MB/s | x portable |\n|---|---|---:|---:|\n");
    for (const KernelCase& c : cases) {
        const std::uint32_t stride = width * c.bitsPerPixel / 8;
        const LineSource line{block.data(), stride, stride, c.planes, width / 8};
        double portable = 0;
        for (Level level : architectureLevels()) {
            // Calling a kernel above the processor's level would stop the benchmark with an
            // illegal instruction.
            if (!processorRuns(level)) continue;
            const LineKernel kernel = lineKernelAt(level, c.layout, c.planes);
            auto start = std::chrono::steady_clock::now();
            // The last argument goes round 0 to 7; both round counts are multiples of 8, so each
            // value is used equally often.
            for (int n = 0; n < rounds; ++n) kernel(line, tables, static_cast<std::uint32_t>(n) % 8);
            double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            // For true colour, 24,576 bytes times 20,000 rounds is 491.5 MB; done in 0.5 s that is
            // 983 MB/s.
            double megabytesPerSecond = double(stride) * c.planes * rounds / seconds / 1e6;
            // The divisor for the rows after it, so the portable level has to come first in the
            // list of levels.
            if (level == Level::portable) portable = megabytesPerSecond;
            std::printf("| %s | %s | %.0f | %.1f |\n", c.name, nameOfLevel(level), megabytesPerSecond,
                        megabytesPerSecond / portable);
        }
    }
}

// A picture file's bytes in memory, handed out by the platform's read as
// the file's would be.
struct MemoryFile {
    const std::vector<std::uint8_t>* bytes = nullptr;
    std::size_t at = 0;
};
MemoryFile memoryFile;

std::int64_t readMemory(FileHandle, void* into, std::size_t count) {
    const std::size_t given = std::min(count, memoryFile.bytes->size() - memoryFile.at);
    std::memcpy(into, memoryFile.bytes->data() + memoryFile.at, given);
    memoryFile.at += given;
    return static_cast<std::int64_t>(given);
}

struct DecoderFigure {
    std::string picture;
    Level level;
    double megabytesPerSecond;
};

// The decoder alone at `level`: every line of the picture file `file`,
// held in memory, decoded into a work block, the fastest of `rounds`; the
// figure is decoded bytes per second. The blocks come from memory by a copy,
// as the platform's read of a file in the page cache makes one; the time of
// the copies alone, measured in the same rounds, is taken off.
double measureDecoder(const std::vector<std::uint8_t>& file, const BenchPicture& p, Level level, int rounds) {
    const std::uint32_t length = ((p.width * p.bitsPerPixel + 15) / 16) * 2 * p.planes;
    static std::vector<std::uint8_t> work(kWorkSegmentSize);
    static InputStream input;
    const Platform saved = platform;
    platform.readFile = readMemory;
    double best = 1e30;
    double copies = 1e30;
    for (int r = 0; r < rounds; ++r) {
        memoryFile = {&file, 0};
        auto copyStart = std::chrono::steady_clock::now();
        readFirstBlock(input);
        while (refillInput(input)) {
        }
        copies = std::min(copies, std::chrono::duration<double>(std::chrono::steady_clock::now() - copyStart).count());
        memoryFile = {&file, 0};
        input.kernels = &streamKernelTable().at(level);
        input.handle = 0;
        readFirstBlock(input);
        startInputLines(input);
        auto start = std::chrono::steady_clock::now();
        for (std::uint32_t y = 0; y < p.height; ++y) input.kernels->decodeSpan(input, work.data(), length);
        best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    platform = saved;
    return double(length) * p.height / (best - copies) / 1e6;
}

// A file's bytes in one allocation of their size, which the system takes
// back when it is freed: the programs this process starts later count what
// it holds in their peak memory.
std::vector<std::uint8_t> fileBytes(const std::string& path) {
    std::vector<std::uint8_t> bytes(std::filesystem::file_size(path));
    if (std::FILE* f = std::fopen(path.c_str(), "rb")) {
        bytes.resize(std::fread(bytes.data(), 1, bytes.size(), f));
        std::fclose(f);
    }
    return bytes;
}

// Of a picture file's bytes after the header, the share of C0 and above.
double shareFromMarker(const std::vector<std::uint8_t>& file) {
    std::size_t high = 0;
    for (std::size_t i = kHeaderSize; i < file.size(); ++i) high += file[i] >= kRunMarker;
    return file.size() > kHeaderSize ? double(high) / double(file.size() - kHeaderSize) : 0;
}

}  // namespace

int main(int argc, char** argv) {
    bool quick = false;
    bool keep = false;
    bool writeOnly = false;  // the pictures alone, kept, for other programs to time
    bool takeFastest = false;
    bool kernelsOnly = false;
    int runs = 3;
    Level oneLevel = processorLevel();
    // The level of each table: the one the program would choose unless asked otherwise.
    std::vector<Level> levels = {selectedLevel()};
    std::string program = std::filesystem::absolute(std::filesystem::path(argv[0]).parent_path() / "kestrane");
    std::string baseline;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--quick") quick = true;
        else if (a == "--keep") keep = true;
        else if (a == "--write-only") keep = writeOnly = true;
        else if (a == "--fastest") takeFastest = true;
        else if (a == "--kernels") kernelsOnly = true;
        else if (a == "--runs" && i + 1 < argc) runs = std::max(1, std::atoi(argv[++i]));
        else if (a == "--program" && i + 1 < argc) program = std::filesystem::absolute(argv[++i]);
        else if (a == "--baseline" && i + 1 < argc) baseline = std::filesystem::absolute(argv[++i]);
        else if (a == "--level" && i + 1 < argc && levelNamed(argv[i + 1], oneLevel) && processorRuns(oneLevel)) {
            levels = {oneLevel};
            ++i;
        } else if (a == "--levels") {
            levels.clear();
            for (Level level : architectureLevels()) {
                if (processorRuns(level)) levels.push_back(level);
            }
        } else {
            std::fprintf(
                stderr,
                "usage: kestrane_bench [--quick] [--keep] [--write-only] [--fastest] [--runs N] [--program PATH]"
                " [--baseline PATH] [--level L | --levels] [--kernels]\n");
            std::fprintf(stderr, "levels this processor runs:");
            for (Level level : architectureLevels()) {
                if (processorRuns(level)) std::fprintf(stderr, " %s", nameOfLevel(level));
            }
            std::fprintf(stderr, "\n");
            return 2;
        }
    }
    std::uint32_t big = quick ? 2048 : 8192;
    std::uint32_t huge = quick ? 4096 : 32768;
    std::vector<BenchPicture> pictures = {
        {"c256-8bit", 8, 1, big - 1, big, {"B", "BU", "BG", "S", "T", "C", "U"}},
        {"c256-noisy", 8, 1, big - 1, big, {"B", "BU", "C", "U"}, true},
        {"true-color", 8, 3, big - 1, big / 2, {"B", "BU", "S", "T", "C", "U"}},
        {"true-noisy", 8, 3, big - 1, big / 2, {"B", "BU", "C", "U"}, true},
        {"c16-planar", 1, 4, big - 1, big, {"B", "BU", "S", "T", "C", "U"}},
        {"c16-packed", 4, 1, big - 1, big, {"B", "BU", "S", "T", "C", "U"}},
        {"bw-huge", 1, 1, huge - 1, huge, {"R", "G", "C", "U"}},
        {"bw-big", 1, 1, big - 1, big, {"R", "G", "EB", "C", "U"}},
    };

    const char* temporary = std::getenv("TMPDIR");
    std::string pattern =
        std::string(temporary != nullptr && *temporary != '\0' ? temporary : "/tmp") + "/kestrane-bench-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) {
        std::fprintf(stderr, "cannot make a folder for the pictures: %s\n", pattern.c_str());
        return 1;
    }
    std::string folder = pattern;
    std::vector<Measurement> table;
    std::string processor = "unknown processor";
    if (std::FILE* info = std::fopen("/proc/cpuinfo", "r")) {
        char text[256];
        while (std::fgets(text, sizeof text, info)) {
            if (std::strncmp(text, "model name", 10) == 0) {
                processor = std::strchr(text, ':') + 2;
                processor.erase(processor.find_last_not_of("\n") + 1);
                break;
            }
        }
        std::fclose(info);
    }
    std::printf("machine: %ld cores, %s\n", sysconf(_SC_NPROCESSORS_ONLN), processor.c_str());
    const char* figure = takeFastest ? "fastest" : "median";
    auto pick = [&](const std::vector<double>& times) {
        if (times.empty()) return 0.0;
        return takeFastest ? fastest(times) : median(times);
    };
    std::printf("program %s, %d runs each, the %s taken, pictures in %s\n", program.c_str(), runs, figure,
                folder.c_str());
    if (!baseline.empty()) std::printf("baseline %s, run alternately with it\n", baseline.c_str());
    std::vector<DecoderFigure> decoderFigures;
    std::printf("levels:");
    for (Level level : levels) std::printf(" %s", nameOfLevel(level));
    std::printf(" (processor: %s)\n", nameOfLevel(processorLevel()));
    for (const BenchPicture& p : pictures) {
        std::string input = folder + "/" + p.name + ".QVF";
        if (!writePicture(p, input)) {
            std::fprintf(stderr, "cannot write %s\n", input.c_str());
            return 1;
        }
        if (writeOnly) {
            std::printf("picture %s\n", input.c_str());
            continue;
        }
        double decodedMegabytes = double(((p.width * p.bitsPerPixel + 15) / 16) * 2) * p.planes * p.height / 1e6;
        {
            const std::vector<std::uint8_t> file = fileBytes(input);
            std::printf("%s: %zu bytes, %.1f %% of them C0 or more\n", p.name, file.size(),
                        100 * shareFromMarker(file));
            for (Level level : architectureLevels()) {
                if (processorRuns(level)) {
                    decoderFigures.push_back({p.name, level, measureDecoder(file, p, level, quick ? 2 : 5)});
                }
            }
        }
        malloc_trim(0);
        // Round by round, every level and every option once a round, so that
        // the ratios of one picture are measured under the same conditions of
        // the machine.
        const std::size_t options = p.options.size();
        std::vector<double> catTimes;
        std::vector<std::vector<std::vector<double>>> times(levels.size(), std::vector<std::vector<double>>(options));
        std::vector<std::vector<long>> peaks(levels.size(), std::vector<long>(options, 0));
        auto baselineTimes = times;
        std::string output = folder + "/out.QVF";
        for (int r = 0; r < (kernelsOnly ? 0 : runs); ++r) {
            catTimes.push_back(runOnce({"/bin/sh", "-c", "cat '" + input + "' > /dev/null"}, "", folder).seconds);
            for (std::size_t l = 0; l < levels.size(); ++l) {
                for (std::size_t k = 0; k < options; ++k) {
                    const std::string& option = p.options[k];
                    std::filesystem::remove(output);
                    std::string answers = option == "EB" ? "4\n" : "";
                    auto runProgram = [&](const std::string& path) {
                        std::filesystem::remove(output);
                        RunFigures f = runOnce({path, input, output, option}, answers, folder, levels[l], true);
                        if (f.status != 0) {
                            std::fprintf(stderr, "%s %s %s: exit status %d\n", path.c_str(), p.name, option.c_str(),
                                         f.status);
                        }
                        return f;
                    };
                    // The two programs take turns at going first; a run that
                    // failed gives no time.
                    auto runBaseline = [&] {
                        if (RunFigures b = runProgram(baseline); b.status == 0)
                            baselineTimes[l][k].push_back(b.seconds);
                    };
                    if (!baseline.empty() && r % 2 == 1) runBaseline();
                    RunFigures f = runProgram(program);
                    if (f.status == 0) times[l][k].push_back(f.seconds);
                    peaks[l][k] = std::max(peaks[l][k], f.peakKilobytes);
                    if (!baseline.empty() && r % 2 == 0) runBaseline();
                }
            }
        }
        std::filesystem::remove(output);
        if (kernelsOnly) {
            if (!keep) std::filesystem::remove(input);
            continue;
        }
        double catSeconds = pick(catTimes);
        for (std::size_t l = 0; l < levels.size(); ++l) {
            double rawSeconds = 0;
            std::vector<Measurement> rows;
            for (std::size_t k = 0; k < options; ++k) {
                Measurement m;
                m.level = levels[l];
                m.picture = p.name;
                m.option = p.options[k];
                m.seconds = pick(times[l][k]);
                m.megabytesPerSecond = decodedMegabytes / m.seconds;
                m.peakMegabytes = peaks[l][k] / 1024.0;
                m.toCat = m.seconds / catSeconds;
                if (!baseline.empty()) m.baselineSeconds = pick(baselineTimes[l][k]);
                if (m.option == "U") rawSeconds = m.seconds;
                rows.push_back(m);
                std::printf("  %-8s %-11s %-4s %8.3f s\n", nameOfLevel(m.level), p.name, m.option.c_str(), m.seconds);
                std::fflush(stdout);
            }
            for (Measurement& m : rows) {
                m.toRaw = rawSeconds > 0 ? m.seconds / rawSeconds : 0;
                table.push_back(m);
            }
        }
        if (!keep) std::filesystem::remove(input);
    }
    if (writeOnly) return 0;
    if (!keep) std::filesystem::remove_all(folder);

    for (Level level : levels) {
        if (kernelsOnly) break;
        std::printf("\nlevel %s\n", nameOfLevel(level));
        const bool against = !baseline.empty();
        std::printf("| picture | option | %s s | decoded MB/s | peak MB | x U | x cat |%s\n", figure,
                    against ? " baseline s | / baseline |" : "");
        std::printf("|---|---|---:|---:|---:|---:|---:|%s\n", against ? "---:|---:|" : "");
        for (const Measurement& m : table) {
            if (m.level != level) continue;
            std::printf("| %s | %s | %.3f | %.0f | %.1f | %.2f | %.1f |", m.picture.c_str(), m.option.c_str(),
                        m.seconds, m.megabytesPerSecond, m.peakMegabytes, m.toRaw, m.toCat);
            if (against) std::printf(" %.3f | %.2f |", m.baselineSeconds, m.seconds / m.baselineSeconds);
            std::printf("\n");
        }
    }
    if (levels.size() > 1 && !kernelsOnly) {
        // Each conversion's time at each level against the best level's and avx2's.
        const Level best = levels.back();
        auto timeAt = [&](const Measurement& row, Level level) {
            for (const Measurement& m : table) {
                if (m.level == level && m.picture == row.picture && m.option == row.option) return m.seconds;
            }
            return 0.0;
        };
        const bool haveAvx2 = std::find(levels.begin(), levels.end(), Level::avx2) != levels.end();
        std::printf("\nlevels: each time against the %s level's%s\n", nameOfLevel(best),
                    haveAvx2 ? " and the avx2 level's" : "");
        std::printf("| picture | option |");
        for (Level level : levels)
            std::printf(" %s s | / %s |%s", nameOfLevel(level), nameOfLevel(best),
                        haveAvx2 ? (std::string(" / avx2 |")).c_str() : "");
        std::printf("\n|---|---|");
        for (std::size_t l = 0; l < levels.size(); ++l) std::printf("---:|---:|%s", haveAvx2 ? "---:|" : "");
        std::printf("\n");
        for (const Measurement& row : table) {
            if (row.level != best) continue;
            std::printf("| %s | %s |", row.picture.c_str(), row.option.c_str());
            const double bestSeconds = row.seconds;
            const double avx2Seconds = haveAvx2 ? timeAt(row, Level::avx2) : 0;
            for (Level level : levels) {
                const double seconds = timeAt(row, level);
                std::printf(" %.3f | %.2f |", seconds, seconds / bestSeconds);
                if (haveAvx2) std::printf(" %.2f |", seconds / avx2Seconds);
            }
            std::printf("\n");
        }
    }
    std::printf("\n| decoder alone, picture | level | decoded MB/s | x portable |\n|---|---|---:|---:|\n");
    double portable = 0;
    for (const DecoderFigure& d : decoderFigures) {
        if (d.level == Level::portable) portable = d.megabytesPerSecond;
        std::printf("| %s | %s | %.0f | %.2f |\n", d.picture.c_str(), nameOfLevel(d.level), d.megabytesPerSecond,
                    d.megabytesPerSecond / portable);
    }
    measureKernelLevels(quick);
    return 0;
}
