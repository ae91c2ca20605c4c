// The levels of aarch64 processors: Advanced SIMD (neon) belongs to every one.
#include <array>

#include "simd/levels.h"

namespace {

constexpr std::array<Level, 2> kLevelOrder = {Level::portable, Level::neon};

}  // namespace

std::span<const Level> levelsOfThisArchitecture() {
    return kLevelOrder;
}

Level detectProcessorLevel() {
    return Level::neon;
}
