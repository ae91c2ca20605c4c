#include "picture/decoder.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstring>
#include <type_traits>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "console/console.h"
#include "console/messages.h"
#include "platform/processor.h"

namespace {

StreamLevel detectStreamLevel() {
#if defined(__x86_64__)
    const ProcessorFeatures& f = processorFeatures();
    if (f.avx512f && f.avx512bw && f.avx512vl && f.avx512vbmi && f.avx512vbmi2 && f.bmi2 && f.bmi && f.popcnt &&
        f.avx2) {
        return StreamLevel::avx512;
    }
    if (f.avx2 && f.bmi && f.popcnt) return StreamLevel::avx2;
    return StreamLevel::sse2;
#else
    return StreamLevel::portable;
#endif
}

StreamLevel& levelInUse() {
    static StreamLevel level = bestStreamLevel();
    return level;
}

// How many of the first `limit` bytes at `from`, the first of which is below
// 0xC0, stand for themselves; copies them to `into`. Sixteen at a time, the
// loads and stores never leaving the first `limit` bytes; a store may copy
// count bytes as well, which the line's later bytes overwrite.
inline std::uint32_t copyLiterals(const std::uint8_t* from, std::uint8_t* into, std::uint32_t limit,
                                  bool vectors) {
    std::uint32_t taken = 0;
#if defined(__x86_64__)
    while (vectors && taken + 16 <= limit) {
        __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + taken));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(into + taken), bytes);
        // A count byte has both top bits set: bit 7 of the byte and of the byte doubled.
        auto counts = static_cast<std::uint32_t>(_mm_movemask_epi8(bytes) &
                                                 _mm_movemask_epi8(_mm_add_epi8(bytes, bytes)));
        if (counts != 0) return taken + static_cast<std::uint32_t>(__builtin_ctz(counts));
        taken += 16;
    }
#else
    (void)vectors;
#endif
    while (taken < limit && from[taken] < kRunMarker) {
        into[taken] = from[taken];
        ++taken;
    }
    return taken;
}

using Bytes8 = std::uint8_t __attribute__((vector_size(8)));
using Bytes16 = std::uint8_t __attribute__((vector_size(16)));
using Bytes32 = std::uint8_t __attribute__((vector_size(32)));

// 64 bytes `value`, more than any run, in stores of `Width` bytes: the line
// must have room for them.
template <std::uint32_t Width>
[[gnu::always_inline]] inline void fillWide(std::uint8_t* into, std::uint8_t value) {
    using Bytes = std::conditional_t<Width == 32, Bytes32, std::conditional_t<Width == 16, Bytes16, Bytes8>>;
    const Bytes bytes = Bytes{} + value;
    for (std::uint32_t k = 0; k < 64; k += Width) std::memcpy(into + k, &bytes, Width);
}

#if defined(__x86_64__)
#define KESTRANE_WINDOW_TARGET "avx2,avx512f,avx512bw,avx512vbmi,bmi,bmi2,popcnt"

// The window's bytes from `at` on, brought to the front; `place` holds 0 .. 63.
[[gnu::target(KESTRANE_WINDOW_TARGET), gnu::always_inline]] inline __m512i windowFrom(__m512i window, __m512i place,
                                                                                    std::uint32_t at) {
    return _mm512_maskz_permutexvar_epi8(~0ull, _mm512_add_epi8(place, _mm512_set1_epi8(static_cast<char>(at))),
                                         window);
}

