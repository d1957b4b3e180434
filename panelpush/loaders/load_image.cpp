#include "panelpush/loaders/load_image.h"

#include <strings.h>

#include <cstring>

#include "panelpush/loaders/frame_loader.h"
#include "panelpush/loaders/gif_reader.h"
#include "panelpush/loaders/picture_formats.h"
#include "panelpush/loaders/picture_loader.h"
#include "panelpush/loaders/rgb_loader.h"

namespace {

constexpr std::size_t EXTENSION_LENGTH = 4;

bool has_extension(const char* name, const char* extension) {
    std::size_t length = std::strlen(name);
    return length >= EXTENSION_LENGTH && strcasecmp(name + length - EXTENSION_LENGTH, extension) == 0;
}

}  // namespace

PackedImage* load_image(const char* name, const PictureSettings& pictures) {
    if (has_extension(name, ".rgb")) return load_rgb_image(name);
    if (has_extension(name, ".gif")) return load_gif_image(name);
    if (has_extension(name, ".bin")) return load_frame_image(name);
    if (const PictureFormat* format = picture_format_of(name)) return load_picture_image(name, *format, pictures);
    return nullptr;
}

PackedImage* load_image(const char* name) { return load_image(name, STILL_PICTURE); }

bool has_image_loader(const char* name) {
    return has_extension(name, ".rgb") || has_extension(name, ".gif") || has_extension(name, ".bin") ||
           picture_format_of(name) != nullptr;
}

bool is_gif_name(const char* name) { return has_extension(name, ".gif"); }

bool is_frame_file_name(const char* name) { return has_extension(name, ".bin"); }
