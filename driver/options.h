// The program's vocabulary towards the user: the banner, the help, the
// description of the input picture and the option dialogue that records the
// one accepted answer in the job settings.
#pragma once

struct Run;

void showBanner();
void showHelp(Run& run);
void describePicture(const Run& run);
void askOption(Run& run);
