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
