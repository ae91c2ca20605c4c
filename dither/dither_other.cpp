// The dithering kernels of a processor with no level beyond the portable one.
#include "dither/dither_kernels.h"

const DitherKernels& ditherKernelsAt(Level) {
    static const DitherKernels portable = portableDitherKernels();
    return portable;
}
