// The questions that follow the option: the expansion factor of EB, ES and
// ET, and the five numbers of the raster import. Each takes its answers
// through the run's answers and keeps asking until one is accepted.
#pragma once

struct Run;

// After the preparation, whose line geometry the factor's limits need.
void askExpansionFactor(Run& run);
// Right after the option QVF; returns with the layout recorded and checked
// against the file, or ends the run.
void askRasterLayout(Run& run);
