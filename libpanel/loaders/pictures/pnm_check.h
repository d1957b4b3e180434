// PNM files (PBM, PGM, PPM and PFM, plain and raw) checked whole before they are decoded:
// libvips's loader takes a header it cannot read as a picture of one pixel, and a file cut
// in its pixels as complete. The check reads the header as netpbm defines it, then counts
// the pixels' bytes (raw) or values (plain) that the header promises.
#pragma once

#include <cstdio>

#include "libpanel/loaders/pictures/picture_formats.h"

// True when the file at its start holds a PNM header that netpbm reads and every byte or
// value of the pixels it declares; else false with the reason, such as "its header's
// width is not a number from 1 to 2147483647" or "its pixels end after 200 of 320 bytes". Reads to the end of the
// pixels at most; the file's position is left where the reading stopped.
bool pnm_file_is_whole(std::FILE* file, FileDamage& damage);
