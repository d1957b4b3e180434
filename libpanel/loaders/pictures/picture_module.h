// Finding the picture decoder: the module panelpush-pictures.so, opened the first time a
// picture is loaded, from one place only: beside the running program's own folder, where the
// build tree and the installed tree alike put it. Never from an environment variable or the
// working directory: nothing from outside chooses what code runs.
#pragma once

#include "libpanel/loaders/pictures/picture_decoder.h"

// The picture decoder, opened and checked on the first call (the module is never closed,
// so that its frames stay named in the sanitizers' reports); nullptr with the reason why
// this build reads no pictures, the same on every call: a build without libvips, or a
// module that cannot be opened (the dynamic loader's reason), lacks its entry or is of
// another version.
const PictureDecoder* open_picture_decoder(DecoderReason& reason);