// The tokens wholly within the 64 bytes at `from`, which start a token, into
// `into`, when there are literals among them and the line has room for all
// they give and 64 bytes more: returns the bytes taken and given (taken +
// 256 * given), or 0 with nothing done.
// The count bytes are found by their places alone: in each stretch of bytes
// from C0 up, one in two from its first, a stretch that follows a byte below
// C0 starting a token. Each literal stretch and each run is stored whole,
// 32 or 64 bytes at once, the later stores overwriting what passes it.
[[gnu::target(KESTRANE_WINDOW_TARGET)]] std::uint32_t decodeWindow(
    const std::uint8_t* from, std::uint8_t* into, std::ptrdiff_t room) {
    constexpr std::uint64_t kEvenBits = 0x5555555555555555ull;
    constexpr std::uint64_t kOddBits = ~kEvenBits;
    const __m512i window = _mm512_loadu_si512(from);
    const std::uint64_t high = _mm512_cmpge_epu8_mask(window, _mm512_set1_epi8(static_cast<char>(kRunMarker)));
    const std::uint64_t starts = high & ~(high << 1);
    // Stretches from an odd place: the carry of adding their first bit runs through them.
    const std::uint64_t oddStretches = high & ~(high + (starts & kOddBits));
    std::uint64_t counts = (oddStretches & kOddBits) | (high & ~oddStretches & kEvenBits);
    // A count byte in the last place has its byte beyond the window.
    const std::uint32_t taken = 64 - static_cast<std::uint32_t>(counts >> 63);
    counts &= ~0ull >> (64 - taken);
    const std::uint64_t literals = ~(counts | counts << 1) & (~0ull >> (64 - taken));
    const __m512i runLengths = _mm512_maskz_mov_epi8(counts, _mm512_and_si512(window, _mm512_set1_epi8(0x3F)));
    const __m512i sums = _mm512_sad_epu8(runLengths, _mm512_setzero_si512());
    const __m256i half =
        _mm256_add_epi64(_mm512_maskz_extracti64x4_epi64(0xF, sums, 0), _mm512_maskz_extracti64x4_epi64(0xF, sums, 1));
    const __m128i quarter = _mm_add_epi64(_mm256_castsi256_si128(half), _mm256_extracti128_si256(half, 1));
    const auto given = static_cast<std::uint32_t>(__builtin_popcountll(literals) + _mm_cvtsi128_si64(quarter) +
                                                  _mm_extract_epi64(quarter, 1));
    // Runs alone go faster one after the other, as the line's loop takes them.
    if (literals == 0 || room < static_cast<std::ptrdiff_t>(given) + 64) return 0;
    alignas(64) static constexpr std::array<std::uint8_t, 64> places = [] {
        std::array<std::uint8_t, 64> t{};
        for (std::uint32_t j = 0; j < 64; ++j) t[j] = static_cast<std::uint8_t>(j);
        return t;
    }();
    const __m512i place = _mm512_load_si512(places.data());
    // Most literal stretches and runs are short: 32-byte stores for those.
    std::uint32_t at = 0;
    while (counts != 0) {
        const auto k = static_cast<std::uint32_t>(std::countr_zero(counts));
        counts &= counts - 1;
        const __m512i literalBytes = windowFrom(window, place, at);
        if (k - at <= 32) {
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(into),
                                _mm512_maskz_extracti64x4_epi64(0xF, literalBytes, 0));
        } else {
            _mm512_storeu_si512(into, literalBytes);
        }
        into += k - at;
        const std::uint32_t runLength = from[k] & 0x3F;
        const __m256i value = _mm256_set1_epi8(static_cast<char>(from[k + 1]));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(into), value);
        if (runLength > 32) _mm256_storeu_si256(reinterpret_cast<__m256i*>(into + 32), value);
        into += runLength;
        at = k + 2;
    }
    _mm512_storeu_si512(into, windowFrom(window, place, at));
    return taken + 256 * given;
}

#undef KESTRANE_WINDOW_TARGET
#endif

// The stream's position and the carried run live in locals while a line is
// decoded, and go back to the stream around each refill and at the end:
// stores into the line may alias anything. Literals go 16 at a time; runs
// whose pair is in the block and whose line has room are stored 64 bytes
// wide, one after the other, the line's later bytes overwriting what passes
// the run. With `Windows`, 64 bytes of the block where literals and runs mix
// go at once, whenever the block and the line have room for them.
template <std::uint32_t Width, bool Windows = false>
[[gnu::always_inline]] inline void decodeStretch(InputStream& input, std::uint8_t* into, std::uint32_t length) {
    std::uint32_t counter = length;
    if (input.carriedCount != 0) {
        std::uint32_t stored = std::min(input.carriedCount, counter);
        std::memset(into, input.carriedValue, stored);
        into += stored;
        counter -= stored;
        input.carriedCount -= stored;
    }
    std::uint8_t* const lineEnd = into + counter;
    const bool vectors = Width > 8;
    const std::uint8_t* next = input.buffer + input.cursor;
    const std::uint8_t* blockEnd = next + input.left;
    std::uint32_t carriedCount = input.carriedCount;
    std::uint8_t carriedValue = input.carriedValue;
    auto keepState = [&] {
        input.cursor = static_cast<std::uint32_t>(next - input.buffer);
        input.left = static_cast<std::uint32_t>(blockEnd - next);
        input.carriedCount = carriedCount;
        input.carriedValue = carriedValue;
    };
    // The next block, when the current one is used up; the end of the file
    // before the line is complete ends the run.
    auto refill = [&] {
        keepState();
        if (!refillInput(input)) failWith(kFailureReadingFile);
        next = input.buffer + input.cursor;
        blockEnd = next + input.left;
    };
    while (into != lineEnd) {
        if (next == blockEnd) refill();
#if defined(__x86_64__)
        if (Windows && blockEnd - next >= 64 && lineEnd - into >= 128) {
            if (std::uint32_t done = decodeWindow(next, into, lineEnd - into); done != 0) {
                next += done & 0xFF;
                into += done >> 8;
                continue;
            }
        }
#endif
        if (*next < kRunMarker) {
            auto limit = static_cast<std::uint32_t>(std::min(lineEnd - into, blockEnd - next));
            std::uint32_t taken = copyLiterals(next, into, limit, vectors);
            into += taken;
            next += taken;
            continue;
        }
        if (blockEnd - next >= 2 && lineEnd - into >= 64) {
            do {
                fillWide<Width>(into, next[1]);
                into += *next & 0x3F;
                next += 2;
            } while (blockEnd - next >= 2 && lineEnd - into >= 64 && *next >= kRunMarker);
            carriedCount = 0;
            continue;
        }
        // A run at the end of the block or near the end of the line.
        std::uint32_t count = *next++ & 0x3F;
        if (next == blockEnd) refill();
        std::uint8_t value = *next++;
        auto stored = static_cast<std::uint32_t>(std::min<std::ptrdiff_t>(count, lineEnd - into));
        std::memset(into, value, stored);
        into += stored;
        // What the line could not take starts the next line.
        carriedCount = count - stored;
        carriedValue = value;
    }
    keepState();
}

