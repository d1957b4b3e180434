// The picture decoder of a build without libvips: there is none, and the reason says why.
#include <cstdio>

#include "libpanel/loaders/pictures/picture_module.h"

const PictureDecoder* open_picture_decoder(DecoderReason& reason) {
    std::snprintf(reason.text, sizeof reason.text, "it was built without libvips");
    return nullptr;
}
