// What -f names: a font file or a fontconfig name, and the pixel size asked for, if any.
//
//   FILE[:pixelsize=N]      a name that is an existing file (anything but a folder), or
//                           one with a slash or a font file's ending (.bdf, .pcf, .pcf.gz,
//                           .ttf, .otf, ...), taken as a file
//   PATTERN                 anything else, a fontconfig name such as 'DejaVu Sans:bold',
//                           with pixelsize=N or the size of 'Family-N' as its pixel size
#pragma once

#include <string>

constexpr double MIN_PIXEL_SIZE = 1;
constexpr double MAX_PIXEL_SIZE = 32;

struct FontChoice {
    bool is_file;
    std::string name;      // the file's name, or the fontconfig pattern as typed
    double pixel_size;     // the size asked for, MIN_PIXEL_SIZE to MAX_PIXEL_SIZE; 0 when none
};

// False when text is empty, is a fontconfig name that does not parse, or asks for a pixel
// size outside MIN_PIXEL_SIZE to MAX_PIXEL_SIZE.
bool parse_font_choice(const char* text, FontChoice& choice);
