// The portable level's run-length kernels: plain C++ for any processor,
// eight bytes at a time in one word.
#include "picture/rle_loops.h"
#include "simd/level.h"

namespace kestrane::KESTRANE_LEVEL {

namespace {

struct Words {
    using Bytes = std::uint64_t;
    static constexpr bool kTokenStores = false;
    static void storeToken(std::uint8_t*, const std::uint8_t*, std::uint32_t, std::uint8_t) {}
    static constexpr bool kShortTokens = false;
    static std::uint32_t shortTokens(const std::uint8_t*, std::uint64_t, std::uint8_t*) { return 0; }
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

// Eight bytes at once where most of them end a stretch, as in photographs:
// each byte writes its stretch's count byte, or its byte where it stands
// alone, and its byte, and keeps them only where its stretch ends; no branch
// on the kind of stretch. Few stretches, or a first one that may pass 63
// bytes, go one by one.
[[gnu::always_inline]] inline void encode8(RunScan& scan, std::uint32_t base, std::uint32_t endBits) {
    const std::uint32_t carry = base - scan.stretchStart;
    if (endBits == 0xFF && carry == 0) {
        // Eight bytes each unlike the next: those below C0 stand for
        // themselves, the others take a count of one before them.
        const std::uint64_t word = loadWord(scan.bytes + base);
        const std::uint64_t high = countTopBits(word);
        if (high == 0) {
            std::memcpy(scan.out, scan.bytes + base, 8);
            scan.out = settleBlockEnd(scan.output, scan.out + 8);
        } else {
            std::uint8_t* out = scan.out;
            for (std::uint32_t i = 0; i < 8; ++i) {
                const auto value = static_cast<std::uint8_t>(word >> 8 * i);
                const auto counted = static_cast<std::uint32_t>(high >> (8 * i + 7) & 1);
                out[0] = counted != 0 ? static_cast<std::uint8_t>(kRunMarker + 1) : value;
                out[1] = value;
                out += 1 + counted;
            }
            scan.out = settleBlockEnd(scan.output, out);
        }
        scan.stretchStart = base + 8;
        return;
    }
    if (endBits == 0 || carry + trailingZeros(endBits) >= kLongestRun || bitCount(endBits) < 4) {
        emitStretches(scan, base, endBits);
        return;
    }
    std::uint8_t* out = scan.out;
    std::uint32_t start = scan.stretchStart;
    for (std::uint32_t i = 0; i < 8; ++i) {
        const std::uint32_t at = base + i;
        const std::uint8_t value = scan.bytes[at];
        const bool end = (endBits >> i & 1) != 0;
        const std::uint32_t count = at + 1 - start;
        const bool alone = count == 1 && value < kRunMarker;
        out[0] = alone ? value : static_cast<std::uint8_t>(kRunMarker + count);
        out[1] = value;
        out += end ? 2 - static_cast<std::uint32_t>(alone) : 0;
        start = end ? at + 1 : start;
    }
    // Up to 16 bytes come out: all within the room behind the block.
    scan.out = settleBlockEnd(scan.output, out);
    scan.stretchStart = start;
}

// Bytes 0xFF where the bits of an 8-bit mask are set, the lowest bit's byte first.
struct ByteMasks {
    std::uint64_t of[256];
};

constexpr ByteMasks byteMasks = [] {
    ByteMasks t{};
    for (std::uint32_t mask = 0; mask < 256; ++mask) {
        for (std::uint32_t bit = 0; bit < 8; ++bit) {
            if ((mask >> bit & 1) != 0) t.of[mask] |= std::uint64_t{0xFF} << (8 * bit);
        }
    }
    return t;
}();

// Eight bytes to memory from one word, the lowest bits first.
[[gnu::always_inline]] inline void storeWord(std::uint8_t* into, std::uint64_t word) {
    if constexpr (std::endian::native == std::endian::big) word = __builtin_bswap64(word);
    std::memcpy(into, &word, sizeof word);
}

// The bytes of two words added byte by byte, without carries between them.
[[gnu::always_inline]] inline std::uint64_t addBytes(std::uint64_t a, std::uint64_t b) {
    return ((a & ~kByteTopBits) + (b & ~kByteTopBits)) ^ ((a ^ b) & kByteTopBits);
}

// The first bytes of a window's tokens, as the vector levels lay out their
// words: at place k, for a stretch ending at byte k, the count byte C0 + k,
// or for a lone byte below C0 that byte + k - 1; and the bytes each keeps.
// Less the place of the end before it, the first byte is the token's; its
// second is the byte itself.
struct WindowFirsts {
    std::uint8_t firsts[72];
    std::uint8_t widths[72];
};

// Eight words: places 8 j .. 8 j + 7 as count bytes, and less one.
struct PlaceWords {
    std::uint64_t counted[8];
    std::uint64_t lessOne[8];
};

constexpr PlaceWords placeWords = [] {
    PlaceWords t{};
    for (std::uint32_t k = 0; k < 64; ++k) {
        t.counted[k / 8] |= std::uint64_t{kRunMarker + k} << (8 * (k % 8));
        t.lessOne[k / 8] |= std::uint64_t{(k - 1) & 0xFF} << (8 * (k % 8));
    }
    return t;
}();

[[gnu::always_inline]] inline void fillFirsts(WindowFirsts& t, const std::uint8_t* from, std::uint64_t ends,
                                              bool nothingCarried) {
    const std::uint64_t lone = ends & (ends << 1 | static_cast<std::uint64_t>(nothingCarried));
    for (std::uint32_t j = 0; j < 8; ++j) {
        const std::uint64_t word = loadWord(from + 8 * j);
        const std::uint64_t high = (countTopBits(word) >> 7) * 0xFF;
        const std::uint64_t alone = byteMasks.of[lone >> 8 * j & 0xFF] & ~high;
        const std::uint64_t counted = placeWords.counted[j];
        const std::uint64_t firsts = counted ^ ((counted ^ addBytes(word, placeWords.lessOne[j])) & alone);
        storeWord(t.firsts + 8 * j, firsts);
        storeWord(t.widths + 8 * j, 2 * kByteLowBits - (alone & kByteLowBits));
    }
}

// The encoder's window policy for rle_loops.h: fewer than 16 stretches one
// by one, up to 63 from the window's tokens, 64 eight at a time.
struct WordWindows : LastWindowByWords {
    // The window's bytes come from the line again: a pointer of their own
    // costs the word scan a register.
    struct Window {
        std::uint64_t ends;
    };
    using Tokens = WindowFirsts;
    static constexpr std::uint32_t kOneByOneBelow = 16;
    static constexpr std::uint32_t kTokensBelow = 64;

