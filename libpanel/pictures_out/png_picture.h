// PNG pictures of packed images: indexed, two bits a pixel, in the board's four colours
// (board_palette.h), so that every pixel code is its palette index and the rows of a
// PackedImage are the PNG's rows as they stand. Any size from 1 x 1: a frame, or a wall of
// boards of 80*K x 32*R.
#pragma once

#include <cstdio>
#include <string>

#include "libpanel/image/image.h"

// False in a build without libpng, which makes no PNG pictures.
bool build_writes_png();

// The PNG of image, its bytes in png (replaced). False after one line on standard error
// (through report) when the image is empty or wider or higher than PNG allows, or when
// libpng fails or memory runs out; png then holds nothing of use.
bool encode_png(const PackedImage& image, std::string& png);

// The same written to stream. False after the message when it cannot be made; whether
// the bytes reached the file, the stream's error flag says.
bool write_png(std::FILE* stream, const PackedImage& image);
