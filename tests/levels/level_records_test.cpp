// The kernel tables of the three floors: every level with a file of its own
// is served by the record that file defines, kernel by kernel, and every
// other level of this architecture by the nearest level below it; a kernel a
// record leaves empty is the level below's. Every level file in the source
// tree of this architecture's levels is one the build compiles, so that no
// level's kernels are left out and quietly served by a lower level's.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "dither/dither_kernels.h"
#include "picture/rle_kernels.h"
#include "simd/level_files.h"
#include "tools/tool_kernels.h"

namespace {

// What the generic check needs to know about one record type. Records of different types have
// different fields, so `kernels` flattens a record into a list of addresses and two records can be
// compared index by index. `table` is held by reference and must outlive the Floor.
template <class Record>
struct Floor {
    const char* name;
    const PerLevel<Record>& table;
    std::vector<const Record*> own;                      // the build's level files' records
    std::vector<const void*> (*kernels)(const Record&);  // every kernel of a record, in order
};

// Walks the levels in the order architectureLevels() gives, which must run from the lowest up with
// portable first: `below` is the record served one step earlier and is still null on the first
// pass.
template <class Record>
void expectEachLevelServedByItsOwnRecord(const Floor<Record>& floor) {
    SCOPED_TRACE(floor.name);
    const Record* below = nullptr;
    for (Level level : architectureLevels()) {
        SCOPED_TRACE(nameOfLevel(level));
        const Record& served = floor.table.at(level);
        const Record* own = nullptr;
        for (const Record* record : floor.own) {
            if (record->level == level) own = record;
        }
        // ASSERT leaves the function, so a missing portable record stops here before the next
        // branch reads through the null `below`.
        if (level == Level::portable) {
            ASSERT_NE(own, nullptr) << "every floor has a portable file";
        }
        if (own == nullptr) {
            // A record's `level` tells which file it came from, not which level was asked for, so
            // two levels without files in a row both carry the level of the last one that has a
            // file.
            EXPECT_EQ(served.level, below->level) << "a level without a file takes the level below's record";
            EXPECT_EQ(floor.kernels(served), floor.kernels(floor.table.at(below->level)));
        } else {
            EXPECT_EQ(served.level, level) << "a level with a file of its own is served by its own record";
            // Compared kernel by kernel, not by record address, since the served record may differ
            // from the file's own wherever that one leaves a kernel empty.
            const std::vector<const void*> ownKernels = floor.kernels(*own);
            const std::vector<const void*> servedKernels = floor.kernels(served);
            for (std::size_t k = 0; k < ownKernels.size(); ++k) {
                SCOPED_TRACE("kernel " + std::to_string(k));
                if (ownKernels[k] != nullptr) {
                    EXPECT_EQ(servedKernels[k], ownKernels[k]);
                } else {
                    ASSERT_NE(below, nullptr) << "the portable record leaves no kernel empty";
                    // Gaps are checked one step at a time: if the second and third levels both
                    // leave kernel k empty, the third must match the second, which was itself
                    // matched against portable.
                    EXPECT_EQ(servedKernels[k], floor.kernels(floor.table.at(below->level))[k]);
                }
            }
        }
        below = &served;
    }
    // A level of another architecture runs nowhere here: the portable record stands for it.
    for (Level level : allLevels()) {
        bool ofThisArchitecture = false;
        for (Level known : architectureLevels()) ofThisArchitecture = ofThisArchitecture || known == level;
        if (!ofThisArchitecture) {
            EXPECT_EQ(floor.table.at(level).level, Level::portable) << nameOfLevel(level);
        }
    }
}

// Takes a function pointer of any signature. The result is only compared, never called, and an
// empty kernel must stay null for the check of own kernels to see it.
const void* address(auto kernel) {
    return reinterpret_cast<const void*>(kernel);
}

// The parameter replaces the `level` part of the qualified name, so each level in the list yields
// the address of the record in its own namespace. The trailing comma separates the entries of the
// braced list.
#define KESTRANE_RECORD_OF(level) &kestrane::level::kStreamKernels,
TEST(KernelTables, TheLineStreamsOfEveryLevelWithAFileAreItsOwn) {
    expectEachLevelServedByItsOwnRecord(Floor<StreamKernels>{
        "picture", streamKernelTable(), {KESTRANE_PICTURE_LEVELS(KESTRANE_RECORD_OF)}, [](const StreamKernels& r) {
            return std::vector<const void*>{address(r.decodeSpan), address(r.encodePlaneLine)};
        }});
}
#undef KESTRANE_RECORD_OF

#define KESTRANE_RECORD_OF(level) &kestrane::level::kDitherKernels,
TEST(KernelTables, TheDitheringOfEveryLevelWithAFileIsItsOwn) {
    expectEachLevelServedByItsOwnRecord(Floor<DitherKernels>{
        "dither", ditherKernelTable(), {KESTRANE_DITHER_LEVELS(KESTRANE_RECORD_OF)}, [](const DitherKernels& r) {
            // The order fixes the number shown in a failure trace: 0 to 3 are these four, then
            // oneBitPlanar[p] is 4 + 2p and twoBitPlanar[p] is 5 + 2p, so kernel 7 is
            // twoBitPlanar[1].
            std::vector<const void*> kernels = {address(r.twoBitSinglePlane), address(r.fourBit), address(r.eightBit),
                                                address(r.trueColor)};
            for (std::size_t p = 0; p < 4; ++p) {
                kernels.push_back(address(r.oneBitPlanar[p]));
                kernels.push_back(address(r.twoBitPlanar[p]));
            }
            return kernels;
        }});
}
#undef KESTRANE_RECORD_OF

#define KESTRANE_RECORD_OF(level) &kestrane::level::kToolKernels,
TEST(KernelTables, TheToolsOfEveryLevelWithAFileAreItsOwn) {
    expectEachLevelServedByItsOwnRecord(Floor<ToolKernels>{
        "tools", toolKernelTable(), {KESTRANE_TOOLS_LEVELS(KESTRANE_RECORD_OF)}, [](const ToolKernels& r) {
            return std::vector<const void*>{address(r.synthesizeGrayStretch), address(r.ditherExpandedLanes),
                                            address(r.expandWholeBytes)};
        }});
}
#undef KESTRANE_RECORD_OF

// Turns the level's identifier into a string, which must be spelled exactly as nameOfLevel() gives
// it for the lookup below to succeed.
#define KESTRANE_LEVEL_NAME(level) #level,
TEST(KernelTables, EveryLevelFileOfThisArchitectureIsBuilt) {
    const std::filesystem::path source = std::filesystem::path(KESTRANE_FIXTURES).parent_path().parent_path();
    const std::vector<std::pair<std::string, std::set<std::string>>> floors = {
        {"picture", {KESTRANE_PICTURE_LEVELS(KESTRANE_LEVEL_NAME)}},
        {"dither", {KESTRANE_DITHER_LEVELS(KESTRANE_LEVEL_NAME)}},
        {"tools", {KESTRANE_TOOLS_LEVELS(KESTRANE_LEVEL_NAME)}},
    };
    std::size_t found = 0;
    for (const auto& [floor, built] : floors) {
        for (const auto& entry : std::filesystem::directory_iterator(source / floor)) {
            const std::string name = entry.path().filename().string();
            for (Level level : architectureLevels()) {
                const std::string suffix = std::string("_") + nameOfLevel(level) + ".cpp";
                // A name no longer than the suffix is passed over first, which also keeps the
                // unsigned subtraction from wrapping. For a level named portable the suffix is the
                // 13 characters of "_portable.cpp".
                if (name.size() <= suffix.size() ||
                    name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0) {
                    continue;
                }
                ++found;
                EXPECT_EQ(built.count(nameOfLevel(level)), 1u) << floor << "/" << name << " is not built";
            }
        }
    }
    // Without this count, a wrong source path whose directories hold no level files would let the
    // test pass having compared nothing.
    EXPECT_GT(found, 0u) << "no level file found under " << source;
}
#undef KESTRANE_LEVEL_NAME

}  // namespace
