// The namespace of the instruction level a file is compiled for. The build
// compiles each level file with KESTRANE_LEVEL set to its level (portable,
// sse2, ssse3, avx2, avx512, neon) and that level's target flags; a level
// file and the headers of level code it includes put everything of theirs in
// kestrane::KESTRANE_LEVEL, so that every function compiled with one level's
// instructions has a name of that level alone, and the linker, keeping one
// copy of an inline function or template for the whole program, never takes
// one level's copy for another's. cmake/level_objects_check.cmake checks it.
#pragma once

#include "simd/levels.h"

#ifndef KESTRANE_LEVEL
#error "level code is compiled with KESTRANE_LEVEL set to its level"
#endif

namespace kestrane::KESTRANE_LEVEL {

inline constexpr Level kLevel = Level::KESTRANE_LEVEL;

}  // namespace kestrane::KESTRANE_LEVEL
