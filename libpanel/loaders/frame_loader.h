// Binary frame files as input: the 640 bytes that panelpush writes and panelsim saves.
#pragma once

#include "libpanel/image/image.h"

// Loads a binary frame file of exactly 640 bytes as an 80 x 32 image, or for a wall of
// boards one of the canvas's size. Gives nullptr after perror("open(infile)") (a directory
// too) or, for a file of any other size, the size message on standard output.
PackedImage* load_frame_image(const char* name, CanvasSize canvas = BOARD_CANVAS);

// The size message of a frame file that cannot be read for its size, on standard output:
// "unexpected image size N, expected 80*32/4", the canvas's width and height for 80 and 32.
void report_frame_file_size(long size, CanvasSize canvas = BOARD_CANVAS);
