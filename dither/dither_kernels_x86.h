// The vector kernels of x86-64 processors, below the portable ones.
#pragma once

#include <cstdint>

#include "dither/dither_kernels.h"

// The kernel for the layout at `level`; nullptr where that level has nothing
// faster than the portable kernel, and on every other processor.
LineKernel x86LineKernel(PixelLayout layout, std::uint32_t planeCount, KernelLevel level);
