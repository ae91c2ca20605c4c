// Windows of a photograph's lines one after the other, 64 bytes a step, by
// byte shuffles: for the levels with SSSE3. Included only by their files, in
// their level's namespace.
#pragma once

#include <tmmintrin.h>

#include <cstdint>

#include "picture/rle_loops.h"
#include "picture/rle_pack.h"
#include "picture/rle_short_tokens.h"
#include "simd/lanes.h"
#include "simd/level.h"

namespace kestrane::KESTRANE_LEVEL {

// Where the window's bytes of C0 and above are: count bytes C0 (runs of
// none), C2 (runs of two), C3 up (longer runs) and C5 up (runs longer than
// four), and any byte from C0 up.
struct MarkedBytes {
    std::uint64_t empty = 0;
    std::uint64_t two = 0;
    std::uint64_t longer = 0;
    std::uint64_t beyondFour = 0;
    std::uint64_t high = 0;
};

// How a level marks a window's bytes, packs what it keeps and expands its
// short runs, 16 bytes at a time: `pack(from, two, keep, out)` writes the
// bytes of the 64 at `from` whose bits in `keep` are set, each marked in
// `two` taking the byte after it, and may write up to 16 bytes past them;
// `expand(from, counts, runs, firstLength, within, out)` gives the decoded
// bytes of those marked in `within`, `counts` marking the count bytes (none
// of a run longer than four) and `runs` the runs' bytes, the first byte's
// run being `firstLength` long where it is one (as expandShortTokensAfter).
// A window ends at a run longer than four where `mark` gives `beyondFour`;
// this one leaves it empty, such windows to the line's loop: at 16 bytes a
// step the marks cost the noisy photographs more than the smooth ones gain.
struct WindowBytes16 {
    [[gnu::always_inline]] static MarkedBytes mark(const std::uint8_t* from) {
        MarkedBytes m;
        for (std::uint32_t k = 0; k < 64; k += 16) {
            const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + k));
            auto maskOf = [](__m128i flags) { return static_cast<std::uint64_t>(_mm_movemask_epi8(flags)); };
            m.empty |= maskOf(_mm_cmpeq_epi8(bytes, _mm_set1_epi8(static_cast<char>(kRunMarker)))) << k;
            m.two |= maskOf(_mm_cmpeq_epi8(bytes, _mm_set1_epi8(static_cast<char>(kRunMarker + 2)))) << k;
            const __m128i fromThree = _mm_set1_epi8(static_cast<char>(kRunMarker + 3));
            m.longer |= maskOf(_mm_cmpeq_epi8(_mm_max_epu8(bytes, fromThree), bytes)) << k;
            m.high |= maskOf(_mm_and_si128(bytes, _mm_add_epi8(bytes, bytes))) << k;
        }
        return m;
    }

    [[gnu::always_inline]] static std::uint8_t* pack(const std::uint8_t* from, std::uint64_t two, std::uint64_t keep,
                                                     std::uint8_t* out) {
        for (std::uint32_t k = 0; k < 64; k += 16) {
            const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + k));
            const __m128i after = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + k + 1));
            const __m128i takeAfter = bytesOfBits(static_cast<std::uint32_t>(two >> k) & 0xFFFF);
            const __m128i values = _mm_or_si128(_mm_and_si128(takeAfter, after), _mm_andnot_si128(takeAfter, bytes));
            out = packBytes(out, reinterpret_cast<Bytes16>(values), static_cast<std::uint32_t>(keep >> k) & 0xFFFF);
        }
        return out;
    }

    [[gnu::always_inline]] static std::uint32_t expand(const std::uint8_t* from, std::uint64_t counts,
                                                       std::uint64_t runs, std::uint32_t firstLength,
                                                       std::uint64_t within, std::uint8_t* out) {
        // The window before as its last byte: a count byte of that length, or none.
        __m128i bytesBefore = _mm_slli_si128(_mm_cvtsi32_si128(static_cast<int>(firstLength)), 15);
        __m128i countsBefore = _mm_slli_si128(_mm_cvtsi32_si128(-static_cast<int>(runs & 1)), 15);
        return expandShortTokensAfter(from, counts, out, bytesBefore, countsBefore, within);
    }
};

