#include "libpanel/loaders/load_image.h"

#include "libpanel/files/file_names.h"
#include "libpanel/loaders/frame_loader.h"
#include "libpanel/loaders/gif/gif_reader.h"
#include "libpanel/loaders/pictures/picture_formats.h"
#include "libpanel/loaders/pictures/picture_loader.h"
#include "libpanel/loaders/rgb_loader.h"

PackedImage* load_image(const char* name, const PictureSettings& pictures) {
    if (has_name_ending(name, ".rgb")) return load_rgb_image(name, pictures.canvas);
    if (has_name_ending(name, ".gif")) return load_gif_image(name, pictures.canvas.height);
    if (has_name_ending(name, ".bin")) return load_frame_image(name, pictures.canvas);
    if (const PictureFormat* format = picture_format_of(name)) return load_picture_image(name, *format, pictures);
    return nullptr;
}

PackedImage* load_image(const char* name) { return load_image(name, STILL_PICTURE); }

bool has_image_loader(const char* name) {
    return has_name_ending(name, ".rgb") || has_name_ending(name, ".gif") || has_name_ending(name, ".bin") ||
           picture_format_of(name) != nullptr;
}

bool is_gif_name(const char* name) { return has_name_ending(name, ".gif"); }

bool is_frame_file_name(const char* name) { return has_name_ending(name, ".bin"); }
