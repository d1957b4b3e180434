// Binary frame files as input: the 640 bytes that panelpush writes and panelsim saves.
#pragma once

#include "libpanel/image/image.h"

// Loads a binary frame file of exactly 640 bytes as an 80 x 32 image. Gives nullptr after
// perror("open(infile)") (a directory too) or, for a file of any other size, the size
// message on standard output.
PackedImage* load_frame_image(const char* name);

// The size message of a frame file that cannot be read for its size, on standard output:
// "unexpected image size N, expected 80*32/4".
void report_frame_file_size(long size);
