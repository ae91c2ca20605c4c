// The expansion factor: a decimal number above 1 and below 10 with at most two
// decimals, as answered at the console, turned into eight counts of output
// pixels (and lines) per input pixel (and line). Asks nothing itself.
#pragma once

#include <array>
#include <cstdint>

#include "console/console.h"

// Slot j: output pixels for input pixel j mod 8 of a line, and output lines
// for input line j mod 8. Each slot is the whole part d or d + 1.
using ExpansionPattern = std::array<std::uint8_t, 8>;

bool isDigit(char c);

// The longest answer: d.th
constexpr int kLongestFactor = 4;

// A typed factor (not empty): nullptr with the pattern set, or the refusal to
// show. `lineBits` and `lineCount` are the picture's widened width and its
// lines: a factor that would make the width or the rows written exceed 65,535
// is refused with "  Expanded picture too large.".
const char* acceptExpansionFactor(const TypedLine& typed, std::uint32_t lineBits, std::uint32_t lineCount,
                                  ExpansionPattern& pattern);

// q x size + r x (size / 8), q and r the slot sum's eighths and remainder,
// modulo 65,536: exact for sizes that are multiples of 8.
std::uint16_t scaleByPattern(const ExpansionPattern& pattern, std::uint16_t size);

// The rows (or pixels) that the pattern really makes of `count` lines: the
// sum of slot i mod 8 over i = 0 .. count - 1, without wrapping.
std::uint32_t expandedCount(const ExpansionPattern& pattern, std::uint32_t count);
