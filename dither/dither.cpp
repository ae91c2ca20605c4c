#include "dither/dither.h"

#include "driver/console.h"

namespace {
void notYet(Conversion&, const GrayTable&) { failWith("  Dithering is not available yet."); }
}  // namespace

void ditherTwoBitSinglePlane(Conversion& c, const GrayTable& t) { notYet(c, t); }
void ditherOneBitPlanar(Conversion& c, const GrayTable& t) { notYet(c, t); }
void ditherTwoBitPlanar(Conversion& c, const GrayTable& t) { notYet(c, t); }
void ditherFourBit(Conversion& c, const GrayTable& t) { notYet(c, t); }
void ditherEightBit(Conversion& c, const GrayTable& t) { notYet(c, t); }

const std::array<DitherRoutine, 8> ditherRoutineByBpp = {
    ditherOneBitPlanar, ditherTwoBitPlanar, nullptr, ditherFourBit, nullptr, nullptr, nullptr, ditherEightBit};
