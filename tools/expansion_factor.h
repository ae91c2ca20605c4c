// The expansion factor: a decimal number above 1 and below 10 with at most two
// decimals, asked at the console and turned into eight counts of output
// pixels (and lines) per input pixel (and line).
#pragma once

#include <array>
#include <cstdint>

#include "driver/console.h"

using ExpansionPattern = std::array<std::uint8_t, 8>;

bool isDigit(char c);

// Asks until an answer is accepted. `lineBits` and `lineCount` are the
// picture's widened width and its lines: a factor that would make either
// exceed 65,535 is refused with "  Expanded picture too large.".
void askExpansionFactor(Console& console, ExpansionPattern& pattern, std::uint32_t lineBits,
                        std::uint32_t lineCount);

std::uint16_t scaleByPattern(const ExpansionPattern& pattern, std::uint16_t size);

// The rows (or pixels) that the pattern really makes of `count` lines.
std::uint32_t expandedCount(const ExpansionPattern& pattern, std::uint32_t count);
