// Loader selection: the end of the file name picks the loader.
#pragma once

#include "libpanel/image/image.h"
#include "libpanel/loaders/pictures/picture_settings.h"

// Loads name with the raw RGB loader when it ends in ".rgb", with the GIF reader when it
// ends in ".gif", as a binary frame file when it ends in ".bin", and as a picture laid out
// for pictures when it ends in one of the picture formats' endings (".png", ".jpg",
// ".jpeg", ".webp", ".tif", ".tiff", ".ppm", ".pgm", ".pbm", ".pnm"), each in any letter
// case. Raw RGB and frame files are of exactly the size of pictures.canvas (80 x 32 for one
// board), and a GIF not as high gets the height warning. Any other name, a name shorter
// than four characters included, gives nullptr and prints nothing. A loader that fails has
// printed its own message. The caller owns the image.
PackedImage* load_image(const char* name, const PictureSettings& pictures);

// The same with a picture fitted inside the 80 x 32 frame, not dithered (STILL_PICTURE).
PackedImage* load_image(const char* name);

// True when load_image has a loader for name: it ends in one of the endings above.
bool has_image_loader(const char* name);

// True when name ends in ".gif" in any letter case: load_image reads it as a GIF.
bool is_gif_name(const char* name);

// True when name ends in ".bin" in any letter case: load_image reads it as a frame file.
bool is_frame_file_name(const char* name);
