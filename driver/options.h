// The program's vocabulary towards the user: the banner, the help, the
// description of the input picture and the option dialogue that records the
// one accepted answer in the job settings.
#pragma once

#include <cstddef>

struct Run;

void showBanner();
// The usage line and every option.
void showUsage();
// The answer "?": the usage, after which no command-line word answers a question.
void showHelp(Run& run);
// "Kestrane 1.53" and a line break.
void printVersion();
void describePicture(const Run& run);
void askOption(Run& run);

// The option words in the vocabulary's order, for the fuzz target.
std::size_t optionWordCount();
const char* optionWordAt(std::size_t index);
