// The names that panelpush's C files declare, made from the output's name: plain C
// identifiers that the firmware can compile beside avr-libc's headers, in C and in C++.
#pragma once

#include <string>
#include <string_view>

// The identifier made of a file's base name less its ending (".c", ".h"): every character
// other than an ASCII letter, digit or '_' becomes '_', and no '_' begins the name or
// follows another one, since C and C++ reserve such names at file scope; a name that is
// then empty is "frame", and one that begins with a digit gets "frame_" before it. So
// "my-logo" gives my_logo, "_Logo" Logo, "a__b" a_b and "2024" frame_2024.
std::string c_identifier_of(std::string_view stem);

// The name of a still frame's array: the identifier with '_' after it when it is taken, by
// a keyword of C or C++ ("int" gives int_), by what the file's own declaration uses
// ("PROGMEM", the types) or by a name that avr-libc's headers declare for every device
// ("uint8_t", "abs"); registers of a particular device are not known here.
std::string c_frame_name(std::string_view stem);

// The head of the names of an animation (NAME_frames_T, NAME_frame_count, NAME_read_byte,
// ...): the identifier without a '_' at its end, so that no name holds "__", and with
// "_animation" after it when one of those names is taken ("pgm" would make avr-libc's
// pgm_read_byte).
std::string c_animation_name(std::string_view stem);

// True when name is a keyword of C or C++, or a name that the C files use or that
// avr-libc's headers declare: a C file must not declare it.
bool is_taken_c_name(std::string_view name);