#if defined(__x86_64__)
[[gnu::target("avx2")]] void decodeIntoAvx2(InputStream& input, std::uint8_t* into, std::uint32_t length) {
    decodeStretch<32>(input, into, length);
}

[[gnu::target("avx2")]] void decodeIntoAvx512(InputStream& input, std::uint8_t* into, std::uint32_t length) {
    decodeStretch<32, true>(input, into, length);
}
#endif

void decodeInto(InputStream& input, std::uint8_t* into, std::uint32_t length) {
    switch (levelInUse()) {
#if defined(__x86_64__)
        case StreamLevel::avx512:
            decodeIntoAvx512(input, into, length);
            return;
        case StreamLevel::avx2:
            decodeIntoAvx2(input, into, length);
            return;
        case StreamLevel::sse2:
            decodeStretch<16>(input, into, length);
            return;
#endif
        default:
            decodeStretch<8>(input, into, length);
            return;
    }
}

}  // namespace

StreamLevel bestStreamLevel() {
    static const StreamLevel best = detectStreamLevel();
    return best;
}

StreamLevel streamLevel() {
    return levelInUse();
}

void setStreamLevel(StreamLevel level) {
    levelInUse() = std::min(level, bestStreamLevel());
}

void readFirstBlock(InputStream& input) {
    // A platform may hand out fewer bytes than asked: read on until the header
    // is whole or the file ends. The lines take a short block as it comes.
    std::uint32_t filled = 0;
    std::int64_t got = 0;
    do {
        got = platform.readFile(input.handle, input.buffer + filled, kBlockSize - filled);
        if (got < 0) failWith(kFailureReadingFile);
        filled += static_cast<std::uint32_t>(got);
    } while (got > 0 && filled < kHeaderSize);
    input.cursor = 0;
    input.left = filled;
    input.carriedCount = 0;
}

bool refillInput(InputStream& input) {
    std::int64_t got = platform.readFile(input.handle, input.buffer, kBlockSize);
    if (got < 0) failWith(kFailureReadingFile);
    input.cursor = 0;
    input.left = static_cast<std::uint32_t>(got);
    return got > 0;
}

void decodeLine(InputStream& input, const PictureGeometry& geometry, std::uint8_t* workSegment) {
    decodeInto(input, workSegment, geometry.decodedLineLength);
    if (geometry.oddLineWidened && geometry.planeCount > 1) spreadPlanes(geometry, workSegment);
}

std::uint32_t decodeLineAt(InputStream& input, const PictureGeometry& geometry,
                           std::uint8_t* workSegment, std::uint32_t position) {
    decodeInto(input, workSegment + position, geometry.decodedLineLength);
    return position + geometry.decodedLineLength;
}

void spreadPlanes(const PictureGeometry& geometry, std::uint8_t* workSegment) {
    // From the last plane down, so that no byte is overwritten before it moves.
    for (std::uint32_t k = geometry.planeCount; k-- > 1;) {
        std::memmove(workSegment + k * geometry.bytesPerPlaneLine,
                     workSegment + k * geometry.fileBytesPerPlaneLine, geometry.fileBytesPerPlaneLine);
    }
}

void readInputAt(InputStream& input, std::int64_t offset, std::uint8_t* into, std::size_t count) {
    std::int64_t saved = platform.seekFile(input.handle, 0, SeekOrigin::current);
    if (saved < 0 || platform.seekFile(input.handle, offset, SeekOrigin::start) != offset) {
        failWith(kFailureReadingFile);
    }
    // The caller has measured the file: fewer bytes than asked is a failed read.
    if (platform.readFile(input.handle, into, count) != static_cast<std::int64_t>(count) ||
        platform.seekFile(input.handle, saved, SeekOrigin::start) != saved) {
        failWith(kFailureReadingFile);
    }
}

std::int64_t inputFileSize(InputStream& input) {
    std::int64_t saved = platform.seekFile(input.handle, 0, SeekOrigin::current);
    std::int64_t size = saved < 0 ? -1 : platform.seekFile(input.handle, 0, SeekOrigin::end);
    if (size < 0 || platform.seekFile(input.handle, saved, SeekOrigin::start) != saved) {
        failWith(kFailureReadingFile);
    }
    return size;
}
