#include "driver/tool_questions.h"

#include "console/messages.h"
#include "driver/answers.h"
#include "driver/run.h"
#include "tools/expansion_factor.h"
#include "tools/raster_import.h"

void askExpansionFactor(Run& run) {
    const PictureGeometry& g = run.conversion.geometry;
    // Under -q a question that a word answers is not shown, its explanation neither.
    bool shown = showsDialogue(run) || !wordWaits(run.answers, AnswerWord::later);
    if (shown) printMessage(kFactorExplanation);
    // A refused word's question reads the keyboard.
    for (AnswerWord word = AnswerWord::later;; word = AnswerWord::none) {
        if (shown) newLine();
        askFor(run, kFactorQuestion, word, kLongestFactor);
        shown = true;
        const TypedLine& typed = run.console.typed;
        if (typed.typedCount == 0) {
            printMessage(kYouMayQuit);
            continue;
        }
        const char* refusal = acceptExpansionFactor(typed, g.lineBits, g.lineCount, run.expansionPattern);
        if (refusal == nullptr) return;
        showRefusedAnswer(run);
        printMessage(refusal);
        printMessage(kYouMayQuit);
    }
}

void askRasterLayout(Run& run) {
    std::uint16_t answers[layoutQuestions.size()] = {};
    for (std::size_t i = 0; i < layoutQuestions.size(); ++i) {
        // Each question takes its own word; asked again after a refusal, the keyboard.
        for (AnswerWord word = AnswerWord::later;; word = AnswerWord::none) {
            askFor(run, layoutQuestions[i].prompt, word,
                   static_cast<std::size_t>(layoutQuestions[i].maximumLength));
            const char* refusal = readLayoutNumber(run.console.typed, answers[i]);
            if (refusal == nullptr) break;
            showRefusedAnswer(run);
            printMessage(refusal);
            if (run.console.typed.typedCount == 0) printMessage(kYouMayQuit);
        }
    }
    RasterLayout& layout = run.rasterLayout;
    // Bits and planes are single digits: they fit a byte.
    layout.rasterBits = static_cast<std::uint8_t>(answers[0]);
    layout.rasterPlanes = static_cast<std::uint8_t>(answers[1]);
    layout.rasterXMax = static_cast<std::uint16_t>(answers[2] - 1);
    layout.rasterYMax = static_cast<std::uint16_t>(answers[3] - 1);
    layout.rasterBytesPerPlaneLine = answers[4];
    checkRasterLayout(run.conversion.input, layout);
}
