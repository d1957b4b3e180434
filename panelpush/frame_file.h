// The two files a frame is written to: 640 raw bytes, or C source for the firmware.
#pragma once

#include <cstdio>
#include <string>

#include "panelpush/image.h"

// Writes the frame's 640 bytes, byte 0 first, and nothing else.
void write_binary_frame(std::FILE* stream, FrameView frame);

// Writes the frame as a const C array in program memory (avr-gcc puts only const data
// there), named frame_array_name(output_name), under a comment with the base name.
void write_c_frame(std::FILE* stream, const char* output_name, FrameView frame);

// The name of the array of a C-source file named output_name: its base name less the last
// two characters (".c", ".h"), made a C identifier: every character other than an ASCII
// letter, digit or '_' becomes '_', a leading digit (or nothing at all) gets a '_' before
// it, and a keyword of C or C++ gets one after it. A name that is an identifier stays as it is.
std::string frame_array_name(const char* output_name);

// The part of output_name after its last '/', else after its last '\', else all of it.
const char* frame_base_name(const char* output_name);

// True when the last two characters of name are ".c" or ".h", in any letter case.
bool is_c_source_name(const char* name);
