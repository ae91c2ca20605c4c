// What the processor offers beyond the plain instruction set, asked once.
// The fast paths of the streams and the dithering choose their level from it.
#pragma once

struct ProcessorFeatures {
    bool ssse3 = false;
    bool avx2 = false;
    bool bmi = false;
    bool bmi2 = false;
    bool popcnt = false;
    bool avx512f = false;
    bool avx512bw = false;
    bool avx512vl = false;
    bool avx512vbmi = false;
    bool avx512vbmi2 = false;
};

// All false off x86-64, where only the portable paths exist.
const ProcessorFeatures& processorFeatures();
