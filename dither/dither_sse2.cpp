// The dithering kernels of the sse2 level, which every x86-64 processor has:
// planar 1 bit, 16 bytes at a time. The other layouts gain nothing from
// 16-byte vectors without byte shuffles and keep the portable kernels.
#include "dither/dither_x86_shared.h"

namespace {

template <std::uint32_t Planes>
void oneBitPlanarSse2(const LineSource& line, const DitherTables& t, std::uint32_t row) {
    oneBitPlanarLine<Vector128Access, Planes>(line, t, row);
}

template <std::uint32_t Planes>
struct OneBitPlanarSse2 {
    static constexpr LineKernel line = oneBitPlanarSse2<Planes>;
};

}  // namespace

void addDitherKernelsSse2(DitherKernels& kernels) {
    setByPlaneCount<OneBitPlanarSse2>(kernels.oneBitPlanar);
}
