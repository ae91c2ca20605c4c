// The loops that every level's run-length kernels share, written once over a
// level's few primitives (a vector of bytes, where in 64 bytes the bytes of
// C0 and above lie, where in 64 bytes of a line stretches of equal bytes
// end). Included only by the level files, each of which compiles them with
// its own instructions, in its level's namespace (simd/level.h).
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

#include "console/console.h"
#include "console/messages.h"
#include "picture/decoder.h"
#include "picture/encoder.h"
#include "picture/rle_kernels.h"
#include "simd/byte_vectors.h"
#include "simd/level.h"

namespace kestrane::KESTRANE_LEVEL {

constexpr std::uint64_t kEvenBits = 0x5555555555555555ull;
constexpr std::uint64_t kByteLowBits = 0x0101010101010101ull;
constexpr std::uint64_t kByteTopBits = 0x8080808080808080ull;
constexpr std::uint64_t kEvenByteTops = 0x0080008000800080ull;

// Bit scans of our own: the standard library's, compiled into a level's file
// with its target flags, could be chosen by the linker for every file.
[[gnu::always_inline]] inline std::uint32_t trailingZeros(std::uint64_t bits) {
    return bits == 0 ? 64 : static_cast<std::uint32_t>(__builtin_ctzll(bits));
}

[[gnu::always_inline]] inline std::uint32_t leadingZeros(std::uint64_t bits) {
    return bits == 0 ? 64 : static_cast<std::uint32_t>(__builtin_clzll(bits));
}

// The set bits of `bits`, without the processor's bit count, which the
// portable and sse2 levels may lack.
[[gnu::always_inline]] inline std::uint32_t bitCount(std::uint64_t bits) {
    bits -= bits >> 1 & 0x5555555555555555ull;
    bits = (bits & 0x3333333333333333ull) + (bits >> 2 & 0x3333333333333333ull);
    bits = (bits + (bits >> 4)) & 0x0F0F0F0F0F0F0F0Full;
    return static_cast<std::uint32_t>(bits * kByteLowBits >> 56);
}

// Bit 7 of each byte of `word` into one byte: byte j gives bit j.
[[gnu::always_inline]] inline std::uint32_t gatherTopBits(std::uint64_t word) {
    return static_cast<std::uint32_t>(((word & kByteTopBits) >> 7) * 0x0102040810204080ull >> 56);
}

// Eight bytes from memory as one word, the first byte in the lowest bits.
[[gnu::always_inline]] inline std::uint64_t loadWord(const std::uint8_t* from) {
    std::uint64_t word;
    std::memcpy(&word, from, sizeof word);
    if constexpr (std::endian::native == std::endian::big) word = __builtin_bswap64(word);
    return word;
}

// Bit 7 of each byte of C0 and above: the count bytes' two top bits.
[[gnu::always_inline]] inline std::uint64_t countTopBits(std::uint64_t word) {
    return word & word << 1 & kByteTopBits;
}

// The lengths less one of the four runs in the eight bytes at `from`, each
// in the low byte of a 16-bit field: pairs of count byte and byte. A length
// of 0 borrows, leaving its byte 0xFF.
constexpr std::uint64_t kPairCounts = 0x003F003F003F003Full;
constexpr std::uint64_t kPairOnes = 0x0001000100010001ull;
[[gnu::always_inline]] inline std::uint64_t pairLengthsLessOne(const std::uint8_t* from) {
    return (loadWord(from) & kPairCounts) - kPairOnes;
}

// Bits 3 .. 7 of each length less one: set for a length of 0 or above 8.
constexpr std::uint64_t kPairCountsAboveSeven = 0x00F800F800F800F8ull;

// `count` bytes from `from` in whole stores of the level's vector; the last
// store may pass them by less than a vector.
template <typename P>
[[gnu::always_inline]] inline void copyWhole(std::uint8_t* into, const std::uint8_t* from, std::uint32_t count) {
    std::uint32_t k = 0;
    do {
        typename P::Bytes bytes;
        std::memcpy(&bytes, from + k, sizeof bytes);
        std::memcpy(into + k, &bytes, sizeof bytes);
        k += sizeof bytes;
    } while (k < count);
}

// Words go eight to every run, 64 bytes whatever its length: cheaper than a
// branch on the length. The line has room for them wherever a run is stored.
template <typename P>
[[gnu::always_inline]] inline void fillWhole(std::uint8_t* into, std::uint8_t value, std::uint32_t count) {
    const typename P::Bytes bytes = P::broadcast(value);
    if constexpr (sizeof bytes == 8) {
        for (std::uint32_t k = 0; k < 64; k += 8) std::memcpy(into + k, &bytes, 8);
        return;
    }
    std::uint32_t k = 0;
    do {
        std::memcpy(into + k, &bytes, sizeof bytes);
        k += sizeof bytes;
    } while (k < count);
}

// The count bytes among 64 bytes whose first starts a token, from `high`, the
// bytes of C0 and above: in each sequence of those, one in two from its
// first, a sequence that follows a byte below C0 starting a token.
[[gnu::always_inline]] inline std::uint64_t countBytesOf(std::uint64_t high) {
    const std::uint64_t starts = high & ~(high << 1);
    // Sequences from an odd place: the carry of adding their first bit runs through them.
    const std::uint64_t oddSequences = high & ~(high + (starts & ~kEvenBits));
    return (oddSequences & ~kEvenBits) | (high & ~oddSequences & kEvenBits);
}

// The tokens of the 64 bytes at `next`, which start a token, while the line
// has room for a token's bytes and the stores that pass them. Returns false,
// with nothing done, when the window holds runs alone: those go faster one
// after the other, as the line's loop takes them.
// The count bytes are found by their places alone: in each sequence of bytes
// from C0 up, one in two from its first, a sequence that follows a byte below
// C0 starting a token. Each literal sequence and each run is stored whole, the
// later stores overwriting what passes it.
template <typename P>
[[gnu::always_inline]] inline bool decodeWindow(const std::uint8_t*& next, std::uint8_t*& into,
                                                const std::uint8_t* lineEnd) {
    const std::uint8_t* const from = next;
    std::uint64_t counts = countBytesOf(P::highBytes(from));
    // A count byte in the last place has its byte beyond the window.
    const std::uint32_t taken = 64 - static_cast<std::uint32_t>(counts >> 63);
    const std::uint64_t inWindow = ~0ull >> (64 - taken);
    const std::uint64_t allCounts = counts;
    counts &= inWindow;
    if ((~(counts | counts << 1) & inWindow) == 0) return false;
    if constexpr (P::kShortTokens) {
        if (lineEnd - into >= 144) {
            if (const std::uint32_t given = P::shortTokens(from, allCounts, into); given != 0) {
                next = from + taken;
                into += given;
                return true;
            }
        }
    }
    std::uint8_t* out = into;
    std::uint32_t at = 0;
    // A token gives at most 62 literals and 63 run bytes.
    auto token = [&] {
        const auto k = trailingZeros(counts);
        counts &= counts - 1;
        const std::uint32_t runLength = from[k] & 0x3F;
        if constexpr (P::kTokenStores) {
            // A token of at most a vector's literals and 64 bytes in all, in
            // two stores: the literals and the run's start, then its rest.
            if (k - at <= sizeof(typename P::Bytes) && k - at + runLength <= 2 * sizeof(typename P::Bytes)) {
                P::storeToken(out, from + at, k - at, from[k + 1]);
                out += k - at + runLength;
                at = k + 2;
                return;
            }
        }
        copyWhole<P>(out, from + at, k - at);
        out += k - at;
        fillWhole<P>(out, from[k + 1], runLength);
        out += runLength;
        at = k + 2;
    };
    const std::uint8_t* const lastTokenStart = lineEnd - 128;
    while (counts != 0 && out <= lastTokenStart) token();
    if (counts == 0 && lineEnd - out >= 64) {
        copyWhole<P>(out, from + at, taken - at);
        out += taken - at;
        at = taken;
    }
    next = from + at;
    into = out;
    return true;
}

// How many of the first `limit` bytes at `from`, the first of which is below
// 0xC0, stand for themselves; copies them to `into`. Eight at a time while
// the first `limit` bytes have them.
[[gnu::always_inline]] inline std::uint32_t copyLiterals(const std::uint8_t* from, std::uint8_t* into,
                                                         std::uint32_t limit) {
    std::uint32_t taken = 0;
    for (; taken + 8 <= limit; taken += 8) {
        const std::uint64_t word = loadWord(from + taken);
        std::memcpy(into + taken, from + taken, 8);
        if (const std::uint64_t counts = countTopBits(word); counts != 0) {
            return taken + trailingZeros(counts) / 8;
        }
    }
    while (taken < limit && from[taken] < kRunMarker) {
        into[taken] = from[taken];
        ++taken;
    }
    return taken;
}

// The stream's position and the carried run live in locals while a line is
// decoded, and go back to the stream around each refill and at the end:
// stores into the line may alias anything. Where the block has 64 bytes and
// the line room, the level's window takes them at once; runs alone, whose
// pair is in the block and whose line has room, are stored whole one after
// the other; the rest, near the end of a block or a line, a token at a time.
template <typename P>
[[gnu::always_inline]] inline void decodeSpan(InputStream& input, std::uint8_t* into, std::uint32_t length) {
    std::uint32_t counter = length;
    if (input.carriedCount != 0) {
        std::uint32_t stored = input.carriedCount < counter ? input.carriedCount : counter;
        std::memset(into, input.carriedValue, stored);
        into += stored;
        counter -= stored;
        input.carriedCount -= stored;
    }
    std::uint8_t* const lineEnd = into + counter;
    const std::uint8_t* next = input.buffer + input.cursor;
    const std::uint8_t* blockEnd = next + input.left;
    std::uint32_t carriedCount = input.carriedCount;
    std::uint8_t carriedValue = input.carriedValue;
    bool tryEqualRuns = true;
    [[maybe_unused]] const std::uint8_t* windowsFrom = next;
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
        windowsFrom = next;
    };
    while (into != lineEnd) {
        if (next == blockEnd) refill();
        // A level may take windows one after the other first (`P::kWindows`);
        // where they cannot take the bytes, not again for the next 256.
        if constexpr (requires { requires P::kWindows; }) {
            if (next >= windowsFrom) {
                if (P::windows(next, into, lineEnd, blockEnd)) {
                    carriedCount = 0;
                    continue;
                }
                windowsFrom = next + 256;
            }
        }
        if (blockEnd - next >= 64 && lineEnd - into >= 128 && P::window(next, into, lineEnd)) {
            carriedCount = 0;
            continue;
        }
        if (*next < kRunMarker) {
            const std::ptrdiff_t lineLeft = lineEnd - into;
            const std::ptrdiff_t blockLeft = blockEnd - next;
            auto limit = static_cast<std::uint32_t>(lineLeft < blockLeft ? lineLeft : blockLeft);
            std::uint32_t taken = copyLiterals(next, into, limit);
            into += taken;
            next += taken;
            continue;
        }
        if (blockEnd - next >= 2 && lineEnd - into >= 64) {
            do {
                // Eight runs, their count bytes in the even places, at once
                // where the line has room for them: short ones by the level's
                // shuffles; after eight that the shuffles cannot take, the
                // next eight without a try.
                if (blockEnd - next >= 16 && lineEnd - into >= 8 * 64 + 64 &&
                    (countTopBits(loadWord(next)) & countTopBits(loadWord(next + 8)) & kEvenByteTops) ==
                        kEvenByteTops) {
                    if constexpr (P::kEqualRuns) {
                        if (tryEqualRuns) {
                            if (const std::uint32_t given = P::equalRuns(next, into); given != 0) {
                                into += given;
                                next += 16;
                                continue;
                            }
                        }
                        tryEqualRuns = !tryEqualRuns;
                    }
                    // Eight runs of at most 8 bytes: one word each.
                    if (((pairLengthsLessOne(next) | pairLengthsLessOne(next + 8)) & kPairCountsAboveSeven) == 0) {
                        for (std::uint32_t k = 0; k < 16; k += 2) {
                            const std::uint64_t word = kByteLowBits * next[k + 1];
                            std::memcpy(into, &word, sizeof word);
                            into += next[k] & 0x3F;
                        }
                        next += 16;
                        continue;
                    }
                    for (std::uint32_t k = 0; k < 16; k += 2) {
                        const std::uint32_t runLength = next[k] & 0x3F;
                        fillWhole<P>(into, next[k + 1], runLength);
                        into += runLength;
                    }
                    next += 16;
                    continue;
                }
                const std::uint32_t runLength = *next & 0x3F;
                fillWhole<P>(into, next[1], runLength);
                into += runLength;
                next += 2;
            } while (blockEnd - next >= 2 && lineEnd - into >= 64 && *next >= kRunMarker);
            carriedCount = 0;
            continue;
        }
        // A run at the end of the block or near the end of the line.
        std::uint32_t count = *next++ & 0x3F;
        if (next == blockEnd) refill();
        std::uint8_t value = *next++;
        const auto lineLeft = static_cast<std::uint32_t>(lineEnd - into);
        std::uint32_t stored = count < lineLeft ? count : lineLeft;
        std::memset(into, value, stored);
        into += stored;
        // What the line could not take starts the next line.
        carriedCount = count - stored;
        carriedValue = value;
    }
    keepState();
}

