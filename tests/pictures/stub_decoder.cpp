// Stand-ins for the picture module, built as modules of their own: with STUB_OTHER_VERSION
// one whose record is of the next version (and whose functions must never be called), and
// without it one that lacks the entry altogether.
#include "libpanel/loaders/pictures/picture_decoder.h"

#ifdef STUB_OTHER_VERSION
extern "C" __attribute__((visibility("default"))) const PictureDecoder panelpush_picture_decoder = {
    PICTURE_DECODER_VERSION + 1, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
};
#else
extern "C" __attribute__((visibility("default"))) const int panelpush_something_else = 1;
#endif
