// The sse2 level's run-length kernels: 16-byte vectors, which every x86-64
// processor has.
#include <emmintrin.h>

#include "picture/rle_stretch.h"

namespace {

using Bytes16 = std::uint8_t __attribute__((vector_size(16)));

struct Sse2 {
    using Bytes = Bytes16;
    static constexpr bool kEqualRuns = false;
    static std::uint32_t equalRuns(const std::uint8_t*, std::uint8_t*) { return 0; }
    static Bytes broadcast(std::uint8_t value) { return Bytes{} + value; }
    static std::uint64_t highBytes(const std::uint8_t* from) {
        std::uint64_t high = 0;
        for (std::uint32_t k = 0; k < 64; k += 16) {
            const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + k));
            // A count byte has both top bits set: bit 7 of the byte and of the byte doubled.
            const auto counts = static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_and_si128(bytes, _mm_add_epi8(bytes, bytes))));
            high |= static_cast<std::uint64_t>(counts) << k;
        }
        return high;
    }
    static bool window(const std::uint8_t*& next, std::uint8_t*& into, const std::uint8_t* lineEnd) {
        return decodeWindow<Sse2>(next, into, lineEnd);
    }
};

// Sixteen bytes against the sixteen after them while the line has those.
std::uint64_t stretchEnds(const std::uint8_t* bytes, std::uint32_t base, std::uint32_t length) {
    std::uint64_t ends = 0;
    std::uint32_t k = 0;
    for (; k < 64 && base + k + 16 < length; k += 16) {
        const __m128i these = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + base + k));
        const __m128i next = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + base + k + 1));
        const auto equal = static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(these, next)));
        ends |= static_cast<std::uint64_t>(~equal & 0xFFFF) << k;
    }
    return ends | stretchEndsByWords(bytes, base, length, k);
}

}  // namespace

void decodeStretchSse2(InputStream& input, std::uint8_t* into, std::uint32_t length) {
    decodeStretch<Sse2>(input, into, length);
}

void encodePlaneLineSse2(OutputStream& output, const std::uint8_t* bytes, std::uint32_t length) {
    RunScan scan{output, bytes, output.buffer + output.cursor};
    for (std::uint32_t base = 0; base < length; base += 64) {
        emitStretches(scan, base, stretchEnds(bytes, base, length));
    }
    finishScan(scan);
}