// ---- Encoding ---------------------------------------------------------------

// The line being encoded and where its output goes: the block's end lives in
// `out`, back in the stream at the end of the line.
struct RunScan {
    OutputStream& output;
    const std::uint8_t* bytes;
    std::uint8_t* out;
    std::uint32_t stretchStart = 0;  // first byte of the stretch not yet written
};

// After a vector step, which may have stored up to kBlockSlack bytes past
// the block's end: a full block is written and what lies behind it starts
// the next one.
[[gnu::always_inline]] inline std::uint8_t* settleBlockEnd(OutputStream& output, std::uint8_t* out) {
    std::uint8_t* const blockEnd = output.buffer + kBlockSize;
    if (out < blockEnd) [[likely]]
        return out;
    const auto over = static_cast<std::uint32_t>(out - blockEnd);
    writeBlock(output);
    std::memcpy(output.buffer, blockEnd, over);
    return output.buffer + over;
}

// `step` four times a round while `ends`, which each step uses up, has bits
// left: the steps past the last bit must do nothing, and a round's end is
// then as foreseeable as the number of bits.
template <typename Step>
[[gnu::always_inline]] inline void stepByFours(const std::uint64_t& ends, Step step) {
    while (ends != 0) {
        step();
        step();
        step();
        step();
    }
}

