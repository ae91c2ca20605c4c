#include "tools/expansion_factor.h"

bool isDigit(char c) { return c >= '0' && c <= '9'; }
void askExpansionFactor(Console&, ExpansionPattern&, std::uint32_t, std::uint32_t) {}
std::uint16_t scaleByPattern(const ExpansionPattern&, std::uint16_t size) { return size; }
std::uint32_t expandedCount(const ExpansionPattern&, std::uint32_t count) { return count; }
