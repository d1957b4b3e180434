// PNG pictures in a build without libpng: none are made, and the callers refuse PNG
// outputs before they ask for one.
#include "libpanel/pictures_out/png_picture.h"

#include "libpanel/report/report.h"

bool build_writes_png() { return false; }

bool encode_png(const PackedImage&, std::string& png) {
    png.clear();
    report(REPORT_ERROR, "This build makes no PNG pictures (it has no libpng).\n");
    return false;
}

bool write_png(std::FILE*, const PackedImage& image) {
    std::string png;
    return encode_png(image, png);
}