// Each stretch ending at a set bit of `ends` (bit k for byte `base` + k)
// becomes whole runs of 63 and the rest, the rest of one byte below 0xC0
// that byte alone: exactly what taking one run of at most 63 after the
// other gives. Only the first stretch, which may have begun before these 64
// bytes, can pass 63 bytes. The others are written without a branch on their
// kind, four to a round, a round's steps past the last end writing nothing:
// a round's end is then as foreseeable as the number of stretches. Their
// bytes, at most 128, may pass the block's end into the room behind it.
[[gnu::always_inline]] inline void emitStretches(RunScan& scan, std::uint32_t base, std::uint64_t ends) {
    if (ends == 0) return;
    std::uint8_t* out = scan.out;
    const std::uint32_t first = base + trailingZeros(ends);
    ends &= ends - 1;
    const std::uint32_t firstCount = first + 1 - scan.stretchStart;
    const std::uint8_t firstValue = scan.bytes[first];
    if (firstCount > kLongestRun) {
        out = emitLongStretch(scan.output, out, firstValue, firstCount);
    } else {
        const bool alone = firstCount == 1 && firstValue < kRunMarker;
        out[0] = alone ? firstValue : static_cast<std::uint8_t>(kRunMarker + firstCount);
        out[1] = firstValue;
        out += 2 - static_cast<std::uint32_t>(alone);
    }
    std::uint32_t stretchStart = first + 1;
    std::uint8_t unused[2];
    auto step = [&] {
        const bool some = ends != 0;
        const std::uint32_t last = base + (trailingZeros(ends) & 63);
        ends &= ends - 1;
        const std::uint32_t count = last + 1 - stretchStart;
        const std::uint8_t value = scan.bytes[last];
        const bool alone = count == 1 && value < kRunMarker;
        std::uint8_t* into = some ? out : unused;
        into[0] = alone ? value : static_cast<std::uint8_t>(kRunMarker + count);
        into[1] = value;
        out += some ? 2 - static_cast<std::uint32_t>(alone) : 0;
        stretchStart = some ? last + 1 : stretchStart;
    };
    stepByFours(ends, step);
    scan.out = settleBlockEnd(scan.output, out);
    scan.stretchStart = stretchStart;
}

