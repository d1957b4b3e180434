#include "panelpush/frame_file.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <limits>
#include <string_view>

#include "libpanel/files/file_names.h"
#include "panelpush/c_names.h"

namespace {

constexpr int C_ITEMS_PER_LINE = 16;
static_assert(FRAME_BYTES % C_ITEMS_PER_LINE == 0);
constexpr int DELAYS_PER_LINE = 8;
constexpr int DELAY_BYTES = 4;   // a uint32_t
static_assert(FRAMES_PER_TABLE * FRAME_BYTES <= 32767 && FRAMES_PER_TABLE * DELAY_BYTES <= 32767);
static_assert(C_ANIMATION_MAX_FRAMES * (FRAME_BYTES + DELAY_BYTES) <= 1L << 24);

// The frame's bytes as forty lines of sixteen "0xNN," items, separated by blanks.
void write_frame_items(std::FILE* stream, FrameView frame) {
    static constexpr char HEX[] = "0123456789abcdef";
    constexpr int ITEM_CHARACTERS = 6;   // "0xNN," and a blank or the line feed
    char line[C_ITEMS_PER_LINE * ITEM_CHARACTERS];
    for (int start = 0; start < FRAME_BYTES; start += C_ITEMS_PER_LINE) {
        char* at = line;
        for (int i = start; i < start + C_ITEMS_PER_LINE; ++i) {
            *at++ = '0';
            *at++ = 'x';
            *at++ = HEX[frame[i] >> 4];
            *at++ = HEX[frame[i] & 0x0f];
            *at++ = ',';
            *at++ = i == start + C_ITEMS_PER_LINE - 1 ? '\n' : ' ';
        }
        std::fwrite(line, 1, sizeof line, stream);
    }
}

// The number of the table that holds the last frame counted: the frame held back, or the
// one being written.
long table_number(const CAnimation& animation) { return (animation.frame_count - 1) / FRAMES_PER_TABLE; }

// Ends the table being written with its delays.
void close_table(CAnimation& animation) {
    std::FILE* stream = animation.stream;
    std::fputs("};\n", stream);
    std::fprintf(stream, "const uint32_t %s_delays_ms_%ld[] PROGMEM = {\n", animation.array_name.c_str(),
                 table_number(animation));
    for (int i = 0; i < animation.table_frames; ++i) {
        const bool line_end = i % DELAYS_PER_LINE == DELAYS_PER_LINE - 1 || i == animation.table_frames - 1;
        std::fprintf(stream, "%lu,%s", static_cast<unsigned long>(animation.table_delays[i]), line_end ? "\n" : " ");
    }
    std::fputs("};\n", stream);
    animation.table_frames = 0;
}

// Writes the frame held back as the next of its table, opening the table first and closing
// it once full. frame_count already counts it.
void write_held_frame(CAnimation& animation) {
    std::FILE* stream = animation.stream;
    if (animation.table_frames == 0) {
        std::fprintf(stream, "const unsigned char %s_frames_%ld[][%d] PROGMEM = {\n", animation.array_name.c_str(),
                     table_number(animation), FRAME_BYTES);
    }
    std::fprintf(stream, "{ /* frame %ld */\n", animation.frame_count - 1);
    write_frame_items(stream, animation.held);
    std::fputs("},\n", stream);
    animation.table_delays[animation.table_frames++] = animation.held_delay_ms;
    if (animation.table_frames == FRAMES_PER_TABLE) close_table(animation);
}

// The switch over the tables that NAME_frame_address and NAME_delay_ms share: sets at to
// the start of table T's array TABLE_T.
void write_table_switch(std::FILE* stream, const std::string& name, const char* table, long tables) {
    std::fprintf(stream, "    uint_farptr_t at;\n    switch (frame / %du) {\n", FRAMES_PER_TABLE);
    for (long t = 0; t < tables; ++t) {
        if (t + 1 < tables) {
            std::fprintf(stream, "    case %ld: ", t);
        } else {
            std::fputs("    default: ", stream);
        }
        std::fprintf(stream, "at = pgm_get_far_address(%s_%s_%ld); break;\n", name.c_str(), table, t);
    }
    std::fputs("    }\n", stream);
}

// NAME_read_byte, then the head of NAME_delay_ms: reads of program memory at a far
// address, far reads on an AVR whose flash passes 64 KiB (it has RAMPZ), and elsewhere near
// ones, which reach all of a smaller flash.
void write_read_byte(std::FILE* stream, const std::string& name) {
    std::fprintf(stream,
                 "static inline unsigned char %s_read_byte(uint_farptr_t address) {\n"
                 "#if defined(RAMPZ)\n"
                 "    return pgm_read_byte_far(address);\n"
                 "#else\n"
                 "    return pgm_read_byte((const unsigned char *)(uint16_t)address);\n"
                 "#endif\n"
                 "}\n"
                 "/* The delay of frame k in milliseconds. */\n"
                 "static inline uint32_t %s_delay_ms(unsigned frame) {\n",
                 name.c_str(), name.c_str());
}

// The end of NAME_delay_ms, after the switch.
void write_delay_read(std::FILE* stream) {
    std::fprintf(stream,
                 "    at += (frame %% %du) * %dul;\n"
                 "#if defined(RAMPZ)\n"
                 "    return pgm_read_dword_far(at);\n"
                 "#else\n"
                 "    return pgm_read_dword((const uint32_t *)(uint16_t)at);\n"
                 "#endif\n"
                 "}\n",
                 FRAMES_PER_TABLE, DELAY_BYTES);
}

}  // namespace

