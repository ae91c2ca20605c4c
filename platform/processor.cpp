/*
 * Asks the processor for its instruction-set extensions at the first call and hands every caller a
 * reference to that one stored record.
 */
#include "platform/processor.h"

namespace {

ProcessorFeatures detectFeatures() {
    ProcessorFeatures f;
#if defined(__x86_64__)
    __builtin_cpu_init();
    f.ssse3 = __builtin_cpu_supports("ssse3");
    f.avx2 = __builtin_cpu_supports("avx2");
    f.bmi = __builtin_cpu_supports("bmi");
    f.bmi2 = __builtin_cpu_supports("bmi2");
    f.popcnt = __builtin_cpu_supports("popcnt");
    f.avx512f = __builtin_cpu_supports("avx512f");
    f.avx512bw = __builtin_cpu_supports("avx512bw");
    f.avx512vl = __builtin_cpu_supports("avx512vl");
    f.avx512vbmi = __builtin_cpu_supports("avx512vbmi");
    f.avx512vbmi2 = __builtin_cpu_supports("avx512vbmi2");
#endif
    return f;
}

}  // namespace

const ProcessorFeatures& processorFeatures() {
    // A function-local static is initialised once even when threads arrive together, and the
    // reference stays valid until the program ends.
    static const ProcessorFeatures features = detectFeatures();
    return features;
}