// The tokens of one 64-byte window's stretch ends, laid out by a vector
// level so that each end costs two loads and a store. At place k, for a
// stretch ending at byte k: the count byte C0 + k and the byte, or for a
// lone byte below C0 that byte + k - 1; and the bytes its token keeps.
// Less the place of the end before it, the first byte is the token's: the
// count byte of the stretch's length, or the lone byte, whose word's second
// byte the next token overwrites. Place 64 keeps nothing.
struct WindowTokens {
    alignas(32) std::uint8_t widths[96];
    alignas(32) std::uint16_t words[80];
};

// The places of a window's bytes, and those less one.
struct WindowPlaces {
    alignas(32) std::uint8_t place[64];
    alignas(32) std::uint8_t placeLessOne[64];
};

constexpr WindowPlaces windowPlaces = [] {
    WindowPlaces t{};
    for (std::uint32_t j = 0; j < 64; ++j) {
        t.place[j] = static_cast<std::uint8_t>(j);
        t.placeLessOne[j] = static_cast<std::uint8_t>(j - 1);
    }
    return t;
}();

// The tokens of the bytes of one vector from place `at` of the window;
// `endsBefore` marks the bytes whose byte before ends a stretch.
template <typename V>
[[gnu::always_inline]] inline void fillTokens(WindowTokens& tokens, std::uint32_t at, V these, V ends, V endsBefore) {
    V place;
    V placeLessOne;
    std::memcpy(&place, windowPlaces.place + at, sizeof place);
    std::memcpy(&placeLessOne, windowPlaces.placeLessOne + at, sizeof placeLessOne);
    const V high = reinterpret_cast<V>(these >= kRunMarker);
    const V alone = ends & endsBefore & ~high;
    const V firsts = selectBytes(alone, these + placeLessOne, place + kRunMarker);
    const V widths = alone + 2;
    std::memcpy(tokens.widths + at, &widths, sizeof widths);
    const V firstHalf = interleaveLow(firsts, these);
    const V secondHalf = interleaveHigh(firsts, these);
    std::memcpy(tokens.words + at, &firstHalf, sizeof firstHalf);
    std::memcpy(tokens.words + at + sizeof(V) / 2, &secondHalf, sizeof secondHalf);
}

