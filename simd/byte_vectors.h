// Operations on the generic byte vectors of any width (Bytes16, Bytes32,
// Bytes64) that the vector extensions give no operator for, written once
// and compiled with each level's instructions. Included by level code only,
// in its level's namespace (simd/level.h).
#pragma once

#include <cstddef>
#include <utility>

#include "simd/lanes.h"
#include "simd/level.h"

namespace kestrane::KESTRANE_LEVEL {

template <std::size_t kFrom, typename V, std::size_t... I>
[[gnu::always_inline]] inline V interleaveBytesFrom(V a, V b, std::index_sequence<I...>) {
    constexpr std::size_t n = sizeof(V);
    return __builtin_shufflevector(a, b, (I % 2 == 0 ? kFrom + I / 2 : n + kFrom + I / 2)...);
}

// Byte j of `a`, byte j of `b`, byte j + 1 of `a`, …: from the first byte
// (interleaveLow) or from the middle (interleaveHigh) on, a vector's worth.
template <typename V>
[[gnu::always_inline]] inline V interleaveLow(V a, V b) {
    return interleaveBytesFrom<0>(a, b, std::make_index_sequence<sizeof(V)>());
}

template <typename V>
[[gnu::always_inline]] inline V interleaveHigh(V a, V b) {
    return interleaveBytesFrom<sizeof(V) / 2>(a, b, std::make_index_sequence<sizeof(V)>());
}

// All bits of each byte set where `mask` has them, taken from `a` there and
// from `b` elsewhere; `mask` holds 0 or 0xFF in each byte.
template <typename V>
[[gnu::always_inline]] inline V selectBytes(V mask, V a, V b) {
    return (mask & a) | (~mask & b);
}

}  // namespace kestrane::KESTRANE_LEVEL
