#include "paneld/mqtt/screen_png.h"

#include "libpanel/pictures_out/png_picture.h"

std::string screen_png(const ScreenPicture& screen) {
    const PackedImage image = {screen.width, screen.height, const_cast<std::uint8_t*>(screen.pixels.data())};
    std::string png;
    if (screen.pixels.empty() || !encode_png(image, png)) return "";
    return png;
}