[[gnu::always_inline]] inline void clearPastLastPlace(WindowTokens& tokens) {
    tokens.words[64] = 0;
    tokens.widths[64] = 0;
}

// The stretches ending at the set bits of `ends`, each end's token written
// by `putToken(out, k, previous)` from the window's layout of tokens, which
// gives the bytes each keeps in `widths`. A first stretch that passes 63
// bytes goes through emitLongStretch; the others are written four to a
// round, the steps past the last end keeping nothing. Taken for at most
// `kMostEnds` ends, whose bytes and the two a token may store past them stay
// within the room behind the block.
template <std::uint32_t kMostEnds, typename PutToken>
[[gnu::always_inline]] inline void emitWindowTokens(RunScan& scan, std::uint32_t base, std::uint64_t ends,
                                                    const std::uint8_t* widths, PutToken putToken) {
    static_assert(2 * kMostEnds + 2 <= kBlockSlack);
    if (ends == 0) return;
    std::uint8_t* out = scan.out;
    const std::uint32_t stretchStart = base + 64 - leadingZeros(ends);
    auto previous = static_cast<std::int32_t>(scan.stretchStart - base) - 1;
    const std::uint32_t first = trailingZeros(ends);
    if (static_cast<std::int32_t>(first) - previous > static_cast<std::int32_t>(kLongestRun)) {
        out = emitLongStretch(scan.output, out, scan.bytes[base + first],
                              static_cast<std::uint32_t>(static_cast<std::int32_t>(first) - previous));
        previous = static_cast<std::int32_t>(first);
        ends &= ends - 1;
    }
    auto step = [&] {
        const std::uint32_t k = trailingZeros(ends);
        ends &= ends - 1;
        putToken(out, k, previous);
        out += widths[k];
        previous = static_cast<std::int32_t>(k);
    };
    stepByFours(ends, step);
    scan.out = settleBlockEnd(scan.output, out);
    scan.stretchStart = stretchStart;
}

// The same from the vector levels' words.
template <std::uint32_t kMostEnds>
[[gnu::always_inline]] inline void emitWindowTokens(RunScan& scan, std::uint32_t base, std::uint64_t ends,
                                                    const WindowTokens& tokens) {
    static_assert(std::endian::native == std::endian::little, "a token's count byte is its word's low byte");
    emitWindowTokens<kMostEnds>(scan, base, ends, tokens.widths,
                                [&](std::uint8_t* out, std::uint32_t k, std::int32_t previous) {
                                    const auto word = static_cast<std::uint16_t>(tokens.words[k] - previous);
                                    std::memcpy(out, &word, sizeof word);
                                });
}

