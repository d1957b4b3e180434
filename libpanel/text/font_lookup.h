// Fonts found by name through fontconfig.
#pragma once

#include <string>

struct FoundFont {
    std::string file;     // the font file fontconfig chose
    int index;            // the face in that file
    std::string family;   // the chosen font's family and style, for messages
};

// The font fontconfig chooses for the pattern (in fontconfig's name syntax), or false with
// the reason. fontconfig always chooses some installed font; when its family is not the one
// asked for (a family that is not installed), one line on standard error says what it chose.
// fontconfig is shut down before this returns.
bool find_font(const char* pattern_text, FoundFont& found, std::string& problem);
