// The compilers' generic vector types, the one set that every floor's kernels
// use: lanes of 64-bit words for bitwise work, lanes of bytes for byte work.
// The same source gives SSE2, AVX2, AVX-512 or NEON registers, as the file's
// instruction level allows.
#pragma once

#include <cstdint>

using Lanes128 = std::uint64_t __attribute__((vector_size(16)));
using Lanes256 = std::uint64_t __attribute__((vector_size(32)));
using Lanes512 = std::uint64_t __attribute__((vector_size(64)));

using Bytes16 = std::uint8_t __attribute__((vector_size(16)));
using Bytes32 = std::uint8_t __attribute__((vector_size(32)));
using Bytes64 = std::uint8_t __attribute__((vector_size(64)));

// Whether the processor's own registers carry the byte vectors: SSE2 on every
// x86-64, NEON on every aarch64; elsewhere the compiler takes them a byte at
// a time, slower than a table.
#if defined(__SSE2__) || defined(__ARM_NEON)
inline constexpr bool kNativeByteVectors = true;
#else
inline constexpr bool kNativeByteVectors = false;
#endif
