// Processors without kernels of their own: the portable level alone.
#include <array>

#include "simd/levels.h"

namespace {

constexpr std::array<Level, 1> kLevelOrder = {Level::portable};

}  // namespace

std::span<const Level> levelsOfThisArchitecture() {
    return kLevelOrder;
}

Level detectProcessorLevel() {
    return Level::portable;
}
