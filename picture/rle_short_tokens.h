// A window of tokens whose runs are at most 4 bytes long, bytes standing for
// themselves among them, as photographs give them, by byte shuffles: for the
// levels with SSSE3. Included only by their files, in their level's
// namespace.
#pragma once

#include <tmmintrin.h>

#include <cstdint>
#include <cstring>

#include "picture/rle_loops.h"
#include "picture/rle_shuffle_tables.h"
#include "simd/level.h"

namespace kestrane::KESTRANE_LEVEL {

// Bytes 0xFF where the bits of a 16-bit mask are set.
[[gnu::always_inline]] inline __m128i bytesOfBits(std::uint32_t bits) {
    const __m128i spread = _mm_shuffle_epi8(_mm_cvtsi32_si128(static_cast<int>(bits)),
                                            _mm_setr_epi8(0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1));
    const __m128i bit = _mm_set1_epi64x(static_cast<long long>(0x8040201008040201ull));
    return _mm_cmpeq_epi8(_mm_and_si128(spread, bit), bit);
}

// The decoded bytes of the 64 bytes at `from` into `into`, which has room
// for 144 bytes; `counts` marks their count bytes. A count byte in the last
// place gives nothing here: its run is the next window's. The first byte is
// the byte of a run when the window before ended with its count byte:
// `carriedBytes` and `carriedCounts` hold the last 16 bytes of the window
// before and 0xFF at its count bytes (zero before a window that starts a
// token), and take this window's when it gives its bytes. Returns the bytes
// given, or 0 with nothing given where a run is longer than 4.
[[gnu::always_inline]] inline std::uint32_t expandShortTokensAfter(const std::uint8_t* from, std::uint64_t counts,
                                                                   std::uint8_t* into, __m128i& carriedBytes,
                                                                   __m128i& carriedCounts) {
    // Count bytes C5 and above: runs longer than 4.
    const __m128i longest = _mm_set1_epi8(static_cast<char>(kRunMarker + 4));
    std::uint64_t longRuns = 0;
    for (std::uint32_t k = 0; k < 64; k += 16) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + k));
        const __m128i above = _mm_xor_si128(_mm_cmpeq_epi8(_mm_min_epu8(bytes, longest), bytes), _mm_set1_epi8(-1));
        longRuns |= static_cast<std::uint64_t>(_mm_movemask_epi8(above)) << k;
    }
    if ((longRuns & counts) != 0) return 0;
    alignas(16) std::uint32_t keys[16];
    const __m128i lengthBits = _mm_set1_epi8(0x3F);
    const __m128i one = _mm_set1_epi8(1);
    const __m128i pairWeights = _mm_setr_epi8(1, 5, 1, 5, 1, 5, 1, 5, 1, 5, 1, 5, 1, 5, 1, 5);
    const __m128i quadWeights = _mm_setr_epi16(1, 25, 1, 25, 1, 25, 1, 25);
    __m128i bytesBefore = carriedBytes;
    __m128i countsBefore = carriedCounts;
    for (std::uint32_t k = 0; k < 4; ++k) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + 16 * k));
        const __m128i countBytes = bytesOfBits(static_cast<std::uint32_t>(counts >> 16 * k) & 0xFFFF);
        const __m128i runBytes = _mm_alignr_epi8(countBytes, countsBefore, 15);
        const __m128i lengths = _mm_and_si128(_mm_alignr_epi8(bytes, bytesBefore, 15), lengthBits);
        const __m128i repeats =
            _mm_or_si128(_mm_and_si128(runBytes, lengths), _mm_andnot_si128(_mm_or_si128(countBytes, runBytes), one));
        _mm_store_si128(reinterpret_cast<__m128i*>(keys + 4 * k),
                        _mm_madd_epi16(_mm_maddubs_epi16(repeats, pairWeights), quadWeights));
        bytesBefore = bytes;
        countsBefore = countBytes;
    }
    carriedBytes = bytesBefore;
    carriedCounts = countsBefore;
    return expandGroups(from, keys, into, [](std::uint8_t* out, std::uint32_t groupBytes, const std::uint8_t* indices) {
        const __m128i group = _mm_cvtsi32_si128(static_cast<int>(groupBytes));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out),
                         _mm_shuffle_epi8(group, _mm_load_si128(reinterpret_cast<const __m128i*>(indices))));
    });
}

// The same for 64 bytes at `from` that start a token.
[[gnu::always_inline]] inline std::uint32_t expandShortTokens(const std::uint8_t* from, std::uint64_t counts,
                                                              std::uint8_t* into) {
    __m128i bytesBefore = _mm_setzero_si128();
    __m128i countsBefore = _mm_setzero_si128();
    return expandShortTokensAfter(from, counts, into, bytesBefore, countsBefore);
}

// For each set of eight flags: the places of the set ones, packed to the
// front, and how many there are.
struct PackIndices {
    alignas(8) std::uint8_t places[256][8];
    std::uint8_t count[256];
};