void write_binary_frame(std::FILE* stream, FrameView frame) {
    std::fwrite(frame.data(), 1, FRAME_BYTES, stream);
}

const char* frame_base_name(const char* output_name) {
    const char* slash = std::strrchr(output_name, '/');
    if (slash != nullptr) return slash + 1;
    const char* backslash = std::strrchr(output_name, '\\');
    if (backslash != nullptr) return backslash + 1;
    return output_name;
}

bool is_c_source_name(const char* name) { return has_name_ending(name, ".c") || has_name_ending(name, ".h"); }

namespace {

// The base name less its last two characters (".c", ".h"); a shorter base name whole.
std::string_view c_file_stem(const char* output_name) {
    const std::string_view base = frame_base_name(output_name);
    return base.substr(0, base.size() >= 2 ? base.size() - 2 : 0);
}

}  // namespace

std::string frame_array_name(const char* output_name) { return c_frame_name(c_file_stem(output_name)); }

std::string animation_array_name(const char* output_name) { return c_animation_name(c_file_stem(output_name)); }

void write_c_frame(std::FILE* stream, const char* output_name, FrameView frame) {
    std::fprintf(stream, "/* %s */\n", frame_base_name(output_name));
    std::fprintf(stream, "const unsigned char %s[] PROGMEM = {\n", frame_array_name(output_name).c_str());
    write_frame_items(stream, frame);
    std::fputs("};\n", stream);
}

void begin_c_animation(CAnimation& animation, std::FILE* stream, const char* output_name) {
    animation.stream = stream;
    animation.array_name = animation_array_name(output_name);
    animation.held_delay_ms = 0;
    animation.holding = false;
    animation.frame_count = 0;
    animation.table_frames = 0;
    std::fprintf(stream, "/* %s */\n", frame_base_name(output_name));
    std::fprintf(stream,
                 "/* An animation: frames of %d bytes in tables of at most %d, each table with the\n"
                 "   delays of its frames; the count, the plays and the functions that read them\n"
                 "   wherever they lie in flash are at the end. */\n",
                 FRAME_BYTES, FRAMES_PER_TABLE);
}

void add_c_animation_frame(CAnimation& animation, FrameView frame, std::uint32_t delay_ms) {
    const bool same = animation.holding && std::equal(frame.begin(), frame.end(), animation.held.begin());
    if (same && delay_ms <= std::numeric_limits<std::uint32_t>::max() - animation.held_delay_ms) {
        animation.held_delay_ms += delay_ms;
        return;
    }
    if (animation.holding && animation.frame_count <= C_ANIMATION_MAX_FRAMES) write_held_frame(animation);
    std::copy(frame.begin(), frame.end(), animation.held.begin());
    animation.held_delay_ms = delay_ms;
    animation.holding = true;
    ++animation.frame_count;
}

void end_c_animation(CAnimation& animation, std::uint32_t plays) {
    if (!animation.holding || animation.frame_count > C_ANIMATION_MAX_FRAMES) return;
    write_held_frame(animation);
    if (animation.table_frames > 0) close_table(animation);
    std::FILE* stream = animation.stream;
    const std::string& name = animation.array_name;
    const long tables = table_number(animation) + 1;
    std::fprintf(stream, "#define %s_frame_count %ldu\n", name.c_str(), animation.frame_count);
    std::fprintf(stream, "#define %s_plays %luul /* 0: without end */\n", name.c_str(),
                 static_cast<unsigned long>(plays));
    std::fprintf(stream,
                 "/* Frame k (below %s_frame_count) as a far address of program memory, which\n"
                 "   reaches all of flash, past 64 KiB too: read its 640 bytes with %s_read_byte. */\n"
                 "static inline uint_farptr_t %s_frame_address(unsigned frame) {\n",
                 name.c_str(), name.c_str(), name.c_str());
    write_table_switch(stream, name, "frames", tables);
    std::fprintf(stream, "    return at + (frame %% %du) * %dul;\n}\n", FRAMES_PER_TABLE, FRAME_BYTES);
    write_read_byte(stream, name);
    write_table_switch(stream, name, "delays_ms", tables);
    write_delay_read(stream);
}
