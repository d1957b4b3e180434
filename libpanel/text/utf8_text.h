// The UTF-8 of the texts that -t draws, and the characters in them that show nothing.
#pragma once

#include <cstddef>
#include <string_view>

// The offset of the first byte of text that begins no well-formed UTF-8 character (the
// Unicode standard's definition: no overlong forms, no surrogates, nothing above U+10FFFF),
// or text.size() when all of text is well-formed.
std::size_t first_bad_utf8_byte(std::string_view text);

// The character that begins at text[*at] in well-formed text; *at moves past it.
char32_t next_character(std::string_view text, std::size_t* at);

// True for Unicode's default ignorable characters (joiners, direction marks, variation
// selectors, ...), which show nothing.
bool is_default_ignorable(char32_t code);