    [[gnu::always_inline]] static void clearTokens(Tokens& tokens) {
        tokens.firsts[64] = 0;
        tokens.widths[64] = 0;
    }

    [[gnu::always_inline]] static Window findEnds(const std::uint8_t* bytes, std::uint32_t base, std::uint32_t length) {
        return {stretchEndsByWords(bytes, base, length)};
    }

    [[gnu::always_inline]] static std::uint32_t countEnds(std::uint64_t ends) { return bitCount(ends); }

    [[gnu::always_inline]] static void encodeByTokens(RunScan& scan, Tokens& tokens, std::uint32_t base,
                                                      const Window& w) {
        const std::uint8_t* const window = scan.bytes + base;
        fillFirsts(tokens, window, w.ends, scan.stretchStart == base);
        emitWindowTokens<63>(scan, base, w.ends, tokens.widths,
                             [&](std::uint8_t* out, std::uint32_t k, std::int32_t previous) {
                                 out[0] = static_cast<std::uint8_t>(tokens.firsts[k] - previous);
                                 out[1] = window[k];
                             });
    }

    [[gnu::always_inline]] static void encodeWide(RunScan& scan, std::uint32_t base, const Window& w) {
        for (std::uint32_t k = 0; k < 64; k += 8) {
            encode8(scan, base + k, static_cast<std::uint32_t>(w.ends >> k & 0xFF));
        }
    }
};

}  // namespace

void decodeSpanPortable(InputStream& input, std::uint8_t* into, std::uint32_t length) {
    decodeSpan<Words>(input, into, length);
}

void encodePlaneLinePortable(OutputStream& output, const std::uint8_t* bytes, std::uint32_t length) {
    encodePlaneLineByWindows<WordWindows>(output, bytes, length);
}

constexpr StreamKernels kStreamKernels = {kLevel, decodeSpanPortable, encodePlaneLinePortable};

}  // namespace kestrane::KESTRANE_LEVEL
