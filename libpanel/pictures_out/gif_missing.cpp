// GIF pictures in a build without giflib: none are made, and the callers refuse GIF
// outputs before they ask for one.
#include "libpanel/pictures_out/gif_picture.h"

#include "libpanel/report/report.h"

bool build_writes_gif() { return false; }

bool begin_gif(GifPicture& gif, std::int32_t, std::int32_t) {
    gif = {};
    report(REPORT_ERROR, "This build makes no GIF pictures (it has no giflib).\n");
    return false;
}

bool add_gif_frame(GifPicture&, const std::uint8_t*, long) { return false; }

bool end_gif(GifPicture&, long) { return false; }

void abandon_gif(GifPicture& gif) { gif = {}; }

bool encode_gif(const PackedImage&, std::string& gif) {
    gif.clear();
    GifPicture picture;
    return begin_gif(picture, 0, 0);
}
