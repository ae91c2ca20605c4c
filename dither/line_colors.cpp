/*
 * Turns one decoded line into four-byte colour pixels, for the whole width or a thinned selection
 * of columns. For each selected column lineColors has pixelValue gather the pixel's bits from its
 * planes, then maps the value through the palette or onto a gray ramp. True colour bypasses both
 * and takes its three bytes straight from the planes.
 */
#include "dither/line_colors.h"

namespace {

// The value of the pixel in `column`, bit p (or bits 2p + 1 and 2p) from
// plane p, as the dithering reads them.
std::uint32_t pixelValue(PixelLayout layout, const PictureGeometry& g, const std::uint8_t* decoded,
                         std::uint32_t column) {
    const std::uint32_t stride = g.bytesPerPlaneLine;
    switch (layout) {
        case PixelLayout::oneBitPlanar: {
            std::uint32_t value = 0;
            // The leftmost pixel sits in the highest bit: column 10 is bit 5 of byte 1.
            const auto shift = 7 - column % 8;
            for (std::uint32_t p = 0; p < g.planeCount; ++p) {
                value |= ((std::uint32_t{decoded[p * stride + column / 8]} >> shift) & 1u) << p;
            }
            return value;
        }
        case PixelLayout::twoBitSinglePlane:
        case PixelLayout::twoBitPlanar: {
            std::uint32_t value = 0;
            // Four pixels share a byte, leftmost highest: column 5 is bits 5 and 4 of byte 1.
            const auto shift = 6 - 2 * (column % 4);
            for (std::uint32_t p = 0; p < g.planeCount; ++p) {
                value |= ((std::uint32_t{decoded[p * stride + column / 4]} >> shift) & 3u) << (2 * p);
            }
            return value;
        }
        case PixelLayout::fourBit:
            return column % 2 == 0 ? decoded[column / 2] >> 4 : decoded[column / 2] & 15u;
        case PixelLayout::eightBit:
        case PixelLayout::trueColor:
            return decoded[column];
    }
    return 0;
}

}  // namespace

void lineColors(const LineColors& colors, const PictureGeometry& geometry, const std::uint8_t* decoded,
                std::uint32_t first, std::uint32_t count, std::uint32_t step, std::uint8_t* rgba) {
    const PixelLayout layout = pixelLayoutOf(geometry);
    const std::uint32_t stride = geometry.bytesPerPlaneLine;
    // The divisor of the ramp, kept at 1 or more: with 64 colours it is 63, so value 21 becomes 21
    // * 255 / 63 = 85 and value 63 becomes 255.
    const std::uint32_t lastValue = geometry.colorCount > 1 && geometry.colorCount <= 256 ? geometry.colorCount - 1 : 1;
    for (std::uint32_t i = 0; i < count; ++i, rgba += 4) {
        const std::uint32_t column = first + i * step;
        const std::uint32_t value = pixelValue(layout, geometry, decoded, column);
        // The value fetched above is only plane 0's byte, so true colour does not use it.
        if (layout == PixelLayout::trueColor) {
            rgba[0] = decoded[column];
            rgba[1] = decoded[stride + column];
            rgba[2] = decoded[2 * stride + column];
        } else if (colors.hasPalette) {
            for (std::uint32_t c = 0; c < 3; ++c) rgba[c] = colors.rgb[3 * value + c];
        } else {
            // Black and white (a 1 bit is white), or values without colours: a ramp.
            const auto gray = static_cast<std::uint8_t>(value * 255 / lastValue);
            rgba[0] = rgba[1] = rgba[2] = gray;
        }
        rgba[3] = 255;
    }
}
