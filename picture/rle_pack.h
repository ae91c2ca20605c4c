// The table of the encoders that pack the bytes they keep by byte shuffles
// (ssse3, avx2, neon). Included only by those level files; internal
// linkage, as for every level file.
#pragma once

#include <cstdint>

namespace {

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

}  // namespace