constexpr PackIndices packIndices = [] {
    PackIndices t{};
    for (std::uint32_t flags = 0; flags < 256; ++flags) {
        std::uint32_t p = 0;
        for (std::uint32_t k = 0; k < 8; ++k) {
            if ((flags >> k & 1) != 0) t.places[flags][p++] = static_cast<std::uint8_t>(k);
        }
        t.count[flags] = static_cast<std::uint8_t>(p);
    }
    return t;
}();

// The 16 bytes of `bytes` whose bits of `keep` are set, packed into `out`,
// which has room for 16 bytes; returns the end of those given.
[[gnu::always_inline]] inline std::uint8_t* packKept(std::uint8_t* out, __m128i bytes, std::uint32_t keep) {
    const std::uint32_t low = keep & 0xFF;
    const std::uint32_t high = keep >> 8 & 0xFF;
    const __m128i lowPlaces = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(packIndices.places[low]));
    const __m128i highPlaces = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(packIndices.places[high]));
    const __m128i places = _mm_add_epi8(_mm_unpacklo_epi64(lowPlaces, highPlaces),
                                        _mm_setr_epi8(0, 0, 0, 0, 0, 0, 0, 0, 8, 8, 8, 8, 8, 8, 8, 8));
    const __m128i packed = _mm_shuffle_epi8(bytes, places);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out), packed);
    out += packIndices.count[low];
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out), _mm_srli_si128(packed, 8));
    return out + packIndices.count[high];
}

// Where the window's bytes of C0 and above are: count bytes C0 (runs of
// none), C2 (runs of two) and C3 up (longer runs), and any byte from C0 up.
struct MarkedBytes {
    std::uint64_t empty = 0;
    std::uint64_t two = 0;
    std::uint64_t longer = 0;
    std::uint64_t high = 0;
};

[[gnu::always_inline]] inline MarkedBytes markBytes(const std::uint8_t* from) {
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

// Windows of 64 bytes one after the other from `next`, which starts a token,
// while the line has room for 144 bytes. A window always takes 64 bytes:
// so no window waits for where the one before ended. One of runs of at most
// two bytes, as a noisy photograph gives them, goes by packing: a run of two
// also puts its byte in its count byte's place, a run of one keeps its byte
// alone, a run of none nothing; a count byte in the last place takes its
// byte from the next window's first, which then stands for the rest of the
// run. One of runs of at most four by expandShortTokensAfter, a count byte
// in its last place leaving its run to the next window. Returns false with
// nothing done when the first window cannot be taken; else `next` is left
// at a token.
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
    __m128i bytesBefore = _mm_setzero_si128();
    __m128i countsBefore = _mm_setzero_si128();
    while (blockEnd - from > 64 && lineEnd - out >= 144) {
        const MarkedBytes m = markBytes(from);
        const std::uint64_t high = m.high & ~static_cast<std::uint64_t>(carry != Carry::none);
        const std::uint64_t starts = high & ~(high << 1);
        // Sequences from an odd place: the carry of adding their first bit runs through them.
        const std::uint64_t oddSequences = high & ~(high + (starts & ~kEvenBits));
        const std::uint64_t counts = (oddSequences & ~kEvenBits) | (high & ~oddSequences & kEvenBits);
        // Runs alone go faster eight at a time, as the line's loop takes them.
        const bool runsAlone = (~(counts | counts << 1) & ~static_cast<std::uint64_t>(carry != Carry::none)) == 0;
        if (!runsAlone && carry != Carry::expanded && (counts & m.longer) == 0) {
            const std::uint64_t two = counts & m.two;
            const std::uint64_t runBytes = counts << 1 | static_cast<std::uint64_t>(carry == Carry::packed);
            const std::uint64_t emptyRuns =
                (counts & m.empty) << 1 | static_cast<std::uint64_t>(carry == Carry::packed && packedLength == 0);
            const std::uint64_t keep = ((~counts | two) & ~emptyRuns) | (runBytes & ~emptyRuns);
            for (std::uint32_t k = 0; k < 64; k += 16) {
                const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + k));
                const __m128i after = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + k + 1));
                const __m128i takeAfter = bytesOfBits(static_cast<std::uint32_t>(two >> k) & 0xFFFF);
                const __m128i values =
                    _mm_or_si128(_mm_and_si128(takeAfter, after), _mm_andnot_si128(takeAfter, bytes));
                out = packKept(out, values, static_cast<std::uint32_t>(keep >> k) & 0xFFFF);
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
        if (carry == Carry::none) {
            bytesBefore = _mm_setzero_si128();
            countsBefore = _mm_setzero_si128();
        }
        if (runsAlone) break;
        const std::uint32_t given = expandShortTokensAfter(from, counts, out, bytesBefore, countsBefore);
        if (given == 0) break;
        out += given;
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
