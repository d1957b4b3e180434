// A picture on standard input (panelpush - ...): read once, to its end, into a file of its
// own in memory, which every loader then opens by its path as it opens any file (and an
// animation goes back to the start of it to loop), and told by its first bytes.
#pragma once

#include "libpanel/loaders/input_file.h"
#include "libpanel/loaders/load_image.h"

// The most that is read: a picture on standard input is at most this large.
constexpr long long STANDARD_INPUT_MAX_BYTES = 64LL * 1024 * 1024;

// The name that messages give it.
constexpr const char* STANDARD_INPUT_NAME = "standard input";

// What was read: where the loaders open it, and which loader takes it.
struct StandardInput {
    char path[32];       // "/proc/self/fd/N" of the file in memory, open until the process ends
    ImageType type;      // IMAGE_GIF or IMAGE_PICTURE
    long long size;      // bytes read
};

// Reads standard input to its end into a file in memory and tells its content by its
// first bytes: a GIF, or a PNG, JPEG, WebP, TIFF or PNM picture. Gives false after one
// line on standard error when it holds more than STANDARD_INPUT_MAX_BYTES ("standard
// input: more than 67108864 bytes (64 MiB), more than a picture may have"), when it
// cannot be read or held ("read(stdin): REASON", "standard input cannot be held:
// REASON"), or when it is none of those ("standard input: N bytes, which are no GIF, PNG,
// JPEG, WebP, TIFF or PNM picture").
bool read_standard_input(StandardInput& input);

// How the loaders open it and name it.
inline InputName standard_input_name(const StandardInput& input) { return {input.path, STANDARD_INPUT_NAME}; }
