#include "dither/gray_table.h"

#include "driver/console.h"

void buildGrayTable(GrayTable&, std::uint8_t*, const PictureGeometry&, const JobSettings&, InputStream&) {}

bool rewritePaletteToGray(std::uint8_t*, const GrayTable&, const PictureGeometry&, const JobSettings& settings) {
    if (settings.colorToGray) failWith("  Gray conversion is not available yet.");
    return false;
}
