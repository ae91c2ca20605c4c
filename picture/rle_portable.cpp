// The portable level's run-length kernels: plain C++ for any processor,
// eight bytes at a time in one word.
#include "picture/rle_stretch.h"

namespace {

struct Words {
    using Bytes = std::uint64_t;
    static constexpr bool kEqualRuns = false;
    static std::uint32_t equalRuns(const std::uint8_t*, std::uint8_t*) { return 0; }
    static Bytes broadcast(std::uint8_t value) { return kByteLowBits * value; }
    static std::uint64_t highBytes(const std::uint8_t* from) {
        std::uint64_t high = 0;
        for (std::uint32_t k = 0; k < 64; k += 8) {
            high |= static_cast<std::uint64_t>(gatherTopBits(countTopBits(loadWord(from + k)))) << k;
        }
        return high;
    }
    static bool window(const std::uint8_t*& next, std::uint8_t*& into, const std::uint8_t* lineEnd) {
        return decodeWindow<Words>(next, into, lineEnd);
    }
};

}  // namespace

void decodeStretchPortable(InputStream& input, std::uint8_t* into, std::uint32_t length) {
    decodeStretch<Words>(input, into, length);
}

void encodePlaneLinePortable(OutputStream& output, const std::uint8_t* bytes, std::uint32_t length) {
    RunScan scan{output, bytes, output.buffer + output.cursor};
    for (std::uint32_t base = 0; base < length; base += 64) {
        emitStretches(scan, base, stretchEndsByWords(bytes, base, length));
    }
    finishScan(scan);
}
