// Loader selection: the end of the file name picks the loader (or, for standard input, the
// content's first bytes: standard_input.h).
#pragma once

#include "libpanel/image/image.h"
#include "libpanel/loaders/input_file.h"
#include "libpanel/loaders/pictures/picture_formats.h"
#include "libpanel/loaders/pictures/picture_settings.h"

// The loader a file goes to.
enum ImageKind { IMAGE_NONE, IMAGE_RAW_RGB, IMAGE_GIF, IMAGE_FRAME_FILE, IMAGE_PICTURE };
struct ImageType {
    ImageKind kind;
    const PictureFormat* format;   // IMAGE_PICTURE: which one; else nullptr
};

// The type that name's ending says, in any letter case: ".rgb" raw RGB, ".gif" GIF, ".bin"
// a binary frame file, one of the picture formats' endings (".png", ".jpg", ".jpeg",
// ".webp", ".tif", ".tiff", ".ppm", ".pgm", ".pbm", ".pnm") a picture; IMAGE_NONE for any
// other name, a name shorter than four characters included.
ImageType image_type_of_name(const char* name);

// Loads input with the loader of type: a picture laid out for pictures, a GIF with its own
// colours or, when pictures.gif_as_picture, as a picture. Raw RGB and frame files are of
// exactly the size of pictures.canvas (80 x 32 for one board), and a GIF not as high gets the
// height warning. IMAGE_NONE gives nullptr and prints nothing. A loader that fails has
// printed its own message. The caller owns the image.
PackedImage* load_image_of_type(const InputName& input, ImageType type, const PictureSettings& pictures);

// The same for a file by its name and the type its name says.
PackedImage* load_image(const char* name, const PictureSettings& pictures);

// The same with a picture fitted inside the 80 x 32 frame, not dithered (STILL_PICTURE).
PackedImage* load_image(const char* name);

// True when load_image has a loader for name: it ends in one of the endings above.
bool has_image_loader(const char* name);

// True when name ends in ".gif" in any letter case: load_image reads it as a GIF.
bool is_gif_name(const char* name);

// True when name ends in ".bin" in any letter case: load_image reads it as a frame file.
bool is_frame_file_name(const char* name);
