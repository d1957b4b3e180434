#include "panelpush/output_checks.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "libpanel/files/file_names.h"
#include "libpanel/image/image.h"
#include "libpanel/loaders/load_image.h"
#include "libpanel/pictures_out/board_palette.h"
#include "libpanel/pictures_out/gif_picture.h"
#include "libpanel/pictures_out/png_picture.h"
#include "panelpush/frame_file.h"

namespace {

// The most of an existing file that is read to tell whether it is a frame file: the C
// files' first two lines, whose first holds a base name of at most 255 bytes.
constexpr std::size_t HEAD_BYTES = 1024;

// How panelpush's C files go on after their first line, the comment with the base name:
// a frame's declaration (without const in earlier releases), or an animation's comment.
constexpr std::string_view C_SECOND_LINES[] = {"const unsigned char ", "unsigned char ", "/* An animation: "};

// The first bytes of panelpush's PNG: the signature, the head of an indexed picture, and
// right after it the board's palette.
constexpr std::size_t PNG_COLOUR_TYPE_AT = 25;
constexpr std::size_t PNG_PALETTE_AT = 33;
constexpr unsigned char PNG_START[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n', 0, 0, 0, 13, 'I', 'H', 'D', 'R'};
constexpr unsigned char PNG_PALETTE_CHUNK[] = {0, 0, 0, 3 * BOARD_PALETTE_SIZE, 'P', 'L', 'T', 'E'};
constexpr unsigned char PNG_INDEXED = 3;

// panelpush's GIF: a GIF89a (or 87a) whose screen has a global table of the four colours.
constexpr std::size_t GIF_FLAGS_AT = 10;
constexpr std::size_t GIF_TABLE_AT = 13;
constexpr unsigned char GIF_FOUR_COLOUR_TABLE = 0x81;   // a global table of 2^(1 + 1) colours
constexpr unsigned char GIF_TABLE_BITS = 0x87;          // the flag and the size of the table

bool holds_at(std::string_view head, std::size_t at, const unsigned char* bytes, std::size_t length) {
    return head.size() >= at + length && std::memcmp(head.data() + at, bytes, length) == 0;
}

bool holds_board_palette(std::string_view head, std::size_t at) {
    unsigned char colours[3 * BOARD_PALETTE_SIZE];
    for (int i = 0; i < BOARD_PALETTE_SIZE; ++i) {
        colours[3 * i] = BOARD_PALETTE[i].red;
        colours[3 * i + 1] = BOARD_PALETTE[i].green;
        colours[3 * i + 2] = BOARD_PALETTE[i].blue;
    }
    return holds_at(head, at, colours, sizeof colours);
}

bool begins_as_c_file(std::string_view head) {
    const std::size_t first_end = head.find('\n');
    if (first_end == std::string_view::npos) return false;
    const std::string_view first = head.substr(0, first_end);
    if (first.size() < 6 || first.substr(0, 3) != "/* " || first.substr(first.size() - 3) != " */") return false;
    const std::string_view second = head.substr(first_end + 1);
    for (std::string_view start : C_SECOND_LINES) {
        if (second.substr(0, start.size()) == start) return true;
    }
    return false;
}

bool begins_as_board_png(std::string_view head) {
    return holds_at(head, 0, PNG_START, sizeof PNG_START) && head.size() > PNG_COLOUR_TYPE_AT &&
           static_cast<unsigned char>(head[PNG_COLOUR_TYPE_AT]) == PNG_INDEXED &&
           holds_at(head, PNG_PALETTE_AT, PNG_PALETTE_CHUNK, sizeof PNG_PALETTE_CHUNK) &&
           holds_board_palette(head, PNG_PALETTE_AT + sizeof PNG_PALETTE_CHUNK);
}

bool begins_as_board_gif(std::string_view head) {
    return (head.substr(0, 6) == "GIF89a" || head.substr(0, 6) == "GIF87a") && head.size() > GIF_FLAGS_AT &&
           (static_cast<unsigned char>(head[GIF_FLAGS_AT]) & GIF_TABLE_BITS) == GIF_FOUR_COLOUR_TABLE &&
           holds_board_palette(head, GIF_TABLE_AT);
}

// True when a regular file of size bytes that begins with head is a frame file of the kind.
bool is_own_file(OutputKind kind, long long size, std::string_view head) {
    if (size == 0) return true;
    switch (kind) {
    case OUTPUT_FRAMES: return size % FRAME_BYTES == 0;
    case OUTPUT_C_SOURCE: return begins_as_c_file(head);
    case OUTPUT_PNG: return begins_as_board_png(head);
    case OUTPUT_GIF: return begins_as_board_gif(head);
    case OUTPUT_REFUSED: break;
    }
    return false;
}

// The first HEAD_BYTES of the file, or false when it cannot be read.
bool read_head(const char* name, std::string& head) {
    std::FILE* file = std::fopen(name, "rb");
    if (file == nullptr) return false;
    char bytes[HEAD_BYTES];
    const std::size_t count = std::fread(bytes, 1, sizeof bytes, file);
    const bool read = std::ferror(file) == 0;
    std::fclose(file);
    head.assign(bytes, count);
    return read;
}

// A name without an ending that could have been meant as a host: letters, digits, '-' and
// '_', neither beginning nor ending with '-' ("board", "bord", "panel-2"); not "-", "-s",
// "gfx/logo" or "logo.bin".
bool could_be_host_name(const char* name) {
    const std::size_t length = std::strlen(name);
    if (length == 0 || name[0] == '-' || name[length - 1] == '-') return false;
    for (const char* at = name; *at != '\0'; ++at) {
        const char c = *at;
        const bool letter_or_digit = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
        if (!letter_or_digit && c != '-' && c != '_') return false;
    }
    return true;
}

// The ending of name as it was typed: its base name from the last '.' on.
const char* refused_ending(const char* name) {
    const char* dot = std::strrchr(frame_base_name(name), '.');
    return dot != nullptr ? dot : name;
}

}  // namespace

OutputKind output_kind_of(const char* name) {
    if (is_c_source_name(name)) return OUTPUT_C_SOURCE;
    if (has_name_ending(name, ".png")) return OUTPUT_PNG;
    if (has_name_ending(name, ".gif")) return OUTPUT_GIF;
    if (has_image_loader(name) && !is_frame_file_name(name)) return OUTPUT_REFUSED;
    return OUTPUT_FRAMES;
}

void note_no_such_host(const char* name) {
    if (!could_be_host_name(name)) return;
    std::fprintf(stderr, "%s: no host of that name was found, so it is written as a frame file\n", name);
}

bool output_kind_is_written(const char* name, OutputKind kind) {
    if (kind == OUTPUT_REFUSED) {
        std::fprintf(stderr,
                     "The output %s: panelpush writes no %s files, only .png and .gif pictures, .c and .h "
                     "C source, and raw frames under any other name: nothing written\n",
                     name, refused_ending(name));
        return false;
    }
    if ((kind == OUTPUT_PNG && !build_writes_png()) || (kind == OUTPUT_GIF && !build_writes_gif())) {
        std::fprintf(stderr,
                     "The output %s: this build of panelpush writes no %s pictures (it has no %s): nothing written\n",
                     name, kind == OUTPUT_PNG ? "PNG" : "GIF", kind == OUTPUT_PNG ? "libpng" : "giflib");
        return false;
    }
    return true;
}

bool output_may_be_replaced(const char* name, OutputKind kind) {
    struct stat status;
    if (stat(name, &status) != 0 || !S_ISREG(status.st_mode)) return true;
    std::string head;
    // What cannot be read cannot be told from a file of the user's: it is left alone.
    if (read_head(name, head) && is_own_file(kind, status.st_size, head)) return true;
    std::fprintf(stderr, "The output %s exists and is not a frame file: nothing written\n", name);
    return false;
}
