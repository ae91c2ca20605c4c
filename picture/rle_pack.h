// How the encoders with a byte shuffle (ssse3, avx2, neon) pack the bytes
// they keep: a table of shuffles by 8-bit mask and the packing of 16 bytes,
// written once over the level's shuffle. Included only by those level files,
// in their level's namespace.
#pragma once

#include <cstdint>
#include <cstring>

#include "simd/byte_shuffle.h"
#include "simd/lanes.h"
#include "simd/level.h"

namespace kestrane::KESTRANE_LEVEL {

// For each 8-bit mask, the positions of its set bits, lowest first, as the
// byte indices of a shuffle that packs those bytes together; and its bits.
struct PackTables {
    std::uint64_t indices[256];
    std::uint8_t bitCount[256];
};

constexpr PackTables packTables = [] {
    PackTables t{};
    for (std::uint32_t mask = 0; mask < 256; ++mask) {
        std::uint32_t packed = 0;
        for (std::uint32_t bit = 0; bit < 8; ++bit) {
            if ((mask >> bit & 1) != 0) t.indices[mask] |= std::uint64_t{bit} << (8 * packed++);
        }
        t.bitCount[mask] = static_cast<std::uint8_t>(packed);
    }
    return t;
}();

// Writes the bytes of `pairs` whose bit in `keep` is set, in order; may
// write garbage up to 16 bytes past the start.
[[gnu::always_inline]] inline std::uint8_t* packBytes(std::uint8_t* out, Bytes16 pairs, std::uint32_t keep) {
    const std::uint32_t low = keep & 0xFF;
    const std::uint32_t high = keep >> 8 & 0xFF;
    const Lanes128 indices = {packTables.indices[low], packTables.indices[high] + 0x0808080808080808ull};
    const Bytes16 packed = shuffleBytes(pairs, reinterpret_cast<Bytes16>(indices));
    const Lanes128 words = reinterpret_cast<Lanes128>(packed);
    // Elements by value: not every compiler takes the address of a vector's element.
    const std::uint64_t first = words[0];
    const std::uint64_t second = words[1];
    std::memcpy(out, &first, 8);
    out += packTables.bitCount[low];
    std::memcpy(out, &second, 8);
    return out + packTables.bitCount[high];
}

}  // namespace kestrane::KESTRANE_LEVEL
