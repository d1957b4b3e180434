// The two files a frame is written to: 640 raw bytes, or C source for the firmware; and
// the same two for every frame of an animation.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "libpanel/image/image.h"

// Writes the frame's 640 bytes, byte 0 first, and nothing else.
void write_binary_frame(std::FILE* stream, FrameView frame);

// Writes the frame as a const C array in program memory (avr-gcc puts only const data
// there), named frame_array_name(output_name), under a comment with the base name.
void write_c_frame(std::FILE* stream, const char* output_name, FrameView frame);

// A C-source animation: the frames in tables of at most FRAMES_PER_TABLE, each table an
// array NAME_frames_T[][640] with its delays NAME_delays_ms_T[] (uint32_t), T from 0, so
// that no object passes avr-gcc's largest, 32767 bytes; then the defines NAME_frame_count
// and NAME_plays (0: without end), and the functions NAME_frame_address(k) (the far
// address of frame k, wherever in flash its table lies), NAME_read_byte(address) and
// NAME_delay_ms(k). NAME is animation_array_name(output_name). Consecutive frames that are the
// same are written once, their delays added (as long as the sum stays below 2^32 ms).
constexpr int FRAMES_PER_TABLE = 32767 / FRAME_BYTES;   // 51
// The most frames it holds: their bytes and delays within the 16 MiB that the 24-bit far
// addresses of program memory reach.
constexpr long C_ANIMATION_MAX_FRAMES = (1L << 24) / (FRAME_BYTES + 4);   // 26051

// Memory is fixed: one frame held back, the delays of one table.
struct CAnimation {
    std::FILE* stream;
    std::string array_name;
    DisplayFrame held;                 // the last frame given; written once the next differs
    std::uint32_t held_delay_ms;
    bool holding;                      // held is in use
    long frame_count;                  // frames given, after merging; also past the limit
    int table_frames;                  // frames in the table being written, 0 when none is open
    std::uint32_t table_delays[FRAMES_PER_TABLE];   // their delays
};

// Writes the comment line; the tables follow as frames are added.
void begin_c_animation(CAnimation& animation, std::FILE* stream, const char* output_name);

// Adds the next frame, shown delay_ms (0 to 2^32 - 1). Past C_ANIMATION_MAX_FRAMES frames
// are only counted.
void add_c_animation_frame(CAnimation& animation, FrameView frame, std::uint32_t delay_ms);

// Writes the frame held back, the closing tables, the defines and the functions, with plays
// (0 to 2^32 - 1), after at least one frame. Nothing is written past the limit.
void end_c_animation(CAnimation& animation, std::uint32_t plays);

// The name of the array of a C-source file named output_name: made of its base name less
// the last two characters (".c", ".h") by c_frame_name (c_names.h). "logo.c" gives logo,
// "2024.c" frame_2024, "int.c" int_, "PROGMEM.c" PROGMEM_.
std::string frame_array_name(const char* output_name);

// The head of the names of a C animation named output_name, by c_animation_name: "long.c"
// gives long (long_frames_0, long_frame_count), "pgm.c" pgm_animation.
std::string animation_array_name(const char* output_name);

// The part of output_name after its last '/', else after its last '\', else all of it.
const char* frame_base_name(const char* output_name);

// True when the last two characters of name are ".c" or ".h", in any letter case.
bool is_c_source_name(const char* name);