[[gnu::always_inline]] inline void finishScan(RunScan& scan) {
    scan.output.cursor = static_cast<std::uint32_t>(scan.out - scan.output.buffer);
    scan.output.room = kBlockSize - scan.output.cursor;
}

// Bit k: byte `base` + k of the line ends a stretch of equal bytes, as the
// byte after it differs or the line ends there. Eight bytes against the
// eight after them while the line has those, then one by one.
[[gnu::always_inline]] inline std::uint64_t stretchEndsByWords(const std::uint8_t* bytes, std::uint32_t base,
                                                               std::uint32_t length, std::uint32_t k = 0) {
    std::uint64_t ends = 0;
    for (; k < 64 && base + k + 8 < length; k += 8) {
        const std::uint64_t differ = loadWord(bytes + base + k) ^ loadWord(bytes + base + k + 1);
        // Bit 7 of each byte that is not 0.
        const std::uint64_t nonzero = (((differ & ~kByteTopBits) + ~kByteTopBits) | differ) & kByteTopBits;
        ends |= static_cast<std::uint64_t>(gatherTopBits(nonzero)) << k;
    }
    for (; k < 64 && base + k < length; ++k) {
        const std::uint32_t i = base + k;
        if (i + 1 == length || bytes[i] != bytes[i + 1]) ends |= std::uint64_t{1} << k;
    }
    return ends;
}

// The line's last bytes, up to 64, whose last ends a stretch, one by one:
// `tailEnds(bytes, base, length)` gives their stretch ends.
template <typename TailEnds>
[[gnu::always_inline]] inline void emitLastStretches(RunScan& scan, std::uint32_t base, std::uint32_t length,
                                                     TailEnds tailEnds) {
    for (; base < length; base += 64) emitStretches(scan, base, tailEnds(scan.bytes, base, length));
}

// The last window of the levels whose window policies find no faster way to
// its stretch ends than words.
struct LastWindowByWords {
    [[gnu::always_inline]] static void lastWindow(RunScan& scan, std::uint32_t base, std::uint32_t length) {
        emitLastStretches(scan, base, length, [](const std::uint8_t* line, std::uint32_t at, std::uint32_t end) {
            return stretchEndsByWords(line, at, end);
        });
    }
};

// The encoder's line, at every level: 64 bytes a step while the line has a
// byte after them, then its last bytes by `W::lastWindow(scan, base,
// length)`. The level's window policy `W` finds the stretch ends of 64 bytes
// (`W::findEnds(bytes, base, length)` gives a `W::Window`, whose `ends` has
// bit k for byte `base` + k) and counts them (`W::countEnds`); fewer than
// `W::kOneByOneBelow` go one by one, fewer than `W::kTokensBelow` from the
// window's tokens (`W::encodeByTokens(scan, tokens, base, window)`, with the
// line's `W::Tokens`, set up by `W::clearTokens`), the most by the level's
// wide step (`W::encodeWide(scan, base, window)`). A bound of 0: the level
// goes without that way.
template <class W>
[[gnu::always_inline]] inline void encodePlaneLineByWindows(OutputStream& output, const std::uint8_t* bytes,
                                                            std::uint32_t length) {
    RunScan scan{output, bytes, output.buffer + output.cursor};
    typename W::Tokens tokens;
    W::clearTokens(tokens);
    std::uint32_t base = 0;
    for (; base + 64 < length; base += 64) {
        const typename W::Window window = W::findEnds(bytes, base, length);
        // 64 bytes of one stretch, to be written when it ends.
        if (window.ends == 0) continue;
        [[maybe_unused]] const std::uint32_t endCount = W::countEnds(window.ends);
        if constexpr (W::kOneByOneBelow > 0) {
            if (endCount < W::kOneByOneBelow) {
                emitStretches(scan, base, window.ends);
                continue;
            }
        }
        if constexpr (W::kTokensBelow > 0) {
            if (endCount < W::kTokensBelow) {
                W::encodeByTokens(scan, tokens, base, window);
                continue;
            }
        }
        W::encodeWide(scan, base, window);
    }
    W::lastWindow(scan, base, length);
    finishScan(scan);
}

