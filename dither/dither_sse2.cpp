// The dithering kernels of the sse2 level, which every x86-64 processor has:
// planar 1 bit, 16 bytes at a time. The other layouts gain nothing from
// 16-byte vectors without byte shuffles and keep the portable kernels.
#include "dither/dither_x86_shared.h"

void addDitherKernelsSse2(DitherKernels& kernels) {
    setOneBitPlanarKernels<Vector128Access>(kernels.oneBitPlanar);
}
