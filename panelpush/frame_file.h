// The two files a frame is written to: 640 raw bytes, or C source for the firmware.
#pragma once

#include <cstdio>

#include "panelpush/image.h"

// Writes the frame's 640 bytes, byte 0 first, and nothing else.
void write_binary_frame(std::FILE* stream, FrameView frame);

// Writes the frame as a const C array in program memory (avr-gcc puts only const data
// there), named after output_name: the base name (after the last '/', else after the
// last '\') less its last two characters, written unchanged.
void write_c_frame(std::FILE* stream, const char* output_name, FrameView frame);

// The part of output_name after its last '/', else after its last '\', else all of it.
const char* frame_base_name(const char* output_name);

// True when the last two characters of name are ".c" or ".h", in any letter case.
bool is_c_source_name(const char* name);
