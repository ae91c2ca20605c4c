// The processor's instruction levels: each level a fixed set of processor
// features, listed in one place per architecture (levels_x86.cpp,
// levels_arm.cpp, levels_other.cpp, chosen by the build), asked once; and the
// level the program runs, which the KESTRANE_LEVEL environment variable, a
// test or the benchmark may lower. Every kernel of a level uses only its
// features, and every level gives the same bytes. The floor below every
// floor with kernels: it uses nothing of the program's.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <span>

// Every level of every architecture, once: the enumeration, the names, the
// namespaces of the kernel records (simd/kernel_table.h) and the tests'
// lists come from here. Ordered within one architecture: portable, sse2,
// ssse3, avx2, avx512 on x86-64; portable, neon on aarch64; portable alone
// elsewhere. X(level, ...) is given each level's name and the arguments after X.
// clang-format off
#define KESTRANE_LEVELS(X, ...) \
    X(portable, __VA_ARGS__)    \
    X(sse2, __VA_ARGS__)        \
    X(ssse3, __VA_ARGS__)       \
    X(avx2, __VA_ARGS__)        \
    X(avx512, __VA_ARGS__)      \
    X(neon, __VA_ARGS__)
// clang-format on

#define KESTRANE_LEVEL_ENUMERATOR(level, ...) level,
enum class Level : std::uint8_t { KESTRANE_LEVELS(KESTRANE_LEVEL_ENUMERATOR) };
#undef KESTRANE_LEVEL_ENUMERATOR
#define KESTRANE_LEVEL_OF(level, ...) Level::level,
inline constexpr Level kAllLevels[] = {KESTRANE_LEVELS(KESTRANE_LEVEL_OF)};
#undef KESTRANE_LEVEL_OF
constexpr std::size_t kLevelCount = std::size(kAllLevels);

constexpr std::size_t levelIndex(Level level) {
    return static_cast<std::size_t>(level);
}

const char* nameOfLevel(Level level);

// Every level of every architecture, in the list's order.
std::span<const Level> allLevels();

// This architecture's levels, the plainest first.
std::span<const Level> architectureLevels();

// The highest level whose features the processor has.
Level processorLevel();

// Whether `level` is one of this architecture's and the processor has its features.
bool processorRuns(Level level);

// The level of this architecture called `name`, if there is one.
bool levelNamed(const char* name, Level& level);

// The level in use: levelChosenBy(the value of KESTRANE_LEVEL), asked once.
Level selectedLevel();

// The level named `name` when the processor runs it; the processor's own
// for a higher level, an unknown name or none.
Level levelChosenBy(const char* name);

// For tests and the benchmark: `level` from now on, or the processor's own
// when that is lower.
void selectLevel(Level level);

// Per architecture (levels_x86.cpp, …): its levels and the processor's level
// among them. The x86-64 features are asked of the processor itself, with no
// call of the operating system, on every system the build is for.
std::span<const Level> levelsOfThisArchitecture();
Level detectProcessorLevel();
