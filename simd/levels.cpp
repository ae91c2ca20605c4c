/*
 * Keeps the program's instruction level in one function-local static, set from the environment on
 * first use and replaced by selectLevel. Both ways fall back to the processor's own level, so the
 * level in use is one the processor can run. The lists and the detection come from the
 * architecture's own file.
 */
#include "simd/levels.h"

#include <array>
#include <cstdlib>
#include <cstring>

namespace {

#define KESTRANE_LEVEL_NAME(level, ...) #level,
constexpr std::array<const char*, kLevelCount> kLevelNames = {KESTRANE_LEVELS(KESTRANE_LEVEL_NAME)};
#undef KESTRANE_LEVEL_NAME

Level& levelInUse() {
    static Level level = levelChosenBy(std::getenv("KESTRANE_LEVEL"));
    return level;
}

}  // namespace

const char* nameOfLevel(Level level) {
    return kLevelNames[levelIndex(level)];
}

std::span<const Level> allLevels() {
    return kAllLevels;
}

std::span<const Level> architectureLevels() {
    return levelsOfThisArchitecture();
}

Level processorLevel() {
    static const Level level = detectProcessorLevel();
    return level;
}

bool processorRuns(Level level) {
    for (Level known : architectureLevels()) {
        // The list search must come first, because order means something only within one
        // architecture: on aarch64, sse2 compares below neon yet cannot run.
        if (known == level) return level <= processorLevel();
    }
    return false;
}

bool levelNamed(const char* name, Level& level) {
    for (Level known : architectureLevels()) {
        if (std::strcmp(name, nameOfLevel(known)) == 0) {
            level = known;
            return true;
        }
    }
    return false;
}

Level levelChosenBy(const char* name) {
    Level named = Level::portable;
    if (name == nullptr || !levelNamed(name, named) || named > processorLevel()) return processorLevel();
    return named;
}

Level selectedLevel() {
    return levelInUse();
}

void selectLevel(Level level) {
    levelInUse() = processorRuns(level) ? level : processorLevel();
}