// The window policy of the levels of 16-byte vectors (sse2, ssse3, neon):
// the stretch ends of four vectors found at once (`Steps::of(ends)` gives
// their bits, byte k of vector j bit 16 j + k; `Steps::belowMarker(v)`
// whether every byte lies below C0); the fewest go one by one, more from the
// window's tokens, the most sixteen bytes at a time by the level's own
// `Steps::step16(scan, base, these, ends, endBits)`. `Steps::tailEnds(bytes,
// base, length)` gives the stretch ends of the last step. 64 bytes with 5 to
// `Steps::kFewest` - 1 stretch ends, `kFewest` at most 64, go from the
// window's tokens.
template <class Steps>
struct Windows16 {
    static_assert(Steps::kFewest <= 64);
    struct Window {
        Bytes16 these[4];
        Bytes16 endFlags[4];
        std::uint64_t ends;
    };
    using Tokens = WindowTokens;
    // Laying out the tokens of four vectors costs more than a few ends save.
    static constexpr std::uint32_t kOneByOneBelow = 5;
    static constexpr std::uint32_t kTokensBelow = Steps::kFewest;

    [[gnu::always_inline]] static void clearTokens(Tokens& tokens) { clearPastLastPlace(tokens); }

    [[gnu::always_inline]] static Window findEnds(const std::uint8_t* bytes, std::uint32_t base, std::uint32_t) {
        Window w;
        for (std::uint32_t k = 0; k < 4; ++k) {
            Bytes16 next;
            std::memcpy(&w.these[k], bytes + base + 16 * k, 16);
            std::memcpy(&next, bytes + base + 16 * k + 1, 16);
            w.endFlags[k] = reinterpret_cast<Bytes16>(w.these[k] != next);
        }
        w.ends = Steps::of(w.endFlags);
        return w;
    }

    [[gnu::always_inline]] static std::uint32_t countEnds(std::uint64_t ends) { return bitCount(ends); }

    [[gnu::always_inline]] static void encodeByTokens(RunScan& scan, Tokens& tokens, std::uint32_t base,
                                                      const Window& w) {
        const Bytes16 zero = {};
        // The byte before the window ends a stretch when nothing is carried in.
        Bytes16 before = {static_cast<std::uint8_t>(scan.stretchStart == base ? 0xFF : 0)};
        for (std::uint32_t k = 0; k < 4; ++k) {
            // Each byte's neighbour before it, the last vector's last byte before the first.
            const Bytes16 endsBefore = __builtin_shufflevector(zero, w.endFlags[k], 15, 16, 17, 18, 19, 20, 21, 22, 23,
                                                               24, 25, 26, 27, 28, 29, 30) |
                                       before;
            fillTokens(tokens, 16 * k, w.these[k], w.endFlags[k], endsBefore);
            before = __builtin_shufflevector(w.endFlags[k], zero, 15, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16,
                                             16, 16, 16);
        }
        emitWindowTokens<Steps::kFewest - 1>(scan, base, w.ends, tokens);
    }

    [[gnu::always_inline]] static void encodeWide(RunScan& scan, std::uint32_t base, const Window& w) {
        for (std::uint32_t k = 0; k < 4; ++k) {
            const std::uint32_t at = base + 16 * k;
            const auto bits = static_cast<std::uint32_t>(w.ends >> (16 * k) & 0xFFFF);
            // Sixteen bytes below C0, each unlike the next, stand for themselves.
            if (bits == 0xFFFF && at == scan.stretchStart && Steps::belowMarker(w.these[k])) {
                std::memcpy(scan.out, &w.these[k], 16);
                scan.out = settleBlockEnd(scan.output, scan.out + 16);
                scan.stretchStart = at + 16;
                continue;
            }
            Steps::step16(scan, at, w.these[k], w.endFlags[k], bits);
        }
    }

    [[gnu::always_inline]] static void lastWindow(RunScan& scan, std::uint32_t base, std::uint32_t length) {
        emitLastStretches(scan, base, length, [](const std::uint8_t* line, std::uint32_t at, std::uint32_t end) {
            return Steps::tailEnds(line, at, end);
        });
    }
};

}  // namespace kestrane::KESTRANE_LEVEL