// Windows of 64 bytes one after the other from `next`, which starts a token,
// while the line has room for 144 bytes. A window always takes 64 bytes:
// so no window waits for where the one before ended. One of runs of at most
// two bytes, as a noisy photograph gives them, goes by packing: a run of two
// also puts its byte in its count byte's place, a run of one keeps its byte
// alone, a run of none nothing; a count byte in the last place takes its
// byte from the next window's first, which then stands for the rest of the
// run. One of runs of at most four by expandShortTokensAfter, a count byte
// in its last place leaving its run to the next window. Where `W` marks them,
// a run longer than four ends its window at its count byte: the bytes
// before it go as above, the run by four stores, and the next window starts
// after its pair.
// Returns false with nothing done when the first window cannot be taken;
// else `next` is left at a token. `W` marks and packs the windows' bytes
// (WindowBytes16 or a level's wider form), and expands its runs.
template <typename W = WindowBytes16>
[[gnu::noinline]] inline bool decodeShortTokenWindows(const std::uint8_t*& next, std::uint8_t*& into,
                                                      const std::uint8_t* lineEnd, const std::uint8_t* blockEnd) {
    // Photographs' lines: a byte that stands for itself first. Lines of runs
    // go faster by the line's loop.
    if (*next >= kRunMarker) return false;
    const std::uint8_t* from = next;
    std::uint8_t* out = into;
    // How the window's first byte is the byte of a run whose count byte ended
    // the window before: not at all, after a packed window (which gave the
    // run's first byte when it is of two), or after an expanded one.
    enum class Carry { none, packed, expanded };
    Carry carry = Carry::none;
    std::uint32_t packedLength = 0;
    while (blockEnd - from > 64 && lineEnd - out >= 144) {
        const MarkedBytes m = W::mark(from);
        // A run's byte in the first place is no count byte; the next starts a token.
        const auto carried = static_cast<std::uint64_t>(carry != Carry::none);
        const std::uint64_t allCounts = countBytesOf(m.high & ~carried);
        // The window ends at the count byte of its first run longer than four.
        const std::uint32_t longAt = trailingZeros(allCounts & m.beyondFour);
        if (longAt == 0) break;
        const std::uint64_t within = ~0ull >> (64 - longAt);
        const std::uint64_t counts = allCounts & within;
        const bool endsAtRun = longAt < 64;
        // The bytes before the run, the run and the stores that pass them.
        if (endsAtRun && lineEnd - out < 144 + 64) break;
        auto storeLongRun = [&] {
            const __m128i value = _mm_set1_epi8(static_cast<char>(from[longAt + 1]));
            for (std::uint32_t k = 0; k < 64; k += 16) _mm_storeu_si128(reinterpret_cast<__m128i*>(out + k), value);
            out += from[longAt] & 0x3F;
            from += longAt + 2;
            carry = Carry::none;
        };
        // Runs alone go faster eight at a time, as the line's loop takes them.
        const bool runsAlone = (~(counts | counts << 1) & ~carried & within) == 0;
        if (!runsAlone && carry != Carry::expanded && (counts & m.longer) == 0) {
            const std::uint64_t two = counts & m.two;
            const std::uint64_t runBytes = counts << 1 | static_cast<std::uint64_t>(carry == Carry::packed);
            const std::uint64_t emptyRuns =
                (counts & m.empty) << 1 | static_cast<std::uint64_t>(carry == Carry::packed && packedLength == 0);
            const std::uint64_t keep = (((~counts | two) & ~emptyRuns) | (runBytes & ~emptyRuns)) & within;
            out = W::pack(from, two, keep, out);
            if (endsAtRun) {
                storeLongRun();
                continue;
            }
            carry = (counts >> 63) != 0 ? Carry::packed : Carry::none;
            packedLength = from[63] & 0x3F;
            from += 64;
            continue;
        }
        // The run begun in the window before ends with its byte, the first
        // here; the window is looked at again from its second byte.
        if (carry == Carry::packed) {
            if (packedLength != 0) *out++ = *from;
            ++from;
            carry = Carry::none;
            continue;
        }
        if (runsAlone) break;
        const std::uint32_t given =
            W::expand(from, counts, counts << 1 | carried, carried != 0 ? from[-1] & 0x3Fu : 0, within, out);
        if (given == 0) break;
        out += given;
        if (endsAtRun) {
            storeLongRun();
            continue;
        }
        carry = (counts >> 63) != 0 ? Carry::expanded : Carry::none;
        from += 64;
    }
    if (from == next) return false;
    if (carry == Carry::packed && packedLength != 0) *out++ = *from;
    // A count byte that ended an expanded window starts the next token.
    next = from + (carry == Carry::packed) - (carry == Carry::expanded);
    into = out;
    return true;
}

}  // namespace kestrane::KESTRANE_LEVEL
