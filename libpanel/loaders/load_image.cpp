#include "libpanel/loaders/load_image.h"

#include "libpanel/files/file_names.h"
#include "libpanel/loaders/frame_loader.h"
#include "libpanel/loaders/gif/gif_reader.h"
#include "libpanel/loaders/pictures/animated_picture.h"
#include "libpanel/loaders/pictures/picture_loader.h"
#include "libpanel/loaders/rgb_loader.h"

ImageType image_type_of_name(const char* name) {
    if (has_name_ending(name, ".rgb")) return {IMAGE_RAW_RGB, nullptr};
    if (has_name_ending(name, ".gif")) return {IMAGE_GIF, nullptr};
    if (has_name_ending(name, ".bin")) return {IMAGE_FRAME_FILE, nullptr};
    if (const PictureFormat* format = picture_format_of(name)) return {IMAGE_PICTURE, format};
    return {IMAGE_NONE, nullptr};
}

PackedImage* load_image_of_type(const InputName& input, ImageType type, const PictureSettings& pictures) {
    switch (type.kind) {
    case IMAGE_RAW_RGB: return load_rgb_image(input.path, pictures.canvas);
    case IMAGE_GIF:
        return pictures.gif_as_picture ? load_gif_picture(input, pictures) : load_gif_image(input, pictures.canvas.height);
    case IMAGE_FRAME_FILE: return load_frame_image(input.path, pictures.canvas);
    case IMAGE_PICTURE: return load_picture_image(input, *type.format, pictures);
    case IMAGE_NONE: break;
    }
    return nullptr;
}

PackedImage* load_image(const char* name, const PictureSettings& pictures) {
    return load_image_of_type(named_file(name), image_type_of_name(name), pictures);
}

PackedImage* load_image(const char* name) { return load_image(name, STILL_PICTURE); }

bool has_image_loader(const char* name) { return image_type_of_name(name).kind != IMAGE_NONE; }

bool is_gif_name(const char* name) { return image_type_of_name(name).kind == IMAGE_GIF; }

bool is_frame_file_name(const char* name) { return image_type_of_name(name).kind == IMAGE_FRAME_FILE; }
