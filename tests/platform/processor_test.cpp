// The instruction levels: names, the level a KESTRANE_LEVEL value chooses,
// and the level tests and the benchmark select.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "simd/levels.h"

namespace {

// Takes each level to its name and back, while checking that the list starts at portable, never
// descends and holds the processor's own level.
TEST(InstructionLevels, EveryLevelOfThisArchitectureIsNamedAndTheProcessorsIsAmongThem) {
    bool processorsFound = false;
    Level previous = Level::portable;
    for (Level level : architectureLevels()) {
        // Starting from neon, any other level compares equal below only if levelNamed has stored
        // its result.
        Level named = Level::neon;
        ASSERT_TRUE(levelNamed(nameOfLevel(level), named)) << nameOfLevel(level);
        EXPECT_EQ(named, level);
        EXPECT_GE(level, previous) << "levels are ordered";
        previous = level;
        processorsFound = processorsFound || level == processorLevel();
    }
    EXPECT_EQ(architectureLevels().front(), Level::portable);
    EXPECT_TRUE(processorsFound);
    EXPECT_TRUE(processorRuns(Level::portable));
    EXPECT_TRUE(processorRuns(processorLevel()));
}

// The one list of levels: each in its place, under a name of its own, and
// this architecture's levels among them in the same order.
TEST(InstructionLevels, TheListOfLevelsGivesEachItsPlaceAndName) {
    ASSERT_EQ(allLevels().size(), kLevelCount);
    std::set<std::string> names;
    for (std::size_t i = 0; i < allLevels().size(); ++i) {
        const Level level = allLevels()[i];
        EXPECT_EQ(levelIndex(level), i);
        EXPECT_TRUE(names.insert(nameOfLevel(level)).second) << nameOfLevel(level);
    }
    std::size_t next = 0;
    for (Level level : architectureLevels()) {
        while (next < allLevels().size() && allLevels()[next] != level) ++next;
        EXPECT_LT(next, allLevels().size()) << nameOfLevel(level) << " is in the list, after the one before it";
    }
}

TEST(InstructionLevels, AnEnvironmentValueChoosesALevelTheProcessorRunsOrIsIgnored) {
    EXPECT_EQ(levelChosenBy("portable"), Level::portable);
    for (Level level : architectureLevels()) {
        const Level chosen = levelChosenBy(nameOfLevel(level));
        // A level the processor cannot run must give processorLevel(), not the nearest lower one
        // named.
        EXPECT_EQ(chosen, processorRuns(level) ? level : processorLevel()) << nameOfLevel(level);
    }
    // No value, an empty one, another spelling, another architecture's level.
    const bool x86 = processorRuns(Level::sse2);
    // The cast lets the list deduce const char* with a null among literals. Where sse2 runs, the
    // foreign name is "neon", otherwise "avx2".
    for (const char* ignored :
         {static_cast<const char*>(nullptr), "", "AVX2", "avx", " portable", "sse", x86 ? "neon" : "avx2"}) {
        EXPECT_EQ(levelChosenBy(ignored), processorLevel()) << (ignored == nullptr ? "no value" : ignored);
    }
}

TEST(InstructionLevels, ALevelSelectedAboveTheProcessorsGivesTheProcessorsOwn) {
    const Level before = selectedLevel();
    for (Level level : allLevels()) {
        selectLevel(level);
        EXPECT_EQ(selectedLevel(), processorRuns(level) ? level : processorLevel()) << nameOfLevel(level);
    }
    selectLevel(before);
}

}  // namespace
