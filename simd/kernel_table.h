// The table of one floor's kernel records, one record per instruction level.
// Each level file of the floor defines the record of its level at compile
// time, in the level's own namespace (simd/level.h); the table is filled once,
// at its first use, with no code of any level run: a level of this
// architecture without a file of its own takes the record of the nearest
// level below it that has one, and a kernel that a record leaves empty takes
// the one of the level below. Callers take the record in use once per run.
#pragma once

#include <array>
#include <initializer_list>

#include "simd/levels.h"

// Declares the record `name` of type `Record` in every level's namespace; the
// build links those of the levels with a file of their own.
// clang-format off
#define KESTRANE_LEVEL_RECORD(level, Record, name) namespace kestrane::level { extern const Record name; }
// clang-format on
#define KESTRANE_LEVEL_RECORDS(Record, name) KESTRANE_LEVELS(KESTRANE_LEVEL_RECORD, Record, name)

// `Record` has a field `level`, the level whose file defined it, and
// `takeMissingFrom(lower)`, which fills its empty kernels from `lower`.
template <typename Record>
class PerLevel {
public:
    // `own`: the records of the levels with a file of their own, the portable one among them.
    PerLevel(std::initializer_list<const Record*> own) {
        const Record* portable = nullptr;
        for (const Record* record : own) {
            if (record->level == Level::portable) portable = record;
        }
        for (Record& record : byLevel_) record = *portable;
        const Record* below = portable;
        for (Level level : architectureLevels()) {
            Record& record = byLevel_[levelIndex(level)];
            record = *below;
            for (const Record* candidate : own) {
                if (candidate->level != level) continue;
                record = *candidate;
                record.takeMissingFrom(*below);
            }
            below = &record;
        }
    }

    // The record of `level`; the portable one for a level of another architecture.
    const Record& at(Level level) const { return byLevel_[levelIndex(level)]; }

    // The record of the level in use.
    const Record& inUse() const { return at(selectedLevel()); }

private:
    std::array<Record, kLevelCount> byLevel_;
};
