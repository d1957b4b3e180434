// The picture loader of a build without libvips: it names what this build lacks.
#include <cstdio>

#include "panelpush/loaders/picture_loader.h"

PackedImage* load_picture_image(const char* name, const PictureFormat& format, const PictureSettings&) {
    std::fprintf(stderr, "%s: this build of panelpush reads no %s pictures (it was built without libvips)\n", name,
                 format.name);
    return nullptr;
}
