#include "tools/expansion_factor.h"

#include <numeric>

#include "console/messages.h"

namespace {

constexpr std::uint32_t kLargestSize = 65535;  // xMax and yMax are words

struct Factor {
    std::uint8_t whole = 0;       // d, 1..9
    bool hasFraction = false;     // a digit follows the point
    std::uint8_t hundredths = 0;  // f, 0..99
};

// The character rules in their order; the first that fails gives the
// refusal. nullptr when the answer is a factor.
const char* readFactor(const TypedLine& typed, Factor& factor) {
    const char* text = typed.typedText;
    const int count = typed.typedCount;
    if (text[0] == '.') return kLessThanOne;
    if (!isDigit(text[0])) return kNonNumeric;
    if (text[0] == '0') return kLessThanOne;
    factor = Factor{static_cast<std::uint8_t>(text[0] - '0'), false, 0};
    if (count == 1) return nullptr;
    if (isDigit(text[1])) return kGreaterThanLimit;
    if (text[1] != '.') return kNonNumeric;
    for (int i = 2; i < count; ++i) {
        if (!isDigit(text[i])) return kNonNumeric;
    }
    if (count >= 3) {
        factor.hasFraction = true;
        // Only the typed count counts: what a longer earlier answer left behind is not read.
        int hundredths = count == 4 ? text[3] - '0' : 0;
        factor.hundredths = static_cast<std::uint8_t>(10 * (text[2] - '0') + hundredths);
    }
    return nullptr;
}

// All slots d, and the fraction in eighths spread over the slots one higher.
// nullptr when the pattern enlarges the picture.
const char* buildPattern(const Factor& factor, ExpansionPattern& pattern) {
    pattern.fill(factor.whole);
    std::uint32_t eighths = factor.hasFraction ? (factor.hundredths + 6u) / 12u : 0u;
    if (eighths == 0) return factor.whole == 1 ? kRoundsToOne : nullptr;
    // 9, not 8: the raised slots start at 0 and never run past slot 7.
    std::uint32_t step = 9 / eighths;
    for (std::uint32_t k = 0; k < eighths; ++k) ++pattern[k * step];
    return nullptr;
}

std::uint32_t slotSum(const ExpansionPattern& pattern) {
    return std::accumulate(pattern.begin(), pattern.end(), 0u);
}

bool tooLarge(const ExpansionPattern& pattern, std::uint32_t lineBits, std::uint32_t lineCount) {
    std::uint32_t sum = slotSum(pattern);
    std::uint32_t width = sum / 8 * lineBits + sum % 8 * (lineBits / 8);  // unwrapped scaleByPattern
    return width > kLargestSize || expandedCount(pattern, lineCount) > kLargestSize;
}

}  // namespace

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

const char* acceptExpansionFactor(const TypedLine& typed, std::uint32_t lineBits, std::uint32_t lineCount,
                                  ExpansionPattern& pattern) {
    Factor factor;
    ExpansionPattern candidate{};
    const char* refusal = readFactor(typed, factor);
    if (refusal == nullptr) refusal = buildPattern(factor, candidate);
    if (refusal == nullptr && tooLarge(candidate, lineBits, lineCount)) refusal = kExpandedTooLarge;
    if (refusal == nullptr) pattern = candidate;
    return refusal;
}

std::uint16_t scaleByPattern(const ExpansionPattern& pattern, std::uint16_t size) {
    std::uint32_t sum = slotSum(pattern);
    return static_cast<std::uint16_t>(sum / 8 * size + sum % 8 * (size / 8u));
}

std::uint32_t expandedCount(const ExpansionPattern& pattern, std::uint32_t count) {
    std::uint32_t rows = count / 8 * slotSum(pattern);
    for (std::uint32_t i = 0; i < count % 8; ++i) rows += pattern[i];
    return rows;
}
