#include "paneld/screen_png.h"

#include "libpanel/pictures_out/png_picture.h"

std::string screen_png(const std::uint8_t* pixels, int width, int height) {
    const PackedImage image = {width, height, const_cast<std::uint8_t*>(pixels)};
    std::string png;
    if (!encode_png(image, png)) return "";
    return png;
}
