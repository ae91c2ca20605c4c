// The levels of x86-64 processors and the features each one needs: the
// instructions that the compiler may use with that level's target flags
// (see CMakeLists.txt), and for avx512 exactly those its kernels use.
#include <array>
#include <cstdint>

#include "simd/levels.h"

namespace {

// One bit for each feature, so that a level's needs combine with | and are tested with a single
// mask.
enum Feature : std::uint32_t {
    sse2 = 1u << 0,
    ssse3 = 1u << 1,
    sse41 = 1u << 2,
    sse42 = 1u << 3,
    popcnt = 1u << 4,
    avx = 1u << 5,
    avx2 = 1u << 6,
    bmi = 1u << 7,
    bmi2 = 1u << 8,
    avx512f = 1u << 9,
    avx512bw = 1u << 10,
    avx512vl = 1u << 11,
    avx512vbmi = 1u << 12,
    avx512vbmi2 = 1u << 13,
};

// Each set contains the one before it, so a processor that passes a level also passes every
// plainer one.
constexpr std::uint32_t kSse2 = sse2;
constexpr std::uint32_t kSsse3 = kSse2 | ssse3;
constexpr std::uint32_t kAvx2 = kSsse3 | sse41 | sse42 | popcnt | avx | avx2 | bmi;
// bmi2 is asked for only from here on: a processor with all of kAvx2 but no bmi2 still gets avx2.
constexpr std::uint32_t kAvx512 = kAvx2 | bmi2 | avx512f | avx512bw | avx512vl | avx512vbmi | avx512vbmi2;

struct LevelFeatures {
    Level level;
    std::uint32_t features;
};

// The order must stay plainest first, as in Level: detectProcessorLevel keeps the last match, and
// architectureLevels hands out the same order.
constexpr std::array<LevelFeatures, 5> kLevels = {{
    {Level::portable, 0},
    {Level::sse2, kSse2},
    {Level::ssse3, kSsse3},
    {Level::avx2, kAvx2},
    {Level::avx512, kAvx512},
}};

// Derived from kLevels, so that the list of levels and the feature table cannot drift apart.
constexpr std::array<Level, kLevels.size()> kLevelOrder = [] {
    std::array<Level, kLevels.size()> order{};
    for (std::size_t i = 0; i < kLevels.size(); ++i) order[i] = kLevels[i].level;
    return order;
}();

std::uint32_t featuresOfThisProcessor() {
    // The feature record that __builtin_cpu_supports reads may not be filled yet if a level is
    // asked for before constructors have run.
    __builtin_cpu_init();
    std::uint32_t f = 0;
    // The names must be literal: one test each.
    if (__builtin_cpu_supports("sse2")) f |= sse2;
    if (__builtin_cpu_supports("ssse3")) f |= ssse3;
    if (__builtin_cpu_supports("sse4.1")) f |= sse41;
    if (__builtin_cpu_supports("sse4.2")) f |= sse42;
    if (__builtin_cpu_supports("popcnt")) f |= popcnt;
    if (__builtin_cpu_supports("avx")) f |= avx;
    if (__builtin_cpu_supports("avx2")) f |= avx2;
    if (__builtin_cpu_supports("bmi")) f |= bmi;
    if (__builtin_cpu_supports("bmi2")) f |= bmi2;
    if (__builtin_cpu_supports("avx512f")) f |= avx512f;
    if (__builtin_cpu_supports("avx512bw")) f |= avx512bw;
    if (__builtin_cpu_supports("avx512vl")) f |= avx512vl;
    if (__builtin_cpu_supports("avx512vbmi")) f |= avx512vbmi;
    if (__builtin_cpu_supports("avx512vbmi2")) f |= avx512vbmi2;
    return f;
}

}  // namespace

std::span<const Level> levelsOfThisArchitecture() {
    return kLevelOrder;
}

Level detectProcessorLevel() {
    const std::uint32_t has = featuresOfThisProcessor();
    Level best = Level::portable;
    for (const LevelFeatures& l : kLevels) {
        // Every needed bit must be present: with avx2 but no bmi the mask differs from kAvx2, and
        // the result stays ssse3. The portable level needs nothing and matches on any processor.
        if ((has & l.features) == l.features) best = l.level;
    }
    return best;
}
