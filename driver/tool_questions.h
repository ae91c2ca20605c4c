// The questions that follow the option: the expansion factor of EB, ES and
// ET, and the five numbers of the raster import. Each takes the console and
// the run's answers, keeps asking until an answer is accepted, and returns it.
#pragma once

#include <cstdint>

#include "console/console.h"
#include "driver/answers.h"
#include "tools/expansion_factor.h"
#include "tools/raster_import.h"

// `lineBits` and `lineCount` are the prepared picture's widened width and its
// lines, which bound the factor.
ExpansionPattern askExpansionFactor(Console& console, Answers& answers, std::uint32_t lineBits,
                                    std::uint32_t lineCount);
// The five numbers as answered; the checks against the file come after.
RasterLayout askRasterLayout(Console& console, Answers& answers);
