#include "driver/tool_questions.h"

#include "console/messages.h"

ExpansionPattern askExpansionFactor(Console& console, Answers& answers, std::uint32_t lineBits,
                                    std::uint32_t lineCount) {
    // Under -q a question that a word answers is not shown, its explanation neither.
    bool shown = showsDialogue(answers) || !wordWaits(answers, AnswerWord::later);
    if (shown) printMessage(kFactorExplanation);
    // A refused word's question reads the keyboard.
    for (AnswerWord word = AnswerWord::later;; word = AnswerWord::none) {
        if (shown) newLine();
        askFor(console, answers, kFactorQuestion, word, kLongestFactor);
        shown = true;
        const TypedLine& typed = console.typed;
        if (typed.typedCount == 0) {
            printMessage(kYouMayQuit);
            continue;
        }
        ExpansionPattern pattern{};
        const char* refusal = acceptExpansionFactor(typed, lineBits, lineCount, pattern);
        if (refusal == nullptr) return pattern;
        showRefusedAnswer(console, answers, refusal);
        printMessage(refusal);
        printMessage(kYouMayQuit);
    }
}

RasterLayout askRasterLayout(Console& console, Answers& answers) {
    std::uint16_t numbers[layoutQuestions.size()] = {};
    for (std::size_t i = 0; i < layoutQuestions.size(); ++i) {
        // Each question takes its own word; asked again after a refusal, the keyboard.
        for (AnswerWord word = AnswerWord::later;; word = AnswerWord::none) {
            askFor(console, answers, layoutQuestions[i].prompt, word,
                   static_cast<std::size_t>(layoutQuestions[i].maximumLength));
            const char* refusal = readLayoutNumber(console.typed, numbers[i]);
            if (refusal == nullptr) break;
            showRefusedAnswer(console, answers, refusal);
            printMessage(refusal);
            if (console.typed.typedCount == 0) printMessage(kYouMayQuit);
        }
    }
    RasterLayout layout;
    // Bits and planes are single digits: they fit a byte.
    layout.rasterBits = static_cast<std::uint8_t>(numbers[0]);
    layout.rasterPlanes = static_cast<std::uint8_t>(numbers[1]);
    layout.rasterXMax = static_cast<std::uint16_t>(numbers[2] - 1);
    layout.rasterYMax = static_cast<std::uint16_t>(numbers[3] - 1);
    layout.rasterBytesPerPlaneLine = numbers[4];
    return layout;
}
