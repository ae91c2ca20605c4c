// The program's own option vocabulary, as the tests iterate it: a new option
// is compared wherever the options of its conversion are.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "driver/options.h"

struct OptionEntry {
    std::string word;
    ChosenOption chosen;
};

// Every option word that chooses `conversion`, in the vocabulary's order.
inline std::vector<OptionEntry> optionsLeadingTo(ConversionKind conversion) {
    std::vector<OptionEntry> options;
    for (std::size_t i = 0; i < optionWordCount(); ++i) {
        if (optionChoiceAt(i).conversion == conversion) options.push_back({optionWordAt(i), optionChoiceAt(i)});
    }
    return options;
}

// What the program chooses for an option word; a word it lacks fails the test.
inline ChosenOption choiceOf(const std::string& word) {
    for (std::size_t i = 0; i < optionWordCount(); ++i) {
        if (word == optionWordAt(i)) return optionChoiceAt(i);
    }
    ADD_FAILURE() << "no option " << word;
    return ChosenOption{};
}
