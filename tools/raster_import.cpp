#include "tools/raster_import.h"

#include "driver/console.h"

void askRasterLayout(Run&) { failWith("  Raster import is not available yet."); }
void importRasterLines(Conversion&, const RasterLayout&) {}
